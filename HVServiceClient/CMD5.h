#pragma once

#include <QString>

// MD5 digests as the service expects them: one byte per character, the low
// byte of its UTF-16 code unit, so text above U+00FF digests like its low
// bytes. Passwords, login proofs and session keys all go through this.
class CMD5 {
public:
    // 32 lower-case hexadecimal characters.
    QString MD5(const QString& text) const;
};

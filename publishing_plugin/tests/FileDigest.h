#pragma once

// The SHA-256 of a file's bytes in lower-case hex, as the emulator's upload
// pages report what they received; empty when the file cannot be read.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

inline QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

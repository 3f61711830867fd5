#pragma once

#include "PartialFile.h"

#include <QByteArray>
#include <QString>

// Replaces a file only by a complete new copy. The bytes go unbuffered into a
// temporary file beside the target, so that every failed write is seen where
// it happens; commit() then syncs and closes that file, checking both, and
// renames it over the target. Until commit() succeeds the target stays
// exactly as it was; a SafeFile dropped uncommitted removes its temporary file.
// The temporary file is a PartialFile: open() first removes those that dead
// writers left in the target's folder.
//
// errorString() is the reason alone ("No space left on device"); callers name
// the file in what they tell the user.
class SafeFile {
public:
    explicit SafeFile(const QString& path);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    bool commit();
    void cancel();

    // Bytes written so far.
    qint64 size() const { return written_; }
    QString fileName() const { return path_; }
    QString errorString() const { return reason_; }

    // open, write and commit in one; on failure *reason (when given) says why.
    static bool writeWhole(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

private:
    bool fail(int error);
    bool fail(const QString& reason);

    QString path_;
    QString target_;
    PartialFile temporary_;
    QString reason_;
    int fd_ = -1;
    qint64 written_ = 0;
    bool failed_ = false;
    bool committed_ = false;
};

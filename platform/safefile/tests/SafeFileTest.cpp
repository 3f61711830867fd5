#include "SafeFile.h"

#include "FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

const QByteArray kOld = "<PROJECT><SLIDE n=\"1\"/></PROJECT>\n";

} // namespace

// On a file system without a free byte, a write of any size fails, says why,
// and leaves the old file exactly as it was with no temporary file beside it.
TEST(SafeFile, FullDiskLeavesTheOldFileAndSaysWhy)
{
    struct Case {
        const char* name;
        qsizetype size;
        bool streamed;
    };
    const Case cases[] = {
        { "small document, one call", 200, false },
        { "larger than the disk, one call", 300 * 1024, false },
        { "small document in pieces", 200, true },
    };
    FullDisk disk;
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    const QString path = disk.filePath(QStringLiteral("demo.hvo"));
    ASSERT_TRUE(put(path, kOld));
    ASSERT_TRUE(disk.fill());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(c.size, 'n');
        QString reason;
        if (c.streamed) {
            SafeFile file(path);
            ASSERT_TRUE(file.open()) << file.errorString().toStdString();
            for (qsizetype at = 0; at < bytes.size(); at += 50)
                file.write(bytes.mid(at, 50));
            EXPECT_FALSE(file.commit());
            reason = file.errorString();
        } else {
            EXPECT_FALSE(SafeFile::writeWhole(path, bytes, &reason));
        }
        EXPECT_EQ(reason.toStdString(), "No space left on device");
        EXPECT_EQ(readAll(path), kOld);
        EXPECT_EQ(disk.names(), QStringList{ QStringLiteral("demo.hvo") });
    }
}

TEST(SafeFile, ReplacesKeepingPermissionsAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orbette.xml"));
    ASSERT_TRUE(put(path, kOld));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    QString reason;
    ASSERT_TRUE(SafeFile::writeWhole(path, "new", &reason)) << reason.toStdString();
    EXPECT_EQ(readAll(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a link the target is replaced and the link stays.
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(SafeFile::writeWhole(link, "through the link", &reason)) << reason.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), "through the link");

    // A new file is made, whole, with the permissions of any new file.
    const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
    SafeFile file(fresh);
    const mode_t mask = ::umask(027);
    const bool opened = file.open();
    ::umask(mask);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(file.write("one ") && file.write(QByteArray("two")));
    EXPECT_FALSE(QFileInfo::exists(fresh)) << "visible before commit";
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readAll(fresh), "one two");
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{ "fresh.txt", "link.xml", "orbette.xml" }));
}

TEST(SafeFile, UncommittedOrUnopenableChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("contacts.xml"));
    ASSERT_TRUE(put(path, kOld));
    {
        SafeFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("half"));
    }
    {
        SafeFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("cancelled"));
        file.cancel();
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(readAll(path), kOld);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ "contacts.xml" });

    QString reason;
    EXPECT_FALSE(SafeFile::writeWhole(dir.filePath(QStringLiteral("missing/x.xml")), "x", &reason));
    EXPECT_EQ(reason.toStdString(), "No such file or directory");
    EXPECT_FALSE(SafeFile::writeWhole(dir.path(), "x", &reason));
    EXPECT_EQ(reason.toStdString(), "Is a directory");
}

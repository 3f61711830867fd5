#include "WMCapability.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A stand-in for ffmpeg that prints an encoder list and exits with a code.
QString fakeFfmpeg(
    const QTemporaryDir& dir, const QString& name, const QString& listing, int exitCode)
{
    const QString path = dir.filePath(name);
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ncat <<'END'\n%1\nEND\nexit %2\n")
                     .arg(listing)
                     .arg(exitCode)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    return path;
}

TEST(WMCapability, NeedsBothWindowsMediaEncoders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString both = QStringLiteral(
        " V..... wmv2    Windows Media Video 8\n A..... wmav2   Windows Media Audio 2");
    struct Case {
        const char* name;
        QString listing;
        int exitCode;
        bool expected;
    } const cases[] = {
        { "both", both, 0, true },
        { "video only", QStringLiteral(" V..... wmv2    Windows Media Video 8\n A..... aac  AAC"),
            0, false },
        { "similar names", QStringLiteral(" V..... wmv2x   other\n A..... wmav2pro other"), 0,
            false },
        { "failing program", both, 1, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(wmedia::CanWriteWindowsMedia(
                      fakeFfmpeg(dir, QString::fromLatin1(c.name), c.listing, c.exitCode)),
            c.expected)
            << c.name;
    EXPECT_FALSE(wmedia::CanWriteWindowsMedia(dir.filePath(QStringLiteral("missing"))));
}

TEST(WMCapability, AskedOncePerProgram)
{
    QTemporaryDir dir;
    const QString ffmpeg = fakeFfmpeg(
        dir, QStringLiteral("ffmpeg"), QStringLiteral(" V..... wmv2    W\n A..... wmav2   W"), 0);
    ASSERT_TRUE(wmedia::CanWriteWindowsMedia(ffmpeg));
    QFile::remove(ffmpeg);
    EXPECT_TRUE(wmedia::CanWriteWindowsMedia(ffmpeg));
}

} // namespace

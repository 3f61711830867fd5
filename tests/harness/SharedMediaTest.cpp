// Media files made once a run for the tests that follow (SharedMedia).

#include "FullDisk.h"
#include "SharedMedia.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// A file that ffmpeg could not write whole (its disk full: it says so and ends well all the
// same, its file cut short or empty) is not put in place for the tests that follow: the test
// that asked for it fails with ffmpeg's reason, and the next one that asks makes it anew.
TEST(SharedMedia, AFileFfmpegCouldNotWriteWholeIsNotKept)
{
    FullDisk disk("size=64k");
    ASSERT_TRUE(disk.isValid()) << disk.error().toStdString();
    // The temporary folder, where the files are made, on that disk for the test's time.
    const struct Temporary {
        bool set = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray was = qgetenv("TMPDIR");
        ~Temporary() { set ? qputenv("TMPDIR", was) : qunsetenv("TMPDIR"); }
    } temporary;
    qputenv("TMPDIR", QFile::encodeName(disk.path()));
    // Two seconds of pictures and sound, which ffmpeg writes at its end.
    const SharedMedia media(QStringLiteral("media-%1"),
                            {{QStringLiteral("take.avi"),
                              {"-f", "lavfi", "-i", "anoisesrc=sample_rate=44100:seed=7", "-f", "lavfi", "-i",
                               "testsrc2=size=64x48:rate=25", "-t", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}}});
    QString path;
    EXPECT_NONFATAL_FAILURE(path = media.path(QStringLiteral("take.avi")), "No space left on device");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QDir(media.folder()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "a part of it stayed";
}

#include "ImportTranscoder.h"
#include "PostTestSupport.h"
#include "TranscodeDialog.h"
#include "testing/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST(ImportTranscoder, NamesTheOutputSoThatNothingIsOverwritten)
{
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    const QString m = media.path();
    EXPECT_EQ(ImportTranscoder::outputPath("/any/where/My Talk.final.mov", m), m + "/My Talk.final.avi");
    EXPECT_EQ(ImportTranscoder::outputPath("/any/where/clip", m), m + "/clip.avi");
    // A name the recordings use ("{index}.avi") is never taken, even while it is free.
    EXPECT_EQ(ImportTranscoder::outputPath("/cam/3.mov", m), m + "/3 (imported).avi");
    touch(m + "/talk.avi");
    EXPECT_EQ(ImportTranscoder::outputPath("/other/talk.wmv", m), m + "/talk (imported).avi");
    touch(m + "/talk (imported).avi");
    EXPECT_EQ(ImportTranscoder::outputPath("/other/talk.wmv", m), m + "/talk (imported 2).avi");
    // The source itself is never the output.
    EXPECT_EQ(ImportTranscoder::outputPath(m + "/talk.avi", m), m + "/talk (imported 2).avi");
}

// An imported MOV becomes an AVI in the media folder that lasts as long as the source,
// 320 x 240 in MPEG-4 v2 at 15 frames a second, and the source stays.
TEST(ImportTranscoder, ImportedMovBecomesAProjectAviOfTheSameLength)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("My Talk.final.mov");
    ASSERT_EQ(makeClip(source, 3, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}), QString());
    QDir(dir.path()).mkdir("media");
    const QString media = dir.filePath("media");
    auto* prompter = new ScriptedPrompter;
    auto previous = Prompter::install(std::unique_ptr<Prompter>(prompter));

    TranscodeDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Transcoder"));
    dialog.Init(source, media);
    dialog.DoTranscode();
    EXPECT_TRUE(prompter->prompts.isEmpty());
    EXPECT_EQ(dialog.transcodedFile, media + "/My Talk.final.avi");
    EXPECT_NEAR(probeDuration(dialog.transcodedFile), probeDuration(source), 0.1);
    EXPECT_EQ(probeVideo(dialog.transcodedFile, "codec_name"), QStringLiteral("msmpeg4v2"));
    EXPECT_EQ(probeVideo(dialog.transcodedFile, "width"), QStringLiteral("320"));
    EXPECT_EQ(probeVideo(dialog.transcodedFile, "r_frame_rate"), QStringLiteral("15/1"));
    EXPECT_TRUE(QFileInfo(source).isFile());
    EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"My Talk.final.avi"})
        << "the partial file or its lock stayed";
    EXPECT_EQ(dialog.findChild<QLineEdit*>("bytesText")->text().toLongLong(), QFileInfo(dialog.transcodedFile).size());

    // The same source again: the first conversion is kept, the new one gets its own name.
    TranscodeDialog again;
    again.Init(source, media);
    again.DoTranscode();
    EXPECT_EQ(again.transcodedFile, media + "/My Talk.final (imported).avi");
    EXPECT_TRUE(QFileInfo(media + "/My Talk.final.avi").isFile());
    Prompter::install(std::move(previous));
}

TEST(ImportTranscoder, UnreadableSourceFailsWithItsReasonAndLeavesNothing)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("broken.mov");
    touch(source);
    auto* prompter = new ScriptedPrompter;
    auto previous = Prompter::install(std::unique_ptr<Prompter>(prompter));
    TranscodeDialog dialog;
    dialog.Init(source, dir.path());
    dialog.DoTranscode();
    EXPECT_EQ(dialog.transcodedFile, QString());
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_TRUE(prompter->prompts.front().text.startsWith("broken.mov could not be converted: "));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("broken.avi")));
    EXPECT_EQ(QDir(dir.path()).entryList({".broken*"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(QFileInfo(source).isFile());
    Prompter::install(std::move(previous));
}

} // namespace

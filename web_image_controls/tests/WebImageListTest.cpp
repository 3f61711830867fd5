// The web image list against the hosting-service emulator's thumbnail page,
// which serves a good, a broken, a missing and a slow picture.

#include "WaitUntil.h"
#include "WebImageList.h"

#include "Automation.h"
#include "ScriptedPrompter.h"
#include "ServiceEmulatorSuite.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

// Fixture that resets the emulator and clears the list before each test, so every test begins with
// entry 1 and no running downloads. Messages go to a scripted prompter, where tests can read them.
class WebImageListTest : public ServiceEmulatorSuite {
protected:
    void SetUp() override
    {
        resetEmulator({{QStringLiteral("thumbnailDelay"), 3}});
        list.Clear();
    }

    // The thumbnail address of an asset of the emulator's library.
    static QString thumbnail(const char* guid)
    {
        return emulator()->baseUrl() + QStringLiteral("/AssetManager/am_Thumbnail.jsp?asset=")
               + QString::fromLatin1(guid);
    }

    // Lets events run until the list is complete or `ms` passed; whether it completed.
    bool waitComplete(int ms = 10000)
    {
        // Returns false when the time runs out, so callers assert on it before they look at
        // entries.
        return testsupport::waitUntil([this] { return list.IsComplete(); }, ms);
    }

    static void settle(int ms)
    {
        testsupport::runEventsFor(ms);
    }

    // Declared before the list, so it is in place when the list is built and goes only after the
    // list is gone.
    ScopedScriptedPrompter prompter;
    WebImageList list;
};

TEST_F(WebImageListTest, aClearedListHoldsOnlyTheBrokenPicture)
{
    // Nothing has been started, so both counts are 0 and the list is complete.
    EXPECT_TRUE(list.IsComplete());
    EXPECT_EQ(list.images()->Count(), 1);
    EXPECT_EQ(list.images()->key(1), QStringLiteral("broken"));
    // An unknown key falls back to the broken picture's entry number.
    EXPECT_EQ(list.getIndex(QStringLiteral("x")), 1);
    EXPECT_EQ(list.images()->imageSize(), QSize(120, 90));
}

TEST_F(WebImageListTest, downloadsLandUnderTheirKeysAndFailuresResolveToBroken)
{
    list.Add(QStringLiteral("good"), thumbnail("AS-SUNRISE"));
    list.Add(QStringLiteral("broken"), thumbnail("AS-HARBOUR"));
    list.Add(QStringLiteral("missing"), thumbnail("AS-DIAGRAM"));
    // An empty address is ignored: it is not counted and, as checked below, brings up no message.
    list.Add(QStringLiteral("none"), QString());
    // No events have run yet, so none of the three started downloads can have ended.
    EXPECT_FALSE(list.IsComplete());
    ASSERT_TRUE(waitComplete());
    EXPECT_TRUE(prompter->prompts.isEmpty());

    // The broken picture and the one good download; the two failures count as ended but add no
    // entry.
    ASSERT_EQ(list.images()->Count(), 2);
    EXPECT_EQ(list.getIndex(QStringLiteral("good")), 2);
    EXPECT_EQ(list.images()->key(2), QStringLiteral("goodkey"));
    // The caller's key "broken" is not the broken picture's entry.
    EXPECT_EQ(list.getIndex(QStringLiteral("broken")), 1);
    EXPECT_EQ(list.getIndex(QStringLiteral("missing")), 1);
    EXPECT_EQ(list.getIndex(QStringLiteral("none")), 1);

    // 160 x 120 fits the 120 x 90 entries exactly; the emulator paints the
    // sunrise orange with a lighter band across the middle third.
    const QImage picture = list.images()->picture(2).toImage();
    EXPECT_EQ(picture.size(), QSize(120, 90));
    // The point lies near the top left corner, outside the middle third. Both sizes have the ratio
    // 4:3, so there is no transparent edge there either.
    EXPECT_EQ(QColor(picture.pixel(5, 5)), QColor(0xff, 0x8f, 0x00));
}

TEST_F(WebImageListTest, aSlowPictureTimesOutAsBroken)
{
    // Has to precede Add(), so that the slow download runs under the short limit.
    list.setDownloadTimeout(400);
    QElapsedTimer clock;
    clock.start();
    list.Add(QStringLiteral("1"), thumbnail("AS-MOUNTAINS"));
    list.Add(QStringLiteral("2"), thumbnail("AS-SUNRISE"));
    ASSERT_TRUE(waitComplete());
    // Leaves room for the 400 ms limit and the second download, but is far below the 10 seconds
    // the control sets for itself.
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(list.getIndex(QStringLiteral("1")), 1);
    // The timed out download took no entry, so the second key gets number 2.
    EXPECT_EQ(list.getIndex(QStringLiteral("2")), 2);
}

TEST_F(WebImageListTest, downloadsOfAClearedListAreForgotten)
{
    // A short delay, so that the abandoned picture would be due within the settling time below.
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("thumbnailDelay"), 0.5}}));
    list.Add(QStringLiteral("1"), thumbnail("AS-MOUNTAINS"));
    list.Clear();
    list.Add(QStringLiteral("2"), thumbnail("AS-SUNRISE"));
    ASSERT_TRUE(waitComplete());
    settle(1200);  // longer than the slow picture takes
    // If the abandoned download still reported its end, there would be 2 completions for 1
    // request, and the list would no longer count as complete.
    EXPECT_TRUE(list.IsComplete());
    EXPECT_EQ(list.images()->Count(), 2);
    EXPECT_EQ(list.getIndex(QStringLiteral("1")), 1);
    EXPECT_EQ(list.getIndex(QStringLiteral("2")), 2);
    EXPECT_EQ(list.running(), 0);
}

TEST_F(WebImageListTest, aDownloadThatCannotStartIsReportedAndNotCounted)
{
    list.Add(QStringLiteral("k"), QStringLiteral("ftp://127.0.0.1/a.png"));
    // The refused address was not counted, so the list is still complete with 0 of 0.
    EXPECT_TRUE(list.IsComplete());
    ASSERT_EQ(prompter->messages().size(), 1);
    // The 2 is PictureDownload::RefusedScheme, passed on from start().
    EXPECT_TRUE(prompter->messages().first().startsWith(QStringLiteral("Error 2 starting download.\n")))
        << prompter->messages().first().toStdString();
    // The fixed part with its line break is 27 characters long, so anything beyond it is the
    // description.
    EXPECT_GT(prompter->messages().first().size(), 27);
}

TEST_F(WebImageListTest, iconsComeFromPictureLabelsOnly)
{
    QPixmap red(10, 10);
    red.fill(Qt::red);
    QLabel box;
    box.setPixmap(red);
    list.AddIcon(QStringLiteral("broken"), &box);
    // The caller's "broken" is stored as "brokenkey" and gets an entry of its own beside the
    // reserved one.
    EXPECT_EQ(list.getIndex(QStringLiteral("broken")), 2);
    EXPECT_EQ(list.getIndex(QStringLiteral("other")), 1);
    // Smaller pictures keep their size, centred.
    const QImage entry = list.images()->picture(2).toImage();
    // The 10 x 10 picture is drawn at (55, 40) in the 120 x 90 entry, so (60, 45) is inside it and
    // (0, 0) is transparent ground.
    EXPECT_EQ(QColor(entry.pixel(60, 45)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(entry.pixel(0, 0)), 0);

    QLabel text(QStringLiteral("no picture"));
    QObject plain;
    // A label with text only has no pixmap, and the plain object is no label; both are refused
    // with the same message and add no entry.
    list.AddIcon(QStringLiteral("x"), &text);
    list.AddIcon(QStringLiteral("y"), &plain);
    EXPECT_EQ(prompter->messages(), QStringList(2, QStringLiteral("AddIcon expects a PictureBox object")));
    EXPECT_EQ(list.getIndex(QStringLiteral("x")), 1);
    EXPECT_EQ(list.images()->Count(), 2);
}

TEST_F(WebImageListTest, localPicturesLoadOrFailToTheCaller)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage blue(30, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(dir.filePath(QStringLiteral("b.png"))));

    // Called by name, as a host would; an exception thrown by the method comes back as a failed
    // result.
    EXPECT_TRUE(automation::invoke(&list, QStringLiteral("AddLocal"),
                                   {QStringLiteral("b"), dir.filePath(QStringLiteral("b.png"))}));
    EXPECT_EQ(list.getIndex(QStringLiteral("b")), 2);
    // This file was never written, so the reader returns a null picture and AddLocal() throws.
    const automation::CallResult missing = automation::invoke(
        &list, QStringLiteral("AddLocal"), {QStringLiteral("c"), dir.filePath(QStringLiteral("c.png"))});
    EXPECT_EQ(missing.status, automation::CallStatus::Failed);
    // The file is readable, but its key is taken; the first entry stays and the count below
    // remains 2.
    const automation::CallResult twice = automation::invoke(
        &list, QStringLiteral("AddLocal"), {QStringLiteral("b"), dir.filePath(QStringLiteral("b.png"))});
    EXPECT_EQ(twice.status, automation::CallStatus::Failed);
    EXPECT_EQ(list.images()->Count(), 2);
}

TEST_F(WebImageListTest, sizesChangeAtTheNextClearAndTheWidthOnlyFromSavedProperties)
{
    // Outside ReadProperties() the setter throws, so the call fails and the width keeps its
    // default.
    EXPECT_FALSE(automation::invoke(&list, QStringLiteral("ImageWidth"), {200}));
    EXPECT_EQ(list.ImageWidth(), 120);
    EXPECT_TRUE(automation::invoke(&list, QStringLiteral("ImageHeight"), {60}));
    // The new height is only stored; the inner list takes it over at the Clear() that follows.
    EXPECT_EQ(list.images()->imageSize(), QSize(120, 90));
    list.Clear();
    EXPECT_EQ(list.images()->imageSize(), QSize(120, 60));

    // The bag names the width alone, so the height of 60 set above goes back to 90 and the broken
    // picture becomes null.
    list.ReadProperties({{QStringLiteral("ImageWidth"), 64}});
    EXPECT_EQ(list.ImageWidth(), 64);
    EXPECT_EQ(list.ImageHeight(), 90);
    EXPECT_TRUE(list.BrokenIcon().isNull());
    list.Clear();
    // Even without a broken picture the entry exists, as an empty transparent canvas, so lookups
    // still have somewhere to lead.
    EXPECT_EQ(list.getIndex(QStringLiteral("x")), 1);
    EXPECT_EQ(list.WriteProperties().value(QStringLiteral("ImageWidth")).toInt(), 64);
}

// The web image against the emulator's pictures: fitting, failures, late reads.

#include "WebImage.h"

#include "PictureDownload.h"
#include "ScriptedPrompter.h"
#include "ServiceEmulatorSuite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// Each test gets a fresh fixture: a 200 x 200 control, an emulator that has been reset, and a
// scripted prompter in place of the current one, so a test can check that no message box was asked
// for.
class WebImageTest : public ServiceEmulatorSuite {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves that helper, so the check after this call
        // is what stops the setup.
        resetEmulator();
        if (HasFatalFailure())
            return;
        auto owned = std::make_unique<ScriptedPrompter>();
        // The raw pointer is taken before the move, because ownership then passes to Prompter and
        // the tests still need to read the messages.
        prompter = owned.get();
        previous_ = Prompter::install(std::move(owned));
        image.resize(200, 200);
    }
    void TearDown() override
    {
        // previous_ is still null if the setup stopped early, and then there is nothing to put
        // back.
        if (previous_)
            Prompter::install(std::move(previous_));
    }

    static QString picture(const char* name)
    {
        return emulator()->baseUrl() + QStringLiteral("/pictures/") + QString::fromLatin1(name);
    }
    // Waits until no read runs any more.
    bool settle(int ms = 15000)
    {
        // Replies arrive through the event loop, so it must be pumped while waiting. The last
        // processEvents handles whatever was still queued when the count reached zero; false means
        // a read outlasted ms.
        QElapsedTimer timer;
        timer.start();
        while (image.downloader()->running() > 0 && timer.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        QApplication::processEvents();
        return image.downloader()->running() == 0;
    }

    WebImage image;
    ScriptedPrompter* prompter = nullptr;

private:
    std::unique_ptr<Prompter> previous_;
};

TEST_F(WebImageTest, FitsThePictureKeepingItsAspectOrStretching)
{
    // Expected places follow from the 200 x 200 control: 400 x 300 is halved to 200 x 150, leaving
    // (200 - 150) / 2 = 25 above; 100 x 50 keeps its size and is centred at (50, 75).
    const struct { const char* name; bool keep; QRect shown; } cases[] = {
        {"theme-blue.png", true, QRect(0, 25, 200, 150)},    // 400 x 300 shrunk
        {"theme-green.png", true, QRect(50, 75, 100, 50)},   // 100 x 50, never enlarged
        {"theme-green.png", false, QRect(0, 0, 200, 200)},   // stretched over the control
    };
    for (const auto& c : cases) {
        image.setMaintainAspectRatio(c.keep);
        // A new spy for each case, made before the address is set, so that at(0) is this case's
        // result.
        QSignalSpy finished(&image, &WebImage::pictureFinished);
        image.setImageURL(picture(c.name));
        ASSERT_TRUE(finished.wait(15000)) << c.name;
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        // The control itself is never shown, so isVisible() would be false here; isVisibleTo()
        // asks only whether the label is hidden within it.
        EXPECT_TRUE(image.image1()->isVisibleTo(&image));
        EXPECT_EQ(image.image1()->geometry(), c.shown) << c.name << " " << c.keep;
    }
    // Switching the flag fits the shown picture again at once.
    image.setMaintainAspectRatio(true);
    EXPECT_EQ(image.image1()->geometry(), QRect(50, 75, 100, 50));
    EXPECT_TRUE(prompter->messages().isEmpty());
}

TEST_F(WebImageTest, EmptyAddressHidesThePictureAndReadsNothing)
{
    QSignalSpy finished(&image, &WebImage::pictureFinished);
    image.setImageURL(picture("theme-green.png"));
    ASSERT_TRUE(finished.wait(15000));
    image.setImageURL(QString());
    // Checked without running the event loop: the picture must be gone when the setter returns.
    EXPECT_FALSE(image.image1()->isVisibleTo(&image));
    EXPECT_EQ(image.downloader()->running(), 0);
}

// The program's log lines (Qt's messages) while it lives.
class LogLines {
public:
    // The kept lines are static because Qt takes a plain function as handler, so each new object
    // clears what an earlier one left.
    LogLines() : previous_(qInstallMessageHandler(&LogLines::keep)) { lines().clear(); }
    ~LogLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList kept;
        return kept;
    }

private:
    // Messages of every type are kept and not passed on, so an unrelated Qt warning would also
    // count in the size checks.
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }
    QtMessageHandler previous_;
};

TEST_F(WebImageTest, FailuresAreLoggedNeverShownInABox)
{
    // A scheme other than http(s) never starts: the old picture stays.
    QSignalSpy finished(&image, &WebImage::pictureFinished);
    image.setImageURL(picture("theme-green.png"));
    ASSERT_TRUE(finished.wait(15000));
    for (const char* refused : {"file:///etc/hostname", "ftp://127.0.0.1/x.png", "not a url"}) {
        LogLines log;
        // The refusal is expected within this call, so the checks follow without a wait.
        image.setImageURL(QString::fromLatin1(refused));
        ASSERT_EQ(log.lines().size(), 1) << refused;
        EXPECT_TRUE(log.lines().at(0).contains(QString::fromLatin1(refused))) << log.lines().at(0).toStdString();
        EXPECT_TRUE(log.lines().at(0).contains(" starting download.")) << refused;
        EXPECT_TRUE(image.lastError().contains(" starting download.")) << refused;
        EXPECT_TRUE(image.image1()->isVisibleTo(&image)) << refused;
        EXPECT_EQ(image.downloader()->running(), 0);
    }
    // A reply that is no picture, or a server error: "reading result", and the control is empty.
    for (const char* failing : {"broken.png", "failing.png"}) {
        // A good picture is loaded first, so that the hidden label below is the effect of the
        // failure.
        image.setImageURL(picture("theme-green.png"));
        finished.clear();
        ASSERT_TRUE(finished.wait(15000));
        ASSERT_TRUE(image.image1()->isVisibleTo(&image));
        // Created only after the good picture has arrived, so just the failing read's lines are
        // counted.
        LogLines log;
        finished.clear();
        image.setImageURL(picture(failing));
        ASSERT_TRUE(finished.wait(15000)) << failing;
        EXPECT_FALSE(finished.at(0).at(0).toBool()) << failing;
        ASSERT_EQ(log.lines().size(), 1) << failing;
        EXPECT_TRUE(log.lines().at(0).contains(picture(failing))) << log.lines().at(0).toStdString();
        EXPECT_TRUE(log.lines().at(0).contains(" reading result.")) << log.lines().at(0).toStdString();
        EXPECT_TRUE(image.lastError().startsWith("Error ")) << failing;
        EXPECT_FALSE(image.image1()->isVisibleTo(&image)) << failing;
        // Unlike a refused address, a failed read also drops the old pixmap.
        EXPECT_TRUE(image.image1()->pixmap().isNull()) << failing;
    }
    EXPECT_EQ(prompter->messages(), QStringList());
}

TEST_F(WebImageTest, ALateReadNeverReplacesANewerPicture)
{
    image.setImageURL(picture("slow.png"));  // 100 x 50 after 1.5 s
    image.setImageURL(picture("theme-blue.png"));  // 400 x 300 at once
    // Waiting for one pictureFinished could end before the slow read does; settle waits until both
    // are over. Had the late picture won, the geometry would be (50, 75, 100, 50).
    ASSERT_TRUE(settle());
    EXPECT_EQ(image.image1()->geometry(), QRect(0, 25, 200, 150));
    EXPECT_EQ(image.image1()->pixmap().size(), QSize(400, 300));
    EXPECT_TRUE(prompter->messages().isEmpty());

    // Nor when the newer address could not even start.
    image.setImageURL(picture("slow.png"));
    // This address starts no read, yet it must still outdate the slow one, leaving the blue
    // picture in place.
    image.setImageURL(QStringLiteral("file:///etc/hostname"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(image.image1()->pixmap().size(), QSize(400, 300));
}

TEST_F(WebImageTest, BorderStyleTakesZeroOrOneOnly)
{
    // Cleared first, so that the flag shows only what the border setters do.
    image.setPropertiesChanged(false);
    image.setBorderStyle(2);
    EXPECT_EQ(image.BorderStyle(), 0);
    EXPECT_FALSE(image.propertiesChanged());
    image.setBorderStyle(1);
    EXPECT_EQ(image.BorderStyle(), 1);
    EXPECT_TRUE(image.propertiesChanged());
    // The border takes one pixel on each side: 200 - 2 = 198.
    EXPECT_EQ(image.contentsRect(), QRect(1, 1, 198, 198));
}

#include "AppPath.h"
#include "Atoms.h"
#include "Automation.h"
#include "CTaskList.h"
#include "CaptureFrm.h"
#include "CaptureScreenForm.h"
#include "ChildProcesses.h"
#include "FakeKeyboard.h"
#include "FakePointer.h"
#include "FullScreenCapture.h"
#include "HeldProgram.h"
#include "HotKey.h"
#include "OtherFiles.h"
#include "PictureGaps.h"
#include "Process.h"
#include "RecordingClaim.h"
#include "ScopedAppDir.h"
#include "ScreenCapture.h"
#include "ScreenCapture_old.h"
#include "ScreenRecorder.h"
#include "ScriptedPrompter.h"
#include "X11Connection.h"
#include "captureForm.h"
#include "ChildLimits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

namespace {

using x11::WindowId;

constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;
// ffprobe's length of a recording and the reported duration agree within
// about a frame (15 frames a second) and an audio packet.
constexpr double kLengthTolerance = 0.15;
// Waits for what the X server, the window manager or ffmpeg does, far longer
// than they need on a busy machine.
constexpr int kLongWaitMs = 30000;

struct Probe {
    QString error;
    QString format;
    double duration = -1;
    QSize videoSize;
    bool hasAudio = false;
};

Probe probe(const QString& path)
{
    Probe p;
    process::RunOptions options;
    options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe");
    options.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                         QStringLiteral("format=format_name,duration:stream=codec_type,width,height"),
                         QStringLiteral("-of"), QStringLiteral("default=nw=1"), path};
    testsupport::boundByProgress(options);
    options.captureOutput = true;
    const process::RunResult run = process::runAndWait(options);
    if (!run.succeeded()) {
        p.error = QStringLiteral("ffprobe failed: ") + QString::fromLocal8Bit(run.standardError) + run.errorText;
        return p;
    }
    for (const QByteArray& line : run.standardOutput.split('\n')) {
        const int eq = line.indexOf('=');
        const QByteArray key = line.left(eq), value = line.mid(eq + 1).trimmed();
        if (key == "format_name")
            p.format = QString::fromLatin1(value);
        else if (key == "duration")
            p.duration = value.toDouble();
        else if (key == "width")
            p.videoSize.setWidth(value.toInt());
        else if (key == "height")
            p.videoSize.setHeight(value.toInt());
        else if (key == "codec_type" && value == "audio")
            p.hasAudio = true;
    }
    return p;
}

// Counts a capture class's events, and the prompts shown before the abort.
struct Events {
    int starts = 0, fullScreenStarts = 0, completes = 0, aborts = 0;
    double duration = 0;
    qsizetype promptsAtAbort = -1;

    void watch(QObject* capture, ScriptedPrompter* prompter)
    {
        automation::connectEvent(capture, QStringLiteral("ScreenCaptureStart"), capture,
                                 [this](const QVariantList&) { ++starts; });
        automation::connectEvent(capture, QStringLiteral("FullScreenCaptureStart"), capture,
                                 [this](const QVariantList&) { ++fullScreenStarts; });
        automation::connectEvent(capture, QStringLiteral("ScreenCaptureComplete"), capture,
                                 [this](const QVariantList& args) {
                                     ++completes;
                                     duration = args.value(0).toDouble();
                                 });
        automation::connectEvent(capture, QStringLiteral("ScreenCaptureAbort"), capture,
                                 [this, prompter](const QVariantList&) {
                                     ++aborts;
                                     promptsAtAbort = prompter->prompts.size();
                                 });
    }
};

std::unique_ptr<QWidget> testWindow(const QString& title, const QColor& colour)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->resize(kWindowWidth, kWindowHeight);
    window->show();
    return window;
}

QTreeWidgetItem* rowNamed(QTreeWidget* list, const QString& text)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == text)
            return list->topLevelItem(i);
    return nullptr;
}

// The window manager lists each window and has shown it (a window list takes
// only windows that are shown, and a manager maps a window after listing it).
bool listedAndShown(x11::Connection& display, const QList<WindowId>& windows)
{
    const QList<WindowId> listed = display.topLevelWindows();
    return std::all_of(windows.begin(), windows.end(),
                       [&](WindowId window) { return listed.contains(window) && display.isVisible(window); });
}

void clickRow(QTreeWidget* list, QTreeWidgetItem* row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
}

QString pressStopKey()
{
    return x11::testing::pressChord(
        {x11::testing::kControlL, x11::testing::kShiftL, x11::testing::kQ});
}

// Waits until ffmpeg has recorded `seconds` of the capture: on a busy machine it
// may start late and record less than the time that passes.
bool recorded(CaptureFormBase* window, double seconds)
{
    return window && QTest::qWaitFor([&] { return window->recorder()->captureTime() >= seconds; }, kLongWaitMs);
}

// How far a recording cut at the time told may fall short of it: a picture's
// time, or on a busy machine the longest time between two of its pictures.
double lengthTolerance(const QString& file)
{
    return std::max(kLengthTolerance,
                    testsupport::longestPictureGap(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffprobe"), file));
}

class ScreenCaptureTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // apps/ffmpeg of the build, and the test tone among the sound devices.
        s_appDir = std::make_unique<ScopedAppDir>(QStringLiteral(ORBETTE_BUILD_APP_DIR));
        qputenv("ORBETTE_CAPTURE_TEST_DEVICES", "1");
        x11::Connection display;
        if (!display.isOpen())
            s_setupError = display.error();
        else if (!QTest::qWaitFor([&] { return display.hasWindowManager(); }, kLongWaitMs))
            s_setupError = QStringLiteral("no window manager runs on the test display");
    }
    static void TearDownTestSuite() { s_appDir.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_setupError.isEmpty()) << s_setupError.toStdString();
        ASSERT_TRUE(m_dir.isValid());
    }

    // Shows the two test windows and waits until the window manager lists them.
    void showTestWindows()
    {
        m_one = testWindow(QStringLiteral("Orbette capture test one"), Qt::darkBlue);
        m_two = testWindow(QStringLiteral("Orbette capture test two"), Qt::darkGreen);
        x11::Connection display;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return listedAndShown(display, {WindowId(m_one->winId()), WindowId(m_two->winId())}); },
            kLongWaitMs));
    }

    QString media(const QString& name) const { return m_dir.filePath(name); }

    static inline std::unique_ptr<ScopedAppDir> s_appDir;
    static inline QString s_setupError;
    QTemporaryDir m_dir;
    ScopedScriptedPrompter m_prompter;
    std::unique_ptr<QWidget> m_one, m_two;
};

TEST_F(ScreenCaptureTest, ClassesAreCreatableByProgIdAndCallableByName)
{
    for (const char* progId : {"ZelvoScreenCapture.ScreenCapture", "ZelvoScreenCapture.FullScreenCapture",
                               "ZelvoScreenCapture.ScreenCapture_old"}) {
        SCOPED_TRACE(progId);
        QString error;
        std::unique_ptr<QObject> capture(automation::createObject(QString::fromLatin1(progId), &error));
        ASSERT_NE(capture, nullptr) << error.toStdString();
        Events events;
        events.watch(capture.get(), &*m_prompter);
        // The sound device is optional.
        const automation::CallResult call =
            automation::invoke(capture.get(), QStringLiteral("startcapture"), {media("1.avi")});
        ASSERT_TRUE(call.ok()) << call.error.toStdString();
        EXPECT_EQ(m_prompter->messages(), QStringList());
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CaptureFormBase*>(w) && w->isVisible())
                window = w;
        ASSERT_NE(window, nullptr) << "the capture window is shown";
        // Closing it without a choice abandons the capture, once.
        window->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return events.aborts > 0; }, kLongWaitMs));
        QTest::qWait(50);
        EXPECT_EQ(events.aborts, 1);
        EXPECT_EQ(events.completes, 0);
        EXPECT_EQ(events.starts, 0);
    }
}

TEST_F(ScreenCaptureTest, ListsFullScreenThenTheApplicationWindowsWithTheirCaptions)
{
    showTestWindows();
    ScreenCapture capture;
    QString file = media("1.avi");
    capture.StartCapture(file);
    ASSERT_NE(capture.window(), nullptr);
    QTreeWidget* list = capture.window()->list();
    ASSERT_GE(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Full screen capture"));
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Application"));
    QTreeWidgetItem* one = rowNamed(list, QStringLiteral("Orbette capture test one"));
    QTreeWidgetItem* two = rowNamed(list, QStringLiteral("Orbette capture test two"));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Topmost first: the window shown last is above the other.
    EXPECT_LT(list->indexOfTopLevelItem(two), list->indexOfTopLevelItem(one));
    EXPECT_EQ(one->data(0, Qt::UserRole).toString(),
              QStringLiteral("h") + QString::number(m_one->winId(), 16).toUpper());
    EXPECT_FALSE(one->icon(0).isNull());
    EXPECT_EQ(rowNamed(list, QStringLiteral("Screen Capture")), nullptr) << "not its own window";

    // Releasing the mouse below the rows asks nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
    EXPECT_EQ(m_prompter->messages(), QStringList());
    capture.window()->close();
}

TEST_F(ScreenCaptureTest, RecordsOneWindowUntilTheHotKey)
{
    showTestWindows();
    ScreenCapture capture;
    Events events;
    events.watch(&capture, &*m_prompter);
    QString file = media("3.avi");
    capture.StartCapture(file);
    ASSERT_NE(capture.window(), nullptr);
    ASSERT_TRUE(capture.window()->hasHotkey());
    QTreeWidget* list = capture.window()->list();
    QTreeWidgetItem* row = rowNamed(list, QStringLiteral("Orbette capture test one"));
    ASSERT_NE(row, nullptr);

    QElapsedTimer running;
    running.start();
    clickRow(list, row);
    ASSERT_EQ(m_prompter->messages(),
              QStringList{QStringLiteral("Screen capture will begin when you press 'OK'. To stop "
                                         "screen capture press Ctrl-Shift-Q")});
    ASSERT_EQ(events.starts, 1);
    EXPECT_EQ(events.fullScreenStarts, 0);
    ASSERT_EQ(capture.window()->recorder()->state(), ScreenRecorder::Capturing);
    EXPECT_TRUE(capture.window()->isMinimized());

    ASSERT_TRUE(recorded(capture.window(), 2.0));
    ASSERT_EQ(pressStopKey(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.completes == 1; }, kLongWaitMs));
    // What was recorded, less one second: at least two seconds were, and no more
    // than the time the recording ran.
    EXPECT_GT(events.duration, 0.3);
    EXPECT_LT(events.duration, running.elapsed() / 1000.0 - 1.0 + kLengthTolerance);
    EXPECT_TRUE(QTest::qWaitFor([&] { return capture.window() == nullptr; }, kLongWaitMs))
        << "the window unloads itself after the completion";
    EXPECT_EQ(events.aborts, 0);
    EXPECT_EQ(events.completes, 1);

    ASSERT_TRUE(QFileInfo(file).isFile());
    const Probe p = probe(file);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.format, QStringLiteral("avi"));
    EXPECT_NEAR(p.duration, events.duration, lengthTolerance(file));
    EXPECT_EQ(p.videoSize, QSize(kWindowWidth, kWindowHeight)) << "the window, not the screen";
    EXPECT_FALSE(p.hasAudio) << "no sound device was named";
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"3.avi"});
}

TEST_F(ScreenCaptureTest, RecordsTheFullScreenWithSoundUntilTheHotKey)
{
    FullScreenCapture capture;
    Events events;
    events.watch(&capture, &*m_prompter);
    QString file = media("4.avi");
    QString sound = QStringLiteral("lavfi:sine");
    capture.StartCapture(file, sound);
    ASSERT_NE(capture.window(), nullptr);
    EXPECT_EQ(m_prompter->messages(), QStringList());
    QElapsedTimer running;
    running.start();
    capture.window()->okButton()->click();
    ASSERT_EQ(events.starts, 1);
    EXPECT_EQ(capture.window()->windowTitle(), QStringLiteral("Click to Stop Screen Capture"));

    ASSERT_TRUE(recorded(capture.window(), 2.0));
    ASSERT_EQ(pressStopKey(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.completes == 1; }, kLongWaitMs));
    EXPECT_GT(events.duration, 0.3);
    EXPECT_LT(events.duration, running.elapsed() / 1000.0 - 1.0 + kLengthTolerance);
    EXPECT_TRUE(QTest::qWaitFor([&] { return capture.window() == nullptr; }, kLongWaitMs));
    EXPECT_EQ(events.aborts, 0);

    const Probe p = probe(file);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.format, QStringLiteral("avi"));
    EXPECT_NEAR(p.duration, events.duration, lengthTolerance(file));
    EXPECT_EQ(p.videoSize, x11::Connection().screenSize());
    EXPECT_TRUE(p.hasAudio);
}

// The capture window the class shows, once it does.
CaptureFormBase* shownCaptureWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<CaptureFormBase*>(top); window && window->isVisible())
            return window;
    return nullptr;
}

// The stop key pressed at a moment after OK, while the recording starts or once it runs:
// the capture ends either way, once. Before the recording has begun it does not begin
// (the capture is abandoned and nothing is written); once it runs it is stopped and kept.
TEST_F(ScreenCaptureTest, TheStopKeyAtAnyMomentAfterOkEndsTheCapture)
{
    struct Case {
        const char* progId;
        const char* row; // the row chosen; nullptr: the full-screen window's OK button
        int delayMs;     // from OK to the stop key; kOnceItRuns: once the recording runs
    };
    constexpr int kOnceItRuns = -1;
    const Case cases[] = {
        {"ZelvoScreenCapture.ScreenCapture", "Full screen capture", 0},
        {"ZelvoScreenCapture.ScreenCapture", "Full screen capture", 5},
        {"ZelvoScreenCapture.ScreenCapture", "Full screen capture", 50},
        {"ZelvoScreenCapture.ScreenCapture", "Full screen capture", 300},
        {"ZelvoScreenCapture.ScreenCapture", "Full screen capture", 1000},
        {"ZelvoScreenCapture.ScreenCapture", "Full screen capture", kOnceItRuns},
        {"ZelvoScreenCapture.FullScreenCapture", nullptr, 0},
        {"ZelvoScreenCapture.FullScreenCapture", nullptr, 50},
        {"ZelvoScreenCapture.FullScreenCapture", nullptr, 300},
        {"ZelvoScreenCapture.FullScreenCapture", nullptr, kOnceItRuns},
        {"ZelvoScreenCapture.ScreenCapture_old", "Orbette capture test one", 0},
        {"ZelvoScreenCapture.ScreenCapture_old", "Orbette capture test one", 300},
        {"ZelvoScreenCapture.ScreenCapture_old", "Orbette capture test one", kOnceItRuns},
    };
    showTestWindows();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progId << ", the stop key "
                                        << (c.delayMs == kOnceItRuns ? std::string("once the recording runs")
                                                                     : std::to_string(c.delayMs) + " ms after OK"));
        const QString name = QStringLiteral("%1.avi").arg(++n);
        QString error;
        std::unique_ptr<QObject> capture(automation::createObject(QString::fromLatin1(c.progId), &error));
        ASSERT_NE(capture, nullptr) << error.toStdString();
        Events events;
        events.watch(capture.get(), &*m_prompter);
        ASSERT_TRUE(automation::invoke(capture.get(), QStringLiteral("StartCapture"), {media(name)}).ok());
        QPointer<CaptureFormBase> window = shownCaptureWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->hasHotkey());

        // The key comes from a timer, which runs while the start lets events be handled.
        QString keyError = QStringLiteral("the stop key was not pressed");
        QTimer press;
        press.setSingleShot(true);
        QObject::connect(&press, &QTimer::timeout, [&] { keyError = pressStopKey(); });
        if (c.delayMs != kOnceItRuns)
            press.start(c.delayMs);
        if (c.row) {
            auto* listed = qobject_cast<WindowListForm*>(window.data());
            ASSERT_NE(listed, nullptr);
            QTreeWidgetItem* row = rowNamed(listed->list(), QString::fromLatin1(c.row));
            ASSERT_NE(row, nullptr);
            clickRow(listed->list(), row); // the question is answered OK
        } else {
            qobject_cast<CaptureScreenForm*>(window.data())->okButton()->click();
        }
        if (c.delayMs == kOnceItRuns) {
            ASSERT_TRUE(window && window->recorder()->state() == ScreenRecorder::Capturing)
                << qPrintable(m_prompter->messages().join("\n"));
            press.start(0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.completes + events.aborts > 0 && !window; }, kLongWaitMs))
            << "the capture went on after the stop key";
        EXPECT_EQ(keyError, QString());
        EXPECT_EQ(events.starts + events.fullScreenStarts, 1);
        EXPECT_EQ(events.completes + events.aborts, 1);
        const QStringList written = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        if (events.completes == 1) {
            EXPECT_EQ(written, QStringList{name}) << "the recording is kept whole, as it was stopped";
        } else {
            EXPECT_EQ(written, QStringList()) << "a recording that did not begin leaves nothing";
        }
        // ffmpeg reports its first picture a tenth of a second after it starts at the
        // earliest: a key pressed at OK comes before.
        if (c.delayMs == 0) {
            EXPECT_EQ(events.aborts, 1) << "the recording began although the stop key came first";
        }
        if (c.delayMs == kOnceItRuns) {
            EXPECT_EQ(events.completes, 1) << "the running recording was not kept";
        }
        for (const QString& file : written)
            QFile::remove(m_dir.filePath(file));
    }
}

// A prompter whose question of OK and Cancel stays up while `whileUp` runs, and is then
// answered OK: a question that the window cannot close itself.
class LingeringPrompter : public ScriptedPrompter {
public:
    std::function<void()> whileUp;

    QMessageBox::StandardButton message(QWidget* parent, const QString& text, const QString& title,
                                        QMessageBox::StandardButtons buttons, Icon icon) override
    {
        if (whileUp && buttons.testFlag(QMessageBox::Cancel))
            std::exchange(whileUp, nullptr)();
        return ScriptedPrompter::message(parent, text, title, buttons, icon);
    }
};

// A recording that ends while its window asks a question (here: the window was restored
// from the task bar as the recording started, so it records on with its list shown; the
// presenter chooses again and presses the stop key at the question): the window goes only
// after the question, a message box of its own is closed first, and an answer that comes
// after the recording has ended starts nothing.
TEST_F(ScreenCaptureTest, ARecordingThatEndsUnderTheWindowsQuestionEndsItFirst)
{
    struct Case {
        const char* name;
        bool messageBox; // else a question the window cannot close, answered OK
    };
    const Case cases[] = {
        {"a message box", true},
        {"a question answered OK after the recording ended", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ffmpeg held at its start, so that the window is restored before the recording runs.
        HeldApplicationFolder app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
        app.ffmpeg->release();
        ScreenCapture capture;
        Events events;
        events.watch(&capture, &*m_prompter);
        QString file = media(QStringLiteral("%1.avi").arg(++n));
        capture.StartCapture(file);
        QPointer<CaptureFrm> window = capture.window();
        ASSERT_NE(window, nullptr);
        QTreeWidget* list = window->list();
        x11::Connection display;
        const WindowId id = WindowId(window->winId());

        app.ffmpeg->hold();
        bool restoreAsked = false;
        QTimer restore;
        QObject::connect(&restore, &QTimer::timeout, [&] {
            if (app.ffmpeg->runs().isEmpty())
                return;
            // As a task bar button does. Once the manager has made the window active, what it
            // tells the window is on its way, ahead of ffmpeg's first picture.
            restoreAsked = display.activate(id, kLongWaitMs);
            app.ffmpeg->release();
            restore.stop();
        });
        restore.start(20);
        clickRow(list, list->topLevelItem(0));
        restore.stop();
        app.ffmpeg->release();
        ASSERT_TRUE(restoreAsked);
        ASSERT_EQ(events.fullScreenStarts, 1);
        ASSERT_EQ(window->recorder()->state(), ScreenRecorder::Capturing)
            << qPrintable(m_prompter->messages().join("\n"));
        ASSERT_TRUE(window->isVisible() && !window->isMinimized());

        bool keyPressed = false, leftUp = false;
        QString keyError;
        QElapsedTimer sincePressed;
        const auto pressOnce = [&] {
            keyError = pressStopKey();
            keyPressed = true;
            sincePressed.start();
        };
        QTimer user;
        std::unique_ptr<Prompter> previous;
        if (c.messageBox) {
            previous = Prompter::install(nullptr);
            QObject::connect(&user, &QTimer::timeout, [&] {
                QWidget* box = QApplication::activeModalWidget();
                if (!box || !box->isVisible())
                    return;
                if (!keyPressed) {
                    pressOnce();
                } else if (sincePressed.hasExpired(15000)) {
                    leftUp = true;
                    box->close();
                }
            });
            user.start(20);
        } else {
            auto lingering = std::make_unique<LingeringPrompter>();
            lingering->whileUp = [&] {
                pressOnce();
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return events.completes > 0 && (!window || window->isUnloaded()); }, kLongWaitMs))
                    << "the recording did not end under the question";
                QTest::qWait(50);
            };
            previous = Prompter::install(std::move(lingering));
        }
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        ASSERT_EQ(x11::testing::clickAt(list->viewport()->mapToGlobal(row.center())), QString());
        const bool ended =
            QTest::qWaitFor([&] { return !window && QApplication::activeModalWidget() == nullptr; }, kLongWaitMs);
        user.stop();
        Prompter::install(std::move(previous));
        ASSERT_TRUE(ended) << "the window or its question stayed";
        EXPECT_TRUE(keyPressed) << "the question was not asked";
        EXPECT_EQ(keyError, QString());
        EXPECT_FALSE(leftUp) << "the message box stayed up after its window had unloaded";
        EXPECT_EQ(events.completes, 1);
        EXPECT_EQ(events.aborts, 0);
        EXPECT_EQ(events.fullScreenStarts, 1) << "a second recording started";
        EXPECT_TRUE(QFileInfo(file).isFile());
    }
}

TEST_F(ScreenCaptureTest, AHotKeyThatCannotBeGrabbedIsReportedAndRestoringStops)
{
    x11::HotKey rival;
    ASSERT_TRUE(rival.grab(x11::testing::kQ, x11::HotKey::Control | x11::HotKey::Shift))
        << rival.error().toStdString();

    ScreenCapture capture;
    Events events;
    events.watch(&capture, &*m_prompter);
    QString file = media("5.avi");
    capture.StartCapture(file);
    ASSERT_NE(capture.window(), nullptr);
    EXPECT_EQ(m_prompter->messages(), QStringList{QStringLiteral("Hotkey cannot be set")});
    EXPECT_FALSE(capture.window()->hasHotkey());
    EXPECT_TRUE(capture.window()->isVisible()) << "the window works on without the hot key";

    QTreeWidget* list = capture.window()->list();
    clickRow(list, list->topLevelItem(0));
    ASSERT_EQ(m_prompter->messages().size(), 2);
    EXPECT_EQ(m_prompter->messages().at(1),
              QStringLiteral("Screen capture will begin when you press 'OK'. To stop screen "
                             "capture restore this window from the task bar"));
    ASSERT_EQ(events.fullScreenStarts, 1);
    EXPECT_EQ(capture.window()->windowTitle(), QStringLiteral("Click to Stop Screen Capture"));

    ASSERT_TRUE(recorded(capture.window(), 2.0));
    capture.window()->showNormal(); // as a click on its task bar button does
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.completes == 1; }, kLongWaitMs));
    EXPECT_EQ(events.aborts, 0);
    const Probe p = probe(file);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_NEAR(p.duration, events.duration, lengthTolerance(file));
}

TEST_F(ScreenCaptureTest, AWindowThatClosesEndsItsRecordingWithThePartWritten)
{
    showTestWindows();
    ScreenCapture_old capture;
    Events events;
    events.watch(&capture, &*m_prompter);
    QString file = media("6.avi");
    capture.StartCapture(file);
    ASSERT_NE(capture.window(), nullptr);
    QTreeWidget* list = capture.window()->list();
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Task"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Status"));
    QTreeWidgetItem* row = rowNamed(list, QStringLiteral("Orbette capture test two"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), QStringLiteral("Running"));

    clickRow(list, row);
    ASSERT_EQ(events.starts, 1);
    ASSERT_TRUE(recorded(capture.window(), 2.0));
    m_two.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.completes == 1; }, kLongWaitMs));
    EXPECT_EQ(events.aborts, 0);
    EXPECT_GT(events.duration, 0.5);
    const Probe p = probe(file);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.format, QStringLiteral("avi"));
    EXPECT_NEAR(p.duration, events.duration, lengthTolerance(file));
}

// An application folder like the build's whose ffmpeg is FfmpegStandIn (beside the test
// program), showing the work `start` and `finish` tell it to, in use while it lives.
class StandInFfmpeg : public ApplicationFolderWithout {
public:
    StandInFfmpeg(const char* start, const char* finish)
        : ApplicationFolderWithout(QStringLiteral(ORBETTE_BUILD_APP_DIR), QStringLiteral("ffmpeg"))
    {
        QFile script(QDir(apps()).filePath(QStringLiteral("ffmpeg")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write(QStringLiteral("#!/bin/sh\nexec '%1/FfmpegStandIn' %2 %3 \"$@\"\n")
                             .arg(QCoreApplication::applicationDirPath(), QLatin1String(start),
                                  QLatin1String(finish))
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
};

// A recorder of the whole screen into `file`. It asks ffmpeg for sound devices as it is made,
// so it is made before a stand-in takes ffmpeg's place.
std::unique_ptr<ScreenRecorder> screenRecorder(const QString& file)
{
    auto recorder = std::make_unique<ScreenRecorder>();
    recorder->videoDeviceSelection = 0;
    EXPECT_EQ(recorder->setTargetFile(file), QString());
    return recorder;
}

QString contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ffmpeg may take long to its first picture on a busy machine: the start waits for as long
// as ffmpeg works towards it, and ends, saying why, when ffmpeg works on without a picture
// or shows no sign of work at all; the stop key ends it at any moment. Nothing is left.
TEST_F(ScreenCaptureTest, AStartWaitsAsLongAsFfmpegWorksTowardsItsFirstPicture)
{
    struct Case {
        const char* start;     // FfmpegStandIn's
        int cancelAfterMs;     // as the stop key does; -1: never
        const char* error;     // nullptr: it records
        qint64 lastsAtLeastMs;
    };
    const QString failed = QStringLiteral("The screen recording could not start: ");
    const Case cases[] = {
        {"writes:11000", -1, nullptr, 11000},
        {"works:11000", -1, nullptr, 11000},
        {"still", -1, "ffmpeg recorded nothing and showed no sign of work for 15 seconds", 15000},
        {"busy", -1, "ffmpeg used 8 seconds of processor time without recording a picture", 0},
        {"fails", -1, "ffmpeg failed: exit code 1", 0},
        {"still", 1000, nullptr, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.cancelAfterMs >= 0 ? ", cancelled" : ""));
        const QString file = media(QStringLiteral("%1.avi").arg(++n));
        const std::unique_ptr<ScreenRecorder> recorder = screenRecorder(file);
        StandInFfmpeg app(c.start, "finishes");
        QTimer stopKey;
        stopKey.setSingleShot(true);
        QObject::connect(&stopKey, &QTimer::timeout, [&] { recorder->cancel(); });
        if (c.cancelAfterMs >= 0)
            stopKey.start(c.cancelAfterMs);

        QElapsedTimer starting;
        starting.start();
        const QString error = recorder->start(ScreenRecorder::VideoOnly);
        const qint64 lasted = starting.elapsed();
        EXPECT_GE(lasted, c.lastsAtLeastMs);
        if (c.cancelAfterMs >= 0) {
            EXPECT_EQ(error, QStringLiteral("The screen recording was stopped while it started"));
            // ffmpeg that shows no sign of work is given 15 seconds: the stop key ends the
            // start before that.
            EXPECT_LT(lasted, 15000);
        } else if (c.error) {
            EXPECT_EQ(error, failed + QLatin1String(c.error));
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(recorder->state(), ScreenRecorder::Capturing);
            EXPECT_EQ(recorder->stop(), QString());
            EXPECT_EQ(recorder->complete(0), QString());
            EXPECT_EQ(contentOf(file), QStringLiteral("recorded\nfinished\n"));
            QFile::remove(file);
        }
        EXPECT_FALSE(recorder->busy());
        EXPECT_EQ(childrenOf(::getpid(), "FfmpegStandIn"), QList<pid_t>()) << "ffmpeg was left running";
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// ffmpeg finishing its file after "q" may take long on a busy machine: the stop waits for as
// long as ffmpeg works on it (its file grows, it uses the processor); ffmpeg that shows no
// sign of work, or works on without finishing, is terminated, and killed when it ignores
// that. What it wrote is kept; the note of one that ffmpeg did not finish as asked stays,
// under its final name, for the next start to name it.
TEST_F(ScreenCaptureTest, AStopWaitsAsLongAsFfmpegWorksOnFinishingItsFile)
{
    struct Case {
        const char* finish; // FfmpegStandIn's
        const char* ending; // what it wrote last
        qint64 lastsAtLeastMs;
        bool noted;         // its note stays
    };
    const Case cases[] = {
        {"writes:12000", "finishing\nfinished\n", 12000, false},
        {"works:12000", "recorded\nfinished\n", 12000, false},
        {"still", "recorded\nterminated\n", 10000, true},
        {"busy-deaf", "recorded\nSIGTERM ignored\n", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finish);
        QTemporaryDir data;
        const ScopedDataHome home(data.path());
        const QString file = media(QStringLiteral("%1.avi").arg(++n));
        const std::unique_ptr<ScreenRecorder> recorder = screenRecorder(file);
        StandInFfmpeg app("picture", c.finish);
        ASSERT_EQ(recorder->start(ScreenRecorder::VideoOnly), QString());

        QElapsedTimer stopping;
        stopping.start();
        EXPECT_EQ(recorder->stop(), QString());
        EXPECT_GE(stopping.elapsed(), c.lastsAtLeastMs);
        EXPECT_FALSE(recorder->busy());
        EXPECT_EQ(childrenOf(::getpid(), "FfmpegStandIn"), QList<pid_t>()) << "ffmpeg was left running";
        EXPECT_EQ(recorder->complete(0), QString());
        const QString written = contentOf(file);
        EXPECT_TRUE(written.startsWith(QLatin1String("recorded\n")) && written.endsWith(QLatin1String(c.ending)))
            << written.toStdString();
        const QList<KeptRecording> kept = keepCutShortRecordings(GetRecordingClaimsPath());
        EXPECT_EQ(kept.size(), c.noted ? 1 : 0);
        if (!kept.isEmpty())
            EXPECT_EQ(kept.first().file, file);
        EXPECT_TRUE(QDir(GetRecordingClaimsPath()).isEmpty());
        QFile::remove(file);
    }
}

// A recording never replaces a file it did not make, and leaves none of its own that holds
// nothing. Its working file or its target there as it is prepared (what a run ended from
// outside leaves) is named, and nothing records; so is a working file that comes before it
// starts. A target that comes while it records is not replaced: the recording stays under its
// working name, noted, and the next start names it. Each file stays byte for byte as it was.
TEST_F(ScreenCaptureTest, ARecordingNeverReplacesAFileItDidNotMake)
{
    const QString notStarted = QStringLiteral(
        "The screen recording does not start: \"%1\" is there already, and a recording never replaces a file");
    const QString notSaved = QStringLiteral(
        "The recording could not be saved as \"%1\": a file of that name is there already, and a recording "
        "never replaces a file. It is kept as \"%2\".");
    struct Case {
        const char* name;
        QStringList before;   // made before it is prepared
        QStringList prepared; // made once it is prepared
        QStringList during;   // made while it records
        bool ffmpegStarts;
        QString error;
        QStringList after;    // the folder at the end
    };
    const Case cases[] = {
        {"its working file there", {".1.recording.avi"}, {}, {}, true, notStarted.arg(media(".1.recording.avi")),
         {".1.recording.avi"}},
        {"its target there", {"1.avi"}, {}, {}, true, notStarted.arg(media("1.avi")), {"1.avi"}},
        {"both there", {".1.recording.avi", "1.avi"}, {}, {}, true, notStarted.arg(media("1.avi")),
         {".1.recording.avi", "1.avi"}},
        {"its working file made once it is prepared", {}, {".1.recording.avi"}, {}, true,
         notStarted.arg(media(".1.recording.avi")), {".1.recording.avi"}},
        {"its target made while it records", {}, {}, {"1.avi"}, true,
         notSaved.arg(media("1.avi"), media(".1.recording.avi")), {"1 (recovered).avi", "1.avi"}},
        {"ffmpeg that cannot start", {}, {}, {}, false,
         QStringLiteral("ffmpeg could not be started: execvp: Permission denied"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        const ScopedDataHome home(data.path());
        OtherFiles others;
        const auto make = [&](const QStringList& names) {
            for (const QString& name : names)
                ASSERT_TRUE(others.add(m_dir.path(), name));
        };
        ASSERT_NO_FATAL_FAILURE(make(c.before));
        std::unique_ptr<ScreenRecorder> recorder = screenRecorder(media("1.avi"));
        StandInFfmpeg app("picture", "finishes");
        if (!c.ffmpegStarts)
            ASSERT_TRUE(QFile::setPermissions(QDir(app.apps()).filePath("ffmpeg"), QFile::ReadOwner));
        QString error = recorder->prepare(ScreenRecorder::VideoOnly);
        if (error.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(make(c.prepared));
            error = recorder->start(ScreenRecorder::VideoOnly);
        }
        if (error.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(make(c.during));
            EXPECT_EQ(recorder->stop(), QString());
            error = recorder->complete(0);
        }
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(recorder->busy());
        recorder.reset();
        EXPECT_EQ(childrenOf(::getpid(), "FfmpegStandIn"), QList<pid_t>()) << "ffmpeg was left running";
        EXPECT_EQ(others.changed(), QString());
        // The next start: only what this recording made is named.
        const QList<KeptRecording> kept = keepCutShortRecordings(GetRecordingClaimsPath());
        if (c.during.isEmpty()) {
            EXPECT_TRUE(kept.isEmpty());
        } else {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(kept.first().file, media("1 (recovered).avi"));
            EXPECT_EQ(contentOf(kept.first().file), QStringLiteral("recorded\nfinished\n"));
        }
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.after);
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(media(name));
    }
}

TEST_F(ScreenCaptureTest, InitialisationFailuresAbortBeforeSayingSo)
{
    struct Case {
        const char* name;
        const char* display;  // nullptr: the test display
        const char* file;
        const char* sound;
        QMessageBox::StandardButton answer;
        QStringList messages;
    };
    const QString failed = QStringLiteral("Screen capture Initialization failed");
    const QString soundQuestion = QStringLiteral(
        "The selected audio device could not be used with screen capture. Click OK to use the first "
        "device in the Audio Device list or click Cancel to choose an alternate audio device from "
        "the Audio Device menu");
    const Case cases[] = {
        {"no screen", ":9999", "1.avi", "", QMessageBox::Ok,
         {QStringLiteral("No screen capture devices are available"), failed}},
        {"sound device named in another case", nullptr, "1.avi", "LAVFI:SINE", QMessageBox::Cancel,
         {soundQuestion, failed}},
        {"DV sound that is not there", nullptr, "1.avi", "DV_DEVICE", QMessageBox::Cancel,
         {soundQuestion, failed}},
        {"a file no container is written for", nullptr, "1.mp3", "", QMessageBox::Ok,
         {QStringLiteral("Screen recordings are written as AVI (.avi) or MPEG (.mpg) files, not as "
                         "\"1.mp3\""),
          failed}},
    };
    const QByteArray realDisplay = qgetenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompter->prompts.clear();
        m_prompter->answers = {c.answer};
        if (c.display)
            qputenv("DISPLAY", c.display);
        FullScreenCapture capture;
        qputenv("DISPLAY", realDisplay);
        Events events;
        events.watch(&capture, &*m_prompter);
        QString file = media(QString::fromLatin1(c.file));
        QString sound = QString::fromLatin1(c.sound);
        capture.StartCapture(file, sound);
        EXPECT_EQ(m_prompter->messages(), c.messages);
        EXPECT_EQ(events.aborts, 1);
        EXPECT_EQ(events.promptsAtAbort, c.messages.size() - 1) << "the abort comes first";
        // qWaitFor also runs the deferred deletion that unloads the window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return capture.window() == nullptr; }, kLongWaitMs))
            << "the window has unloaded";
    }
}

TEST_F(ScreenCaptureTest, AnUnknownSoundDeviceMayBeReplacedByTheFirst)
{
    FullScreenCapture capture;
    m_prompter->answers = {QMessageBox::Ok};
    QString file = media("1.avi");
    QString sound = QStringLiteral("DV_DEVICE");
    capture.StartCapture(file, sound);
    ASSERT_NE(capture.window(), nullptr);
    ASSERT_EQ(m_prompter->prompts.size(), 1);
    EXPECT_EQ(m_prompter->prompts[0].title, QStringLiteral("Audio Device Error"));
    EXPECT_EQ(capture.window()->recorder()->audioDeviceSelection(), 0);

    // Cancel before OK abandons the capture once.
    Events events;
    events.watch(&capture, &*m_prompter);
    capture.window()->cancelButton()->click();
    EXPECT_EQ(events.aborts, 1);
    EXPECT_EQ(events.completes, 0);
}

// A window of another program: one that does not answer the window
// manager's pings, or a utility (tool) window.
class RawWindow {
public:
    enum Kind { Silent, Utility };
    explicit RawWindow(const char* title, Kind kind = Silent)
    {
        m_c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 120, 90, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, std::strlen(title), title);
        const xcb_atom_t protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
        if (kind == Silent)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, protocols, XCB_ATOM_ATOM, 32, 1,
                                &ping);
        const xcb_atom_t utility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
        if (kind == Utility)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, &utility);
        const std::uint32_t otherProcess = 1;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &otherProcess);
        xcb_map_window(m_c, m_window);
        xcb_flush(m_c);
    }
    ~RawWindow() { xcb_disconnect(m_c); }
    WindowId id() const { return m_window; }

private:
    xcb_atom_t atom(const char* name) { return x11::testing::atom(m_c, name); }
    xcb_connection_t* m_c;
    xcb_window_t m_window;
};

TEST_F(ScreenCaptureTest, TaskListModesIndexesAndStatus)
{
    auto main = testWindow(QStringLiteral("Orbette main"), Qt::gray);
    auto palette = std::make_unique<QWidget>(main.get(), Qt::Tool);
    palette->setWindowTitle(QStringLiteral("Orbette palette"));
    palette->show();
    auto dialog = std::make_unique<QWidget>(main.get(), Qt::Dialog);
    dialog->setWindowTitle(QStringLiteral("Orbette dialog"));
    dialog->show();
    auto tool = std::make_unique<QWidget>(nullptr, Qt::Tool);
    tool->setWindowTitle(QStringLiteral("Orbette tool"));
    tool->show();
    auto toolDialog = std::make_unique<QWidget>(tool.get(), Qt::Dialog);
    toolDialog->setWindowTitle(QStringLiteral("Orbette tool's dialog"));
    toolDialog->show();
    RawWindow loneTool("Orbette lone tool", RawWindow::Utility);
    RawWindow silent("Orbette silent");
    x11::Connection display;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return listedAndShown(display, {WindowId(toolDialog->winId()), silent.id(), loneTool.id(),
                                            WindowId(main->winId())});
        },
        kLongWaitMs));

    auto listed = [](CTaskList& tasks) {
        QStringList captions;
        for (int i = 1; i <= tasks.Count(); ++i)
            if (tasks.Caption(i).startsWith(QLatin1String("Orbette ")))
                captions << tasks.Caption(i);
        captions.sort();
        return captions;
    };
    CTaskList tasks;
    tasks.setMode(2);
    EXPECT_EQ(tasks.Mode(), 0);
    tasks.Refresh();
    EXPECT_EQ(listed(tasks), (QStringList{"Orbette main", "Orbette silent", "Orbette tool's dialog"}));

    CTaskList toolsToo;
    toolsToo.setMode(1);
    toolsToo.Refresh();
    EXPECT_EQ(listed(toolsToo), (QStringList{"Orbette lone tool", "Orbette main", "Orbette silent"}));

    // Out of range: nothing, and no error.
    EXPECT_EQ(tasks.Caption(0), QString());
    EXPECT_EQ(tasks.hwnd(tasks.Count() + 1), WindowId(0));
    EXPECT_TRUE(tasks.hIconSm(-1).isNull());
    EXPECT_EQ(tasks.Status(tasks.Count() + 1), 0);
    EXPECT_FALSE(tasks.Activate(tasks.Count() + 1));
    EXPECT_FALSE(tasks.Valid(0));

    tasks.setHungTimeout(0);
    tasks.setHungTimeout(-5);
    EXPECT_EQ(tasks.HungTimeout(), 500);
    tasks.setHungTimeout(200);
    int silentIndex = 0, mainIndex = 0;
    for (int i = 1; i <= tasks.Count(); ++i) {
        if (tasks.hwnd(i) == silent.id())
            silentIndex = i;
        if (tasks.hwnd(i) == WindowId(main->winId()))
            mainIndex = i;
    }
    ASSERT_GT(silentIndex, 0);
    ASSERT_GT(mainIndex, 0);
    EXPECT_EQ(tasks.Status(mainIndex), 0);
    EXPECT_EQ(tasks.Status(silentIndex), 1);
    // Without an icon of its own, a stock icon stands in.
    EXPECT_FALSE(tasks.hIcon(silentIndex).isNull());
    EXPECT_FALSE(tasks.hIconSm(silentIndex).isNull());

    EXPECT_TRUE(tasks.Activate(0, WindowId(main->winId())));
    const int before = tasks.Count();
    const WindowId mainId = WindowId(main->winId());
    palette.reset();
    dialog.reset();
    main.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !display.exists(mainId); }, kLongWaitMs));
    EXPECT_FALSE(tasks.Activate(0, mainId));
    EXPECT_FALSE(tasks.Valid(0, mainId));
    EXPECT_EQ(tasks.Count(), before - 1) << "Valid drops a window that is gone";
}

TEST_F(ScreenCaptureTest, ANotRespondingProgramIsShownSo)
{
    RawWindow silent("Orbette silent program");
    x11::Connection display;
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAndShown(display, {silent.id()}); }, kLongWaitMs));
    ScreenCapture_old capture;
    QString file = media("1.avi");
    capture.StartCapture(file);
    ASSERT_NE(capture.window(), nullptr);
    QTreeWidgetItem* row = rowNamed(capture.window()->list(), QStringLiteral("Orbette silent program"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), QStringLiteral("Not Responding"));
    capture.window()->close();
}

TEST_F(ScreenCaptureTest, ManyWindowsGrowTheListInSteps)
{
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 21; ++i)
        windows.push_back(testWindow(QStringLiteral("Orbette many %1").arg(i, 2, 10, QLatin1Char('0')), Qt::white));
    x11::Connection display;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QList<WindowId> ids;
            for (const auto& window : windows)
                ids << WindowId(window->winId());
            return listedAndShown(display, ids);
        },
        kLongWaitMs));
    CTaskList tasks;
    tasks.Refresh();
    QStringList many;
    for (int i = 1; i <= tasks.Count(); ++i)
        if (tasks.Caption(i).startsWith(QLatin1String("Orbette many ")))
            many << tasks.Caption(i);
    EXPECT_EQ(many.size(), 21);
    EXPECT_EQ(tasks.capacity(), (tasks.Count() + 19) / 20 * 20);
    EXPECT_GE(tasks.capacity(), 40);
}

} // namespace

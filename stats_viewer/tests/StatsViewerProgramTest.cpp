// The OrbetteStats program itself on a real X server: started with an
// application folder whose settings file stores an account of the emulator,
// it logs in, reads the account and its projects, shows "Presentation
// Statistics", and logs out when the window manager closes it.

#include "ServiceEmulatorSuite.h"

#include "Atoms.h"
#include "CMD5.h"
#include "HeldAnswer.h"
#include "StatsMainFrm.h"
#include "X11Connection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <cstring>

namespace {

// Waits while the events run, up to a bound.
template <typename Condition> bool waitFor(Condition done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    // The bound is checked between turns, so a wait can run slightly over it. Running the events
    // also lets QProcess notice that the program has ended, which several conditions ask about.
    while (!done() && waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return done();
}

using x11::testing::atom;

// Asks the window to close as the window manager's close box does.
void sendDeleteWindow(x11::Connection& display, x11::WindowId window)
{
    xcb_connection_t* c = display.raw();
    xcb_client_message_event_t event;
    // The whole structure is sent, so the data words not set below must be zero.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 means that the data is read as five 32-bit words.
    event.format = 32;
    event.window = window;
    event.type = atom(c, "WM_PROTOCOLS");
    // By the WM_PROTOCOLS convention the first word names the protocol and the second carries a
    // time.
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is the program under test.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // xcb buffers requests; without the flush the close could stay in this process while the test
    // waits for the program to end.
    display.flush();
}

// Gives each test a new emulator state, a temporary application folder with its settings file, and
// a process that starts only with startProgram. That leaves a test time to script the emulator
// first.
class StatsViewerProgramTest : public ServiceEmulatorSuite {
protected:
    void SetUp() override
    {
        // The tests find, photograph and close the window through X, which works only if this
        // process runs on the xcb platform too.
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "needs an X server: QT_QPA_PLATFORM=xcb and DISPLAY, as tools/test.sh gives the x11 tests";
        // Account guids in braces, as a stored account key is sent.
        const QJsonObject quota{{"guid", "Q-VIEWERHOURS"}, {"name", "Viewer Hours"},
                                {"type", "VIEWERHOURS"}, {"failAction", "https://order.example.com/upgrade"},
                                {"limit", 60}, {"used", 45}, {"units", "MINUTES"},
                                {"defaultLimit", false}};
        const QJsonObject account{{"id", 1001},
                                  {"guid", "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01}"},
                                  {"name", "Sales"},
                                  {"key", "K1"},
                                  {"serviceOrderReference", "SO-1001-0001"},
                                  {"serviceOrderPeriod", QJsonArray{"2007-03-01T12:00:00Z", "2007-03-31T12:00:00Z"}},
                                  {"quotas", QJsonArray{quota}}};
        // With a second account on the emulator, selecting by guid has something to choose
        // between.
        const QJsonObject second{{"id", 1002},
                                 {"guid", "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E02}"},
                                 {"name", "Training"},
                                 {"key", "K2"}};
        resetEmulator(QJsonObject{{"accounts", QJsonArray{account, second}}});
        // An ASSERT that fails inside resetEmulator returns from that function only, so SetUp has
        // to stop by itself.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        // The emulator's account 1001, as the authoring program stores it.
        QFile file(dir.filePath(QStringLiteral("orbette.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The key is stored without the braces that the emulator's guid has, and PASSWORD holds an
        // MD5 digest, not the password's text. The file is closed when SetUp returns, so the
        // program finds it complete.
        file.write(QStringLiteral("<SETTINGS><LOCAL><LOGGING>off</LOGGING>"
                                  "<PRESENTER>Pat Doe</PRESENTER></LOCAL><HALVORA>"
                                  "<ACCOUNT selected='true' key='6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01'>"
                                  "<NAME>Example</NAME><URL>%1</URL>"
                                  "<USERNAME>presenter@example.com</USERNAME>"
                                  "<PASSWORD>%2</PASSWORD></ACCOUNT></HALVORA></SETTINGS>")
                       .arg(emulator()->baseUrl(), CMD5().MD5(QStringLiteral("secret")))
                       .toUtf8());
    }

    void TearDown() override
    {
        // A test that stopped at a failed ASSERT can leave the program running; it must not
        // outlive the test and its temporary folder.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    void startProgram()
    {
        // Starts from this process's environment, so that DISPLAY reaches the program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORBETTE_APP_DIR"), dir.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No keyring is asked: the stored digest stays where it is.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        program.setProcessEnvironment(environment);
        // Both output channels are merged, so readAll in the failure messages shows whatever the
        // program printed.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(ORBETTE_BUILD_APP_DIR "/OrbetteStats"), {});
        // A failure here returns from this helper only; the caller has to check HasFatalFailure or
        // the program's state.
        ASSERT_TRUE(program.waitForStarted(10000)) << qPrintable(program.errorString());
    }

    // The names follow the order of the journal, which the tests use to tell what was asked before
    // what.
    static QStringList operations()
    {
        QStringList names;
        for (const QJsonValue& entry : emulator()->journal())
            names << entry[QStringLiteral("operation")].toString();
        return names;
    }

    // The program's top-level window with `caption`; 0 while there is none.
    x11::WindowId programWindow(x11::Connection& display, const QString& caption)
    {
        // Both the process and the caption must match, so a window of another program on the same
        // display, or another window of this one, is not taken.
        for (x11::WindowId window : display.topLevelWindows())
            if (display.processId(window) == program.processId() && display.caption(window) == caption)
                return window;
        return 0;
    }

    QTemporaryDir dir;
    QProcess program;
};

TEST_F(StatsViewerProgramTest, StartsLogsInShowsTheAccountAndLogsOutWhenClosed)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    startProgram();

    // Logged in with the stored account, then the billing period, the quotas and
    // the account's projects of the authoring program's type.
    const QStringList filled{QStringLiteral("getServiceOrderPeriod"),
                             QStringLiteral("getQuotaList_Array"),
                             QStringLiteral("areDeploymentsDisabled"),
                             QStringLiteral("getProjectListByType_Array")};
    // The wait also ends when the program has stopped, so a crash is reported at once and not
    // after a minute. The ASSERT below tells the two outcomes apart.
    const bool loaded = waitFor(
        [&] {
            const QStringList seen = operations();
            return std::all_of(filled.begin(), filled.end(),
                               [&](const QString& op) { return seen.contains(op); })
                || program.state() == QProcess::NotRunning;
        },
        60000);
    const QStringList seen = operations();
    ASSERT_TRUE(loaded && program.state() == QProcess::Running)
        << qPrintable(seen.join(' ')) << "\n" << program.readAll().constData();
    const QList<QJsonObject> logins = requests(QStringLiteral("userLogin"));
    // One login and no more: showing the window and loading it must not both log in.
    ASSERT_EQ(logins.size(), 1) << qPrintable(seen.join(' '));
    EXPECT_TRUE(QJsonDocument(logins[0]).toJson().contains("presenter@example.com"));
    EXPECT_TRUE(seen.contains(QStringLiteral("selectAccountByGuid"))) << qPrintable(seen.join(' '));
    // indexOf gives -1 for a missing name, which would pass here; the checks above have already
    // proved that both requests were made.
    EXPECT_LT(seen.indexOf(QStringLiteral("userLogin")),
              seen.indexOf(QStringLiteral("getQuotaList_Array")));

    // The window, tall enough for the account's quota rows, painted.
    x11::WindowId window = 0;
    // The condition stores what it finds, so `window` holds the id once the wait succeeds.
    ASSERT_TRUE(waitFor(
        [&] { return (window = programWindow(display, QStringLiteral("Presentation Statistics"))) != 0; },
        30000))
        << program.readAll().constData();
    EXPECT_TRUE(display.isVisible(window));
    // At least and not exactly, since fitHeight goes above 557 when the layout needs more room.
    EXPECT_GE(display.geometry(window).height(), MainFrm::kHeightWithQuotas);
    // Counts the different colours of the window on screen, sampling every fourth pixel in both
    // directions.
    const auto colours = [&] {
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
        QSet<QRgb> seenColours;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                seenColours.insert(shot.pixel(x, y));
        return seenColours.size();
    };
    // An unpainted window has hardly any different colours. The picture is taken again until there
    // are more than 8, since painting can come later than the window itself.
    EXPECT_TRUE(waitFor([&] { return colours() > 8; }, 30000)) << "the window stays blank";

    // Closed by the window manager: logged out, and the program ends.
    ASSERT_TRUE(emulator()->clearJournal());
    sendDeleteWindow(display, window);
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end when closed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().constData();
    // Exactly one logout, although closeEvent, done and the destructor all call logout.
    EXPECT_EQ(operations(), QStringList{QStringLiteral("userLogout")});
}

TEST_F(StatsViewerProgramTest, ClosedWhileItLoadsItLogsOutAfterTheLoadAndEnds)
{
    x11::Connection display;
    ASSERT_TRUE(display.isOpen()) << display.error().toStdString();
    // The window manager's close arrives while the program waits for its project list.
    bool closed = false;
    // main calls Form_Load before app.exec, so this close reaches the program while it is still
    // loading, before its main event loop has started.
    HeldAnswer held(*emulator(), QStringLiteral("getProjectListByType_Array"), [&] {
        const x11::WindowId window = programWindow(display, QStringLiteral("Presentation Statistics"));
        // Leaves `closed` false, which the test reports below as a missing window.
        if (window == 0)
            return;
        sendDeleteWindow(display, window);
        closed = true;
    });
    ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
    startProgram();
    // If the program did not start there is no request to wait for.
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(waitFor([&] { return held.arrived() || program.state() == QProcess::NotRunning; }, 60000))
        << program.readAll().constData();
    // The wait above also succeeds when the program ended early, so the arrival is checked by
    // itself.
    ASSERT_TRUE(held.arrived()) << program.readAll().constData();
    ASSERT_TRUE(closed) << "the program's window was not there during its load";
    ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end when closed during its load";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().constData();
    // The load ended, then the close logged out: one list, one logout, nothing after it.
    const QStringList seen = operations();
    EXPECT_EQ(seen.count(QStringLiteral("getProjectListByType_Array")), 1) << qPrintable(seen.join(' '));
    EXPECT_EQ(seen.count(QStringLiteral("userLogout")), 1) << qPrintable(seen.join(' '));
    // As the last entry, the logout proves that the load sent no request after the session had
    // ended.
    EXPECT_TRUE(seen.endsWith(QStringLiteral("userLogout"))) << qPrintable(seen.join(' '));
}

}  // namespace

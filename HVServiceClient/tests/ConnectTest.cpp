// Connect, offscreen: the "Contacting Halvora" window, login and the choice of
// the account, and what the user sees when one of them fails.

#include "ContactHV.h"
#include "ContactWatcher.h"
#include "EmulatorFixture.h"
#include "UserInput.h"
#include "Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include <functional>

namespace {

// Serves as both the injected fault string and the expected label, and the case loop recognises
// its case by comparing with it. It is long so that the label has to wrap and the window has to
// grow, which wholeTextAtOk then checks.
const QString kLongRefusal = QStringLiteral(
    "The account of this user is being moved to another data centre of the Halvora service. While "
    "the move runs, which takes up to an hour for accounts with many published presentations, the "
    "user cannot log in; presentations already published stay available to their audience. Try "
    "again later, or ask the administrator of the account when the move will be finished.");

// The three accounts are the same in each state; what varies is which of them the user may use. So
// a test can name an account that exists but is not the user's (GUID-1003 in
// aFailedSelectionSaysWhyAndClosesTheSession), or pass an empty list for a user who exists but has
// no account to select.
QJsonObject stateWithUserAccounts(const QJsonArray& userAccounts)
{
    QJsonObject state = QJsonDocument::fromJson(R"({
      "accounts": [
        {"id": 1001, "guid": "GUID-1001", "name": "Sales", "key": "KEY-1001", "serverUrl": null,
         "deploymentsDisabled": false, "serviceOrderReference": "A", "serviceOrderPeriod": [],
         "quotas": []},
        {"id": 1002, "guid": "GUID-1002", "name": "Training", "key": "KEY-1002", "serverUrl": null,
         "deploymentsDisabled": false, "serviceOrderReference": "B", "serviceOrderPeriod": [],
         "quotas": []},
        {"id": 1003, "guid": "GUID-1003", "name": "Support", "key": "KEY-1003", "serverUrl": null,
         "deploymentsDisabled": false, "serviceOrderReference": "C", "serviceOrderPeriod": [],
         "quotas": []}]
    })")
                             .object();
    // The state holds the password as it is, while most tests send digest(kPassword);
    // takesAPlainPasswordWhenAskedTo is the one that sends it unchanged.
    state.insert(QStringLiteral("users"),
                 QJsonArray{QJsonObject{{QStringLiteral("username"), kUser},
                                        {QStringLiteral("password"), kPassword},
                                        {QStringLiteral("accounts"), userAccounts}}});
    return state;
}

}  // namespace

using ConnectTest = EmulatorTest;

// A single successful Connect is expected to send exactly one selection request, by id when no
// guid was given and by guid otherwise, and to close its window without an OK button.
TEST_F(ConnectTest, selectsTheFirstAccountOrTheOneNamed)
{
    struct Case {
        const char* what;
        QJsonArray userAccounts;
        QString accountGuid;
        const char* selection;  // the request that selects
        const char* argument;
        QJsonValue selected;
    };
    // The second case lists 1003 before 1001 and 1002 on purpose: expecting 1003 shows that the
    // user's own order decides, not the smallest id and not the order of the accounts in the
    // state.
    const Case cases[] = {
        {"one account", QJsonArray{1002}, QString(), "selectAccount", "account_id", 1002},
        {"several accounts", QJsonArray{1003, 1001, 1002}, QString(), "selectAccount",
         "account_id", 1003},
        {"an account by guid", QJsonArray{1001, 1002}, QStringLiteral("GUID-1002"),
         "selectAccountByGuid", "account_guid", QStringLiteral("GUID-1002")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset has to empty the journal as well: the first two cases both select through
        // selectAccount, and each expects to find one such request.
        ASSERT_TRUE(emulator()->reset(stateWithUserAccounts(c.userAccounts)));
        // Created before Connect, because Connect comes back when the window is finished; the
        // watcher's timer does its work in the event loop that runs meanwhile.
        ContactWatcher watcher;
        EXPECT_TRUE(service.Connect(emulator()->baseUrl(), kUser, digest(kPassword),
                                    QStringLiteral("ORBETTE"), c.accountGuid));
        EXPECT_TRUE(watcher.sawWindow);
        EXPECT_EQ(watcher.caption, QStringLiteral("Halvora Service"));
        EXPECT_EQ(watcher.firstLabel, QStringLiteral("Contacting Halvora. Please wait..."));
        EXPECT_EQ(watcher.labelAtOk, QString());
        EXPECT_TRUE(prompter->prompts.isEmpty());
        EXPECT_EQ(service.sourceSystem(), QStringLiteral("ORBETTE"));

        const QList<QJsonObject> selections = requests(QString::fromLatin1(c.selection));
        ASSERT_EQ(selections.size(), 1);
        EXPECT_TRUE(selections.first()[QStringLiteral("accepted")].toBool());
        // Stays an invalid QVariant when the request has no parameter of that name, so a missing
        // argument fails the comparison below.
        QVariant sent;
        for (const QJsonValue& p : selections.first()[QStringLiteral("params")].toArray())
            if (p[QStringLiteral("name")].toString() == QLatin1String(c.argument))
                sent = p[QStringLiteral("value")].toVariant();
        EXPECT_EQ(sent, c.selected.toVariant());
        EXPECT_TRUE(refusedRequests().isEmpty());
    }
}

TEST_F(ConnectTest, takesAPlainPasswordWhenAskedTo)
{
    EXPECT_TRUE(service.Connect(emulator()->baseUrl(), kUser, kPassword, QStringLiteral("ORBETTE"),
                                QString(), false, true));
}

TEST_F(ConnectTest, tellsWhyItFailedAndRestoresTheAlertSetting)
{
    // Listening and closing again yields a local port on which nothing answers, so the contact
    // fails at once instead of waiting for a time-out. The port is read before the close because a
    // closed QTcpServer reports port 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    const QString settingsText = QStringLiteral(
        "The User Name or Password you have entered in the Settings dialog is invalid. Remember, "
        "the User Name is the email address you provided in the account setup screen");
    struct Case {
        const char* what;
        bool alerts;
        QJsonObject state;
        QString password;
        bool reachable;
        int id;
        QString labelAtOk;  // "" when the window closes by itself
    };
    // GUID and id 1003 are left out here, but the failing cases below stop before any account
    // matters, at the login or earlier.
    const QJsonObject twoAccounts = stateWithUserAccounts(QJsonArray{1001, 1002});
    // An empty labelAtOk means the window must close without offering OK. That holds for a refused
    // login with alerts off, and for an incompatible client even with alerts on; in both,
    // lastErrID alone tells the caller what happened.
    const Case cases[] = {
        {"wrong password, alerts on", true, twoAccounts, QStringLiteral("wrong"), true,
         HVService::LoginRefused, settingsText},
        {"wrong password, alerts off", false, twoAccounts, QStringLiteral("wrong"), true,
         HVService::LoginRefused, QString()},
        {"incompatible client", true, QJsonObject{{QStringLiteral("compatible"), false}}, kPassword,
         true, HVService::Incompatible, QString()},
        {"user without accounts", true, stateWithUserAccounts({}), kPassword, true,
         HVService::OtherFailure,
         QStringLiteral("Could not log in to the selected account: %1 has no account on the "
                        "Halvora service.")
             .arg(kUser)},
        {"service not reachable", true, twoAccounts, kPassword, false, HVService::Unavailable,
         QStringLiteral("Could not contact the Halvora service.\r\n"
                        "The service may be temporarily unavailable.")},
        // A long reason of the service's own, in many lines of the window.
        {"a long refusal", true, twoAccounts, kPassword, true, HVService::OtherFailure, kLongRefusal},
        // Reached, but the reply does not come: a time-out, not a failed contact.
        {"a login that is never answered", true, twoAccounts, kPassword, true, HVService::OtherFailure,
         QStringLiteral("The Halvora service did not answer within 2 seconds (%1/services/Login).")
             .arg(emulator()->baseUrl())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(emulator()->reset(c.state));
        service.ShowAlerts(c.alerts);
        // One service object lives through all the cases, so the id is cleared here; otherwise a
        // Connect that set no id could pass with the one left by the case before.
        service.setLastErrID(0);
        prompter->prompts.clear();
        if (c.labelAtOk == kLongRefusal) {
            ASSERT_TRUE(emulator()->inject(QStringLiteral("userLogin"), QStringLiteral("http500"), 1,
                                           {{QStringLiteral("faultstring"), kLongRefusal}}));
        }
        // The stall of 6 seconds outlasts the time-out of 2000 ms, so the client gives up first,
        // and the "2 seconds" in the expected text comes from this value. The other cases set the
        // default again, since the setting stays on the service object.
        const bool stalls = c.labelAtOk.contains(QStringLiteral("did not answer"));
        service.setDefaultTimeoutMs(stalls ? 2000 : HVService::kDefaultTimeoutMs);
        if (stalls) {
            ASSERT_TRUE(emulator()->inject(QStringLiteral("userLogin"), QStringLiteral("stall"), 1,
                                           {{QStringLiteral("seconds"), 6}}));
        }
        ContactWatcher watcher;
        EXPECT_FALSE(service.Connect(c.reachable ? emulator()->baseUrl() : nowhere, kUser,
                                     digest(c.password), QStringLiteral("ORBETTE")));
        EXPECT_TRUE(watcher.sawWindow);
        EXPECT_EQ(service.lastErrID(), c.id);
        EXPECT_EQ(watcher.labelAtOk, c.labelAtOk);
        // The window grows to show the whole reason.
        EXPECT_EQ(watcher.wholeTextAtOk, !c.labelAtOk.isEmpty());
        // Whatever the alert setting, a failing Connect leaves the prompter alone; where a reason
        // is shown, it is in the window's own label.
        EXPECT_TRUE(prompter->prompts.isEmpty()) << prompter->messages().join('|').toStdString();

        // The caller's alert setting is back: a failure now shows a box only if it was on.
        service.SetServiceBaseUrl(nowhere);
        service.getGuid();
        EXPECT_EQ(prompter->prompts.size(), c.alerts ? 1 : 0);
    }
}

TEST_F(ConnectTest, aFailedSelectionSaysWhyAndClosesTheSession)
{
    // GUID-1003 exists in the state but is not among the user's accounts. The login therefore
    // succeeds and the selection fails, which leaves an open session that Connect has to close
    // itself.
    ASSERT_TRUE(emulator()->reset(stateWithUserAccounts(QJsonArray{1001, 1002})));
    service.ShowAlerts(false);
    ContactWatcher watcher;
    EXPECT_FALSE(service.Connect(emulator()->baseUrl(), kUser, digest(kPassword),
                                 QStringLiteral("ORBETTE"), QStringLiteral("GUID-1003")));
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_EQ(service.lastErrMsg(),
              QStringLiteral("Could not log in to the selected account: the Halvora service does "
                             "not know the account GUID-1003 for %1. Check the account key in "
                             "the Settings dialog.")
                  .arg(kUser));
    QStringList operations;
    for (const QJsonValue& entry : emulator()->journal())
        operations << entry[QStringLiteral("operation")].toString();
    // The list is cut from the selection to its end, so the comparison also shows that nothing
    // comes between the refusal and the logout, and nothing after it.
    EXPECT_EQ(operations.mid(operations.indexOf(QStringLiteral("selectAccountByGuid"))),
              (QStringList{QStringLiteral("selectAccountByGuid"), QStringLiteral("userLogout")}));
}

// The user stops the exchange while it waits for the service: the window's Cancel, Escape
// and its close box take effect during the wait, and the user hears that nothing was
// changed; Return and Space typed into the window stop nothing.
TEST_F(ConnectTest, cancelEndsTheWaitForASlowServiceAtOnce)
{
    namespace input = testsupport::userinput;
    struct Case {
        const char* input;
        std::function<void(ContactHV*)> give;
        // False marks an input that must leave the exchange running. It also decides how long the
        // login stalls and which of the two outcomes is checked after Connect.
        bool stops = true;
    };
    const Case cases[] = {
        {"Cancel", [](ContactHV* window) { input::click(window->findChild<QPushButton*>(QStringLiteral("cancelButton"))); }},
        {"Escape", [](ContactHV* window) { input::key(window, Qt::Key_Escape); }},
        {"the close box", [](ContactHV* window) { input::closeWindow(window); }},
        {"Return", [](ContactHV* window) { input::key(window, Qt::Key_Return); }, false},
        {"Space", [](ContactHV* window) { input::key(window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_TRUE(emulator()->reset());
        prompter->prompts.clear();
        // The service holds its login answer far longer than anyone waits for a Cancel.
        ASSERT_TRUE(emulator()->inject(QStringLiteral("userLogin"), QStringLiteral("stall"), 1,
                                       {{QStringLiteral("seconds"), c.stops ? 10 : 1}}));
        // Also the flag for "input given": it is invalid until the presser has acted, and from
        // then on the ticks do nothing, so each case gives its input once.
        QElapsedTimer sinceCancel;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<ContactHV*>(widget);
                if (!window || !window->isVisible() || sinceCancel.isValid())
                    continue;
                auto* cancel = window->findChild<QPushButton*>(QStringLiteral("cancelButton"));
                ASSERT_NE(cancel, nullptr);
                EXPECT_TRUE(cancel->isVisible());
                // Given while the program waits for the login answer, to the window that
                // has the keyboard.
                if (waiting::depth() > 0 && !requests(QStringLiteral("userLogin")).isEmpty()
                    && QApplication::activeWindow() == window) {
                    // Started before the input is given, so the measured time includes its
                    // handling, and a tick that arrives while the window reacts finds the clock
                    // valid and gives no second input.
                    sinceCancel.start();
                    c.give(window);
                }
            }
        });
        presser.start(10);
        service.ShowAlerts(true);
        const bool connected = service.Connect(emulator()->baseUrl(), kUser, digest(kPassword),
                                               QStringLiteral("ORBETTE"));
        // If the window never got the keyboard during the login wait, no input was given and the
        // checks that follow would prove nothing.
        ASSERT_TRUE(sinceCancel.isValid());
        EXPECT_FALSE(requests(QStringLiteral("userLogin")).isEmpty());
        // Return and Space come during a stall of 1 second, after which the login is answered and
        // Connect succeeds. That leaves an open session, which is ended before the next case
        // resets the emulator.
        if (!c.stops) {
            EXPECT_TRUE(connected);
            EXPECT_TRUE(prompter->prompts.isEmpty()) << prompter->messages().join('|').toStdString();
            service.logout();
            continue;
        }
        EXPECT_FALSE(connected);
        // The login is held for 10 seconds, so coming back in under 3 is possible only if the
        // input really broke off the wait.
        EXPECT_LT(sinceCancel.elapsed(), 3000);
        EXPECT_EQ(service.lastErrID(), HVService::Cancelled);
        // The user's own choice is told as what it is: information, no error.
        EXPECT_EQ(prompter->messages(),
                  QStringList{QStringLiteral("Contacting Halvora was cancelled.\nNothing was changed.")});
        EXPECT_EQ(prompter->prompts.value(0).icon, Prompter::Icon::Information);
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<ContactHV*>(widget) && widget->isVisible());
    }
}

// The window starts its exchange from a timer. When the program is waiting for something
// else as the timer ticks, the exchange starts after that wait, never inside it.
TEST_F(ConnectTest, theExchangeStartsAfterAWaitItsTimerFallsInto)
{
    // Doubles as the once-only guard: "shown" is added before the pause, so the probe's ticks
    // during the pause see a non-empty list and do not start a second wait inside the first.
    QStringList seen;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!qobject_cast<ContactHV*>(widget) || !widget->isVisible() || !seen.isEmpty())
                continue;
            seen << QStringLiteral("shown");
            // Three times the start delay, so the window's timer falls due inside this wait. The
            // journal is counted right after the pause and must still be empty; the successful
            // Connect shows that the exchange did run later.
            waiting::pause(ContactHV::kStartDelayMs * 3);
            seen << QStringLiteral("%1 requests during the wait").arg(emulator()->journal().size());
        }
    });
    probe.start(5);
    EXPECT_TRUE(service.Connect(emulator()->baseUrl(), kUser, digest(kPassword), QStringLiteral("ORBETTE")))
        << service.lastErrMsg().toStdString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("shown"), QStringLiteral("0 requests during the wait")}));
    EXPECT_FALSE(requests(QStringLiteral("userLogin")).isEmpty());
    EXPECT_TRUE(prompter->prompts.isEmpty()) << prompter->messages().join('|').toStdString();
}

TEST_F(ConnectTest, refusesAnEmptySourceSystemBeforeDoingAnything)
{
    // A marker that differs from the URL given to Connect. Finding it unchanged afterwards shows
    // that the refusal comes before Connect takes over any of its arguments.
    service.SetServiceBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    ContactWatcher watcher;
    EXPECT_FALSE(service.Connect(emulator()->baseUrl(), kUser, digest(kPassword), QString()));
    EXPECT_FALSE(watcher.sawWindow);
    EXPECT_EQ(prompter->messages(), QStringList{QStringLiteral("Please supply a valid source system string")});
    EXPECT_EQ(service.baseUrl(), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(emulator()->journal().isEmpty());
}

// ConnectToHV against the hosting-service emulator: a login with the
// selected account, the activation mark, and what the user sees for each
// way a login fails. Boxes are answered through the prompter; the
// maintenance window is closed by a watcher.

#include "CMD5.h"
#include "FakeHost.h"
#include "EmulatorAppFolderTest.h"
#include "ServerDownDlg.h"
#include "ServiceEmulator.h"
#include "Settings.h"
#include "plugin.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTimer>

namespace {

// The user is not part of serviceState(), which gives accounts only, so this name and password
// have to match a user the emulator already knows.
const QString kUser = QStringLiteral("presenter@example.com");
const QString kPassword = QStringLiteral("secret");
// Kept without braces, as the settings file holds it. It is the guid of account 1002, the second
// of the two below, so a login that merely settled on the first account would not pass. The "key"
// values K1 and K2 play no part in these tests.
const QString kAccountKey = QStringLiteral("6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E02");

// The emulator's accounts with guids in braces, as the plug-in sends them.
QJsonObject serviceState()
{
    // The guid of the second account must stay equal to kAccountKey in braces. One test swaps that
    // guid by its position in the array, so the order of the accounts matters too.
    return QJsonDocument::fromJson(R"({
      "accounts": [
        {"id": 1001, "guid": "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01}", "name": "Sales",
         "key": "K1"},
        {"id": 1002, "guid": "{6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E02}", "name": "Training",
         "key": "K2"}]
    })")
        .object();
}

// Closes the maintenance window when it shows, and counts how often it did.
class ServerDownWatcher : public QObject {
public:
    ServerDownWatcher()
    {
        // ConnectToHV() is called synchronously, so this timer can fire only while that call runs
        // an event loop of its own, as a modal window does. Polling the top-level widgets finds
        // the window without the code under test handing it out.
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<ServerDownDlg*>(widget);
                // A window that is still visible at the next tick, 10 ms later, must not be
                // counted twice. The pointer in last_ is only compared, never dereferenced, so it
                // does not matter that the dialog may be gone by then.
                if (!dialog || !dialog->isVisible() || dialog == last_)
                    continue;
                last_ = dialog;
                ++shown;
                title = dialog->windowTitle();
                // The button is found by its object name. If there is none, reject() still ends
                // the dialog, so the waiting test goes on instead of hanging.
                if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okCmd")))
                    ok->click();
                else
                    dialog->reject();
            }
        });
        timer_.start(10);
    }
    int shown = 0;
    QString title;

private:
    QTimer timer_;
    QWidget* last_ = nullptr;
};

}  // namespace

class ConnectToHVTest : public EmulatorAppFolderTest {
protected:
    void SetUp() override
    {
        // The emulator and the application folder must be up first: appPath() is read right after,
        // and start() needs the emulator's address.
        SetUpWithState(serviceState());
        host.appPath = appPath();
    }

    // A settings file for the emulator's user, then the plug-in started on it.
    void start(const QString& accountAttributes, const QString& password = CMD5().MD5(kPassword))
    {
        // The password goes into the file exactly as passed in, so callers give the MD5 digest,
        // not the plain text. An empty string yields an account that counts as not set up.
        writeSettings(settingsWithAccount(
            QStringLiteral("key='%1' %2").arg(kAccountKey, accountAttributes), emulator()->baseUrl(),
            kUser, password));
        // The file has to be written before this call, which starts the plug-in on it. Tests that
        // loop call start() again on the same object to switch to new settings.
        object.Initialize(&host, 0);
        // Whatever the start itself asked of the host is dropped, so host.calls later holds only
        // what ConnectToHV() caused.
        host.calls.clear();
    }

    // Declared before the plug-in, and therefore destroyed after it: the plug-in was given this
    // object's address.
    FakeHost host;
    plugin object;
};

TEST_F(ConnectToHVTest, LogsInAndSelectsTheAccountOfTheSettings)
{
    start(QString());
    // Taken after start(), which writes the file itself; the comparison at the end then covers the
    // login alone.
    const QByteArray before = readFile(settingsPath());
    // The caller owns the returned service, hence the unique_ptr. A null result stands for a
    // failed login, which the other tests rely on.
    std::unique_ptr<HVService> service(object.ConnectToHV());
    ASSERT_NE(service, nullptr) << qPrintable(prompter->messages().join('\n'));
    EXPECT_TRUE(prompter->prompts.isEmpty());
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(service->sourceSystem(), QStringLiteral("ORBETTEV4"));
    EXPECT_TRUE(operations().contains(QStringLiteral("userLogin")));
    EXPECT_TRUE(refused().isEmpty()) << qPrintable(refused().join('\n'));
    // Any parameter of any selectAccountByGuid request may carry the guid. The match needs the
    // braces, although the settings hold the key without them.
    bool selected = false;
    for (const QJsonValue& entry : emulator()->journal())
        if (entry[QStringLiteral("operation")].toString() == QLatin1String("selectAccountByGuid"))
            for (const QJsonValue& p : entry[QStringLiteral("params")].toArray())
                selected = selected || p[QStringLiteral("value")].toString() == QLatin1Char('{') + kAccountKey + QLatin1Char('}');
    EXPECT_TRUE(selected);
    // An account without the mark counts as activated: the file is not written.
    EXPECT_EQ(readFile(settingsPath()), before);
    EXPECT_TRUE(service->logout());
}

TEST_F(ConnectToHVTest, TheAccountKeyIsSentInBracesOnceHoweverItWasKept)
{
    // Bare, in braces, and in braces with blanks around them: all three must reach the service as
    // the same text, with one pair of braces and no blanks.
    const QStringList forms{kAccountKey, QStringLiteral("{%1}").arg(kAccountKey),
                            QStringLiteral(" {%1} ").arg(kAccountKey)};
    for (const QString& kept : forms) {
        SCOPED_TRACE(qPrintable(kept));
        writeSettings(settingsWithAccount(QStringLiteral("key='%1'").arg(kept),
                                          emulator()->baseUrl(), kUser, CMD5().MD5(kPassword)));
        // Each form gets a plug-in of its own, started on the file just written, so nothing
        // carries over from the form before.
        plugin fresh;
        fresh.Initialize(&host, 0);
        ASSERT_TRUE(emulator()->clearJournal());
        std::unique_ptr<HVService> service(fresh.ConnectToHV());
        ASSERT_NE(service, nullptr) << qPrintable(prompter->messages().join('\n'));
        QStringList sent;
        for (const QJsonValue& entry : emulator()->journal())
            if (entry[QStringLiteral("operation")].toString() == QLatin1String("selectAccountByGuid"))
                sent << entry[QStringLiteral("params")][1][QStringLiteral("value")].toString();
        EXPECT_EQ(sent, QStringList{QStringLiteral("{%1}").arg(kAccountKey)});
        EXPECT_TRUE(service->logout());
    }
}

TEST_F(ConnectToHVTest, AFailedAccountSelectionSaysWhyAndLogsOut)
{
    // The service knows the user, but not the account of the settings.
    QJsonObject state = serviceState();
    QJsonArray accounts = state[QStringLiteral("accounts")].toArray();
    QJsonObject second = accounts[1].toObject();
    second[QStringLiteral("guid")] = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    accounts[1] = second;
    // The replaced guid leaves the user able to log in while no account matches kAccountKey, so
    // the failure comes from the selection and not from the login.
    ASSERT_TRUE(emulator()->reset(QJsonObject{{QStringLiteral("accounts"), accounts}}));
    start(QString());
    EXPECT_EQ(object.ConnectToHV(), nullptr);
    const QStringList shown = prompter->messages();
    // Fatal on purpose, since shown[0] and prompts[0] are read below.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Could not log in to the selected account: ")))
        << qPrintable(shown[0]);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("{%1}").arg(kAccountKey)))
        << qPrintable(shown[0]);
    EXPECT_EQ(prompter->prompts[0].title, QStringLiteral("ZelvoHV"));
    // The session that was opened for it is closed again.
    const QStringList ops = operations();
    ASSERT_FALSE(ops.isEmpty());
    EXPECT_EQ(ops.last(), QStringLiteral("userLogout"));
    // The last operation being a logout does not prove that every session ended. Equal counts do:
    // two logins with one logout would fail here.
    EXPECT_EQ(ops.count(QStringLiteral("userLogin")), ops.count(QStringLiteral("userLogout")));
}

TEST_F(ConnectToHVTest, TheFirstLoginOfAnUnactivatedAccountMarksItActivated)
{
    start(QStringLiteral("activated='false'"));
    // Makes sure the mark was really read as false; otherwise the check after the login would
    // prove nothing.
    ASSERT_FALSE(object.settings()->isLoginActivated());
    std::unique_ptr<HVService> service(object.ConnectToHV());
    ASSERT_NE(service, nullptr) << qPrintable(prompter->messages().join('\n'));
    EXPECT_TRUE(object.settings()->isLoginActivated());
    // The file is parsed afresh, so this shows that the mark was saved and not just changed in the
    // plug-in's memory.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(settingsText().toUtf8().constData()));
    EXPECT_STREQ(document.select_node("SETTINGS/HALVORA/ACCOUNT").node().attribute("activated").value(),
                 "true");
}

TEST_F(ConnectToHVTest, AnAccountThatIsNotSetUpAsksBeforeOpeningTheSettings)
{
    // Both answers return null and show the same question. They differ only in the host call: OK
    // leads to ShowSettingsDialog(), Cancel to no call at all.
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        SCOPED_TRACE(answer);
        start(QString(), QString());
        ASSERT_TRUE(emulator()->clearJournal());
        prompter->prompts.clear();
        prompter->answers = {answer};
        EXPECT_EQ(object.ConnectToHV(), nullptr);
        EXPECT_EQ(prompter->messages(),
                  QStringList{QStringLiteral("Your account is not properly set up. Click OK to go "
                                             "to the Account Setup Screen")});
        EXPECT_EQ(prompter->prompts.at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(host.calls, answer == QMessageBox::Ok
                                  ? QStringList{QStringLiteral("ShowSettingsDialog()")}
                                  : QStringList());
        // An empty journal shows that the missing password is noticed before anything is sent to
        // the service.
        EXPECT_TRUE(emulator()->journal().isEmpty());
    }
}

TEST_F(ConnectToHVTest, EachFailureCodeHasItsAnswer)
{
    const QString invalidLogin = QStringLiteral(
        "The User Name or Password you have entered in the Settings dialog is invalid.\r\n"
        "Remember, the User Name is the email address you provided in the account\r\nsetup screen");
    const QString upgrade = QStringLiteral(
        "The version of the application you are currently running is incompatible with the "
        "Halvora service.\r\n Would you like to upgrade to the newest version?");
    const QString activation = QStringLiteral(
        "Your Halvora account has not been activated yet.\r\nPlease open the e-mail that the "
        "Halvora service sent you when the account was created and follow its activation link, "
        "then try again.");
    struct Case {
        const char* what;
        QString attributes;
        QString password;
        QJsonObject state;         // replaces emulator state keys
        // With nullptr nothing is injected, and the failure comes from the state or the password
        // of the case.
        const char* injectKind;    // on isCompatible, or nullptr
        QJsonObject injectExtra;
        QMessageBox::StandardButton answer;
        QStringList messages;      // "" stands for the service's own message
        QString title;
        QStringList hostCalls;
        // The maintenance window is no message box and does not pass through the prompter, so it
        // is counted by the watcher and such a case lists no messages.
        int serverDown;
    };
    const QString wrong = CMD5().MD5(QStringLiteral("wrong"));
    const QString right = CMD5().MD5(kPassword);
    const QJsonObject incompatible{{QStringLiteral("compatible"), false}};
    // This and otherFailure are both injected as http500 and differ only in the body. The text
    // about the user name leads straight to the settings dialog without a box; the other one shows
    // a box and leaves the host alone.
    const QJsonObject userNameRefusal{
        {QStringLiteral("body"), QStringLiteral("HalvoraServiceException: User Name cannot be used for this account.")}};
    const QJsonObject otherFailure{{QStringLiteral("body"), QStringLiteral("Internal trouble")}};
    // The last three rows repeat earlier failures on an unactivated account. Only the wrong
    // password changes its outcome: the activation hint replaces the invalid-login text, and the
    // settings dialog is not opened. A bad address and maintenance look the same either way.
    const Case cases[] = {
        {"incompatible, upgrade", QString(), right, incompatible, nullptr, {}, QMessageBox::Yes,
         {upgrade}, QStringLiteral("Upgrade Required"), {QStringLiteral("ShowUpgradeScreen()")}, 0},
        {"incompatible, no upgrade", QString(), right, incompatible, nullptr, {}, QMessageBox::No,
         {upgrade}, QStringLiteral("Upgrade Required"), {}, 0},
        {"bad address", QString(), right, {}, "http404", {}, QMessageBox::Ok, {QString()},
         QStringLiteral("ZelvoHV"), {}, 0},
        {"maintenance", QString(), right, {}, "http503", {}, QMessageBox::Ok, {}, QString(), {}, 1},
        {"wrong password", QString(), wrong, {}, nullptr, {}, QMessageBox::Ok, {invalidLogin},
         QStringLiteral("Login Information Invalid"), {QStringLiteral("ShowSettingsDialog()")}, 0},
        // The same refusal answered as a SOAP fault takes the same path, with no raw fault box.
        {"wrong password, refused by a fault", QString(), wrong,
         {{QStringLiteral("loginRefusal"), QStringLiteral("fault")}}, nullptr, {}, QMessageBox::Ok,
         {invalidLogin}, QStringLiteral("Login Information Invalid"),
         {QStringLiteral("ShowSettingsDialog()")}, 0},
        {"user name refused", QString(), right, {}, "http500", userNameRefusal, QMessageBox::Ok, {},
         QString(), {QStringLiteral("ShowSettingsDialog()")}, 0},
        {"other failure", QString(), right, {}, "http500", otherFailure, QMessageBox::Ok,
         {QString()}, QStringLiteral("ZelvoHV"), {}, 0},
        {"unactivated, wrong password", QStringLiteral("activated='false'"), wrong, {}, nullptr, {},
         QMessageBox::Ok, {activation}, QStringLiteral("Account Not Activated"), {}, 0},
        {"unactivated, bad address", QStringLiteral("activated='false'"), right, {}, "http404", {},
         QMessageBox::Ok, {QString()}, QStringLiteral("ZelvoHV"), {}, 0},
        {"unactivated, maintenance", QStringLiteral("activated='false'"), right, {}, "http503", {},
         QMessageBox::Ok, {}, QString(), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the full state again, so that a setting such as compatible=false
        // from one row does not decide the next.
        ASSERT_TRUE(emulator()->reset(serviceState()));
        if (!c.state.isEmpty()) {
            ASSERT_TRUE(emulator()->setState(c.state));
        }
        if (c.injectKind) {
            ASSERT_TRUE(emulator()->inject(QStringLiteral("isCompatible"),
                                           QString::fromLatin1(c.injectKind), 1, c.injectExtra))
                << qPrintable(emulator()->errorString());
        }
        start(c.attributes, c.password);
        const QByteArray before = readFile(settingsPath());
        // The prompter is shared by all rows, so boxes from the previous one must go before this
        // one is counted.
        prompter->prompts.clear();
        prompter->answers = {c.answer};
        // It must exist before the call below, which does not return while the maintenance window
        // is open. Being local to the loop, it counts from zero for each case.
        ServerDownWatcher watcher;

        EXPECT_EQ(object.ConnectToHV(), nullptr);

        EXPECT_EQ(watcher.shown, c.serverDown);
        if (c.serverDown) {
            EXPECT_EQ(watcher.title, QStringLiteral("Server Maintenance"));
        }
        const QStringList shown = prompter->messages();
        // Fatal, because the loop indexes c.messages by the position in shown. Where no box is
        // expected the loop does not run, which is why those rows leave the title empty.
        ASSERT_EQ(shown.size(), c.messages.size()) << qPrintable(shown.join('\n'));
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (c.messages.at(i).isEmpty()) {
                EXPECT_FALSE(shown.at(i).isEmpty());
            } else {
                EXPECT_EQ(shown.at(i), c.messages.at(i));
            }
            EXPECT_EQ(prompter->prompts.at(i).title, c.title);
            // The digest is never shown.
            EXPECT_FALSE(shown.at(i).contains(c.password));
        }
        EXPECT_EQ(host.calls, c.hostCalls);
        // A failed login leaves the activation mark alone.
        EXPECT_EQ(readFile(settingsPath()), before);
        EXPECT_TRUE(refused().isEmpty()) << qPrintable(refused().join('\n'));
    }
}

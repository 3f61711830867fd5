// The account windows of the Settings dialog's "Halvora Account" tab while they wait for
// the service: the license check before Account Info and Create Account, Account Info's
// own check, the sign-up, the password change and the termination. Each answer is held
// back by the emulator while the user clicks, presses Escape or closes a window; nothing
// may start inside the wait, and the input is handled after it, on the windows as the wait
// left them, or refused where a modal window covers the window it was made on.

#include "CMD5.h"
#include "EmulatorAppFolderTest.h"
#include "HeldInputChecks.h"
#include "HVAccountAdvanced.h"
#include "HVChangePasswordDlg.h"
#include "HVNewAccount.h"
#include "HVSettingsForm.h"
#include "TerminateAccountProgress.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

namespace input = testsupport::userinput;

const QString kUser = QStringLiteral("presenter@example.com");
const QString kPassword = QStringLiteral("secret");

QJsonObject serviceState()
{
    return QJsonDocument::fromJson(R"({
      "accounts": [
        {"id": 1001, "guid": "{KEY-SALES}", "name": "Sales", "key": "KEY-SALES"},
        {"id": 1002, "guid": "{KEY-TRAIN}", "name": "Training", "key": "KEY-TRAIN"}],
      "users": [
        {"username": "presenter@example.com", "password": "secret", "accounts": [1001, 1002]}],
      "process": {"steps": ["Terminating:10;Removing projects:50",
                            "Terminating:100;Closing account:100"]}
    })")
        .object();
}

// The user at the program's modal windows: each new one, once the program is idle, is
// counted and gets the step given for its class (input queued as the window system
// delivers a user's).
class ModalUser {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalUser(QWidget* known)
    {
        seen_ << known;
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(10);
    }
    void on(const char* className, Step step) { steps_.insert(QByteArray(className), std::move(step)); }
    int shown(const char* className) const { return counts_.value(QByteArray(className)); }
    QMap<QByteArray, int> counts() const { return counts_; }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!heldinput::idle() || !modal || !modal->isVisible() || seen_.contains(modal))
            return;
        seen_ << modal;
        const QByteArray name = modal->metaObject()->className();
        ++counts_[name];
        if (const auto step = steps_.find(name); step != steps_.end())
            (*step)(modal);
    }

    QTimer timer_;
    QList<QPointer<QWidget>> seen_;
    QMap<QByteArray, Step> steps_;
    QMap<QByteArray, int> counts_;
};

enum class Act { AccountInfo, CreateAccount, AccountInfoOk, SignUp, ChangePassword, Terminate };
enum class Input { SameControl, SettingsWindow, Escape, Close };

struct AccountCase {
    const char* id;
    Act act;
    const char* held;
    Input input;
    QMap<QString, int> requests;    // how many of these operations the service received
    QMap<QByteArray, int> windows;  // how many of these windows were shown
    QStringList stored;             // the accounts stored afterwards (storedAccounts)
    QStringList messages;           // how every message box shown begins, in order
};

void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.id; }

}  // namespace

class AccountWaitTest : public EmulatorAppFolderTest, public ::testing::WithParamInterface<AccountCase> {
protected:
    void SetUp() override
    {
        SetUpWithState(serviceState());
        if (HasFatalFailure())
            return;
        TerminateAccountProgress::pollIntervalMs = 20;
        writeSettings(QStringLiteral("<SETTINGS><LOCAL/><HALVORA license_server='%1'/></SETTINGS>")
                          .arg(emulator()->baseUrl()));
        form.Init(appPath());
        // The training user, stored and chosen, for Account Info, the password change and
        // the termination.
        if (GetParam().act != Act::AccountInfoOk && GetParam().act != Act::SignUp)
            form.SaveAccount("KEY-TRAIN", "Training", emulator()->baseUrl(), kUser, kPassword, true);
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->clearJournal());

        // The Settings dialog around the tab, modal as the authoring program shows it.
        settings.setWindowTitle(QStringLiteral("Settings"));
        (new QVBoxLayout(&settings))->addWidget(form.settingsFrame());
        settings.resize(500, 300);
        settings.setWindowModality(Qt::ApplicationModal);
        settings.show();
        ASSERT_TRUE(testsupport::waitUntil([this] { return settings.windowHandle() && settings.isVisible(); },
                                           30000));
    }
    void TearDown() override { TerminateAccountProgress::pollIntervalMs = 3000; }

    // The control that starts the act, on the window it is on.
    QWidget* startControl(Act act, QWidget* dialog) const
    {
        switch (act) {
        case Act::AccountInfo: return form.editAccount;
        case Act::CreateAccount: return form.createAccount;
        case Act::AccountInfoOk: return static_cast<HVAccountAdvanced*>(dialog)->okCmd;
        case Act::SignUp: return static_cast<HVNewAccount*>(dialog)->CreateAccount;
        case Act::ChangePassword: return static_cast<HVAccountAdvanced*>(dialog)->changePasswordCmd;
        case Act::Terminate: return static_cast<HVAccountAdvanced*>(dialog)->terminateAccountCmd;
        }
        return nullptr;
    }

    HVSettingsForm form;
    QDialog settings;
};

TEST_P(AccountWaitTest, InputDuringAWaitIsHandledAfterIt)
{
    const AccountCase& c = GetParam();
    ModalUser user(&settings);
    std::unique_ptr<HeldAnswer> hold;
    // The window whose control started the act; its control is the one clicked again.
    QPointer<QWidget> acting = &settings;
    const auto makeInput = [&] {
        QWidget* active = QApplication::activeModalWidget();
        switch (c.input) {
        case Input::SameControl: input::click(startControl(c.act, acting)); break;
        case Input::SettingsWindow: input::click(form.createAccount); break;
        case Input::Escape: input::key(active, Qt::Key_Escape); break;
        case Input::Close: input::closeWindow(active); break;
        }
    };
    const auto start = [&](QWidget* window) {
        acting = window;
        hold = std::make_unique<HeldAnswer>(*emulator(), QString::fromLatin1(c.held), makeInput);
        ASSERT_TRUE(hold->scripted()) << emulator()->errorString().toStdString();
        QWidget* control = startControl(c.act, window);
        ASSERT_TRUE(control->isEnabled() && control->isVisible());
        input::click(control);
    };

    // The user's steps in the windows the acts open; the act's own step starts it.
    user.on("HVAccountAdvanced", [&](QWidget* w) {
        auto* d = static_cast<HVAccountAdvanced*>(w);
        if (c.act == Act::AccountInfoOk) {
            d->accountKey->setText(QStringLiteral("KEY-SALES"));
            d->email->setText(kUser);
            d->passwordEdit->setText(kPassword);
            start(d);
        } else if (c.act == Act::ChangePassword || c.act == Act::Terminate) {
            start(d);
        } else {
            input::click(d->cancelCmd);
        }
    });
    user.on("HVNewAccount", [&](QWidget* w) {
        auto* d = static_cast<HVNewAccount*>(w);
        if (c.act != Act::SignUp) {
            input::click(d->disagree);
            return;
        }
        d->agree_Click();
        d->firstName->setText(QStringLiteral("Ann"));
        d->lastName->setText(QStringLiteral("Lee"));
        d->emailEdit->setText(QStringLiteral("ann@example.com"));
        d->passwordEdit->setText(QStringLiteral("annpw"));
        d->confirmPassword->setText(QStringLiteral("annpw"));
        d->accountKey->setText(QStringLiteral("KEY-SALES"));
        start(d);
    });
    user.on("HVChangePasswordDlg", [](QWidget* w) {
        auto* d = static_cast<HVChangePasswordDlg*>(w);
        d->pwOld->setText(kPassword);
        d->pw->setText(QStringLiteral("newpw"));
        d->confirmpw->setText(QStringLiteral("newpw"));
        input::click(d->OKButton);
    });

    // After the sign-up the user closes the window with its OK.
    QTimer finish;
    QObject::connect(&finish, &QTimer::timeout, [&] {
        auto* d = qobject_cast<HVNewAccount*>(QApplication::activeModalWidget());
        if (d && heldinput::idle() && d->okCmd->isVisible()) {
            finish.stop();
            input::click(d->okCmd);
        }
    });
    if (c.act == Act::SignUp)
        finish.start(10);

    switch (c.act) {
    case Act::AccountInfo:
    case Act::CreateAccount:
        start(&settings);
        break;
    case Act::AccountInfoOk:
    case Act::SignUp:
        // Opened by the user (the link "I already have an account", or Create New
        // Account); the act starts in the window.
        if (c.act == Act::SignUp)
            input::click(form.createAccount);
        else
            QTimer::singleShot(0, &form, &HVSettingsForm::addAccount_Click);
        break;
    case Act::ChangePassword:
    case Act::Terminate:
        input::click(form.editAccount);
        break;
    }
    if (HasFatalFailure())
        return;

    // Done when the held answer went, the program is idle with only the Settings dialog
    // up, and the expected requests arrived (or none more come).
    ASSERT_TRUE(heldinput::settleRequests(
        [&] { return hold && hold->arrived(); }, [this] { return operations(); },
        [&](const QStringList& ops) {
            if (QApplication::activeModalWidget() != &settings)
                return false;
            for (auto it = c.requests.begin(); it != c.requests.end(); ++it)
                if (ops.count(it.key()) < it.value())
                    return false;
            return true;
        }))
        << qPrintable(operations().join(' '));
    ASSERT_TRUE(hold);
    EXPECT_TRUE(hold->arrived()) << "the input was not made during the wait";
    const QStringList ops = operations();
    for (auto it = c.requests.begin(); it != c.requests.end(); ++it)
        EXPECT_EQ(ops.count(it.key()), it.value()) << qPrintable(it.key()) << " in " << qPrintable(ops.join(' '));
    for (auto it = c.windows.begin(); it != c.windows.end(); ++it)
        EXPECT_EQ(user.shown(it.key()), it.value()) << it.key().constData();
    EXPECT_EQ(storedAccounts(), c.stored);
    const QStringList shown = prompter->messages();
    EXPECT_EQ(shown.size(), c.messages.size()) << qPrintable(shown.join('\n'));
    for (qsizetype i = 0; i < std::min(shown.size(), c.messages.size()); ++i)
        EXPECT_TRUE(shown[i].startsWith(c.messages[i])) << qPrintable(shown[i]);
    heldinput::expectNoRefusalNorTimeOut(*prompter);
    EXPECT_TRUE(settings.isVisible());
    heldinput::expectNoOtherWindow({&settings});
    EXPECT_TRUE(refused().isEmpty()) << qPrintable(refused().join('\n'));
}

namespace {

const QStringList kTrain{QStringLiteral("KEY-TRAIN/presenter@example.com*")};
const QStringList kSales{QStringLiteral("KEY-SALES/presenter@example.com*")};
const QStringList kAnn{QStringLiteral("KEY-SALES/ann@example.com!*")};
const QString kTerminateQuestion = QStringLiteral("Are you sure you wish to terminate this account?");

const AccountCase kCases[] = {
    // The license check before Account Info: the second click, the key and the close meet
    // Account Info, which is modal.
    {"AccountInfoCheck_AccountInfoAgain", Act::AccountInfo, "getVersion", Input::SameControl,
     {{"getVersion", 1}}, {{"HVAccountAdvanced", 1}}, kTrain},
    {"AccountInfoCheck_CreateAccount", Act::AccountInfo, "getVersion", Input::SettingsWindow,
     {{"getVersion", 1}}, {{"HVAccountAdvanced", 1}, {"HVNewAccount", 0}}, kTrain},
    {"AccountInfoCheck_Escape", Act::AccountInfo, "getVersion", Input::Escape,
     {{"getVersion", 1}}, {{"HVAccountAdvanced", 1}}, kTrain},
    {"AccountInfoCheck_CloseSettings", Act::AccountInfo, "getVersion", Input::Close,
     {{"getVersion", 1}}, {{"HVAccountAdvanced", 1}}, kTrain},
    {"CreateAccountCheck_CreateAccountAgain", Act::CreateAccount, "getVersion", Input::SameControl,
     {{"getVersion", 1}}, {{"HVNewAccount", 1}}, kTrain},
    // Account Info's OK: the check of the key, the server and the account; OK is off
    // meanwhile, and the window closes at its end.
    {"AccountInfoOk_OkAgain", Act::AccountInfoOk, "isUserAccountValid", Input::SameControl,
     {{"getServerUrl", 1}, {"isUserAccountValid", 1}, {"getAccountNameFromKey", 1}}, {{"HVAccountAdvanced", 1}},
     kSales},
    {"AccountInfoOk_Escape", Act::AccountInfoOk, "getServerUrl", Input::Escape,
     {{"getServerUrl", 1}, {"isUserAccountValid", 1}, {"getAccountNameFromKey", 1}}, {{"HVAccountAdvanced", 1}},
     kSales},
    {"AccountInfoOk_Close", Act::AccountInfoOk, "getAccountNameFromKey", Input::Close,
     {{"getServerUrl", 1}, {"isUserAccountValid", 1}, {"getAccountNameFromKey", 1}}, {{"HVAccountAdvanced", 1}},
     kSales},
    // Create Account twice: one user.
    {"SignUp_CreateAgain", Act::SignUp, "createUserInAccount", Input::SameControl,
     {{"createUserInAccount", 1}}, {{"HVNewAccount", 1}}, kAnn},
    {"SignUpServer_CreateAgain", Act::SignUp, "getServerUrl", Input::SameControl,
     {{"getServerUrl", 1}, {"createUserInAccount", 1}}, {{"HVNewAccount", 1}}, kAnn},
    {"SignUp_Escape", Act::SignUp, "createUserInAccount", Input::Escape, {{"createUserInAccount", 1}},
     {{"HVNewAccount", 1}}, kAnn},
    // Change Password: one change, and Account Info closes after it.
    {"ChangePassword_ChangeAgain", Act::ChangePassword, "changeUserPassword", Input::SameControl,
     {{"changeUserPassword", 1}, {"userLogout", 1}}, {{"HVChangePasswordDlg", 1}, {"HVAccountAdvanced", 1}},
     kTrain, {QStringLiteral("Your password has been changed")}},
    // The login of the password change shows the "Contacting Halvora" window, whose Cancel
    // (and Escape) stay live during it (the connection's own tests press them); a click on
    // the Settings dialog meanwhile is refused.
    {"ChangePasswordLogin_SettingsWindow", Act::ChangePassword, "userLogin", Input::SettingsWindow,
     {{"changeUserPassword", 1}, {"userLogout", 1}},
     {{"HVChangePasswordDlg", 1}, {"HVAccountAdvanced", 1}, {"HVNewAccount", 0}}, kTrain,
     {QStringLiteral("Your password has been changed")}},
    // Terminate Account: one termination. Its progress window is modal without a cancel:
    // input on the windows below it is refused, its own Escape does nothing.
    {"Terminate_SettingsWindow", Act::Terminate, "isProcessComplete", Input::SettingsWindow,
     {{"terminateUserAccount_Async", 1}, {"terminateUserAccount_Result", 1}},
     {{"TerminateAccountProgress", 1}, {"HVNewAccount", 0}}, {}, {kTerminateQuestion}},
    {"Terminate_TerminateAgain", Act::Terminate, "terminateUserAccount_Async", Input::SameControl,
     {{"terminateUserAccount_Async", 1}, {"terminateUserAccount_Result", 1}},
     {{"TerminateAccountProgress", 1}}, {}, {kTerminateQuestion}},
    {"Terminate_EscapeOnTheProgress", Act::Terminate, "isProcessComplete", Input::Escape,
     {{"terminateUserAccount_Async", 1}, {"terminateUserAccount_Result", 1}},
     {{"TerminateAccountProgress", 1}}, {}, {kTerminateQuestion}},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Table, AccountWaitTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.id); });

#include "HVAccountAdvanced.h"

#include "BusyCursor.h"
#include "HVAccountService.h"
#include "HVChangePasswordDlg.h"
#include "Prompter.h"
#include "Settings.h"
#include "TerminateAccountProgress.h"
#include "Wait.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kAppTitle = QStringLiteral("ZelvoHV");
const QString kSourceSystem = QStringLiteral("ORBETTEV4");

void tell(QWidget* parent, const QString& text, const QString& title = kAppTitle)
{
    Prompter::instance().message(parent, text, title, QMessageBox::Ok);
}

}  // namespace

HVAccountAdvanced::HVAccountAdvanced(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Account Info"));
    auto* frame = new QGroupBox(QStringLiteral("Halvora Information"), this);
    auto* form = new QFormLayout;
    accountKey = new QLineEdit(frame);
    accountKey->setObjectName(QStringLiteral("accountKey"));
    email = new QLineEdit(frame);
    email->setObjectName(QStringLiteral("email"));
    passwordEdit = new QLineEdit(frame);
    passwordEdit->setObjectName(QStringLiteral("password"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordLabel = new QLabel(QStringLiteral("Password"), frame);
    passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    form->addRow(QStringLiteral("Activation Key"), accountKey);
    form->addRow(QStringLiteral("User Name (email)"), email);
    form->addRow(passwordLabel, passwordEdit);
    changePasswordCmd = new QPushButton(QStringLiteral("Change Password"), frame);
    changePasswordCmd->setObjectName(QStringLiteral("changePasswordCmd"));
    terminateAccountCmd = new QPushButton(QStringLiteral("Terminate Account"), frame);
    terminateAccountCmd->setObjectName(QStringLiteral("terminateAccountCmd"));
    changePasswordCmd->hide();
    terminateAccountCmd->hide();
    auto* commands = new QHBoxLayout;
    commands->addWidget(changePasswordCmd);
    commands->addWidget(terminateAccountCmd);
    commands->addStretch(1);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addLayout(form);
    frameLayout->addLayout(commands);

    okCmd = new QPushButton(QStringLiteral("OK"), this);
    okCmd->setObjectName(QStringLiteral("okCmd"));
    okCmd->setDefault(true);
    cancelCmd = new QPushButton(QStringLiteral("Cancel"), this);
    cancelCmd->setObjectName(QStringLiteral("cancelCmd"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(okCmd);
    buttons->addWidget(cancelCmd);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    connect(okCmd, &QPushButton::clicked, this, &HVAccountAdvanced::okCmd_Click);
    connect(cancelCmd, &QPushButton::clicked, this, &HVAccountAdvanced::cancelCmd_Click);
    connect(changePasswordCmd, &QPushButton::clicked, this,
            &HVAccountAdvanced::changePasswordCmd_Click);
    connect(terminateAccountCmd, &QPushButton::clicked, this,
            &HVAccountAdvanced::terminateAccountCmd_Click);
    connect(passwordEdit, &QLineEdit::textChanged, this, [this] { okCmd->setEnabled(true); });
}

void HVAccountAdvanced::clearResults()
{
    userName.clear();
    password.clear();
    url.clear();
    key.clear();
    name.clear();
    result = 0;
}

void HVAccountAdvanced::Init(HVService* hvs, bool editMode, const QString& accountKeyText,
                             const QString& userNameText, const QString& passwordDigest)
{
    hvs_ = hvs;
    clearResults();
    storedDigest_.clear();
    if (!editMode)
        return;
    accountKey->setReadOnly(true);
    email->setReadOnly(true);
    passwordEdit->hide();
    passwordLabel->hide();
    accountKey->setText(accountKeyText);
    email->setText(userNameText);
    passwordEdit->setText(passwordDigest);
    storedDigest_ = passwordDigest;
    okCmd->setEnabled(false);
    changePasswordCmd->show();
    terminateAccountCmd->show();
}

QString HVAccountAdvanced::typedKey() const
{
    return Settings::bareAccountKey(accountKey->text());
}

void HVAccountAdvanced::okCmd_Click()
{
    if (!hvs_)
        return;
    okCmd->setEnabled(false);
    {
        BusyCursor busy;
        const QString serverUrl = hvs_->getLicenseServerUrl(typedKey());
        if (serverUrl.isEmpty()) {
            okCmd->setEnabled(true);
            tell(this, QStringLiteral("Invalid Activation Key"));
            return;
        }
        HVAccountService server;
        if (!server.Ping(serverUrl).toBool()) {
            okCmd->setEnabled(true);
            tell(this, QStringLiteral("Could not contact ") + serverUrl);
            return;
        }
        if (server.isUserAccountValid(typedKey(), email->text(), passwordEdit->text())) {
            userName = email->text();
            password = passwordEdit->text();
            url = serverUrl;
            key = typedKey();
            name = server.getAccountName(typedKey());
            result = 1;
        }
    }
    okCmd->setEnabled(true);
    if (result == 1) {
        accept();
        return;
    }
    tell(this, QStringLiteral("There information you have entered is not for a valid account"),
         QStringLiteral("Authentication Failure"));
}

void HVAccountAdvanced::cancelCmd_Click()
{
    reject();
}

void HVAccountAdvanced::changePasswordCmd_Click()
{
    if (!hvs_)
        return;
    HVChangePasswordDlg dialog(this);
    dialog.exec();
    if (dialog.result != 1)
        return;
    const QString failedTitle = QStringLiteral("Authentication failed");
    CMD5 md5;
    if (md5.MD5(dialog.oldPassword) != storedDigest_) {
        tell(this, QStringLiteral("Old password was invalid"), failedTitle);
        return;
    }
    const QString newPassword = dialog.newPassword;
    changePasswordCmd->setEnabled(false);
    struct Enable {
        QPushButton* button;
        ~Enable() { button->setEnabled(true); }
    } enableAgain{changePasswordCmd};

    QString serverUrl;
    bool changed = false;
    bool valid = false;
    HVAccountService server;
    {
        BusyCursor busy;
        serverUrl = hvs_->getLicenseServerUrl(typedKey());
    }
    if (serverUrl.isEmpty()) {
        tell(this, QStringLiteral("Invalid Activation Key"), failedTitle);
        return;
    }
    if (!server.Connect(serverUrl, email->text(), storedDigest_, kSourceSystem,
                        QLatin1Char('{') + typedKey() + QLatin1Char('}')))
        return;
    {
        BusyCursor busy;
        changed = server.changeUserPassword(newPassword);
        if (changed) {
            // The service now knows only the new password: keep it at once.
            storedDigest_ = md5.MD5(newPassword);
            userName = email->text();
            password = newPassword;
            url = serverUrl;
            key = typedKey();
            result = 1;
            emit passwordChanged(key, userName, url, newPassword);
            passwordEdit->setText(newPassword);
            valid = server.isUserAccountValid(typedKey(), email->text(), newPassword);
        }
        server.logout();
    }
    if (!changed)
        return;
    if (!valid) {
        tell(this, QStringLiteral("There information you have entered is not a valid account"),
             failedTitle);
        return;
    }
    tell(this, QStringLiteral("Your password has been changed"), QStringLiteral("Confirmation"));
    accept();
}

void HVAccountAdvanced::terminateAccountCmd_Click()
{
    if (!hvs_)
        return;
    const QString question = QStringLiteral(
        "Are you sure you wish to terminate this account? Terminating this account means that "
        "all existing content published to Halvora will be removed and your Halvora account "
        "will be closed. This action can not be reversed. Content on your local drive however, "
        "will be unaffected. If you have a paid account, the unused portion of your current "
        "billing period will be credited back to you minus a $5.00 service fee.\r\n"
        "Click 'Yes' to proceed with account termination or click 'No' if you do not wish to "
        "terminate this account");
    if (Prompter::instance().message(this, question,
                                     QStringLiteral("Service Termination Confirmation"),
                                     QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question)
        != QMessageBox::Yes)
        return;

    terminateAccountCmd->setEnabled(false);
    struct Enable {
        QPushButton* button;
        ~Enable() { button->setEnabled(true); }
    } enableAgain{terminateAccountCmd};

    QString serverUrl;
    {
        BusyCursor busy;
        serverUrl = hvs_->getLicenseServerUrl(typedKey());
    }
    HVAccountService server;
    if (!server.Connect(serverUrl, email->text(), storedDigest_, kSourceSystem,
                        QLatin1Char('{') + typedKey() + QLatin1Char('}')))
        return;
    TerminateAccountProgress progress(this);
    progress.Init(&server);
    progress.exec();
    waiting::pump();
    if (progress.result)
        result = -1;
    {
        BusyCursor busy;
        server.logout();
    }
    if (result == -1) {
        accept();
        return;
    }

    // The termination ended with an error: ask the service whether the
    // account is still there before saying what happened.
    bool stillThere = true;
    {
        BusyCursor busy;
        server.setLastErrMsg(QString());
        server.setLastErrID(HVService::NoError);
        const bool valid =
            server.isUserAccountDigestValid(typedKey(), email->text(), storedDigest_);
        stillThere = valid || server.lastErrID() != HVService::NoError;
    }
    if (!stillThere) {
        tell(this, QStringLiteral("The termination reported an error, but the service no "
                                  "longer knows this account: it has been terminated.\r\n")
                       + progress.errorText);
        result = -1;
        accept();
        return;
    }
    tell(this, QStringLiteral("The account was not terminated.\r\n") + progress.errorText);
}

#include "ContactHV.h"

#include "HVService.h"
#include "UserAccountInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kInvalidLogin =
    QStringLiteral("The user id or password you have entered is invalid.");
const QString kInvalidLoginLabel = QStringLiteral(
    "The User Name or Password you have entered in the Settings dialog is invalid. Remember, the "
    "User Name is the email address you provided in the account setup screen");

}  // namespace

ContactHV::ContactHV(QWidget* parent)
    : QDialog(parent),
      msgText_(new QLabel(QStringLiteral("Contacting Halvora. Please wait..."), this)),
      Command1_(new QPushButton(QStringLiteral("OK"), this)),
      startTimer_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Halvora Service"));
    setModal(true);
    msgText_->setObjectName(QStringLiteral("msgText"));
    // Texts that come from the service are shown as they are, never as markup.
    msgText_->setTextFormat(Qt::PlainText);
    msgText_->setWordWrap(true);
    msgText_->setMinimumWidth(320);
    Command1_->setObjectName(QStringLiteral("Command1"));
    Command1_->hide();
    startTimer_->setObjectName(QStringLiteral("startTimer"));
    startTimer_->setInterval(kStartDelayMs);
    startTimer_->setSingleShot(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msgText_);
    layout->addWidget(Command1_, 0, Qt::AlignHCenter);

    connect(startTimer_, &QTimer::timeout, this, &ContactHV::startTimer_Timer);
    connect(Command1_, &QPushButton::clicked, this, &QDialog::accept);
}

void ContactHV::Init(HVService* service, const QString& UserName, const QString& Password,
                     const QString& accountGuid, bool unencryptedPassword, bool quiet)
{
    service_ = service;
    userName_ = UserName;
    password_ = Password;
    accountGuid_ = accountGuid;
    unencryptedPassword_ = unencryptedPassword;
    quiet_ = quiet;
    outcome_ = false;
}

void ContactHV::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous() && service_)
        startTimer_->start();
}

void ContactHV::startTimer_Timer()
{
    outcome_ = true;
    startTimer_->stop();
    HVService& service = *service_;

    if (service.isCompatible()) {
        const QString session = unencryptedPassword_
                                    ? service.loginUnencryptedPassword(userName_, password_).toString()
                                    : service.login(userName_, password_).toString();
        if (!session.isEmpty()) {
            if (!selectInitialAccount())
                fail(QStringLiteral("Could not log in to the selected account"));
        } else if (service.lastErrMsg() == kInvalidLogin) {
            fail(kInvalidLoginLabel);
        } else {
            fail(service.lastErrMsg());
        }
    } else if (service.lastErrMsg() == kInvalidLogin) {
        fail(kInvalidLoginLabel);
    } else if (service.lastErrID() == HVService::Incompatible) {
        outcome_ = false;
        reject();
        return;
    } else {
        fail(service.lastErrMsg());
    }

    if (outcome_ || quiet_) {
        if (outcome_)
            accept();
        else
            reject();
        return;
    }
    Command1_->show();
    Command1_->setFocus();
}

bool ContactHV::selectInitialAccount()
{
    if (!accountGuid_.isEmpty())
        return service_->selectAccountByGuid(accountGuid_);
    std::unique_ptr<Collection> accounts(service_->getAccounts());
    if (!accounts || accounts->Count() < 1)
        return false;
    const UserAccountInfo* first = accounts->itemAs<UserAccountInfo>(1);
    if (!first)
        return false;
    return service_->selectAccount(QString::number(first->accountID()));
}

void ContactHV::fail(const QString& reason)
{
    msgText_->setText(reason);
    outcome_ = false;
}

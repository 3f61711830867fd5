#include "ContactHV.h"

#include "Cancelling.h"
#include "HVService.h"
#include "UserAccountInfo.h"
#include "Wait.h"
#include "WaitWindows.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kInvalidLogin =
    QStringLiteral("The user id or password you have entered is invalid.");
const QString kContacting = QStringLiteral("Contacting Halvora");
const QString kCancelledText = kContacting + QStringLiteral(" was cancelled.");
const QString kInvalidLoginLabel = QStringLiteral(
    "The User Name or Password you have entered in the Settings dialog is invalid. Remember, the "
    "User Name is the email address you provided in the account setup screen");

}  // namespace

ContactHV::ContactHV(QWidget* parent)
    : QDialog(parent),
      msgText_(new QLabel(QStringLiteral("Contacting Halvora. Please wait..."), this)),
      Command1_(new QPushButton(QStringLiteral("OK"), this)),
      cancelButton_(new QPushButton(QStringLiteral("Cancel"), this)),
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
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelling::clickOnly(cancelButton_);
    startTimer_->setObjectName(QStringLiteral("startTimer"));
    startTimer_->setInterval(kStartDelayMs);
    startTimer_->setSingleShot(true);

    auto* layout = new QVBoxLayout(this);
    // The window takes the size of what it shows: a reason in several lines
    // makes it taller instead of being cut off.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(msgText_);
    layout->addWidget(Command1_, 0, Qt::AlignHCenter);
    layout->addWidget(cancelButton_, 0, Qt::AlignHCenter);

    connect(startTimer_, &QTimer::timeout, this, &ContactHV::startTimer_Timer);
    connect(Command1_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &ContactHV::reject);
}

void ContactHV::reject()
{
    if (Command1_->isVisible()) {
        QDialog::reject();
        return;
    }
    // Cancel while the exchange waits for the service: the request ends now,
    // and the exchange closes the window as soon as it returns.
    cancelled_ = true;
    startTimer_->stop();
    if (service_)
        service_->Cancel();
    if (!running_) {
        outcome_ = false;
        if (service_) {
            service_->setLastErrID(HVService::Cancelled);
            service_->setLastErrMsg(kCancelledText);
        }
        endCancelled();
    }
}

void ContactHV::endCancelled()
{
    QDialog::reject();
    cancelling::tell(parentWidget(), kContacting, QStringLiteral("Nothing was changed."), windowTitle());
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
    startTimer_->stop();
    // A tick that falls into a wait of the program's (a call still in progress) starts the
    // exchange after that wait, never inside it.
    waiting::afterWaits(this, [this] {
        if (!cancelled_ && !running_ && isVisible())
            contact();
    });
}

void ContactHV::contact()
{
    outcome_ = true;
    running_ = true;
    {
        // While the exchange waits for the service, this window's Cancel, Escape and
        // close box still stop it; the program's other windows wait.
        waiting::LetThrough cancelStaysLive(this);
        exchange();
    }
    running_ = false;
    if (cancelled_) {
        outcome_ = false;
        service_->setLastErrID(HVService::Cancelled);
        service_->setLastErrMsg(kCancelledText);
        endCancelled();
        return;
    }
    if (outcome_ || quiet_) {
        if (outcome_)
            accept();
        else
            QDialog::reject();
        return;
    }
    cancelButton_->hide();
    Command1_->show();
    Command1_->setFocus();
}

void ContactHV::exchange()
{
    HVService& service = *service_;
    if (service.isCompatible()) {
        if (cancelled_)
            return;
        const QString session = unencryptedPassword_
                                    ? service.loginUnencryptedPassword(userName_, password_).toString()
                                    : service.login(userName_, password_).toString();
        if (cancelled_)
            return;
        if (!session.isEmpty()) {
            const QString why = selectInitialAccount();
            if (!why.isEmpty() && !cancelled_) {
                // A session without an account is of no use: it is closed, and the
                // caller learns why.
                service.logout();
                const QString text =
                    QStringLiteral("Could not log in to the selected account: %1").arg(why);
                service.setLastErrID(HVService::OtherFailure);
                service.setLastErrMsg(text);
                fail(text);
            }
        } else if (service.lastErrMsg() == kInvalidLogin) {
            fail(kInvalidLoginLabel);
        } else {
            fail(service.lastErrMsg());
        }
    } else if (service.lastErrMsg() == kInvalidLogin) {
        fail(kInvalidLoginLabel);
    } else if (service.lastErrID() == HVService::Incompatible) {
        outcome_ = false;
        quiet_ = true;  // closes at once
    } else {
        fail(service.lastErrMsg());
    }
}

QString ContactHV::selectInitialAccount()
{
    HVService& service = *service_;
    service.setLastErrID(HVService::NoError);
    service.setLastErrMsg(QString());
    // A request that failed or was answered with a fault says why itself.
    const auto reason = [&service](const QString& otherwise) {
        return service.lastErrMsg().isEmpty() ? otherwise : service.lastErrMsg();
    };
    if (!accountGuid_.isEmpty()) {
        if (service.selectAccountByGuid(accountGuid_))
            return {};
        return reason(QStringLiteral("the Halvora service does not know the account %1 for %2. "
                                     "Check the account key in the Settings dialog.")
                          .arg(accountGuid_, userName_));
    }
    std::unique_ptr<Collection> accounts(service.getAccounts());
    const UserAccountInfo* first =
        accounts && accounts->Count() >= 1 ? accounts->itemAs<UserAccountInfo>(1) : nullptr;
    if (!first)
        return reason(QStringLiteral("%1 has no account on the Halvora service.").arg(userName_));
    if (service.selectAccount(QString::number(first->accountID())))
        return {};
    return reason(QStringLiteral("the Halvora service did not select the account \"%1\".")
                      .arg(first->accountName()));
}

void ContactHV::fail(const QString& reason)
{
    msgText_->setText(reason);
    outcome_ = false;
}

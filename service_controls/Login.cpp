/*
 * Takes the user from a login panel to a choice of account, with two frames in the same place of
 * which one is shown at a time. Init supplies the service and reveals the Login button;
 * loginClicked connects and fills the account list; selectAccountClicked finishes the job. Success
 * is sent only after an account has been selected, not after the connection alone, while Failure
 * reports a refused connection. WriteProperties and ReadProperties carry the design settings and
 * have to agree on names and defaults.
 */
#include "Login.h"

#include "Automation.h"
#include "HVService.h"
#include "Prompter.h"
#include "UserAccountInfo.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// Twips (1/1440 inch) in pixels of this screen.
int twips(const QWidget* widget, int value)
{
    // Multiplying first keeps the precision, and the division drops the fraction. At 96 dots per
    // inch 4200 twips are 280 pixels, and 260 twips are 17.
    return value * widget->logicalDpiY() / 1440;
}


}  // namespace

Login::Login(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(twips(this, 4200), twips(this, 2700));
    loginFrame_ = new QGroupBox(QStringLiteral("Login"), this);
    loginFrame_->setObjectName(QStringLiteral("loginFrame"));
    loginFrame_->setGeometry(0, 0, twips(this, 4200), twips(this, 2640));

    urlLabel_ = new QLabel(QStringLiteral("Login URL"), loginFrame_);
    urlLabel_->setObjectName(QStringLiteral("urlLabel"));
    urlLabel_->setGeometry(twips(this, 120), twips(this, 260), twips(this, 3900), twips(this, 240));
    hvUrl_ = new QLineEdit(loginFrame_);
    hvUrl_->setObjectName(QStringLiteral("hvUrl"));
    hvUrl_->setGeometry(twips(this, 120), twips(this, 500), twips(this, 3900), twips(this, 300));

    upFrame_ = new QWidget(loginFrame_);
    upFrame_->setObjectName(QStringLiteral("upFrame"));
    upFrame_->setGeometry(0, twips(this, 840), twips(this, 4200), twips(this, 1400));
    auto* userLabel = new QLabel(QStringLiteral("User Name"), upFrame_);
    userLabel->setGeometry(twips(this, 120), 0, twips(this, 3900), twips(this, 240));
    hvUserName_ = new QLineEdit(upFrame_);
    hvUserName_->setObjectName(QStringLiteral("hvUserName"));
    hvUserName_->setGeometry(twips(this, 120), twips(this, 240), twips(this, 3900), twips(this, 300));
    auto* passwordLabel = new QLabel(QStringLiteral("Password"), upFrame_);
    passwordLabel->setGeometry(twips(this, 120), twips(this, 600), twips(this, 3900), twips(this, 240));
    hvPassword_ = new QLineEdit(upFrame_);
    hvPassword_->setObjectName(QStringLiteral("hvPassword"));
    hvPassword_->setEchoMode(QLineEdit::Password);
    hvPassword_->setGeometry(twips(this, 120), twips(this, 840), twips(this, 3900), twips(this, 300));

    login_ = new QPushButton(QStringLiteral("Login"), loginFrame_);
    login_->setObjectName(QStringLiteral("login"));
    login_->setGeometry(twips(this, 2820), twips(this, 2280), twips(this, 1200), twips(this, 340));
    // Hidden until Init has supplied a service and an application name.
    login_->hide();
    connect(login_, &QPushButton::clicked, this, &Login::loginClicked);
    // Enter in the password box acts like the button, but not before Init has made the button
    // visible.
    connect(hvPassword_, &QLineEdit::returnPressed, login_, [this] {
        if (login_->isVisible())
            loginClicked();
    });

    selectAccountFrame_ = new QGroupBox(QStringLiteral("Select Account"), this);
    selectAccountFrame_->setObjectName(QStringLiteral("selectAccountFrame"));
    selectAccountFrame_->setGeometry(0, 0, twips(this, 4200), twips(this, 1500));
    accountsList_ = new QComboBox(selectAccountFrame_);
    accountsList_->setObjectName(QStringLiteral("accountsList"));
    accountsList_->setGeometry(twips(this, 120), twips(this, 360), twips(this, 3900), twips(this, 330));
    selectAccountCmd_ = new QPushButton(QStringLiteral("Select Account"), selectAccountFrame_);
    selectAccountCmd_->setObjectName(QStringLiteral("selectAccountCmd"));
    selectAccountCmd_->setGeometry(twips(this, 2420), twips(this, 900), twips(this, 1600), twips(this, 340));
    connect(selectAccountCmd_, &QPushButton::clicked, this, &Login::selectAccountClicked);
    // This frame lies over the login frame at the same origin, so it must stay hidden until there
    // are accounts to show.
    selectAccountFrame_->hide();
}

QColor Login::BackColor() const
{
    return backColor_;
}

void Login::setBackColor(const QColor& color)
{
    backColor_ = color;
    // The casts give the list a single element type, without which the loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(loginFrame_),
                       static_cast<QWidget*>(selectAccountFrame_), upFrame_}) {
        QPalette palette = w->palette();
        // An invalid colour means none was chosen: the application's default window colour comes
        // back and the widget stops filling its own background.
        palette.setColor(QPalette::Window, color.isValid() ? color : QPalette().color(QPalette::Window));
        w->setPalette(palette);
        w->setAutoFillBackground(color.isValid());
    }
}

QString Login::LoginURL() const
{
    return hvUrl_->text();
}

void Login::setLoginURL(const QString& value)
{
    hvUrl_->setText(value);
}

QString Login::userName() const
{
    return hvUserName_->text();
}

void Login::setUserName(const QString& value)
{
    hvUserName_->setText(value);
}

QString Login::Password() const
{
    return hvPassword_->text();
}

void Login::setPassword(const QString& value)
{
    hvPassword_->setText(value);
}

void Login::setShowLoginURL(bool value)
{
    SetControlShowLoginURL(value);
}

void Login::setUseProxy(bool value)
{
    // userMode_ starts as true, so a designer has to call setUserMode(false) before it can use
    // this setter.
    if (userMode_)
        throw automation::Error(QStringLiteral("Set not supported at runtime (error 382): UseProxy"));
    useProxy_ = value;
}

void Login::SetControlShowLoginURL(bool new_val)
{
    showLoginURL_ = new_val;
    urlLabel_->setVisible(new_val);
    hvUrl_->setVisible(new_val);
    // Moves the name and password fields up into the place of the hidden address. At 96 dots per
    // inch they go from 56 to 24 pixels. The address box keeps its text, and loginClicked still
    // connects with it.
    upFrame_->move(0, twips(this, new_val ? 840 : 360));
}

void Login::Init(HVService* m_hvs, const QString& appName)
{
    // The check comes before the assignments, so a refused call keeps the service and the name of
    // an earlier one.
    if (appName.isEmpty()) {
        Prompter::instance().message(
            this, QStringLiteral("Please supply a valid application name to the Login component"),
            {}, QMessageBox::Ok);
        return;
    }
    appName_ = appName;
    service_ = m_hvs;
    login_->show();
}

void Login::Reset()
{
    // Only the frames are swapped. The typed texts, the service and the application name stay, so
    // the user can try again at once.
    selectAccountFrame_->hide();
    loginFrame_->show();
}

void Login::loginClicked()
{
    // Covers a null service given to Init as well as one destroyed since, because service_ is a
    // QPointer.
    if (!service_)
        return;
    // Blocks a second click on the button while the connection is being made.
    login_->setEnabled(false);
    const bool connected = service_->Connect(hvUrl_->text(), hvUserName_->text(),
                                             hvPassword_->text(), appName_, QString(), useProxy_,
                                             true);
    login_->setEnabled(true);
    if (!connected) {
        Reset();
        emit Failure();
        return;
    }
    // The returned collection is owned here and freed at the end of the method. The combo box
    // therefore keeps its own name and id for each account, and selectAccountClicked needs nothing
    // else.
    std::unique_ptr<Collection> accounts(service_->getAccounts());
    accountsList_->clear();
    // A null collection is treated like an empty one, and entries that are not a UserAccountInfo
    // are skipped.
    if (accounts) {
        for (const QVariant& value : accounts->items())
            if (auto* account = qobject_cast<UserAccountInfo*>(value.value<QObject*>()))
                accountsList_->addItem(account->accountName(), account->accountID());
    }
    if (accountsList_->count() > 0)
        accountsList_->setCurrentIndex(0);
    // Without any account to choose there is nothing to select: the choice
    // stays empty and Select Account does nothing.
    selectAccountCmd_->setEnabled(accountsList_->count() > 0);
    loginFrame_->hide();
    selectAccountFrame_->show();
    // A single account is selected without asking. The frame is already shown at this point, so if
    // the service refuses the account, the user still has the list and the button to try again.
    if (accountsList_->count() == 1)
        selectAccountClicked();
}

void Login::selectAccountClicked()
{
    // The index is -1 when the list is empty.
    if (!service_ || accountsList_->currentIndex() < 0)
        return;
    // The id goes to the service as decimal text, so 42 becomes "42". On refusal no signal is sent
    // and the frame stays open. After success both frames are hidden, and the login panel returns
    // only through Reset.
    if (service_->selectAccount(QString::number(accountsList_->currentData().toInt()))) {
        selectAccountFrame_->hide();
        emit Success();
    }
}

QVariantMap Login::WriteProperties() const
{
    QVariantMap bag;
    // A value equal to its default is left out, so ReadProperties has to supply the same defaults
    // for missing names.
    if (backColor_.isValid())
        bag.insert(QStringLiteral("BackColor"), backColor_);
    if (!userName().isEmpty())
        bag.insert(QStringLiteral("UserName"), userName());
    if (!LoginURL().isEmpty())
        bag.insert(QStringLiteral("LoginURL"), LoginURL());
    if (!showLoginURL_)
        bag.insert(QStringLiteral("ShowLoginURL"), false);
    if (useProxy_)
        bag.insert(QStringLiteral("UseProxy"), true);
    return bag;
}

void Login::ReadProperties(const QVariantMap& bag)
{
    // A missing colour reads as an invalid QColor, which setBackColor turns into the default look.
    // An empty bag therefore resets the saved properties to their defaults.
    setBackColor(bag.value(QStringLiteral("BackColor")).value<QColor>());
    setUserName(bag.value(QStringLiteral("UserName")).toString());
    setLoginURL(bag.value(QStringLiteral("LoginURL")).toString());
    SetControlShowLoginURL(bag.value(QStringLiteral("ShowLoginURL"), true).toBool());
    // Written directly because setUseProxy would throw while userMode_ is true.
    useProxy_ = bag.value(QStringLiteral("UseProxy"), false).toBool();
}

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.Login", Login);

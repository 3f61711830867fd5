/*
 * Signs a user up in a hosting account through a dialog of two pages, the terms and then a form.
 * Init has to supply the service and clears the results of an earlier run. Accepting the terms
 * opens the form, whose button is enabled once the six entries are filled. CreateAccount_Click
 * then asks the service for the server that belongs to the activation key, and has that server
 * create the user. On success the entries are copied to the public result members and ok is set;
 * on failure the form stays open for another try.
 */
#include "HVNewAccount.h"

#include "BusyCursor.h"
#include "HVAccountService.h"
#include "Prompter.h"
#include "Settings.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

// Shown in the form's notice as the sender to look for in the spam folder.
const QString HVNewAccount::kMailbox = QStringLiteral("accounts@halvora.com");

namespace {

const QString kTerms = QStringLiteral(
    "HALVORA TERMS OF USE\n\n"
    "By creating a user in a Halvora hosting account you agree to these terms.\n\n"
    "1. Your user belongs to the hosting account named by its activation key. The holder of "
    "that account decides who may publish in it and may close your user at any time.\n\n"
    "2. You publish only content that you have the right to publish. Halvora may remove content "
    "that breaks the law or the rights of others.\n\n"
    "3. Keep your password to yourself. You answer for everything published with your user.\n\n"
    "4. Published presentations count against the quotas of the hosting account. When a quota "
    "is used up, publishing stops until the account is upgraded or content is removed.\n\n"
    "5. The service is provided as it is. Keep copies of your presentations on your own "
    "computer; Halvora is not liable for lost content.\n\n"
    "6. Halvora may change these terms; the terms shown when you sign up apply until you are "
    "told of new ones.");

}  // namespace

HVNewAccount::HVNewAccount(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("New Halvora Account"));

    termsFrame = new QGroupBox(QStringLiteral("Terms of Use"), this);
    termsFrame->setObjectName(QStringLiteral("termsFrame"));
    terms = new QPlainTextEdit(kTerms, termsFrame);
    terms->setObjectName(QStringLiteral("terms"));
    terms->setReadOnly(true);
    terms->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    (new QVBoxLayout(termsFrame))->addWidget(terms);

    createFrame = new QGroupBox(QStringLiteral("Create Account"), this);
    createFrame->setObjectName(QStringLiteral("createFrame"));
    auto* form = new QFormLayout;
    // Takes the member pointer by reference, so the new edit lands in the member itself. Each edit
    // is connected to UpdateCreateButton at once, and that method reads all six edits and
    // CreateAccount. No text may therefore be set in the edits before the constructor has created
    // them all.
    auto field = [this, form](QLineEdit*& edit, const char* objectName, const char* label,
                              bool masked) {
        edit = new QLineEdit(createFrame);
        edit->setObjectName(QString::fromLatin1(objectName));
        if (masked)
            edit->setEchoMode(QLineEdit::Password);
        form->addRow(QString::fromLatin1(label), edit);
        connect(edit, &QLineEdit::textChanged, this, &HVNewAccount::UpdateCreateButton);
    };
    field(firstName, "firstName", "First Name", false);
    field(lastName, "lastName", "Last Name", false);
    field(emailEdit, "email", "Email", false);
    field(passwordEdit, "password", "Password", true);
    field(confirmPassword, "confirmPassword", "Confirm Password", true);
    field(accountKey, "accountKey", "Activation Key", false);
    msgText = new QLabel(createFrame);
    msgText->setObjectName(QStringLiteral("msgText"));
    msgText->setWordWrap(true);
    // The label later shows the typed address and the server's error text. Plain text keeps
    // characters such as < in them from being read as markup.
    msgText->setTextFormat(Qt::PlainText);
    msgText->setText(QStringLiteral(
        "All fields are required. Account activation is a two step process. After completing "
        "this form and clicking OK, you will then receive an account activation e-mail message. "
        "Please click the link in the e-mail message to activate your account. Note that some "
        "spam filters will block the activation email. Please check your spam folder for a "
        "message from ")
                     + kMailbox + QStringLiteral(" if you do not receive the activation email."));
    setMessageColour("blue");
    auto* createLayout = new QVBoxLayout(createFrame);
    createLayout->addLayout(form);
    createLayout->addWidget(msgText);
    createLayout->addStretch(1);

    auto* pages = new QStackedLayout;
    pages->addWidget(termsFrame);
    pages->addWidget(createFrame);
    pages->setCurrentWidget(termsFrame);

    agree = new QPushButton(QStringLiteral("I agree"), this);
    agree->setObjectName(QStringLiteral("agree"));
    disagree = new QPushButton(QStringLiteral("I do not agree"), this);
    disagree->setObjectName(QStringLiteral("disagree"));
    CreateAccount = new QPushButton(QStringLiteral("Create Account"), this);
    CreateAccount->setObjectName(QStringLiteral("CreateAccount"));
    // Stays off until UpdateCreateButton finds the entries filled.
    CreateAccount->setEnabled(false);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    okCmd = new QPushButton(QStringLiteral("OK"), this);
    okCmd->setObjectName(QStringLiteral("okCmd"));
    // The buttons of the two pages share their place: those of the terms
    // page cover the form's until the terms are accepted.
    CreateAccount->hide();
    Cancel->hide();
    okCmd->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {agree, disagree, CreateAccount, Cancel, okCmd})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pages, 1);
    layout->addLayout(buttons);
    resize(520, 460);

    connect(agree, &QPushButton::clicked, this, &HVNewAccount::agree_Click);
    connect(disagree, &QPushButton::clicked, this, &HVNewAccount::disagree_Click);
    connect(CreateAccount, &QPushButton::clicked, this, &HVNewAccount::CreateAccount_Click);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK only closes the dialog; CreateAccount_Click has filled the results before this button
    // appears.
    connect(okCmd, &QPushButton::clicked, this, &QDialog::accept);
    // Kept for agree_Click, which switches the page.
    pages_ = pages;
}

void HVNewAccount::setMessageColour(const char* colour)
{
    msgText->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

// Clears the results and presets the key, but leaves the other entries and the current page as
// they are. With a null service, CreateAccount_Click returns without doing anything.
void HVNewAccount::Init(HVService* hvs, const QString& presetKey)
{
    hvs_ = hvs;
    ok = false;
    email.clear();
    password.clear();
    url.clear();
    key.clear();
    name.clear();
    // When this changes the text, textChanged runs UpdateCreateButton, so the dialog must be fully
    // built by then.
    accountKey->setText(presetKey);
}

// Swaps the terms page and its two buttons for the form and its own. There is no way back to the
// terms from here.
void HVNewAccount::agree_Click()
{
    agree->hide();
    disagree->hide();
    pages_->setCurrentWidget(createFrame);
    CreateAccount->show();
    Cancel->show();
    UpdateCreateButton();
    firstName->setFocus();
}

void HVNewAccount::disagree_Click()
{
    // Leaves ok as Init set it, false.
    reject();
}

// Tests only for empty text, so a space counts as filled. Whether the two passwords match is
// checked on the click, not here.
void HVNewAccount::UpdateCreateButton()
{
    bool filled = true;
    for (QLineEdit* edit :
         {firstName, lastName, emailEdit, passwordEdit, confirmPassword, accountKey})
        filled = filled && !edit->text().isEmpty();
    CreateAccount->setEnabled(filled);
}

// Checks what it can locally, then looks up the server, reaches it and creates the user, in that
// order. Each early return comes before the user is created and leaves the entries in place, so
// the user can correct them and click again.
void HVNewAccount::CreateAccount_Click()
{
    if (!hvs_)
        return;
    if (passwordEdit->text() != confirmPassword->text()) {
        Prompter::instance().message(
            this, QStringLiteral("The Password and Confirm Password fields do not match"),
            QStringLiteral("ZelvoHV"), QMessageBox::Ok);
        return;
    }
    // This form of the key, not the typed text, is used for the lookup, the creation and the
    // result in key.
    const QString activationKey = Settings::bareAccountKey(accountKey->text());
    QString serverUrl;
    {
        // The inner block ends the busy state before the message below can open.
        BusyCursor busy;
        serverUrl = hvs_->getLicenseServerUrl(activationKey);
    }
    // An empty address is how the lookup reports a key it cannot place.
    if (serverUrl.isEmpty()) {
        Prompter::instance().message(this, QStringLiteral("Invalid Activation Key"),
                                     QStringLiteral("ZelvoHV"), QMessageBox::Ok);
        return;
    }
    // Declared outside the busy block because lastErrMsg() is read from the same object after the
    // block ends.
    HVAccountService server;
    bool created = false;
    {
        BusyCursor busy;
        // Ping must come first: it is the only call here that gives this object the server's
        // address, and the calls below pass none.
        if (!server.Ping(serverUrl).toBool()) {
            Prompter::instance().message(this, QStringLiteral("Could not contact ") + serverUrl,
                                         QStringLiteral("ZelvoHV"), QMessageBox::Ok);
            return;
        }
        // Off while the request runs, so one form is not sent twice. The failure branch turns it
        // on again, and success hides the button.
        CreateAccount->setEnabled(false);
        created = server.createUserInAccount(activationKey, firstName->text(), lastName->text(),
                                             emailEdit->text(), passwordEdit->text(),
                                             QStringLiteral("ORBETTE"));
        // The account's name is asked for only once the user exists; after a failure name stays
        // empty, as Init left it.
        if (created)
            name = server.getAccountName(activationKey);
    }
    if (!created) {
        setMessageColour("red");
        msgText->setText(QStringLiteral("An error occurred while trying to create your account.")
                         + QLatin1Char('\n') + server.lastErrMsg());
        Cancel->show();
        CreateAccount->setEnabled(true);
        return;
    }
    msgText->setText(QStringLiteral("An email has been sent to ") + emailEdit->text()
                     + QStringLiteral(". Please click the link in the email message to activate "
                                      "your account.")
                     + QLatin1Char('\n')
                     + QStringLiteral("(Remember to check your spam folder if you do not see the "
                                      "activation email in your inbox)"));
    email = emailEdit->text();
    password = passwordEdit->text();
    url = serverUrl;
    key = activationKey;
    Cancel->hide();
    // Set as soon as the user exists, not when OK is clicked. Closing the window with Escape at
    // this point therefore still leaves ok true, although exec() reports a rejection.
    ok = true;
    CreateAccount->hide();
    okCmd->show();
    okCmd->setDefault(true);
    // The entries are final now.
    for (QLineEdit* edit :
         {firstName, lastName, emailEdit, passwordEdit, confirmPassword, accountKey})
        edit->setReadOnly(true);
}

/*
 * Lets the user choose, add, create, edit or delete hosting accounts kept in an XML settings file.
 * The file is the master copy: saving and deleting go through PluginSettingsFile::modify and then
 * LoadAccounts, which rebuilds the in-memory list and the combo box. Init must come first, since
 * it supplies the folder of that file. The account buttons check that the license server answers,
 * run a dialog and hand its result to SaveAccount or DeleteAccount. Form_Save writes no account
 * data, just the mark of the selected account.
 */
#include "HVSettingsForm.h"

#include "BusyCursor.h"
#include "CredentialStore.h"
#include "HVAccountAdvanced.h"
#include "HVAccountService.h"
#include "HVNewAccount.h"
#include "PluginModule1.h"
#include "Prompter.h"
#include "PluginSettingsFile.h"
#include "XmlTextHelpers.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Callers append a new selected attribute right after this. As append_attribute does not look for
// an existing one, leaving this out could put two on one account or mark two accounts.
void clearSelected(pugi::xml_document& document)
{
    for (const pugi::xpath_node& found : document.select_nodes("SETTINGS/HALVORA/ACCOUNT"))
        found.node().remove_attribute("selected");
}

// The first account with this key that waits for its sign-up (no URL).
pugi::xml_node pendingAccount(const pugi::xml_document& document, const QString& key)
{
    // The key is bound as an XPath variable instead of being pasted into the text, so a quote
    // inside it cannot break the expression. The test on string(URL) matches a missing URL element
    // as well as an empty one.
    pugi::xpath_variable_set variables;
    variables.set("key", key.toUtf8().constData());
    const pugi::xpath_query query("SETTINGS/HALVORA/ACCOUNT[string(@key)=$key and string(URL)='']",
                                  &variables);
    return query.evaluate_node(document).node();
}

}  // namespace

HVSettingsForm::HVSettingsForm() : settingsFrame_(new QFrame)
{
    settingsFrame_->setObjectName(QStringLiteral("settingsFrame"));
    settingsFrame_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(settingsFrame_);
    layout->addWidget(new QLabel(QStringLiteral("Account Name"), settingsFrame_));

    accountCombo = new QComboBox(settingsFrame_);
    accountCombo->setObjectName(QStringLiteral("accountCombo"));
    accountCombo->setEditable(false);
    accountCombo->setPlaceholderText(QStringLiteral("(no account chosen)"));
    accountCombo->setMinimumWidth(280);
    editAccount = new QPushButton(settingsFrame_);
    editAccount->setObjectName(QStringLiteral("editAccount"));
    editAccount->setIcon(settingsFrame_->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    editAccount->setToolTip(QStringLiteral("Account Info"));
    editAccount->setAccessibleName(QStringLiteral("Account Info"));
    auto* row = new QHBoxLayout;
    row->addWidget(accountCombo, 1);
    row->addWidget(editAccount);
    layout->addLayout(row);

    createAccount = new QPushButton(QStringLiteral("Create New Account"), settingsFrame_);
    createAccount->setObjectName(QStringLiteral("createAccount"));
    auto* createRow = new QHBoxLayout;
    createRow->addWidget(createAccount);
    createRow->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(createRow);

    addAccount = new QLabel(settingsFrame_);
    addAccount->setObjectName(QStringLiteral("addAccount"));
    addAccount->setTextFormat(Qt::RichText);
    // The href value is not used: it makes the text a link, and addAccount_Click takes no argument
    // from linkActivated.
    addAccount->setText(QStringLiteral("<a href=\"add\" style=\"color: blue;\">"
                                       "I already have an account not listed above</a>"));
    addAccount->setCursor(Qt::PointingHandCursor);
    addAccount->setTextInteractionFlags(Qt::LinksAccessibleByMouse
                                        | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(addAccount);
    layout->addStretch(1);

    connect(editAccount, &QPushButton::clicked, this, &HVSettingsForm::editAccount_Click);
    connect(createAccount, &QPushButton::clicked, this, &HVSettingsForm::CreateAccount_Click);
    connect(addAccount, &QLabel::linkActivated, this, &HVSettingsForm::addAccount_Click);
}

HVSettingsForm::~HVSettingsForm()
{
    // The frame may still sit in the host's dialog; it goes with the form.
    delete settingsFrame_;
}

QString HVSettingsForm::settingsPath() const
{
    return appPath_ + QStringLiteral("/orbette.xml");
}

void HVSettingsForm::Init(const QString& appPath)
{
    // Set before loading, because settingsPath is built from it.
    appPath_ = appPath;
    Form_Load();
}

void HVSettingsForm::Form_Load()
{
    LoadAccounts();
}

void HVSettingsForm::LoadAccounts()
{
    accounts_.clear();
    pugi::xml_document document;
    if (!PluginSettingsFile::load(settingsPath(), document))
        return;
    const pugi::xml_node halvora = document.child("SETTINGS").child("HALVORA");
    licenseServerUrl_ =
        Module1::GetAttributeOr(halvora, QStringLiteral("license_server"), QString());
    // Accounts keep the order of the file. Those without a URL are loaded too, though
    // ShowAccountList leaves them out, because CreateAccount_Click looks for them.
    for (const pugi::xpath_node& found : document.select_nodes("SETTINGS/HALVORA/ACCOUNT")) {
        const pugi::xml_node element = found.node();
        HVAccount account;
        account.key = Module1::GetAttributeOr(element, QStringLiteral("key"), QString());
        // Compared in capitals, so true, True and TRUE all count; another value or no attribute
        // means not selected.
        account.selected =
            Module1::GetAttributeOr(element, QStringLiteral("selected"), QString()).toUpper()
            == QLatin1String("TRUE");
        account.url = GetNodeText(element.child("URL"));
        account.userName = GetNodeText(element.child("USERNAME"));
        account.name = GetNodeText(element.child("NAME"));
        accounts_.append(account);
    }
    ShowAccountList();
}

void HVSettingsForm::ShowAccountList()
{
    // Hidden accounts make combo rows and positions in accounts_ differ, so listIndex links the
    // two. If the second of three accounts has no URL, the indexes are 0, -2 and 1. Should several
    // listed accounts be marked selected, the last one wins.
    accountCombo->clear();
    for (HVAccount& account : accounts_) {
        if (account.url.isEmpty()) {
            account.listIndex = -2;
            continue;
        }
        accountCombo->addItem(account.name);
        account.listIndex = short(accountCombo->count() - 1);
        if (account.selected)
            accountCombo->setCurrentIndex(account.listIndex);
    }
    // With no selected account in the list, index -1 brings up the placeholder, and Form_Save and
    // editAccount_Click then find no account to work on.
    if (std::none_of(accounts_.cbegin(), accounts_.cend(), [](const HVAccount& a) {
            return a.listIndex >= 0 && a.selected;
        }))
        accountCombo->setCurrentIndex(-1);
}

void HVSettingsForm::SaveAccount(const QString& key, const QString& name, const QString& url,
                                 const QString& userName, const QString& password,
                                 bool activated)
{
    // LoadAccounts fills the list again at the end. The arguments are references, so they must not
    // refer to strings inside accounts_, which would be gone after this line.
    accounts_.clear();
    CMD5 md5;
    const QString digest = md5.MD5(password);
    bool inKeyring = true;
    const bool saved = PluginSettingsFile::modify(settingsPath(), [&](pugi::xml_document& document) {
        // Looks for the entry by key and user name, then for one with this key that waits for its
        // sign-up, and creates one if neither exists. Completing a sign-up thus fills the waiting
        // entry instead of adding a second.
        pugi::xml_node account = PluginSettingsFile::findAccount(document, key, userName);
        if (!account)
            account = pendingAccount(document, key);
        if (!account) {
            pugi::xml_node halvora =
                Module1::EnsureNode(document, QStringLiteral("SETTINGS/HALVORA"));
            account = halvora.append_child("ACCOUNT");
            account.append_attribute("key").set_value(key.toUtf8().constData());
        }
        // Removed first so that the append cannot make a duplicate. An account that is not
        // activated carries the value false; an activated one carries no such attribute.
        account.remove_attribute("activated");
        if (!activated)
            account.append_attribute("activated").set_value("false");
        Module1::SetNodeText(account, QStringLiteral("NAME"), name);
        Module1::SetNodeText(account, QStringLiteral("URL"), url);
        Module1::SetNodeText(account, QStringLiteral("USERNAME"), userName);
        // Comes once the key and USERNAME are in the node, the two values that DeleteAccount names
        // a keyring entry by.
        inKeyring = AccountPassword::store(account, digest);
        clearSelected(document);
        account.append_attribute("selected").set_value("true");
        return true;
    });
    // Applies when the digest did not go to the keyring. It follows the save because it acts on
    // the written file; if it fails, a warning is logged and the account stays saved.
    if (saved && !inKeyring && !AccountPassword::RestrictToOwner(settingsPath()))
        qWarning().noquote() << "Cannot keep" << settingsPath() << "to its owner";
    LoadAccounts();
}

void HVSettingsForm::DeleteAccount(const QString& key, const QString& userName)
{
    PluginSettingsFile::modify(settingsPath(), [&](pugi::xml_document& document) {
        // Runs until no entry matches, so duplicates with the same key and user name go as well.
        // Each pass removes one node, which is what ends the loop.
        for (;;) {
            pugi::xml_node account = PluginSettingsFile::findAccount(document, key, userName);
            if (!account)
                break;
            // Asked before the node is removed, since the node is what tells whether there is a
            // keyring entry to delete.
            if (AccountPassword::isInKeyring(account))
                CredentialStore::instance().remove(AccountPassword::entryName(key, userName));
            account.parent().remove_child(account);
        }
        return true;
    });
    LoadAccounts();
}

void HVSettingsForm::Form_Save()
{
    // Finds the account behind the current row through listIndex. Without a current row there is
    // no match and the file is not touched.
    const int current = accountCombo->currentIndex();
    const HVAccount* chosen = nullptr;
    for (const HVAccount& account : accounts_)
        if (current >= 0 && account.listIndex == current)
            chosen = &account;
    if (!chosen)
        return;
    const QString key = chosen->key;
    const QString userName = chosen->userName;
    PluginSettingsFile::modify(settingsPath(), [&](pugi::xml_document& document) {
        pugi::xml_node account = PluginSettingsFile::findAccount(document, key, userName);
        // The entry is searched for again because the file may have changed since it was loaded;
        // if it is gone, the callback returns false with the document untouched.
        if (!account)
            return false;
        clearSelected(document);
        account.append_attribute("selected").set_value("true");
        return true;
    });
}

bool HVSettingsForm::reachLicenseServer(HVAccountService& client)
{
    bool answered = false;
    {
        // The inner block ends the busy cursor before the message box below can open.
        BusyCursor busy;
        answered = client.Ping(licenseServerUrl_).toBool();
    }
    if (!answered)
        Prompter::instance().message(
            settingsFrame_,
            QStringLiteral("The license server is not available for creating new accounts. ")
                + client.lastErrMsg(),
            QStringLiteral("ZelvoHV"), QMessageBox::Ok);
    return answered;
}

QString HVSettingsForm::storedDigest(const HVAccount& account) const
{
    // Read from the file on demand, because LoadAccounts does not put the digest into the
    // in-memory list. A file that does not load gives an empty string.
    pugi::xml_document document;
    if (!PluginSettingsFile::load(settingsPath(), document))
        return QString();
    return AccountPassword::read(PluginSettingsFile::findAccount(document, account.key, account.userName));
}

void HVSettingsForm::addAccount_Click()
{
    // Declared before the dialog, which gets a pointer to it, so it is destroyed after the dialog.
    HVAccountService client;
    if (!reachLicenseServer(client))
        return;
    HVAccountAdvanced dialog(settingsFrame_);
    dialog.Init(&client, false, QString(), QString(), QString());
    dialog.exec();
    // Saved as activated, since the user already has this account; any other result changes
    // nothing.
    if (dialog.result == 1)
        SaveAccount(dialog.key, dialog.name, dialog.url, dialog.userName, dialog.password, true);
}

void HVSettingsForm::CreateAccount_Click()
{
    HVAccountService client;
    if (!reachLicenseServer(client))
        return;
    // The first account without a URL offers its key to the dialog. If the dialog returns the same
    // key, SaveAccount can complete that waiting entry.
    QString presetKey;
    for (const HVAccount& account : accounts_)
        if (account.url.isEmpty()) {
            presetKey = account.key;
            break;
        }
    HVNewAccount dialog(settingsFrame_);
    dialog.Init(&client, presetKey);
    dialog.exec();
    // The e-mail address becomes the user name, and the new account is stored as not yet
    // activated.
    if (dialog.ok)
        SaveAccount(dialog.key, dialog.name, dialog.url, dialog.email, dialog.password, false);
}

void HVSettingsForm::editAccount_Click()
{
    const int current = accountCombo->currentIndex();
    auto found = std::find_if(accounts_.cbegin(), accounts_.cend(), [current](const HVAccount& a) {
        return current >= 0 && a.listIndex == current;
    });
    if (found == accounts_.cend())
        return;
    // A copy, because SaveAccount empties accounts_ while the dialog is still open, and both the
    // handler below and the code after exec still need the old values.
    const HVAccount account = *found;
    HVAccountService client;
    if (!reachLicenseServer(client))
        return;
    HVAccountAdvanced dialog(settingsFrame_);
    dialog.Init(&client, true, account.key, account.userName, storedDigest(account));
    // A new password is kept as soon as the service has taken it.
    connect(&dialog, &HVAccountAdvanced::passwordChanged, this,
            [this, &account](const QString& key, const QString& userName, const QString& url,
                             const QString& newPassword) {
                // The signal carries no account name, so the present one is written back.
                // Cancelling the dialog afterwards does not undo this save.
                SaveAccount(key, account.name, url, userName, newPassword, true);
            });
    dialog.exec();
    // A result of 1 saves, with the old name if the dialog returns an empty one; -1 deletes by the
    // old key and user name; anything else leaves the account as it is.
    if (dialog.result == 1) {
        const QString name = dialog.name.isEmpty() ? account.name : dialog.name;
        SaveAccount(dialog.key, name, dialog.url, dialog.userName, dialog.password, true);
    } else if (dialog.result == -1) {
        DeleteAccount(account.key, account.userName);
    }
}

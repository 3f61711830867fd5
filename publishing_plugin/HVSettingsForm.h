#pragma once

#include "HVAccount.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QFrame>

class HVAccountService;
class QComboBox;
class QLabel;
class QPushButton;

// The "Halvora Account" page of the Settings dialog: the hosting accounts of
// the settings file (SETTINGS/HALVORA/ACCOUNT), the one in use chosen from a
// list. From here the user adds an account that exists on the service, signs
// up for a new one, and changes the password of the chosen one or
// terminates it. The host moves settingsFrame into its dialog; the form
// itself is never shown.
//
// Accounts are told apart by key and user name. Their password digests go
// to the keyring (CredentialStore) and never into the list.
class HVSettingsForm : public QObject {
    Q_OBJECT
public:
    HVSettingsForm();
    ~HVSettingsForm() override;

    // Keeps the application folder and reads the accounts.
    void Init(const QString& appPath);
    void Form_Load();
    // Re-reads the license server and the accounts and shows them.
    void LoadAccounts();
    void ShowAccountList();
    // Stores the account (password in plain text: only its digest is kept)
    // and makes it the selected one.
    void SaveAccount(const QString& key, const QString& name, const QString& url,
                     const QString& userName, const QString& password, bool activated);
    // Removes every stored account with this key and user name.
    void DeleteAccount(const QString& key, const QString& userName);
    // Marks the chosen account as the one in use. With nothing chosen the
    // stored choice stays.
    void Form_Save();

    void addAccount_Click();
    void CreateAccount_Click();
    void editAccount_Click();

    QFrame* settingsFrame() const { return settingsFrame_; }
    const QList<HVAccount>& accounts() const { return accounts_; }
    QString licenseServerUrl() const { return licenseServerUrl_; }

    QComboBox* accountCombo = nullptr;
    QPushButton* editAccount = nullptr;
    QPushButton* createAccount = nullptr;
    QLabel* addAccount = nullptr;

private:
    QString settingsPath() const;
    // Pings the license server; false (and the message shown) when it does not answer.
    bool reachLicenseServer(HVAccountService& client);
    // The digest stored for the account, from the keyring or the file.
    QString storedDigest(const HVAccount& account) const;

    QString appPath_;
    QString licenseServerUrl_;
    QList<HVAccount> accounts_;
    QPointer<QFrame> settingsFrame_;
};

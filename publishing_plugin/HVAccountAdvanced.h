#pragma once

#include <QDialog>
#include <QString>

class HVService;
class QLabel;
class QLineEdit;
class QPushButton;

// "Account Info": adds an account that exists on the hosting service after
// the service has confirmed its key, e-mail address and password, or shows a
// stored account with the commands to change its password or terminate it.
// The caller reads the public results after the dialog closes: result 1
// (account confirmed or password changed), -1 (account terminated), 0
// (nothing done), and userName, password (plain), url, key, name.
class HVAccountAdvanced : public QDialog {
    Q_OBJECT
public:
    explicit HVAccountAdvanced(QWidget* parent = nullptr);

    // hvs: a client pinged at the license server, not logged in; it looks
    // account keys up. For a stored account (editMode) passwordDigest is
    // the digest kept for it.
    void Init(HVService* hvs, bool editMode, const QString& key, const QString& userName,
              const QString& passwordDigest);

    QString userName;
    QString password;
    QString url;
    QString key;
    QString name;
    short result = 0;

    void okCmd_Click();
    void cancelCmd_Click();
    void changePasswordCmd_Click();
    void terminateAccountCmd_Click();

    QLineEdit* accountKey = nullptr;
    QLineEdit* email = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLabel* passwordLabel = nullptr;
    QPushButton* changePasswordCmd = nullptr;
    QPushButton* terminateAccountCmd = nullptr;
    QPushButton* okCmd = nullptr;
    QPushButton* cancelCmd = nullptr;

signals:
    // The service has taken the new password: the caller keeps it at once,
    // whatever happens in the dialog afterwards.
    void passwordChanged(const QString& key, const QString& userName, const QString& url,
                         const QString& newPassword);

private:
    void clearResults();
    // The activation key as typed, without blanks and braces.
    QString typedKey() const;

    HVService* hvs_ = nullptr;
    QString storedDigest_;
};

#pragma once

#include <QDialog>
#include <QString>

class HVService;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

// "New Halvora Account": signs a user up in an existing hosting account,
// named by its account key. The terms of use come first; after "I agree"
// the form asks for names, e-mail address and password. The caller reads ok
// (true once the service created the user), email, password (plain), url,
// key and name after the dialog closes.
class HVNewAccount : public QDialog {
    Q_OBJECT
public:
    explicit HVNewAccount(QWidget* parent = nullptr);

    // hvs: a client pinged at the license server, not logged in.
    void Init(HVService* hvs, const QString& presetKey);

    bool ok = false;
    QString email;
    QString password;
    QString url;
    QString key;
    QString name;

    void agree_Click();
    void disagree_Click();
    void CreateAccount_Click();
    void UpdateCreateButton();

    QGroupBox* termsFrame = nullptr;
    QPlainTextEdit* terms = nullptr;
    QGroupBox* createFrame = nullptr;
    QLineEdit* firstName = nullptr;
    QLineEdit* lastName = nullptr;
    QLineEdit* emailEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* confirmPassword = nullptr;
    QLineEdit* accountKey = nullptr;
    QLabel* msgText = nullptr;
    QPushButton* agree = nullptr;
    QPushButton* disagree = nullptr;
    QPushButton* CreateAccount = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* okCmd = nullptr;

    static const QString kMailbox;

private:
    void setMessageColour(const char* colour);

    HVService* hvs_ = nullptr;
    QStackedLayout* pages_ = nullptr;
};

/*
 * Holds the values of one account and exposes them as Qt properties, so that an object can be
 * filled by property name. The SSL flags, hasReadTerms and trialAccount have no C++ setter and
 * change only through their properties. accountName goes through its setter on either route, which
 * sets accountNameOccurs along with it.
 */
#pragma once

#include <QObject>
#include <QString>

// One hosting account the logged-in user may work in (getAccounts fills
// accountID and accountName only).
class UserAccountInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool SSLDisabled MEMBER SSLDisabled_)
    Q_PROPERTY(bool SSLOptional MEMBER SSLOptional_)
    Q_PROPERTY(bool SSLRequired MEMBER SSLRequired_)
    Q_PROPERTY(int accountID MEMBER accountID_)
    Q_PROPERTY(QString accountName READ accountName WRITE setAccountName)
    Q_PROPERTY(bool accountNameOccurs MEMBER accountNameOccurs_)
    Q_PROPERTY(bool hasReadTerms MEMBER hasReadTerms_)
    Q_PROPERTY(bool trialAccount MEMBER trialAccount_)
public:
    explicit UserAccountInfo(QObject* parent = nullptr) : QObject(parent) {}

    bool SSLDisabled() const { return SSLDisabled_; }
    bool SSLOptional() const { return SSLOptional_; }
    bool SSLRequired() const { return SSLRequired_; }
    int accountID() const { return accountID_; }
    void setAccountID(int value) { accountID_ = value; }
    QString accountName() const { return accountName_; }
    // Any call marks the name as present, an empty one included, so accountNameOccurs tells a name
    // set to "" from one never set.
    void setAccountName(const QString& value)
    {
        accountName_ = value;
        accountNameOccurs_ = true;
    }
    bool accountNameOccurs() const { return accountNameOccurs_; }
    bool hasReadTerms() const { return hasReadTerms_; }
    bool trialAccount() const { return trialAccount_; }

private:
    bool SSLDisabled_ = false;
    bool SSLOptional_ = false;
    bool SSLRequired_ = false;
    int accountID_ = 0;
    QString accountName_;
    bool accountNameOccurs_ = false;
    bool hasReadTerms_ = false;
    bool trialAccount_ = false;
};

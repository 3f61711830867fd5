#pragma once

#include <QObject>
#include <QString>

// One limit of the hosting account with its use (getQuotaList).
class Quota : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool nameOccurs MEMBER nameOccurs_)
    Q_PROPERTY(QString units READ units WRITE setUnits)
    Q_PROPERTY(bool unitsOccurs MEMBER unitsOccurs_)
    Q_PROPERTY(QString quotatype READ quotatype WRITE setQuotatype)
    Q_PROPERTY(bool quotatypeOccurs MEMBER quotatypeOccurs_)
    Q_PROPERTY(double limit READ limit WRITE setLimit)
    Q_PROPERTY(bool limitOccurs MEMBER limitOccurs_)
    Q_PROPERTY(QString guid READ guid WRITE setGuid)
    Q_PROPERTY(bool guidOccurs MEMBER guidOccurs_)
    Q_PROPERTY(QString failAction READ failAction WRITE setFailAction)
    Q_PROPERTY(bool failActionOccurs MEMBER failActionOccurs_)
    Q_PROPERTY(double used READ used WRITE setUsed)
    Q_PROPERTY(bool usedOccurs MEMBER usedOccurs_)
    Q_PROPERTY(bool defaultLimit MEMBER defaultLimit_)
public:
    explicit Quota(QObject* parent = nullptr) : QObject(parent) {}

    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; nameOccurs_ = true; }
    bool nameOccurs() const { return nameOccurs_; }
    QString units() const { return units_; }
    void setUnits(const QString& v) { units_ = v; unitsOccurs_ = true; }
    bool unitsOccurs() const { return unitsOccurs_; }
    QString quotatype() const { return quotatype_; }
    void setQuotatype(const QString& v) { quotatype_ = v; quotatypeOccurs_ = true; }
    bool quotatypeOccurs() const { return quotatypeOccurs_; }
    double limit() const { return limit_; }
    void setLimit(double v) { limit_ = v; limitOccurs_ = true; }
    bool limitOccurs() const { return limitOccurs_; }
    // The service gives no limit (nil) for a quota that has none.
    bool unlimited() const { return !limitOccurs_; }
    QString guid() const { return guid_; }
    void setGuid(const QString& v) { guid_ = v; guidOccurs_ = true; }
    bool guidOccurs() const { return guidOccurs_; }
    QString failAction() const { return failAction_; }
    void setFailAction(const QString& v) { failAction_ = v; failActionOccurs_ = true; }
    bool failActionOccurs() const { return failActionOccurs_; }
    double used() const { return used_; }
    void setUsed(double v) { used_ = v; usedOccurs_ = true; }
    bool usedOccurs() const { return usedOccurs_; }
    bool defaultLimit() const { return defaultLimit_; }
    void setDefaultLimit(bool v) { defaultLimit_ = v; }

private:
    QString name_;
    bool nameOccurs_ = false;
    QString units_;
    bool unitsOccurs_ = false;
    QString quotatype_;
    bool quotatypeOccurs_ = false;
    double limit_ = 0.0;
    bool limitOccurs_ = false;
    QString guid_;
    bool guidOccurs_ = false;
    QString failAction_;
    bool failActionOccurs_ = false;
    double used_ = 0.0;
    bool usedOccurs_ = false;
    bool defaultLimit_ = false;
};

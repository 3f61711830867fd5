#pragma once

// One SOAP 1.1 request in the RPC/encoded form the service reads: the method
// element in its service's namespace and the parameters in order, each with
// its XML Schema type. Built through the DOM so that no value can break it.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace hvsc {

struct SoapParam {
    enum class Type { String, Int, Boolean, DateTime, StringArray };

    QString name;
    Type type = Type::String;
    QVariant value;

    static SoapParam string(const QString& name, const QString& value);
    static SoapParam integer(const QString& name, qint32 value);
    static SoapParam boolean(const QString& name, bool value);
    // `local` is a local date and time; it is sent in UTC.
    static SoapParam dateTime(const QString& name, const QDateTime& local);
    static SoapParam stringArray(const QString& name, const QStringList& values);
};

class SoapEnvelope {
public:
    SoapEnvelope(const QString& method, const QString& methodNamespace);

    void add(const SoapParam& param);
    const QList<SoapParam>& params() const { return params_; }

    QByteArray serialize() const;

    // xsd:dateTime text of a UTC moment, e.g. 2007-03-01T05:00:00Z.
    static QString formatDateTime(const QDateTime& utc);

private:
    QString method_;
    QString namespace_;
    QList<SoapParam> params_;
};

}  // namespace hvsc

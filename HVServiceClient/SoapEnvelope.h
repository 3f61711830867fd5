#pragma once

// One SOAP 1.1 request in the RPC/encoded form the service reads: the method
// element in its service's namespace and the parameters in order, each with
// its XML Schema type. Built through the DOM so that no value can break it:
// characters that XML cannot hold are left out of the texts.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace hvsc {

struct SoapParam {
    enum class Type { String, Int, Boolean, DateTime, StringArray, Struct };

    QString name;
    Type type = Type::String;
    QVariant value;
    QList<SoapParam> members;  // of a Struct, in order

    static SoapParam string(const QString& name, const QString& value);
    static SoapParam integer(const QString& name, qint32 value);
    static SoapParam boolean(const QString& name, bool value);
    // `local` is a local date and time; it is sent in UTC.
    static SoapParam dateTime(const QString& name, const QDateTime& local);
    // A dateTime parameter that carries no value (marked nil).
    static SoapParam nullDateTime(const QString& name);
    static SoapParam stringArray(const QString& name, const QStringList& values);
    // A compound value: an element without a value of its own whose children
    // are `members`, each written like a parameter.
    static SoapParam structure(const QString& name, const QList<SoapParam>& members);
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

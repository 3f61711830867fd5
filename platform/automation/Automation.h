#pragma once

// Late-bound automation between the suite's components: classes created by
// ProgID, members called by name with variant arguments, events connected by
// name. Classes are QObjects; callable members are Q_INVOKABLE methods (or
// public slots) and Q_PROPERTYs; events are signals.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <stdexcept>

namespace automation {

// Thrown by a callee to fail a late-bound call with a description, the way an
// automation method raises an error. invoke() turns it into CallStatus::Failed.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& description);
    QString description() const;
};

enum class CallStatus {
    Ok,
    NoSuchMember,  // no method or property of that name: callers may ignore it
    BadArguments,  // the member exists but not for this number or kind of arguments
    Failed,        // the callee raised an error (see CallResult::error)
    NoObject,      // the target object was null
};

struct CallResult {
    CallStatus status = CallStatus::Ok;
    QVariant value;  // the member's result; invalid for void members
    QString error;   // a description for every status but Ok

    bool ok() const { return status == CallStatus::Ok; }
    explicit operator bool() const { return ok(); }
};

using Factory = std::function<QObject*()>;

// ProgIDs are matched without regard to case. Registering a ProgID again
// replaces the earlier factory.
void registerClass(const QString& progId, Factory factory);
void unregisterClass(const QString& progId);
bool isRegistered(const QString& progId);
QStringList registeredClasses();

// Creates a new instance, owned by the caller; nullptr with *error set when
// the ProgID is not registered or the factory fails.
QObject* createObject(const QString& progId, QString* error = nullptr);

// Loads a shared library; the classes it registers (through
// ORBETTE_REGISTER_CLASS or a registration function) become creatable. A
// library that exports orbette_plugin_create() is a plug-in: it is registered
// under its file's base name followed by ".plugin" (X.so offers "X.plugin").
// Loading the same file twice is harmless.
bool loadLibrary(const QString& path, QString* error = nullptr);

// Calls the member named `member` (matched without regard to case). `args` is
// in and out: arguments the callee takes by non-const reference are written
// back into it after the call. Fewer arguments than parameters leave the
// trailing ones to the callee's defaults. A property is read with no
// arguments and written with one.
CallResult invoke(QObject* target, const QString& member, QVariantList& args);
CallResult invoke(QObject* target, const QString& member, const QVariantList& args = {});

// Whether `target` has a method or property called `member`.
bool hasMember(const QObject* target, const QString& member);

// Runs `handler` with the signal's arguments every time the signal named
// `event` (without regard to case) is emitted by `source`. The connection ends
// when `source` or `context` is destroyed, or through QObject::disconnect.
QMetaObject::Connection connectEvent(QObject* source, const QString& event, QObject* context,
                                     std::function<void(const QVariantList&)> handler);

// Connects the signal named `event` of `source` to the member named `member`
// of `target`, called by name with the signal's arguments.
QMetaObject::Connection connectEvent(QObject* source, const QString& event, QObject* target,
                                     const QString& member);

namespace detail {
struct Registrar {
    Registrar(const char* progId, Factory factory);
};
}  // namespace detail

}  // namespace automation

// In a library's source: makes `Class` creatable as `progId` once loaded.
#define ORBETTE_REGISTER_CLASS(progId, Class)                                  \
    static const ::automation::detail::Registrar orbetteRegistrar_##Class{     \
        progId, [] { return static_cast<QObject*>(new Class); }}

// In a plug-in's source: the class the plug-in file offers as "<base name>.plugin".
#define ORBETTE_PLUGIN_CLASS(Class)                                            \
    extern "C" Q_DECL_EXPORT QObject* orbette_plugin_create() { return new Class; }

/*
 * Lets callers create objects by name and then use their methods, properties and signals by name,
 * through Qt's meta-object system. A mutex-guarded registry maps names to factories, filled by
 * static registrars, direct calls and loaded libraries. A call looks the member up without regard
 * to case, converts the arguments to the exact parameter types, picks the best overload and runs
 * it through metacall, with exceptions turned into a CallResult. Events go the other way: a sink
 * object turns a signal's raw arguments into variants for a handler, which may in turn invoke a
 * named member.
 */
#include "Automation.h"

#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>

#include <exception>
#include <optional>
#include <vector>

namespace automation {

// The text is stored as UTF-8 inside std::runtime_error, and description() decodes it as UTF-8
// again, so non-ASCII messages survive the round trip.
Error::Error(const QString& description)
    : std::runtime_error(description.toStdString())
{
}

QString Error::description() const { return QString::fromStdString(what()); }

namespace {

// The registry lives in this library so that the host and every library it
// loads see the same classes. Keys are lower-cased ProgIDs; the spelling given
// at registration is kept for registeredClasses().
struct Registry {
    struct Entry {
        QString progId;
        Factory factory;
    };
    // Guards both containers below. It is not recursive, so no factory or library code may run
    // while it is held.
    QMutex mutex;
    QHash<QString, Entry> classes;
    // Canonical paths of the libraries that loadLibrary has finished loading.
    QSet<QString> loadedFiles;
};

Registry& registry()
{
    // Built on first use: registrations from static initialisers of other
    // libraries may run before this library's own static initialisers.
    static Registry instance;
    return instance;
}

QString registryKey(const QString& progId) { return progId.toCaseFolded(); }

bool sameName(const QByteArray& name, const QString& wanted)
{
    return QString::fromLatin1(name).compare(wanted, Qt::CaseInsensitive) == 0;
}

bool isCallable(const QMetaMethod& method)
{
    // Signals are left out, so invoking a member by name cannot emit one; constructors are left
    // out too.
    return method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot;
}

bool isQObjectPointer(QMetaType type)
{
    return type.isValid() && (type.flags() & QMetaType::PointerToQObject);
}

// Moc keeps non-const reference parameters as e.g. "QString&" and may leave
// their meta type unset, so the type is looked up from the bare name.
QByteArray bareTypeName(QByteArray name)
{
    // Strips only a trailing "&" and a leading "const": "const QString&" and "QString&" both
    // become "QString", while a pointer type keeps its "*".
    name = name.trimmed();
    if (name.endsWith('&'))
        name.chop(1);
    if (name.startsWith("const "))
        name.remove(0, 6);
    return name.trimmed();
}

QMetaType parameterType(const QMetaMethod& method, int index)
{
    const QMetaType type = method.parameterMetaType(index);
    if (type.isValid())
        return type;
    // The result can still be invalid when the type was never registered. convertTo refuses such a
    // parameter, and EventSink passes an empty value in its place.
    return QMetaType::fromName(bareTypeName(method.parameterTypeName(index)));
}

// Pointers to QObjects travel as QObject* whatever the declared class, so
// that callers only deal with one kind of object variant.
QVariant toCallerValue(const QVariant& value)
{
    if (isQObjectPointer(value.metaType()))
        return QVariant::fromValue<QObject*>(value.value<QObject*>());
    return value;
}

QString typeLabel(const QVariant& value)
{
    return value.isValid() ? QString::fromLatin1(value.typeName())
                           : QStringLiteral("an empty value");
}

// Makes a value of exactly `type` from `value`; the QVariant type itself is
// handled by the callers, as it is passed through untouched.
std::optional<QVariant> convertTo(
    const QVariant& value, QMetaType type, const QByteArray& typeName, QString* why)
{
    // An invalid type has no name of its own, which is why the declared name is passed in for the
    // message.
    if (!type.isValid()) {
        *why = QStringLiteral("parameter type %1 is not known to the meta-type system")
                   .arg(QString::fromLatin1(typeName));
        return std::nullopt;
    }
    if (isQObjectPointer(type)) {
        QObject* object = nullptr;
        // An empty value or a nullptr becomes a null pointer of the wanted class, so callees with
        // object parameters must expect null.
        if (value.isValid() && value.metaType().id() != QMetaType::Nullptr) {
            if (!isQObjectPointer(value.metaType())) {
                *why = QStringLiteral("expected an object, got %1").arg(typeLabel(value));
                return std::nullopt;
            }
            object = value.value<QObject*>();
        }
        // The variant may hold a plain QObject*, so the object's real class is checked here.
        // Without this a wrong object would reach the callee under a false static type. The check
        // is skipped when the type has no meta-object to compare with.
        const QMetaObject* wanted = type.metaObject();
        if (object && wanted && !object->metaObject()->inherits(wanted)) {
            *why = QStringLiteral("expected a %1, got a %2")
                       .arg(QString::fromLatin1(wanted->className()),
                           QString::fromLatin1(object->metaObject()->className()));
            return std::nullopt;
        }
        // Stores the address as the declared pointer type. This works because moc requires QObject
        // to be the first base class, so both pointers have the same value.
        return QVariant(type, &object);
    }
    // An empty value becomes the type's default, for example 0 for an int or "" for a QString.
    if (!value.isValid())
        return QVariant(type);
    if (value.metaType() == type)
        return value;
    // convert() changes the variant in place, so it works on a copy. The string "12" becomes the
    // int 12, while "abc" fails and is reported.
    QVariant converted = value;
    if (!converted.convert(type)) {
        *why = QStringLiteral("cannot convert %1 to %2")
                   .arg(typeLabel(value), QString::fromLatin1(type.name()));
        return std::nullopt;
    }
    return converted;
}

// Storage for one call through qt_metacall: slot 0 is the return value, slot
// i the i-th argument, each holding exactly the type the callee expects.
struct PreparedCall {
    QMetaMethod method;
    // Owns the memory that callMethod points into, so it must not be resized between building the
    // pointers and the end of the call.
    std::vector<QVariant> values;
    std::vector<bool> passVariant;  // slot holds a QVariant parameter as is
    // Number of arguments that needed no conversion; invoke uses it to rank overloads.
    int exactMatches = 0;
};

// Converts all arguments before anything is called, so a mismatch leaves the target untouched. The
// caller must pass at least as many arguments as the method has parameters, since args.at(i) is
// not checked here; invoke compares the counts first.
std::optional<PreparedCall> prepareCall(
    const QMetaMethod& method, const QVariantList& args, QString* why)
{
    PreparedCall call;
    call.method = method;
    const int count = method.parameterCount();
    call.values.resize(count + 1);
    call.passVariant.assign(count + 1, false);

    // A void or unknown return type leaves slot 0 empty, which callMethod passes as a null
    // pointer, and the result is then an empty value.
    const QMetaType returnType = method.returnMetaType();
    if (returnType.id() == QMetaType::QVariant)
        call.passVariant[0] = true;
    else if (returnType.isValid() && returnType.id() != QMetaType::Void)
        call.values[0] = QVariant(returnType);

    for (int i = 0; i < count; ++i) {
        const QMetaType type = parameterType(method, i);
        const QVariant& arg = args.at(i);
        if (type.id() == QMetaType::QVariant) {
            call.passVariant[i + 1] = true;
            call.values[i + 1] = arg;
            // A QVariant parameter takes anything unchanged and counts as an exact match, so it
            // can tie with an overload of the argument's own type.
            ++call.exactMatches;
            continue;
        }
        QString reason;
        std::optional<QVariant> converted
            = convertTo(arg, type, bareTypeName(method.parameterTypeName(i)), &reason);
        if (!converted) {
            *why = QStringLiteral("argument %1 of %2: %3")
                       .arg(i + 1)
                       .arg(QString::fromLatin1(method.name()), reason);
            return std::nullopt;
        }
        if (arg.metaType() == type)
            ++call.exactMatches;
        call.values[i + 1] = std::move(*converted);
    }
    return call;
}

// Runs the callee and maps the errors it raises; no exception leaves here.
template <typename Call> CallResult guarded(const QString& member, Call&& call)
{
    // Error must be caught before std::exception, its base: its text is UTF-8, while other
    // exceptions' text is read in the local 8-bit encoding.
    try {
        return call();
    } catch (const Error& error) {
        return { CallStatus::Failed, {}, error.description() };
    } catch (const std::exception& error) {
        return { CallStatus::Failed, {}, QString::fromLocal8Bit(error.what()) };
    } catch (...) {
        return { CallStatus::Failed, {}, QStringLiteral("%1 raised an unknown error").arg(member) };
    }
}

// Hands the callee one pointer per slot and calls it directly in the current thread. If the callee
// throws, the copying back below is skipped and the caller's arguments stay as they were.
CallResult callMethod(QObject* target, PreparedCall& call, QVariantList& args)
{
    std::vector<void*> argv(call.values.size(), nullptr);
    for (size_t i = 0; i < call.values.size(); ++i) {
        // A QVariant slot needs the address of the variant itself, any other slot the address of
        // the value inside it. The non-const data() also detaches, so a callee writing through a
        // reference does not change copies shared with the caller.
        if (call.passVariant[i])
            argv[i] = &call.values[i];
        else if (call.values[i].isValid())
            argv[i] = call.values[i].data();
    }

    QMetaObject::metacall(
        target, QMetaObject::InvokeMetaMethod, call.method.methodIndex(), argv.data());

    // Only non-const reference parameters are output parameters. For f(int a, QString& b), args[1]
    // is replaced by what the callee left in b, and args[0] keeps the caller's own value and type.
    for (int i = 0; i < call.method.parameterCount(); ++i) {
        const QByteArray typeName = call.method.parameterTypeName(i);
        if (typeName.endsWith('&') && !typeName.startsWith("const "))
            args[i]
                = call.passVariant[i + 1] ? call.values[i + 1] : toCallerValue(call.values[i + 1]);
    }
    return { CallStatus::Ok, call.passVariant[0] ? call.values[0] : toCallerValue(call.values[0]),
        {} };
}

// No argument reads the property and one argument writes it. The argument list is never changed.
CallResult callProperty(
    QObject* target, const QMetaProperty& property, const QString& member, QVariantList& args)
{
    if (args.size() > 1) {
        return { CallStatus::BadArguments, {},
            QStringLiteral("%1 is a property: it takes at most one argument, %2 given")
                .arg(member)
                .arg(args.size()) };
    }
    if (args.isEmpty()) {
        if (!property.isReadable())
            return { CallStatus::BadArguments, {},
                QStringLiteral("property %1 cannot be read").arg(member) };
        return { CallStatus::Ok, toCallerValue(property.read(target)), {} };
    }
    if (!property.isWritable())
        return { CallStatus::BadArguments, {},
            QStringLiteral("property %1 is read-only").arg(member) };

    QVariant value = args.first();
    // A QVariant property receives the value as it is; for other types convertTo gives a precise
    // reason before write() is tried.
    if (property.metaType().id() != QMetaType::QVariant) {
        QString reason;
        std::optional<QVariant> converted
            = convertTo(value, property.metaType(), property.typeName(), &reason);
        if (!converted) {
            return { CallStatus::BadArguments, {},
                QStringLiteral("property %1: %2").arg(member, reason) };
        }
        value = std::move(*converted);
    }
    if (!property.write(target, value))
        return { CallStatus::Failed, {},
            QStringLiteral("property %1 could not be set").arg(member) };
    return {};
}

// A name spelt exactly as asked wins over one that differs only in case: a
// control's own "Enabled" or "Font" is not the widget's "enabled" or "font".
int findProperty(const QMetaObject* meta, const QString& member)
{
    // Inherited properties have the lower indexes, so among names that differ only in case the one
    // nearest the base class is kept. The result is -1 when nothing matches.
    int found = -1;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char* name = meta->property(i).name();
        if (QLatin1String(name) == member)
            return i;
        if (found < 0 && sameName(name, member))
            found = i;
    }
    return found;
}

QMetaMethod findSignal(const QMetaObject* meta, const QString& event)
{
    QMetaMethod best;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || !sameName(method.name(), event))
            continue;
        // A signal with a default argument appears once per argument count. For clicked(bool
        // checked = false) both clicked(bool) and clicked() are listed, and the longer one is
        // taken so that the handler gets every argument.
        if (!best.isValid() || method.parameterCount() > best.parameterCount())
            best = method;
    }
    return best;
}

// Receives one signal and hands its arguments to a handler. There is no moc
// here: the object claims the first method index past QObject's own ones and
// serves it in qt_metacall, which is where the signal activation arrives.
class EventSink : public QObject {
public:
    EventSink(const QMetaMethod& signal, std::function<void(const QVariantList&)> handler,
        QObject* parent)
        : QObject(parent)
        , m_signal(signal)
        , m_handler(std::move(handler))
    {
    }

    // An absolute method index. QObject::qt_metacall subtracts QObject's own method count, so this
    // one arrives as 0 in qt_metacall below.
    static int slotIndex() { return QObject::staticMetaObject.methodCount(); }

    int qt_metacall(QMetaObject::Call call, int id, void** argv) override
    {
        id = QObject::qt_metacall(call, id, argv);
        // A negative id means QObject has already handled the call.
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id == 0)
            deliver(argv);
        // Follows moc's convention: each class subtracts the number of methods it serves, here
        // one.
        return id - 1;
    }

private:
    void deliver(void** argv)
    {
        QVariantList args;
        for (int i = 0; i < m_signal.parameterCount(); ++i) {
            const QMetaType type = parameterType(m_signal, i);
            // Slot 0 of argv is for a return value, so argument i is at i + 1. The values are
            // copied into variants, and changes made by the handler do not reach the emitter.
            const void* data = argv[i + 1];
            if (type.id() == QMetaType::QVariant)
                args.append(*static_cast<const QVariant*>(data));
            else if (type.isValid())
                args.append(toCallerValue(QVariant(type, data)));
            else
                args.append(QVariant());
        }
        m_handler(args);
    }

    QMetaMethod m_signal;
    std::function<void(const QVariantList&)> m_handler;
};

}  // namespace

void registerClass(const QString& progId, Factory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // A second registration whose name differs at most in case replaces the first, including the
    // spelling that registeredClasses() reports.
    r.classes.insert(registryKey(progId), { progId, std::move(factory) });
}

void unregisterClass(const QString& progId)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.classes.remove(registryKey(progId));
}

bool isRegistered(const QString& progId)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.classes.contains(registryKey(progId));
}

QStringList registeredClasses()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList names;
    for (const Registry::Entry& entry : std::as_const(r.classes))
        names.append(entry.progId);
    // QHash has no fixed order, so the names are sorted to give a stable list.
    names.sort(Qt::CaseInsensitive);
    return names;
}

QObject* createObject(const QString& progId, QString* error)
{
    Factory factory;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        const auto it = r.classes.constFind(registryKey(progId));
        // Copying the factory keeps it usable after the lock is released, even if the class is
        // unregistered meanwhile.
        if (it != r.classes.constEnd())
            factory = it->factory;
    }
    // The factory runs unlocked: constructors may create further objects.
    QString reason;
    QObject* object = nullptr;
    if (!factory) {
        reason = QStringLiteral("Class %1 is not registered").arg(progId);
    } else {
        try {
            object = factory();
            // A factory that returns null is reported as a failure, so a null result comes with a
            // reason. On success the caller's error text is set to empty.
            if (!object)
                reason = QStringLiteral("Class %1 could not be created").arg(progId);
        } catch (const std::exception& e) {
            reason = QStringLiteral("Class %1 could not be created: %2")
                         .arg(progId, QString::fromLocal8Bit(e.what()));
        }
    }
    if (error)
        *error = reason;
    return object;
}

bool loadLibrary(const QString& path, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (error)
        error->clear();

    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("Library %1 does not exist").arg(path));
    // The canonical path makes a symbolic link and its target count as one library, so loading
    // either a second time returns true at once.
    const QString file = info.canonicalFilePath();
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        if (r.loadedFiles.contains(file))
            return true;
    }

    // Never unloaded: objects and registrations from the library may live as
    // long as the process.
    QLibrary library(file);
    // The lock is not held here because the library's static initialisers may call registerClass,
    // which takes the same mutex and would deadlock.
    if (!library.load())
        return fail(
            QStringLiteral("Library %1 could not be loaded: %2").arg(path, library.errorString()));

    using CreateFunction = QObject* (*)();
    // The entry point is optional. The class is named after the file as the caller gave it, up to
    // the last dot: "tools.so" is registered as "tools.plugin".
    if (auto create = reinterpret_cast<CreateFunction>(library.resolve("orbette_plugin_create")))
        registerClass(info.completeBaseName() + QStringLiteral(".plugin"), create);

    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // Recorded only after a successful load, so a failed one can be tried again.
    r.loadedFiles.insert(file);
    return true;
}

// Methods come before properties: a property is looked at only when no method or slot has the name
// in any case. Output parameters are written back into args.
CallResult invoke(QObject* target, const QString& member, QVariantList& args)
{
    if (!target)
        return { CallStatus::NoObject, {},
            QStringLiteral("Object required to call %1").arg(member) };

    const QMetaObject* meta = target->metaObject();
    std::vector<QMetaMethod> named;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (isCallable(method) && sameName(method.name(), member))
            named.push_back(method);
    }

    if (named.empty()) {
        const int property = findProperty(meta, member);
        if (property < 0) {
            return { CallStatus::NoSuchMember, {},
                QStringLiteral("Object doesn't support this property or method: %1").arg(member) };
        }
        return guarded(
            member, [&] { return callProperty(target, meta->property(property), member, args); });
    }

    // Moc emits one method per omitted default argument, so the overload
    // taking exactly this many arguments is the one to call.
    std::optional<PreparedCall> best;
    QString firstReason;
    bool countMatched = false;
    for (const QMetaMethod& method : named) {
        if (method.parameterCount() != args.size())
            continue;
        countMatched = true;
        QString reason;
        std::optional<PreparedCall> call = prepareCall(method, args, &reason);
        if (!call) {
            // Only the first overload's complaint is kept for the message when none of them fits.
            if (firstReason.isEmpty())
                firstReason = reason;
            continue;
        }
        // With f(int) and f(QString), the string "5" fits both, but f(QString) has one exact match
        // against none and wins. On a tie the method with the lower index stays.
        if (!best || call->exactMatches > best->exactMatches)
            best = std::move(call);
    }

    if (!best) {
        if (countMatched)
            return { CallStatus::BadArguments, {},
                QStringLiteral("Type mismatch: %1").arg(firstReason) };
        QStringList counts;
        // Lists the accepted counts once each: for f(int a, int b = 0) called with three arguments
        // the message ends in "it takes 2 or 1".
        for (const QMetaMethod& method : named)
            counts.append(QString::number(method.parameterCount()));
        counts.removeDuplicates();
        return { CallStatus::BadArguments, {},
            QStringLiteral("Wrong number of arguments for %1: %2 given, it takes %3")
                .arg(member)
                .arg(args.size())
                .arg(counts.join(QStringLiteral(" or "))) };
    }
    return guarded(member, [&] { return callMethod(target, *best, args); });
}

CallResult invoke(QObject* target, const QString& member, const QVariantList& args)
{
    // The copy takes whatever the callee writes to output parameters, which is then dropped.
    QVariantList copy = args;
    return invoke(target, member, copy);
}

// Looks in the same places as invoke, so signals do not count. It says nothing about argument
// counts or whether a property can be written.
bool hasMember(const QObject* target, const QString& member)
{
    if (!target)
        return false;
    const QMetaObject* meta = target->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (isCallable(method) && sameName(method.name(), member))
            return true;
    }
    return findProperty(meta, member) >= 0;
}

QMetaObject::Connection connectEvent(QObject* source, const QString& event, QObject* context,
    std::function<void(const QVariantList&)> handler)
{
    if (!source || !handler)
        return {};
    const QMetaMethod signal = findSignal(source->metaObject(), event);
    if (!signal.isValid())
        return {};

    // The sink belongs to the context (or to the source when there is none),
    // and goes with the source too, so neither side leaves it behind.
    auto* sink = new EventSink(signal, std::move(handler), context ? context : source);
    // The connection has the sink as its context, so it disappears by itself when the context is
    // destroyed first and takes the sink with it.
    if (context && context != source)
        QObject::connect(source, &QObject::destroyed, sink, [sink] { delete sink; });

    // Being direct, the handler runs in the emitting thread before the emit returns, while the
    // pointers in argv are still valid.
    QMetaObject::Connection connection = QMetaObject::connect(
        source, signal.methodIndex(), sink, EventSink::slotIndex(), Qt::DirectConnection);
    if (!connection)
        delete sink;
    return connection;
}

QMetaObject::Connection connectEvent(
    QObject* source, const QString& event, QObject* target, const QString& member)
{
    // Only the name is checked here. Whether the arguments fit shows when the signal fires:
    // clicked(bool) connected to a method without parameters logs a warning each time.
    if (!target || !hasMember(target, member))
        return {};
    // If the target is gone or being destroyed, the pointer is null and invoke returns NoObject
    // without touching it.
    QPointer<QObject> receiver(target);
    return connectEvent(source, event, target, [receiver, member](const QVariantList& args) {
        QVariantList values = args;
        const CallResult result = invoke(receiver.data(), member, values);
        if (!result)
            qWarning("Event handler %s failed: %s", qPrintable(member), qPrintable(result.error));
    });
}

namespace detail {

Registrar::Registrar(const char* progId, Factory factory)
{
    // Registration happens in the constructor, so a static Registrar adds its class while its
    // library is being loaded.
    registerClass(QString::fromUtf8(progId), std::move(factory));
}

}  // namespace detail

}  // namespace automation

#include "Automation.h"
#include "SuiteSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using automation::CallResult;
using automation::CallStatus;

// The application side of the plug-in contract, reached by the plug-in by name.
class TestHost : public QObject {
    Q_OBJECT

public:
    QStringList menus;
    QList<QVariantList> progress;

    Q_INVOKABLE int CreateMenu(const QString& caption, int index)
    {
        menus.append(caption);
        return index + 10;
    }

    Q_INVOKABLE void GetProjectFolder(QString& folder)
    {
        folder = QStringLiteral("/projects/demo");
    }

public slots:
    void OnProgress(int step, const QString& message) { progress.append({ step, message }); }
};

namespace {

QVariant object(QObject* o) { return QVariant::fromValue(o); }

// Libraries stay loaded for the life of the process, so the plug-in is loaded
// once, from a plugins folder of its own as the application would find it.
QString loadedPluginFile()
{
    static QTemporaryDir dir;
    static QString file;
    if (file.isEmpty()) {
        QDir(dir.path()).mkpath(QStringLiteral("plugins"));
        const QString target = dir.filePath(QStringLiteral("plugins/TestPlugin.so"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(TEST_PLUGIN_FILE), target));
        QString error;
        EXPECT_TRUE(automation::loadLibrary(target, &error)) << error.toStdString();
        file = target;
    }
    return file;
}

class AutomationPluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_setup.run([] { loadedPluginFile(); }); }

    void SetUp() override
    {
        ASSERT_TRUE(s_setup.succeeded());
        QString error;
        plugin.reset(automation::createObject(QStringLiteral("testplugin.PLUGIN"), &error));
        ASSERT_TRUE(plugin) << error.toStdString();
    }

    CallResult call(const QString& member, const QVariantList& args = {})
    {
        return automation::invoke(plugin.get(), member, args);
    }

    static inline SuiteSetup s_setup;
    std::unique_ptr<QObject> plugin;
    TestHost host;
};

TEST_F(AutomationPluginTest, LoadedLibraryOffersItsPluginAndRegisteredClasses)
{
    struct Case {
        const char* progId;
        const char* className;
    };
    const Case cases[] = {
        { "TestPlugin.plugin", "TestPlugin" },
        { "TESTPLUGIN.PLUGIN", "TestPlugin" },
        { "testplugin.counter", "TestCounter" },
    };
    for (const Case& c : cases) {
        QString error;
        std::unique_ptr<QObject> created(
            automation::createObject(QString::fromLatin1(c.progId), &error));
        ASSERT_TRUE(created) << c.progId << ": " << error.toStdString();
        EXPECT_STREQ(created->metaObject()->className(), c.className) << c.progId;
        EXPECT_TRUE(error.isEmpty());
    }

    // A second load of the same file neither fails nor registers anything twice.
    QString error;
    EXPECT_TRUE(automation::loadLibrary(loadedPluginFile(), &error)) << error.toStdString();
    EXPECT_EQ(automation::registeredClasses().count(QStringLiteral("TestPlugin.plugin")), 1);
}

TEST_F(AutomationPluginTest, HostAndPluginCallEachOtherByName)
{
    QVariantList args { object(&host), 2 };
    const CallResult init = automation::invoke(plugin.get(), QStringLiteral("initialize"), args);
    ASSERT_TRUE(init) << init.error.toStdString();
    EXPECT_EQ(init.value, QVariant(true));

    // The plug-in called CreateMenu on the host and passed its answer back
    // through the short& index; it also read the host's by-reference output.
    EXPECT_EQ(host.menus, QStringList { QStringLiteral("Test plug-in") });
    EXPECT_EQ(args.at(1).toInt(), 12);
    EXPECT_EQ(args.at(1).metaType(), QMetaType::fromType<short>());
    EXPECT_EQ(
        call(QStringLiteral("ProjectFolder")).value.toString(), QStringLiteral("/projects/demo"));

    const CallResult back = call(QStringLiteral("Host"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value.metaType(), QMetaType::fromType<QObject*>());
    EXPECT_EQ(back.value.value<QObject*>(), &host);
}

TEST_F(AutomationPluginTest, HostWithoutTheExpectedMemberFailsInitialize)
{
    QObject bareHost;
    const CallResult init = call(QStringLiteral("Initialize"), { object(&bareHost), 0 });
    EXPECT_EQ(init.status, CallStatus::Failed);
    EXPECT_TRUE(init.error.contains(QStringLiteral("CreateMenu failed")))
        << init.error.toStdString();
    EXPECT_TRUE(init.error.contains(QStringLiteral("createMENU"))) << init.error.toStdString();
}

TEST_F(AutomationPluginTest, CallsReportValuesAndErrors)
{
    std::unique_ptr<QObject> counter(
        automation::createObject(QStringLiteral("TestPlugin.Counter")));
    ASSERT_TRUE(counter);
    counter->setProperty("Value", 41);
    QObject named;
    named.setObjectName(QStringLiteral("named"));

    struct Case {
        QString member;
        QVariantList args;
        CallStatus status;
        QVariant value;  // checked when the call succeeds
        QStringList errorContains;  // checked when it does not
    };
    const Case cases[] = {
        { "Execute", { "Publish" }, CallStatus::Ok, "executed Publish", {} },
        { "eXeCuTe", { "Publish" }, CallStatus::Ok, "executed Publish", {} },
        { "Greet", { "Ann" }, CallStatus::Ok, "Hello, Ann", {} },
        { "Greet", { "Ann", "Hi" }, CallStatus::Ok, "Hi, Ann", {} },
        { "Scale", { 2, "3" }, CallStatus::Ok, 6.0, {} },
        // Among overloads that all accept the arguments, the exact types win.
        { "Kind", { "5" }, CallStatus::Ok, "text 5", {} },
        { "Kind", { 5 }, CallStatus::Ok, "number 5", {} },
        { "Kind", { object(&named) }, CallStatus::Ok, "object named", {} },
        { "Kind", { object(nullptr) }, CallStatus::Ok, "no object", {} },
        { "Total", { object(counter.get()) }, CallStatus::Ok, 41, {} },
        { "Total", { QVariant() }, CallStatus::Ok, -1, {} },
        { "Caption", {}, CallStatus::Ok, "Test plug-in", {} },
        { "version", {}, CallStatus::Ok, 3, {} },
        { "Run", { 0 }, CallStatus::Ok, QVariant(), {} },
        { "Scale", { 1.5, "many" }, CallStatus::BadArguments, {}, { "argument 2", "Scale" } },
        { "Total", { object(&named) }, CallStatus::BadArguments, {},
            { "argument 1", "TestCounter" } },
        { "Total", { "text" }, CallStatus::BadArguments, {}, { "argument 1" } },
        { "Greet", {}, CallStatus::BadArguments, {}, { "Greet", "0 given" } },
        { "Greet", { "a", "b", "c" }, CallStatus::BadArguments, {}, { "Greet", "3 given" } },
        { "Version", { 4 }, CallStatus::BadArguments, {}, { "Version", "read-only" } },
        { "Caption", { "a", "b" }, CallStatus::BadArguments, {}, { "Caption" } },
        { "Missing", {}, CallStatus::NoSuchMember, {}, { "Missing" } },
        { "Progress", { 1 }, CallStatus::NoSuchMember, {}, { "Progress" } },
        { "Fail", { "Disk is full" }, CallStatus::Failed, {}, { "Disk is full" } },
        { "Crash", {}, CallStatus::Failed, {}, { "index out of range" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            c.member.toStdString() + " with " + std::to_string(c.args.size()) + " arguments");
        const CallResult result = call(c.member, c.args);
        EXPECT_EQ(result.status, c.status) << result.error.toStdString();
        if (c.status == CallStatus::Ok) {
            EXPECT_EQ(result.value, c.value);
            EXPECT_TRUE(result.error.isEmpty());
        }
        for (const QString& part : c.errorContains)
            EXPECT_TRUE(result.error.contains(part)) << result.error.toStdString();
    }
}

TEST_F(AutomationPluginTest, ReferenceArgumentsAreWrittenBackWithTheirTypes)
{
    QVariantList args { "text", "3", 2, 1, "in" };
    const CallResult result = automation::invoke(plugin.get(), QStringLiteral("Fill"), args);
    ASSERT_TRUE(result) << result.error.toStdString();
    EXPECT_FALSE(result.value.isValid());

    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args[0], QVariant(QStringLiteral("text filled")));
    EXPECT_EQ(args[1], QVariant(6));
    EXPECT_EQ(args[2], QVariant(0.5));
    EXPECT_EQ(args[3], QVariant(false));
    // A QVariant& parameter sees the caller's variant itself, not a conversion.
    EXPECT_EQ(args[4], QVariant(QVariantList { QStringLiteral("in"), 7 }));
}

TEST_F(AutomationPluginTest, PropertiesAreWrittenWithOneArgument)
{
    ASSERT_TRUE(call(QStringLiteral("caption"), { 42 }));
    EXPECT_EQ(call(QStringLiteral("Caption")).value, QVariant(QStringLiteral("42")));

    std::unique_ptr<QObject> counter(
        automation::createObject(QStringLiteral("TestPlugin.Counter")));
    ASSERT_TRUE(automation::invoke(counter.get(), QStringLiteral("value"), { "7" }));
    EXPECT_EQ(automation::invoke(counter.get(), QStringLiteral("Increment")).value, QVariant(8));
    EXPECT_EQ(automation::invoke(counter.get(), QStringLiteral("Value"), { "seven" }).status,
        CallStatus::BadArguments);
    ASSERT_TRUE(automation::invoke(counter.get(), QStringLiteral("RESET")));
    EXPECT_EQ(counter->property("Value"), QVariant(0));
}

TEST_F(AutomationPluginTest, EventsReachHandlersAndMembersUntilDisconnected)
{
    QList<QVariantList> received;
    const QMetaObject::Connection handler
        = automation::connectEvent(plugin.get(), QStringLiteral("progress"), &host,
            [&received](const QVariantList& args) { received.append(args); });
    ASSERT_TRUE(handler);
    const QMetaObject::Connection member = automation::connectEvent(
        plugin.get(), QStringLiteral("PROGRESS"), &host, QStringLiteral("onprogress"));
    ASSERT_TRUE(member);

    ASSERT_TRUE(call(QStringLiteral("Run"), { 2 }));
    const QList<QVariantList> expected { { 1, QStringLiteral("step 1 of 2") },
        { 2, QStringLiteral("step 2 of 2") } };
    EXPECT_EQ(received, expected);
    EXPECT_EQ(host.progress, expected);

    EXPECT_TRUE(QObject::disconnect(handler));
    ASSERT_TRUE(call(QStringLiteral("Run"), { 1 }));
    EXPECT_EQ(received.size(), 2);
    EXPECT_EQ(host.progress.size(), 3);

    EXPECT_FALSE(automation::connectEvent(
        plugin.get(), QStringLiteral("Finished"), &host, [](const QVariantList&) {}));
    EXPECT_FALSE(automation::connectEvent(
        plugin.get(), QStringLiteral("Progress"), &host, QStringLiteral("NoSuchHandler")));
}

TEST_F(AutomationPluginTest, EventConnectionEndsWithEitherSide)
{
    int calls = 0;
    {
        QObject context;
        automation::connectEvent(plugin.get(), QStringLiteral("Progress"), &context,
            [&calls](const QVariantList&) { ++calls; });
        ASSERT_TRUE(call(QStringLiteral("Run"), { 1 }));
        EXPECT_EQ(calls, 1);
    }
    ASSERT_TRUE(call(QStringLiteral("Run"), { 1 }));
    EXPECT_EQ(calls, 1);

    // A source that goes first takes its part of the connection with it.
    QObject context;
    automation::connectEvent(plugin.get(), QStringLiteral("Progress"), &context,
        [&calls](const QVariantList&) { ++calls; });
    EXPECT_EQ(context.children().size(), 1);
    plugin.reset();
    EXPECT_TRUE(context.children().isEmpty());
}

TEST_F(AutomationPluginTest, HasMemberSeesMethodsAndPropertiesButNotEvents)
{
    const std::pair<const char*, bool> cases[] = {
        { "Execute", true },
        { "execute", true },
        { "caption", true },
        { "DeleteLater", true },
        { "Progress", false },
        { "Missing", false },
    };
    for (const auto& [member, expected] : cases)
        EXPECT_EQ(automation::hasMember(plugin.get(), QString::fromLatin1(member)), expected)
            << member;
    EXPECT_FALSE(automation::hasMember(nullptr, QStringLiteral("Execute")));
}

TEST(AutomationTest, CallOnNoObjectReportsIt)
{
    const CallResult result = automation::invoke(nullptr, QStringLiteral("Execute"), { "x" });
    EXPECT_EQ(result.status, CallStatus::NoObject);
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(AutomationTest, RegistryMatchesProgIdsWithoutCaseAndReportsFailures)
{
    automation::registerClass(QStringLiteral("Test.Widget"), [] { return new QObject; });
    automation::registerClass(QStringLiteral("TEST.WIDGET"), [] {
        auto* o = new QObject;
        o->setObjectName(QStringLiteral("second"));
        return o;
    });
    EXPECT_TRUE(automation::isRegistered(QStringLiteral("test.widget")));
    std::unique_ptr<QObject> widget(automation::createObject(QStringLiteral("Test.Widget")));
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->objectName(), QStringLiteral("second"));
    automation::unregisterClass(QStringLiteral("test.WIDGET"));
    EXPECT_FALSE(automation::isRegistered(QStringLiteral("Test.Widget")));

    automation::registerClass(QStringLiteral("Test.Null"), [] { return nullptr; });
    automation::registerClass(QStringLiteral("Test.Throws"),
        []() -> QObject* { throw automation::Error(QStringLiteral("no licence")); });
    const std::pair<const char*, const char*> failures[] = {
        { "Test.Unknown", "Test.Unknown" },
        { "Test.Widget", "Test.Widget" },
        { "Test.Null", "Test.Null" },
        { "Test.Throws", "no licence" },
    };
    for (const auto& [progId, reason] : failures) {
        QString error;
        EXPECT_EQ(automation::createObject(QString::fromLatin1(progId), &error), nullptr) << progId;
        EXPECT_TRUE(error.contains(QString::fromLatin1(reason))) << error.toStdString();
    }
    automation::unregisterClass(QStringLiteral("Test.Null"));
    automation::unregisterClass(QStringLiteral("Test.Throws"));
}

TEST(AutomationTest, LoadingSomethingThatIsNoLibraryFails)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("Notes.so"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a shared library\n");
    file.close();

    for (const QString& path : { text, dir.filePath(QStringLiteral("Missing.so")) }) {
        QString error;
        EXPECT_FALSE(automation::loadLibrary(path, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_FALSE(automation::isRegistered(QFileInfo(path).completeBaseName() + ".plugin"));
    }
}

}  // namespace

#include "AutomationTest.moc"

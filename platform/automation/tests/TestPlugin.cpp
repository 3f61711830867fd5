#include "TestPlugin.h"

#include "Automation.h"

#include <stdexcept>

bool TestPlugin::Initialize(QObject* host, short& pluginIndex)
{
    m_host = host;

    const automation::CallResult menu
        = automation::invoke(host, QStringLiteral("createMENU"), { m_caption, int(pluginIndex) });
    if (!menu)
        throw automation::Error(QStringLiteral("CreateMenu failed: ") + menu.error);

    QVariantList folder { QString() };
    const automation::CallResult found
        = automation::invoke(host, QStringLiteral("GetProjectFolder"), folder);
    if (!found)
        throw automation::Error(QStringLiteral("GetProjectFolder failed: ") + found.error);
    m_projectFolder = folder.first().toString();

    // The host learns which menu slot it got through the by-reference index.
    pluginIndex = short(menu.value.toInt());
    return true;
}

QString TestPlugin::Execute(const QString& funcName)
{
    return QStringLiteral("executed ") + funcName;
}

QString TestPlugin::Greet(const QString& name, const QString& greeting)
{
    return greeting + QStringLiteral(", ") + name;
}

double TestPlugin::Scale(double value, short factor) { return value * factor; }

void TestPlugin::Fail(const QString& why) { throw automation::Error(why); }

void TestPlugin::Crash() { throw std::logic_error("index out of range"); }

void TestPlugin::Fill(QString& text, int& count, double& ratio, bool& done, QVariant& extra)
{
    text += QStringLiteral(" filled");
    count *= 2;
    ratio /= 4;
    done = !done;
    extra = QVariantList { extra, 7 };
}

QString TestPlugin::Kind(const QString& text) { return QStringLiteral("text ") + text; }

QString TestPlugin::Kind(int number) { return QStringLiteral("number %1").arg(number); }

QString TestPlugin::Kind(QObject* object)
{
    return object ? QStringLiteral("object %1").arg(object->objectName())
                  : QStringLiteral("no object");
}

int TestPlugin::Total(TestCounter* counter)
{
    return counter ? counter->property("Value").toInt() : -1;
}

QObject* TestPlugin::Host() const { return m_host.data(); }

QString TestPlugin::ProjectFolder() const { return m_projectFolder; }

void TestPlugin::Run(int steps)
{
    for (int step = 1; step <= steps; ++step) {
        emit Progress(step, QStringLiteral("step %1 of %2").arg(step).arg(steps));
        emit Progress(step);
    }
}

QString TestPlugin::caption() const { return m_caption; }

void TestPlugin::setCaption(const QString& caption) { m_caption = caption; }

int TestPlugin::version() const { return 3; }

int TestCounter::Increment(int by)
{
    m_value += by;
    return m_value;
}

void TestCounter::reset() { m_value = 0; }

ORBETTE_PLUGIN_CLASS(TestPlugin)
ORBETTE_REGISTER_CLASS("TestPlugin.Counter", TestCounter);

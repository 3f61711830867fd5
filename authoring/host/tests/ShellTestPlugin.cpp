// A plug-in for the shell's tests. It does what a publishing plug-in does
// with the host (a menu with items, the Build button, a settings page) and
// writes what happens to it into the application object's "shellEvents"
// list, which the tests read. Built a second time with
// SHELL_TEST_PLUGIN_REFUSES, its Initialize fails.
#include "Automation.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace {

// Also appended to the file named by SHELL_TEST_PLUGIN_EVENTS, one a line,
// for tests that run the program in a process of its own.
void logEvent(const QString& event)
{
    QStringList events = qApp->property("shellEvents").toStringList();
    events.append(event);
    qApp->setProperty("shellEvents", events);
    const QString file = qEnvironmentVariable("SHELL_TEST_PLUGIN_EVENTS");
    if (!file.isEmpty()) {
        QFile out(file);
        if (out.open(QIODevice::Append))
            out.write(event.toUtf8() + '\n');
    }
}

QVariant callHost(QObject* host, const QString& member, QVariantList args = {})
{
    const automation::CallResult result = automation::invoke(host, member, args);
    if (!result)
        throw automation::Error(member + QStringLiteral(": ") + result.error);
    return result.value;
}

bool visibleWindowNamed(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == name && window->isVisible())
            return true;
    return false;
}

} // namespace

class ShellTestPlugin : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList executed MEMBER executed_)
public:
    Q_INVOKABLE void Initialize(QObject* newref, short& pluginIndex)
    {
#ifdef SHELL_TEST_PLUGIN_REFUSES
        Q_UNUSED(newref);
        Q_UNUSED(pluginIndex);
        throw automation::Error(QStringLiteral("refuses to start"));
#else
        host_ = newref;
        index_ = pluginIndex;
        logEvent(
            QStringLiteral("Initialize:%1 title='%2' slides=%3")
                .arg(index_)
                .arg(callHost(host_, QStringLiteral("GetProjectTitle")).toString())
                .arg(callHost(host_, QStringLiteral("GetSlideShow")).value<QObject*>() ? "yes"
                                                                                       : "no"));
        callHost(host_, QStringLiteral("CreateMenu"), { QStringLiteral("Tester"), index_ });
        addItem(QStringLiteral("Run..."), QStringLiteral("TesterRun"));
        addItem(QStringLiteral("-"), QString());
        addItem(QStringLiteral("Hide me"), QStringLiteral("TesterHidden"));
        addItem(QStringLiteral("Old label"), QStringLiteral("Tester'Label"));
        callHost(host_, QStringLiteral("SetBuildButtonAction"), { index_, short(0) });
#endif
    }

    Q_INVOKABLE void Execute(const QString& funcName)
    {
        executed_.append(funcName);
        logEvent(QStringLiteral("Execute:") + funcName);
        // As a publishing plug-in asks for the Settings dialog from its own
        // command; the host and this plug-in must outlive the call.
        if (funcName == QLatin1String("TesterSettings")) {
            const QPointer<QObject> host(host_);
            const QPointer<QObject> self(this);
            callHost(host_, QStringLiteral("ShowSettingsDialog"));
            logEvent(QStringLiteral("settings returned host=%1 plugin=%2")
                         .arg(host ? "alive" : "gone", self ? "alive" : "gone"));
        }
    }

    Q_INVOKABLE void LoadSettings()
    {
        page_ = new QWidget;
        page_->setObjectName(QStringLiteral("testerPage"));
        callHost(host_, QStringLiteral("AddSettingsTab"),
            { QStringLiteral("Tester"), QVariant::fromValue<QObject*>(page_.data()), short(5) });
        logEvent(QStringLiteral("LoadSettings"));
    }

    Q_INVOKABLE void SaveSettings() { logEvent(QStringLiteral("SaveSettings")); }

    Q_INVOKABLE void UnloadSettings()
    {
        delete page_;
        logEvent(QStringLiteral("UnloadSettings"));
    }

    Q_INVOKABLE void OnProjectLoad()
    {
        logEvent(QStringLiteral("OnProjectLoad:")
            + callHost(host_, QStringLiteral("GetProjectTitle")).toString());
    }

    Q_INVOKABLE void Release()
    {
        logEvent(QStringLiteral("Release tips=%1")
                     .arg(visibleWindowNamed(QStringLiteral("TipDialog")) ? "shown" : "closed"));
    }

private:
    void addItem(const QString& caption, const QString& action)
    {
        QVariantList args { caption, index_, action };
        const automation::CallResult result
            = automation::invoke(host_, QStringLiteral("CreateMenuItem"), args);
        if (!result)
            throw automation::Error(QStringLiteral("CreateMenuItem: ") + result.error);
        // The host hands back the caption it used.
        logEvent(QStringLiteral("item:%1=%2").arg(action, args.at(0).toString()));
    }

    QObject* host_ = nullptr;
    short index_ = -1;
    QStringList executed_;
    QPointer<QWidget> page_;
};

ORBETTE_PLUGIN_CLASS(ShellTestPlugin)

#include "ShellTestPlugin.moc"

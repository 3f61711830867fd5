/*
 * Answers a plug-in from fields that a test sets beforehand, and keeps a log of calls the test can
 * compare afterwards. Q_INVOKABLE puts the members into Qt's meta-object, where they can be found
 * by name without a shared interface class. The setters write a log line and leave the answering
 * fields alone, so a getter's answer changes only when the test changes it. GetAppPath and
 * GetSequenceXML log as well as answer; the other plain getters leave no line. HostWithoutMenus is
 * the counterpart in which a lookup of CreateMenu finds nothing.
 */
#pragma once

// A stand-in for the authoring program's plug-in host: the members the
// plug-in calls by name, each recording its call ("Member(arg,arg)") and
// answering with the values a test sets.

#include "Automation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class FakeHost : public QObject {
    Q_OBJECT
public:
    // Lines stand in the order of the calls and are not cleared here, so a test that reuses one
    // host sees earlier calls too.
    QStringList calls;
    QString appPath;
    // What AddSettingsTab received. The QPointer does not own the page and turns null when the
    // page is destroyed.
    struct Tab {
        QString caption;
        QPointer<QWidget> page;
        short priority;
    };
    QList<Tab> tabs;
    short mediaType = 2;
    short syncType = 1;
    // SetVideoDirty logs its call but does not write this field.
    QVariant videoDirty = true;
    QString title = QStringLiteral("Quarterly Review");
    QString description = QStringLiteral("Numbers");
    QString syncFile = QStringLiteral("/decks/review.pptx");
    bool hasWME = true;
    // What the publish command's host members answer.
    QString mediaPath;
    QString videoScript = QStringLiteral("/media/build.avs");
    double videoDuration = 2.0;
    double videoIntroDuration = 0.5;
    QString sequenceXml = QStringLiteral("<SEQUENCES/>");
    // CreateVideo raises this error when it is not empty.
    QString createVideoError;
    // What the host's Build button does with SetBuildState, when set.
    std::function<void(bool)> buildState;

    Q_INVOKABLE QString GetAppPath()
    {
        calls << QStringLiteral("GetAppPath()");
        return appPath;
    }
    Q_INVOKABLE void CreateMenu(const QString& caption, short pluginIndex, bool Enabled = true)
    {
        Q_UNUSED(Enabled);
        calls << QStringLiteral("CreateMenu(%1,%2)").arg(caption).arg(pluginIndex);
    }
    // Qt keeps the non-const reference in the method's stored signature (QString&), while a const
    // QString& is stored as plain QString; the two are not interchangeable for a caller by name.
    Q_INVOKABLE QObject* CreateMenuItem(QString& caption, short pluginIndex,
                                        const QString& funcName, bool Enabled = true)
    {
        Q_UNUSED(Enabled);
        calls << QStringLiteral("CreateMenuItem(%1,%2,%3)").arg(caption).arg(pluginIndex).arg(funcName);
        return nullptr;
    }
    Q_INVOKABLE void SetBuildButtonAction(short pluginIndex, short subItemIndex)
    {
        calls << QStringLiteral("SetBuildButtonAction(%1,%2)").arg(pluginIndex).arg(subItemIndex);
    }
    Q_INVOKABLE void AddSettingsTab(const QString& tabLabel, QObject* childHwnd,
                                    short priority = 0, short pluginIndex = 0, short tabIndex = 0)
    {
        Q_UNUSED(pluginIndex);
        Q_UNUSED(tabIndex);
        calls << QStringLiteral("AddSettingsTab(%1,%2)").arg(tabLabel).arg(priority);
        // A childHwnd that is null or no widget still adds a tab, with a null page.
        tabs.append({tabLabel, qobject_cast<QWidget*>(childHwnd), priority});
    }
    Q_INVOKABLE void ShowSettingsDialog() { calls << QStringLiteral("ShowSettingsDialog()"); }
    Q_INVOKABLE void ShowUpgradeScreen() { calls << QStringLiteral("ShowUpgradeScreen()"); }
    Q_INVOKABLE void ShowFAQ(const QString& faqID) { calls << QStringLiteral("ShowFAQ(%1)").arg(faqID); }
    Q_INVOKABLE QString GetAppVersion() { return QStringLiteral("4.0.12"); }
    // The host is its own slide show, so members looked up on either land in the same log.
    Q_INVOKABLE QObject* GetSlideShow() { return this; }
    Q_INVOKABLE QString CreateMultimedia(double& duration, double& intro_duration)
    {
        // Logged before the two references are overwritten, so the line shows what the caller
        // passed in.
        calls << QStringLiteral("CreateMultimedia(%1,%2)").arg(duration).arg(intro_duration);
        duration = 42.5;
        intro_duration = 3.25;
        return QStringLiteral("/media/multimedia.avs");
    }
    Q_INVOKABLE QVariant IsVideoDirty() { return videoDirty; }
    Q_INVOKABLE bool IsSlidesDirty() { return false; }
    Q_INVOKABLE bool SetVideoDirty(bool val)
    {
        // A bool goes through arg() as a number: false gives "SetVideoDirty(0)". SetBuildState
        // spells out true or false instead.
        calls << QStringLiteral("SetVideoDirty(%1)").arg(val);
        return true;
    }
    Q_INVOKABLE bool SetSlidesDirty(bool val)
    {
        calls << QStringLiteral("SetSlidesDirty(%1)").arg(val);
        return true;
    }
    Q_INVOKABLE QString GetProjectTitle() { return title; }
    Q_INVOKABLE QString GetPresenter() { return QStringLiteral("Pat"); }
    Q_INVOKABLE QString GetDescription() { return description; }
    Q_INVOKABLE void SetProjectTitle(const QString& Title)
    {
        calls << QStringLiteral("SetProjectTitle(%1)").arg(Title);
    }
    Q_INVOKABLE void SetPresenter(const QString& presenter)
    {
        calls << QStringLiteral("SetPresenter(%1)").arg(presenter);
    }
    Q_INVOKABLE void SetDescription(const QString& desc)
    {
        calls << QStringLiteral("SetDescription(%1)").arg(desc);
    }
    Q_INVOKABLE int HasWME() { return hasWME ? 1 : 0; }
    Q_INVOKABLE short GetMediaType() { return mediaType; }
    Q_INVOKABLE short GetSyncType() { return syncType; }
    Q_INVOKABLE QString GetSyncFile() { return syncFile; }
    Q_INVOKABLE QString GetMediaPath() { return mediaPath; }
    Q_INVOKABLE void DoSave() { calls << QStringLiteral("DoSave()"); }
    Q_INVOKABLE void SetBuildState(bool enabled)
    {
        calls << QStringLiteral("SetBuildState(%1)").arg(enabled ? "true" : "false");
        // An empty std::function throws when called, hence the check.
        if (buildState)
            buildState(enabled);
    }
    Q_INVOKABLE QString CreateVideo(double& duration, double& intro_duration)
    {
        calls << QStringLiteral("CreateVideo()");
        // The error leaves after the call is logged and before the durations are set, so the
        // caller's two values stay as they were.
        if (!createVideoError.isEmpty())
            throw automation::Error(createVideoError);
        duration = videoDuration;
        intro_duration = videoIntroDuration;
        return videoScript;
    }
    Q_INVOKABLE QString GetSequenceXML(double introDuration)
    {
        calls << QStringLiteral("GetSequenceXML(%1)").arg(introDuration);
        return sequenceXml;
    }
    Q_INVOKABLE QString GetSyncFormat() { return QStringLiteral("png"); }
};

// A host without CreateMenu: the plug-in cannot start with it.
class HostWithoutMenus : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString GetAppPath() { return appPath; }
    QString appPath;
};

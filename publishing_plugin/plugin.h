#pragma once

// The publishing plug-in (ProgID "ZelvoHV.plugin"). The authoring program
// hands it the host object through Initialize and drives it by member name:
// Execute for the "Halvora" menu and the Build button, LoadSettings,
// SaveSettings and UnloadSettings around its Settings dialog, Release at
// shut-down. The plug-in calls the host back by member name only, and
// re-exports host operations for its own windows, which receive this object.

#include "HVService.h"
#include "QuotaGate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class EncoderSettingsForm;
class HVBuild;
class HVProjectInfo;
class HVProjectStatus;
class StatsDlg;
class HVSettingsForm;
class Settings;

class plugin : public QObject {
    Q_OBJECT
public:
    explicit plugin(QObject* parent = nullptr);
    ~plugin() override;

    // Keeps the host, reads the settings, builds the "Halvora" menu and
    // binds the Build button to "Publish...". A failing host call raises an
    // error to the host, which then reports the plug-in as not loaded.
    Q_INVOKABLE void Initialize(QObject* newref, short pluginIndex);
    Q_INVOKABLE void LoadSettings();
    Q_INVOKABLE void SaveSettings();
    Q_INVOKABLE void UnloadSettings();
    Q_INVOKABLE void Release();
    // Logs in with the selected account. The caller owns the result, logs it
    // out and deletes it; null when no connection was made (the user has
    // been told why).
    Q_INVOKABLE HVService* ConnectToHV();
    Q_INVOKABLE void Execute(const QString& funcName);
    // The two commands of Execute.
    void HalvoraProperties();
    void HalvoraBuild();
    void HalvoraStatus();
    void HalvoraStatistics();
    // The quota gate before a publish: 0 go on, 1 blocked, 2 go on after an upgrade.
    Q_INVOKABLE short CheckQuotas(HVService* hvs, const QString& excludeProjectGuid = QString(),
                                  double currentProjectDuration = 0);

    // How the commands show their windows. The defaults show them modally;
    // tests drive them directly instead.
    struct Windows {
        std::function<void(HVProjectInfo&)> showSetup;
        std::function<void(HVBuild&)> showPublish;
        // The status window, from the status command and from the quota gate.
        std::function<void(HVProjectStatus&)> showStatus;
        std::function<void(StatsDlg&)> showStats;
        // The quota gate's windows; its status window, when left empty, is
        // the one above on this plug-in's settings and media folder.
        QuotaGate::Windows quota;
    };
    void setWindows(Windows windows);
    static Windows defaultWindows();

    // Forwarders to the host.
    Q_INVOKABLE QString GetAppVersion();
    Q_INVOKABLE QObject* GetSlideShow();
    Q_INVOKABLE QString CreateMultimedia(double& duration, double& intro_duration);
    Q_INVOKABLE QVariant IsVideoDirty();
    Q_INVOKABLE QVariant IsSlidesDirty();
    Q_INVOKABLE QVariant SetVideoDirty(bool val);
    Q_INVOKABLE QVariant SetSlidesDirty(bool val);
    Q_INVOKABLE QString GetProjectTitle();
    Q_INVOKABLE QString GetPresenter();
    Q_INVOKABLE QString GetDescription();
    Q_INVOKABLE void SetProjectTitle(const QString& Title);
    Q_INVOKABLE void SetPresenter(const QString& presenter);
    Q_INVOKABLE void SetDescription(const QString& desc);
    Q_INVOKABLE bool HasWME();
    Q_INVOKABLE short GetMediaType();
    Q_INVOKABLE short GetSyncType();
    Q_INVOKABLE QString GetSyncFile();
    Q_INVOKABLE void ShowFAQ(const QString& faqID);
    Q_INVOKABLE QString GetSyncFormat();

    // The project's media type as one letter: A audio, V camera video, S
    // screen, F imported file; "" for other values.
    Q_INVOKABLE QString GetMediaTypeString();
    // The slide source as one letter: N none, P PowerPoint; "" otherwise.
    Q_INVOKABLE QString GetSyncTypeString();

    // The settings reader; null before Initialize and after Release.
    Settings* settings() const { return settings_.get(); }

    // The words the host passes to Execute.
    static const QString kProperties;
    static const QString kBuild;
    static const QString kStatistics;
    static const QString kStatus;
    // The source-system word the service client logs in with.
    static const QString kSourceSystem;

private:
    void runCommand(const QString& funcName);
    QVariant callHost(const QString& member, QVariantList args = {});
    QVariant callHostWithOutputs(const QString& member, QVariantList& args);
    void runSetup(HVService* hvs);
    void runStatus(HVService& hvs);
    QString mediaPath();

    QPointer<QObject> host_;
    std::unique_ptr<Settings> settings_;
    bool useProxy_ = false;
    QPointer<HVSettingsForm> accountForm_;
    QPointer<EncoderSettingsForm> encoderForm_;
    Windows windows_ = defaultWindows();
    // The command running and those asked for meanwhile, in order.
    QStringList commands_;
};

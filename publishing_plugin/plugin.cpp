/*
 * Connects the host program's menu to the hosting service. Command words arrive in Execute, wait
 * in a list and run one at a time; a command logs in through ConnectToHV, shows its windows and
 * logs out again. Calls to the host go through callHost or callHostWithOutputs, which turn a
 * failure into automation::Error, and the commands show its text to the user. Initialize has to
 * come first, because it stores the host and creates settings_. Release drops settings_, and the
 * command queue and the publish command test that pointer to learn that they must stop.
 */
#include "plugin.h"

#include "Automation.h"
#include "Collection.h"
#include "EncoderSettingsForm.h"
#include "HVBuild.h"
#include "HVProjectInfo.h"
#include "HVProjectStatus.h"
#include "HVSettingsForm.h"
#include "LoginMessages.h"
#include "Prompter.h"
#include "ServerDownDlg.h"
#include "Settings.h"
#include "TemplateInfo.h"
#include "Wait.h"
#include "hvProject.h"

#include <QDateTime>
#include <QScopeGuard>

// Initialize gives these words to the host as menu commands and runCommand compares them exactly,
// case included, so both sides must keep using the same constants.
const QString plugin::kProperties = QStringLiteral("HalvoraProperties");
const QString plugin::kBuild = QStringLiteral("HalvoraBuild");
const QString plugin::kStatistics = QStringLiteral("HalvoraStatistics");
const QString plugin::kStatus = QStringLiteral("HalvoraStatus");
const QString plugin::kSourceSystem = QStringLiteral("ORBETTEV4");

namespace {

const QString kTitle = QStringLiteral("ZelvoHV");
// ConnectToHV compares the service's message with this text character by character. With any other
// wording the user gets the settings dialog without the hint about the user name.
const QString kInvalidLogin =
    QStringLiteral("The user id or password you have entered is invalid.");

// Shows the text through the shared Prompter, without a parent window, and returns the button
// chosen. Callers that ask a question pass their own buttons, since the default is a lone OK.
QMessageBox::StandardButton tell(const QString& text, const QString& title = kTitle,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 Prompter::Icon icon = Prompter::Icon::None)
{
    return Prompter::instance().message(nullptr, text, title, buttons, icon);
}

}  // namespace

plugin::plugin(QObject* parent) : QObject(parent) {}

plugin::~plugin()
{
    // LoadSettings creates the forms without a parent, so they are deleted here. The QPointers
    // read null if UnloadSettings has already done it, and deleting null does nothing.
    delete accountForm_;
    delete encoderForm_;
}

// The host writes its output values into args, which is why the list comes by reference. A failure
// is thrown with the member's name in front: error "busy" from DoSave becomes "DoSave: busy".
QVariant plugin::callHostWithOutputs(const QString& member, QVariantList& args)
{
    const automation::CallResult result = automation::invoke(host_, member, args);
    if (!result)
        throw automation::Error(QStringLiteral("%1: %2").arg(member, result.error));
    return result.value;
}

// Takes the arguments by value, so anything the host writes into them is lost with the copy.
// Members with outputs need callHostWithOutputs.
QVariant plugin::callHost(const QString& member, QVariantList args)
{
    return callHostWithOutputs(member, args);
}

void plugin::Initialize(QObject* newref, short pluginIndex)
{
    // Must be set before the first callHost below. The QPointer does not own the host and turns
    // null when the host object is destroyed.
    host_ = newref;
    useProxy_ = false;
    settings_ = std::make_unique<Settings>();
    // An incomplete login does not keep the menu from being built; ConnectToHV tests for it when a
    // command needs the service.
    settings_->ReadSettings(callHost(QStringLiteral("GetAppPath")).toString());

    callHost(QStringLiteral("CreateMenu"), {QStringLiteral("Halvora"), pluginIndex});
    // The order here is the order in which the items are created. "Publish..." stands at index 1,
    // counted from zero, and the Build button below is bound with that number, so moving the entry
    // means changing both.
    const struct {
        const char* caption;
        QString command;
    } items[] = {
        {"Project Options...", kProperties},
        {"Publish...", kBuild},
        {"Statistics...", kStatistics},
        {"-", QString()},
        {"Status...", kStatus},
    };
    for (const auto& item : items)
        callHost(QStringLiteral("CreateMenuItem"),
                 {QString::fromLatin1(item.caption), pluginIndex, item.command});
    // The Build button runs "Publish...".
    callHost(QStringLiteral("SetBuildButtonAction"), {pluginIndex, short(1)});
}

void plugin::Execute(const QString& funcName)
{
    // A command asked for while another runs comes from input made while that one
    // waited, handled once its window had closed: it runs after the running command has
    // ended, not inside it, and not at all once the host has let the plug-in go.
    commands_.append(funcName);
    // The running command stays at the front of the list, which is how a nested call knows to
    // leave. If Publish arrives while Status runs, the list holds two words, the nested call
    // returns, and the loop below starts Publish after Status.
    if (commands_.size() > 1)
        return;
    // Also runs when a command throws. A word left behind would make each later Execute return
    // above without running anything.
    const auto forget = qScopeGuard([this] { commands_.clear(); });
    while (!commands_.isEmpty()) {
        runCommand(commands_.constFirst());
        // Removed after the command, not before it: an empty list during the run would let a
        // nested Execute start a second command inside the first.
        commands_.removeFirst();
        // Release has reset settings_, so the words still waiting are dropped.
        if (!settings_)
            break;
    }
}

// An unknown word is ignored without an error. funcName refers to an element of commands_, which
// can grow while a command runs, so it must not be read after a command has returned.
void plugin::runCommand(const QString& funcName)
{
    if (funcName == kProperties)
        HalvoraProperties();
    else if (funcName == kBuild)
        HalvoraBuild();
    else if (funcName == kStatus)
        HalvoraStatus();
    else if (funcName == kStatistics)
        HalvoraStatistics();
}

plugin::Windows plugin::defaultWindows()
{
    Windows windows;
    windows.showSetup = [](HVProjectInfo& dialog) { dialog.exec(); };
    windows.showPublish = [](HVBuild& dialog) { dialog.exec(); };
    windows.showStatus = [](HVProjectStatus& dialog) { dialog.exec(); };
    windows.showStats = [](StatsDlg& dialog) { dialog.exec(); };
    windows.quota = QuotaGate::defaultWindows();
    // Empty makes CheckQuotas put in runStatus, which needs a plug-in object and so cannot be
    // bound in this static function.
    windows.quota.showStatus = nullptr;
    return windows;
}

// Replaces the whole set and does not merge it with the previous one: passing just showStats puts
// the other three back to their modal defaults. The quota windows are taken as given. Empty
// functions are filled in because calling an empty std::function throws.
void plugin::setWindows(Windows windows)
{
    const Windows defaults = defaultWindows();
    if (!windows.showSetup)
        windows.showSetup = defaults.showSetup;
    if (!windows.showPublish)
        windows.showPublish = defaults.showPublish;
    if (!windows.showStatus)
        windows.showStatus = defaults.showStatus;
    if (!windows.showStats)
        windows.showStats = defaults.showStats;
    windows_ = std::move(windows);
}

// Asks the host on each call, so the path follows the host's current answer. Callers append the
// separator and file name themselves, and the call can throw automation::Error.
QString plugin::mediaPath() { return callHost(QStringLiteral("GetMediaPath")).toString(); }

short plugin::CheckQuotas(HVService* hvs, const QString& excludeProjectGuid,
                          double currentProjectDuration)
{
    // Without a service nothing can be checked, and that counts as blocked.
    if (!hvs)
        return QuotaGate::Blocked;
    // A copy, so the fallback that captures this plug-in is not stored in windows_.
    QuotaGate::Windows gateWindows = windows_.quota;
    if (!gateWindows.showStatus)
        gateWindows.showStatus = [this](HVService& service) { runStatus(service); };
    return QuotaGate(gateWindows).CheckQuotas(*hvs, excludeProjectGuid, currentProjectDuration);
}

namespace {

// Logs the session out and drops it.
struct Session {
    std::unique_ptr<HVService> service;
    // Can be called repeatedly: the reset leaves nothing for a second call. HalvoraBuild relies on
    // this, ending the session in its guard before the destructor runs.
    void end()
    {
        if (!service)
            return;
        service->logout();
        service.reset();
    }
    ~Session() { end(); }
};

}  // namespace

// The dialog lives for this call only and works with plain pointers to the caller's service and to
// settings_, so a replacement showSetup must finish with it before returning.
void plugin::runSetup(HVService* hvs)
{
    HVProjectInfo dialog;
    dialog.Init(this, hvs, settings_.get(), mediaPath());
    windows_.showSetup(dialog);
}

// Serves the status command and the quota gate alike. It uses the caller's session and leaves the
// logout to the caller.
void plugin::runStatus(HVService& hvs)
{
    HVProjectStatus dialog;
    dialog.Init(this, &hvs, settings_.get(), mediaPath());
    windows_.showStatus(dialog);
}

void plugin::HalvoraStatus()
{
    // Declared outside the try, so after an automation::Error the message is shown first and the
    // logout follows when the function ends.
    Session session;
    try {
        session.service.reset(ConnectToHV());
        if (!session.service)
            return;
        runStatus(*session.service);
        waiting::pump();
    } catch (const automation::Error& error) {
        tell(error.description());
    }
}

void plugin::HalvoraStatistics()
{
    const QString notYetTitle = QStringLiteral("Statistics Not Yet Available");
    const QString notYet =
        QStringLiteral("Statistics will be available after this project has been published");
    Session session;
    try {
        // Used when the service gives no valid creation date: the statistics then start one year
        // back from now.
        QDateTime start = QDateTime::currentDateTime().addYears(-1);
        QString projectGuid;
        const QString recordPath = mediaPath() + QStringLiteral("/hv.xml");
        // A missing record and a record without a guid end the same way, with the "not yet"
        // message and before any login.
        if (Module1::FileExists(recordPath)) {
            hvProject record;
            record.Load(recordPath);
            projectGuid = record.guid();
        }
        if (projectGuid.isEmpty()) {
            tell(notYet, notYetTitle);
            return;
        }
        session.service.reset(ConnectToHV());
        if (!session.service)
            return;
        HVService* hvs = session.service.get();
        // Alerts are off for the two lookups because their failures are handled here: missing
        // project info keeps the one-year start, and a missing list gets its own message.
        hvs->ShowAlerts(false);
        {
            std::unique_ptr<ProjectInfo> info(hvs->getProjectInfo(projectGuid));
            if (info && info->created().isValid())
                start = info->created();
        }
        std::unique_ptr<Collection> templates(hvs->getProjectTemplateList(projectGuid, true));
        hvs->ShowAlerts(true);
        if (!templates) {
            tell(QStringLiteral("Statistics not available for this project in this account. If "
                                "you have another account, statistics for this project may be "
                                "available after logging into that account."),
                 QStringLiteral("Statistics Not Available"));
            return;
        }
        // The collection counts from 1, so the last index is Count() itself. Windows open one
        // after another: with three templates flagged P, one of them without a deployment guid,
        // the user sees two statistics windows and one message.
        for (int i = 1; i <= templates->Count(); ++i) {
            const TemplateInfo* t = templates->itemAs<TemplateInfo>(i);
            if (!t || !t->flags().contains(QLatin1Char('P')))
                continue;
            const DeploymentInfo* d = t->deploymentInfo();
            if (d && !d->deploymentGuid().isEmpty()) {
                StatsDlg dialog;
                dialog.Init(hvs, d->deploymentGuid(), start, QDateTime());
                windows_.showStats(dialog);
                waiting::pump();
            } else {
                tell(notYet, notYetTitle);
            }
        }
        templates.reset();
        waiting::pump();
    } catch (const automation::Error& error) {
        tell(error.description());
    }
}

void plugin::HalvoraProperties()
{
    Session session;
    try {
        session.service.reset(ConnectToHV());
        if (!session.service)
            return;
        runSetup(session.service.get());
        // The windows repaint before the logout; a click made meanwhile is the next
        // command's, after this one has ended.
        waiting::pump();
    } catch (const automation::Error& error) {
        tell(error.description());
    }
}

// Saves, takes the Build button away, creates the video, and only then logs in, so no session is
// open while the video is made. Next come the project record, the quota check and the publish
// window.
void plugin::HalvoraBuild()
{
    Session session;
    bool disabled = false;
    // Every way out logs out and gives the Build button back, errors included.
    const auto enableAgain = qScopeGuard([&] {
        // The logout comes before the button is given back, so a new build cannot start on top of
        // the old session.
        session.end();
        if (!disabled)
            return;
        // This runs while the guard is being destroyed, where an escaping exception would end the
        // program, so the error is shown here.
        try {
            callHost(QStringLiteral("SetBuildState"), {true});
        } catch (const automation::Error& error) {
            tell(error.description());
        }
    });
    try {
        callHost(QStringLiteral("DoSave"));
        // Set before the call, so that the button is given back even if disabling it reports an
        // error. If DoSave fails, it stays false and the button is left alone.
        disabled = true;
        callHost(QStringLiteral("SetBuildState"), {false});

        // Two places for the host to write to: the duration at 0 and the intro's duration at 1.
        QVariantList durations{0.0, 0.0};
        const QString scriptPath =
            callHostWithOutputs(QStringLiteral("CreateVideo"), durations).toString();
        const double duration = durations.value(0).toDouble();
        const double introDuration = durations.value(1).toDouble();

        session.service.reset(ConnectToHV());
        if (!session.service)
            return;
        HVService* hvs = session.service.get();

        QString projectGuid;
        const QString recordPath = mediaPath() + QStringLiteral("/hv.xml");
        if (!Module1::FileExists(recordPath)) {
            // The setup window is the chance to get a project record. If there is still no file
            // afterwards, the command ends quietly.
            runSetup(hvs);
            // Closing the main window meanwhile (the host let the plug-in go) ends the
            // command too.
            if (!Module1::FileExists(recordPath) || !settings_)
                return;
        } else {
            hvProject record;
            record.Load(recordPath);
            projectGuid = record.guid();
        }

        // Just Blocked stops the publish; the gate's other answers go on. The gate may show
        // windows, during which the host can call Release, hence the second look at settings_.
        if (CheckQuotas(hvs, projectGuid, duration) == QuotaGate::Blocked || !settings_)
            return;

        const QString sequenceXml =
            callHost(QStringLiteral("GetSequenceXML"), {introDuration}).toString();
        short published = 0;
        {
            // The block destroys the publish window before the setup window can open, which is why
            // its result is copied out first.
            HVBuild dialog;
            dialog.Init(this, hvs, settings_.get(), scriptPath,
                        mediaPath() + QStringLiteral("/out.avi"), duration, sequenceXml,
                        mediaPath());
            windows_.showPublish(dialog);
            published = dialog.result;
        }
        // The result -1 leads to the setup window. Publishing is not tried again afterwards; the
        // user has to start it anew.
        if (published == -1)
            runSetup(hvs);
    } catch (const automation::Error& error) {
        tell(error.description());
    }
}

void plugin::LoadSettings()
{
    const QString appPath = callHost(QStringLiteral("GetAppPath")).toString();
    // Lets the host load the tabs again without an unload in between: the earlier forms go before
    // new ones are made.
    delete accountForm_;
    delete encoderForm_;
    accountForm_ = new HVSettingsForm;
    accountForm_->Init(appPath);
    encoderForm_ = new EncoderSettingsForm;
    encoderForm_->Init(appPath);
    // The host moves the frames into its dialog; the forms are never shown.
    callHost(QStringLiteral("AddSettingsTab"),
             {QStringLiteral("Halvora Account"),
              QVariant::fromValue<QObject*>(accountForm_->settingsFrame()), short(500)});
    callHost(QStringLiteral("AddSettingsTab"),
             {QStringLiteral("Encoder Defaults"),
              QVariant::fromValue<QObject*>(encoderForm_->settingsFrame())});
}

// The forms write first and the settings are read again after that, so the next ConnectToHV uses
// the new values. Each part is skipped when its object does not exist.
void plugin::SaveSettings()
{
    if (accountForm_)
        accountForm_->Form_Save();
    if (encoderForm_)
        encoderForm_->Form_Save();
    if (settings_)
        settings_->ReadSettings(callHost(QStringLiteral("GetAppPath")).toString());
}

// Discards the forms without saving. The QPointers turn null, so a later SaveSettings skips them.
void plugin::UnloadSettings()
{
    delete accountForm_;
    delete encoderForm_;
}

// From here on ConnectToHV throws, and a running Execute drops the words still waiting.
void plugin::Release()
{
    settings_.reset();
}

HVService* plugin::ConnectToHV()
{
    // Thrown, unlike the failures below, which tell the user and return null.
    if (!settings_)
        throw automation::Error(QStringLiteral("The plug-in has not been initialised"));
    const Settings& settings = *settings_;
    // Returns null even when the user completes the login in the settings dialog, so the command
    // has to be started again.
    if (!settings.isLoginValid()) {
        if (tell(LoginMessages::NotSetUp(), kTitle, QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok)
            callHost(QStringLiteral("ShowSettingsDialog"));
        waiting::pump();
        return nullptr;
    }

    auto service = std::make_unique<HVService>();
    // With alerts off, a failed login is reported once, by the choice of messages below.
    service->ShowAlerts(false);
    // The digest goes to the service only: Connect logs in with it as it is.
    if (service->Connect(settings.GetHVPath(), settings.GetUserName(), settings.GetUserPassword(),
                         kSourceSystem, settings.getAccountGuid(), useProxy_, false)) {
        // Remembered after the first login that works. It decides below whether a later refusal
        // reads as "not activated" or as wrong login details.
        if (!settings.isLoginActivated())
            settings_->SetAccountActivated();
        waiting::pump();
        return service.release();
    }

    // Copied before the service is destroyed, which happens ahead of the message windows.
    const int code = service->lastErrID();
    const QString message = service->lastErrMsg();
    service.reset();
    if (code == HVService::Cancelled) {
        // The user's own Cancel: the contact window has said so.
    } else if (code == HVService::Incompatible) {
        if (tell(LoginMessages::UpgradeRequired(), LoginMessages::UpgradeRequiredTitle(),
                 QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question)
            == QMessageBox::Yes)
            callHost(QStringLiteral("ShowUpgradeScreen"));
    } else if (code == HVService::InvalidAddress) {
        tell(message);
    } else if (code == HVService::Unavailable) {
        ServerDownDlg dialog;
        dialog.exec();
    } else if (code == HVService::LoginRefused && !settings.isLoginActivated()) {
        // Has to be tested before the general refusal below, which would otherwise catch this case
        // as well.
        tell(LoginMessages::NotActivated(), LoginMessages::NotActivatedTitle());
    } else if (code == HVService::LoginRefused) {
        if (message == kInvalidLogin)
            tell(QStringLiteral("The User Name or Password you have entered in the Settings "
                                "dialog is invalid.\r\nRemember, the User Name is the email "
                                "address you provided in the account\r\nsetup screen"),
                 QStringLiteral("Login Information Invalid"));
        callHost(QStringLiteral("ShowSettingsDialog"));
    } else {
        tell(message);
    }
    waiting::pump();
    return nullptr;
}

QString plugin::GetAppVersion() { return callHost(QStringLiteral("GetAppVersion")).toString(); }

QObject* plugin::GetSlideShow()
{
    // Gives null when the host's answer is not a QObject pointer.
    return callHost(QStringLiteral("GetSlideShow")).value<QObject*>();
}

// Both numbers go to the host and come back changed. They are assigned after the call, so if it
// throws the caller's values stay as they were.
QString plugin::CreateMultimedia(double& duration, double& intro_duration)
{
    QVariantList args{duration, intro_duration};
    const QString script = callHostWithOutputs(QStringLiteral("CreateMultimedia"), args).toString();
    duration = args.value(0).toDouble();
    intro_duration = args.value(1).toDouble();
    return script;
}

QVariant plugin::IsVideoDirty() { return callHost(QStringLiteral("IsVideoDirty")); }
QVariant plugin::IsSlidesDirty() { return callHost(QStringLiteral("IsSlidesDirty")); }

// The host's answer is dropped and an empty QVariant returned, as in SetSlidesDirty.
QVariant plugin::SetVideoDirty(bool val)
{
    callHost(QStringLiteral("SetVideoDirty"), {val});
    return QVariant();
}

QVariant plugin::SetSlidesDirty(bool val)
{
    callHost(QStringLiteral("SetSlidesDirty"), {val});
    return QVariant();
}

QString plugin::GetProjectTitle() { return callHost(QStringLiteral("GetProjectTitle")).toString(); }
QString plugin::GetPresenter() { return callHost(QStringLiteral("GetPresenter")).toString(); }
QString plugin::GetDescription() { return callHost(QStringLiteral("GetDescription")).toString(); }

void plugin::SetProjectTitle(const QString& Title)
{
    callHost(QStringLiteral("SetProjectTitle"), {Title});
}

void plugin::SetPresenter(const QString& presenter)
{
    callHost(QStringLiteral("SetPresenter"), {presenter});
}

void plugin::SetDescription(const QString& desc)
{
    callHost(QStringLiteral("SetDescription"), {desc});
}

bool plugin::HasWME() { return callHost(QStringLiteral("HasWME")).toBool(); }
short plugin::GetMediaType() { return short(callHost(QStringLiteral("GetMediaType")).toInt()); }
short plugin::GetSyncType() { return short(callHost(QStringLiteral("GetSyncType")).toInt()); }
QString plugin::GetSyncFile() { return callHost(QStringLiteral("GetSyncFile")).toString(); }
void plugin::ShowFAQ(const QString& faqID) { callHost(QStringLiteral("ShowFAQ"), {faqID}); }
QString plugin::GetSyncFormat() { return callHost(QStringLiteral("GetSyncFormat")).toString(); }

QString plugin::GetMediaTypeString()
{
    switch (GetMediaType()) {
    case 1: return QStringLiteral("A");
    case 2: return QStringLiteral("V");
    case 3: return QStringLiteral("S");
    case 4: return QStringLiteral("F");
    default: return QString();
    }
}

QString plugin::GetSyncTypeString()
{
    switch (GetSyncType()) {
    case 0: return QStringLiteral("N");
    case 1: return QStringLiteral("P");
    default: return QString();
    }
}

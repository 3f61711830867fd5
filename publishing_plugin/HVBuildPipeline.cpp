// The publish run of the publish window: from the render script to the
// registered, deployed presentation and its link. Every step either
// succeeds or ends the run through the failure panel with its reason; the
// success panel shows only after every step succeeded.
#include "HVBuild.h"

#include "AssetRecords.h"
#include "Automation.h"
#include "Collection.h"
#include "DataRecord.h"
#include "Encoder.h"
#include "EncoderCommandLine.h"
#include "EncoderTask.h"
#include "PluginModule1.h"
#include "PluginSettingsFile.h"
#include "ProcessWait.h"
#include "ProjectRecords.h"
#include "PublishDocuments.h"
#include "Settings.h"
#include "Wait.h"
#include "WaitWindows.h"
#include "plugin.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include <pugixml.hpp>

#include <cmath>

namespace {

// The screen-capture outputs' size and rates, which every encoding run shares.
constexpr short kScreenCapWidth = 800;
constexpr short kScreenCapHeight = 592;
constexpr short kScreenCapBandwidth = 300;
constexpr short kScreenCapVideoBandwidth = 224;
constexpr short kScreenCapAudioBandwidth = 16;
const QString kScreenCapRun = QStringLiteral("screencap=800x592/300/224/16");

// The service's duration parameter is 16-bit.
constexpr int kLongestDuration = 32767;

// A whole number from a property text; nothing when it is not one.
std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 32767)
        return std::nullopt;
    return int(std::lround(value));
}

}  // namespace

void HVBuild::DoBuild()
{
    if (outcome_ != Outcome::NotRun)
        return;
    outcome_ = Outcome::Running;
    // The run waits for the encoder, the uploads and the service with the user's input
    // held back; only this window's Cancel, Escape and close box reach it meanwhile.
    const waiting::LetThrough cancelOffered(this);
    try {
        // A Cancel before the start timer fired: nothing starts.
        cancelTest();
        prepare();
        createAssetFolder();
        encodeVideo();
        createVideoAsset();
        createAudioPodcast();
        createVideoPodcast();
        CreateMobileMedia(folderId_, videoWidth_, videoHeight_);
        setOverall(70);
        createSlideAssets();
        createDataRecord();
        deployProject();
        finalizeBuild();
        outcome_ = Outcome::Published;
        ShowSuccess();
    } catch (const Stop&) {
        // The panel (or the closed window) says how the run ended.
    } catch (const automation::Error& error) {
        // A host call or a record that failed: the run ends with its reason.
        outcome_ = Outcome::Failed;
        Timer1_.stop();
        ShowFailure(error.description());
    }
    encoder_ = nullptr;
}

// ---- rules of every step ------------------------------------------------------------

void HVBuild::fail(const QString& reason)
{
    Timer1_.stop();
    if (cancelRequested_)
        cancelTest();
    outcome_ = Outcome::Failed;
    QString shown = reason;
    if (shown.isEmpty())
        shown = tr("The Halvora service reported an error.");
    const QString outputs = outputsLeft();
    if (!outputs.isEmpty())
        shown += QLatin1Char('\n') + outputs;
    log(QStringLiteral("Publish failed: ") + shown);
    ShowFailure(shown);
    throw Stop{};
}

void HVBuild::cancelTest()
{
    if (!cancelRequested_)
        return;
    Timer1_.stop();
    outcome_ = Outcome::Cancelled;
    log(QStringLiteral("Publish cancelled"));
    done(QDialog::Rejected);
    letMessagesRun();
    tellCancelled();
    throw Stop{};
}

void HVBuild::beginTask(int task)
{
    currentTask_ = task;
    SetTaskProgress(taskName(task), 0);
    letMessagesRun();
    stepClock_.start();
}

void HVBuild::finishStep(const QString& step)
{
    emit stepFinished(step, stepClock_.isValid() ? stepClock_.nsecsElapsed() / 1e9 : 0.0);
    stepClock_.start();
}

void HVBuild::setOverall(int percent)
{
    overallProgress_->setValue(qBound(0, percent, 100));
}

void HVBuild::letMessagesRun()
{
    waiting::pump();
}

void HVBuild::pause(int ms)
{
    waiting::pause(ms);
}

void HVBuild::log(const QString& text)
{
    if (logPath_.isEmpty())
        return;
    try {
        Module1::WriteDebugLog(logPath_, text, 0);
    } catch (const automation::Error&) {
        // A log that cannot be written does not stop a publish.
    }
}

bool HVBuild::entryIsSet(const QString& label) const
{
    const DataRecord* record = proj_.dr().get();
    return record && record->entries() &&
           record->GetEntryValue(label).toLower() == QLatin1String("true");
}

void HVBuild::setEntry(const QString& label, const QString& value)
{
    DataRecord* record = proj_.dr().get();
    if (!record || !record->entries())
        return;
    // Entries without a value object take nothing, as elsewhere.
    Collection* entries = record->entries();
    for (int i = 1; i <= entries->Count(); ++i) {
        DataRecordEntry* entry = entries->itemAs<DataRecordEntry>(i);
        if (entry && entry->label() == label && entry->value()) {
            entry->value()->setValue(value);
            entry->value()->setAssetGuid(QString());
        }
    }
}

QString HVBuild::templateGuid(const std::shared_ptr<TemplateInfo>& record) const
{
    return record ? record->guid() : QString();
}

// ---- start --------------------------------------------------------------------------

void HVBuild::prepare()
{
    stepClock_.start();
    for (const char* label : {"Has WM 28", "Has WM 56", "Has WM 100", "Has WM 300"}) {
        if (entryIsSet(QString::fromLatin1(label)) && !plugin_->HasWME()) {
            faqId_ = kWindowsMediaFaq;
            fail(QStringLiteral(
                "You have chosen to encode for Windows Media Format but the Windows Media "
                "Encoder is not properly installed on this machine. Deployment can not proceed. "
                "Either uncheck the Windows Media formats or reinstall Windows Media Encoder."));
        }
    }
    if (!hvs_)
        fail(tr("There is no connection to the Halvora service."));
    audioOnly_ = false;
    setOverall(4);
    // The encoders read the render script itself.
    videoPath_ = scriptPath_;
    videoDirty_ = plugin_->IsVideoDirty().toBool();

    // The names made from the title are checked before anything is sent.
    const QString title = plugin_->GetProjectTitle();
    if (!PublishDocuments::ServiceFolderPath(title) ||
        !PublishDocuments::MediaFileBase(mediaPath_, title))
        fail(tr("The project title \"%1\" cannot name the project's folder. Please give the "
                "project a title in Project Options.")
                 .arg(title));
    mediaFileBase_ = *PublishDocuments::MediaFileBase(mediaPath_, title);
    if (proj_.guid().isEmpty())
        fail(tr("The project is not set up on the Halvora service. Please open Project Options "
                "and select OK."));
    finishStep(QStringLiteral("Preparing"));
}

// ---- task 2: the asset folder ---------------------------------------------------------

void HVBuild::createAssetFolder()
{
    beginTask(2);
    const QString folder = *PublishDocuments::ServiceFolderPath(plugin_->GetProjectTitle());
    hvs_->setLastErrMsg(QString());
    folderId_ = hvs_->createAssetFolder(folder);
    if (folderId_ == 0)
        fail(tr("The asset folder \"%1\" could not be created on the Halvora service. %2")
                 .arg(folder, hvs_->lastErrMsg())
                 .trimmed());
    SetTaskProgress(taskName(2), 10);
    hvs_->setLastErrMsg(QString());

    // Emptying the folder takes the presentation's assets away: from here on a Cancel
    // leaves it incomplete. Up to here the service holds nothing new but the folder.
    cancelTest();
    serviceChanged_ = true;
    const QString token = hvs_->clearAssetFolder_Async(folderId_);
    SetSubTaskProgress(QStringLiteral("Removing obsolete assets"), 5);
    ProcessWait::Plan plan = ProcessWait::obsoleteAssetRemoval();
    plan.intervalMs = folderPollIntervalMs_;
    ProcessWait wait(*hvs_, token, plan);
    wait.setTimeLimitMs(folderClearLimitMs_);
    wait_ = &wait;
    connect(&wait, &ProcessWait::progressChanged, this, [this](const ProcessProgress& shown) {
        SetSubTaskProgress(QStringLiteral("Removing obsolete assets"), shown.value);
    });
    const ProcessWait::Outcome outcome = wait.run();
    wait_ = nullptr;
    cancelTest();
    if (outcome != ProcessWait::Outcome::Completed)
        fail(tr("The obsolete assets could not be removed from the project's folder: %1")
                 .arg(wait.reason()));

    SetTaskProgress(taskName(2), 100);
    setOverall(10);
    finishStep(taskName(2));
    cancelTest();
}

// ---- task 3: encoding -----------------------------------------------------------------

void HVBuild::encodeVideo()
{
    const DataRecord* record = proj_.dr().get();
    const DataRecordEntry* videoEntry =
        record && record->entries() ? record->GetEntry(QStringLiteral("ORBETTE Video")) : nullptr;
    if (!videoEntry) {
        log(QStringLiteral("Skipped Encoding WM and QT formats "));
        return;
    }
    log(QStringLiteral("Start Encoding WM and QT formats"));

    const QString presentation = templateGuid(proj_.getPresentationTemplate());
    std::shared_ptr<Component> videoComponent;
    {
        std::unique_ptr<Collection> components(
            hvs_->getComponents(presentation, QString(), QString(), QStringLiteral("Video")));
        for (int c = 1; components && c <= components->Count() && !videoComponent; ++c) {
            Component* component = components->itemAs<Component>(c);
            Collection* properties = component ? component->properties() : nullptr;
            for (int p = 1; properties && p <= properties->Count(); ++p) {
                const Property* property = properties->itemAs<Property>(p);
                if (!property)
                    continue;
                if (property->name() == QLatin1String("File Name") &&
                    videoEntry->hasGuid(property->manageid())) {
                    component->setParent(nullptr);
                    videoComponent.reset(component);
                } else if (property->name() == QLatin1String("Audio Only") &&
                           property->value().toLower() == QLatin1String("true")) {
                    audioOnly_ = true;
                }
            }
        }
    }
    beginTask(3);

    QString videoGuid;
    videoWidth_ = 320;
    videoHeight_ = 240;
    if (videoComponent) {
        const std::optional<int> width =
            wholeNumber(videoComponent->getPropertyValue(QStringLiteral("Width")));
        const std::optional<int> height =
            wholeNumber(videoComponent->getPropertyValue(QStringLiteral("Height")));
        // A size that is no number counts as no component.
        if (width && height) {
            videoWidth_ = *width;
            videoHeight_ = *height;
        }
        videoGuid = videoComponent->guid();
    }
    {
        std::unique_ptr<Collection> types(hvs_->getComponents(
            presentation, QString(), QStringLiteral("ORBETTE Video Type"), QString()));
        const Component* first = types ? types->itemAs<Component>(1) : nullptr;
        videoTypeGuid_ = first ? first->guid() : QString();
    }
    const std::optional<PublishDocuments::SyncData> sync =
        PublishDocuments::CreateSyncData(sequenceXml_, videoGuid, videoTypeGuid_);
    if (!sync)
        fail(tr("The slide timing of the project could not be read."));
    syncXml_ = sync->xml;
    screenCapture_ = screenCapture_ || sync->screenCapture;
    cancelTest();

    SetTaskProgress(
        QStringLiteral("Preparing Encoders (may take several minutes for Windows Media)"), 2);
    qDeleteAll(tasks_);
    tasks_ = BuildEncoderTasks(videoWidth_, videoHeight_);
    if (tasks_.isEmpty()) {
        // A project published as podcasts alone has no video output to make.
        if (!wantsPodcast(QStringLiteral("Audio")) && !wantsPodcast(QStringLiteral("Video")))
            fail(tr("No output format is chosen for the video. Please choose at least one in "
                    "Project Options."));
        log(QStringLiteral("No video output chosen: only the podcasts are made"));
        SetTaskProgress(taskName(3), 100);
        setOverall(40);
        finishStep(taskName(3));
        cancelTest();
        return;
    }

    nameScreenCaptureOutputs();
    PublishDocuments::OutputRecord outputs =
        PublishDocuments::OutputRecord::Load(PublishDocuments::OutputRecordPath(mediaFileBase_));
    const QString identity = PublishDocuments::RenderIdentity(videoPath_);
    const QString appPath = settings_ ? settings_->GetAppPath() : QString();
    auto newEncoder = [&] {
        auto* encoder = new Encoder;
        encoder->Init(appPath, logPath_);
        encoder->SetScreenCap(kScreenCapWidth, kScreenCapHeight, kScreenCapBandwidth,
                              kScreenCapVideoBandwidth, kScreenCapAudioBandwidth);
        return encoder;
    };
    std::unique_ptr<Encoder> encoder(newEncoder());
    encoder->PrepareEncode(videoPath_, mediaFileBase_, tasks_, duration_, false);
    // Outputs kept from an earlier publish count only when they were made from this render
    // with these settings; the others are made afresh by a run of their own, and each
    // replaces its earlier file only once the whole set has been made. The record alone
    // decides: the host's "video changed" stays set after a publish that ended before its
    // data record (a podcast that failed), when the outputs it vouches for are still good.
    const QList<EncoderTask*> unvouched = outputs.Unvouched(tasks_, identity, kScreenCapRun);
    if (!unvouched.isEmpty()) {
        QList<EncoderTask*> toEncode;
        for (EncoderTask* task : std::as_const(tasks_))
            if (!task->skipped || unvouched.contains(task))
                toEncode << task;
        encoder.reset(newEncoder());
        encoder->PrepareEncode(videoPath_, mediaFileBase_, toEncode, duration_, true);
    }
    SetTaskProgress(taskName(3), 3);
    if (encodeHeld(*encoder, tasks_)) {
        outputs.RecordRun(tasks_, identity, kScreenCapRun);
        outputs.Save();
    }
    encoder.reset();
    for (const EncoderTask* task : std::as_const(tasks_))
        checkEncoded(task);
    SetTaskProgress(taskName(3), 100);
    setOverall(40);
    finishStep(taskName(3));
    cancelTest();
}

bool HVBuild::encodeHeld(Encoder& encoder, const QList<EncoderTask*>& tasks)
{
    encodingOutputs_.clear();
    for (const EncoderTask* task : tasks)
        if (!task->skipped && !task->filename.isEmpty())
            encodingOutputs_ << task->filename;
    encoder.SetHoldOutputs(true);
    encoder_ = &encoder;
    Timer1_.start();
    encoder.Encode();
    Timer1_.stop();
    encoder_ = nullptr;
    // A Cancel during the run aborted it, and an aborted run replaces no output: the
    // record stays as it is, as the outputs do.
    cancelTest();
    // A failed output leaves the earlier set whole: what was made goes with the encoder.
    for (const EncoderTask* task : tasks)
        if (task->failed)
            return false;
    encoder.PlaceOutputs();
    encodingOutputs_.clear();
    return true;
}

void HVBuild::nameScreenCaptureOutputs()
{
    // The encoder names an output that it makes with the screen-capture rates after
    // those rates' bandwidth, which another output of the run may already carry
    // (a screen recording published at 100 and 300): such an output is named after
    // its own bandwidth instead.
    Encoder defaults;
    for (EncoderTask* task : tasks_) {
        if (!task->isScreenCap || !task->filename.isEmpty())
            continue;
        QString error;
        if (task->format == QLatin1String("wm")) {
            task->filename = EncoderCommandLine::windowsMediaFileName(
                mediaFileBase_, task->bandwidth, task->codec, &error);
        } else {
            defaults.ApplyTaskDefaults(task);
            task->filename = EncoderCommandLine::outputFileName(mediaFileBase_, task->bandwidth,
                                                                task->ext, &error);
        }
    }
}

// ---- task 4: the video asset ---------------------------------------------------------------

void HVBuild::createVideoAsset()
{
    if (tasks_.isEmpty())
        return;
    beginTask(4);
    Collection reps;
    for (const EncoderTask* task : tasks_) {
        if (task->failed)
            continue;
        auto* rep = new Representation;
        rep->setLocalPath(task->filename);
        rep->setBw(task->bandwidth == 56 ? 40 : task->bandwidth);
        rep->setFileType(QString());
        rep->setRepType(QStringLiteral("Video"));
        rep->setWidth(videoWidth_);
        rep->setHeight(videoHeight_);
        reps.Add(QVariant::fromValue<QObject*>(rep));
        if (task->format.toLower() == QLatin1String("wm"))
            setEntry(QStringLiteral("Has WM ") + QString::number(task->bandwidth),
                     QStringLiteral("True"));
    }
    cancelTest();
    Collection metadata;
    auto* duration = new Metadata;
    duration->setLabel(QStringLiteral("Duration"));
    duration->setData(QString::number(duration_, 'g', 15));
    metadata.Add(QVariant::fromValue<QObject*>(duration));

    hvs_->setLastErrMsg(QString());
    const QString title = plugin_->GetProjectTitle();
    const QString videoAssetGuid = hvs_->CreateAsset_Unmanaged(
        title + QStringLiteral(" Video"), QStringLiteral("Halvora Orbette video asset"),
        QStringLiteral("Video"), &reps, folderId_, proj_.guid(), &metadata, QString());
    cancelTest();
    if (videoAssetGuid.isEmpty())
        fail(tr("The video could not be uploaded to the Halvora service. %1")
                 .arg(hvs_->lastErrMsg())
                 .trimmed());

    setEntry(QStringLiteral("HF video"), videoAssetGuid);
    setEntry(QStringLiteral("ORBETTE Video"), videoAssetGuid);
    letMessagesRun();
    SetTaskProgress(taskName(4), 100);
    setOverall(50);
    log(QStringLiteral("Finish Encoding WM and QT formats "));
    finishStep(taskName(4));
}

// ---- task 8: the data record ------------------------------------------------------------

void HVBuild::createDataRecord()
{
    beginTask(8);
    DataRecord* record = proj_.dr().get();
    if (plugin_->GetSyncType() != 0) {
        const std::optional<QString> temporal = PublishDocuments::CreateTemporalData(sequenceXml_);
        if (!temporal)
            fail(tr("The slide timing of the project could not be read."));
        SetTaskProgress(taskName(8), 5);
        const QString escaped = Module1::XMLEncode(*temporal);
        setEntry(QStringLiteral("HF xml"), escaped);
        setEntry(QStringLiteral("ORBETTE Timing XML"), escaped);
    }
    SetTaskProgress(taskName(8), 10);
    const QString seconds = QString::number(duration_, 'g', 15);
    setEntry(QStringLiteral("HF duration"), seconds);
    setEntry(QStringLiteral("Orbette Duration"), seconds);
    SetTaskProgress(taskName(8), 20);

    // The settings file's defaults win over everything set before.
    if (settings_) {
        pugi::xml_document document;
        if (PluginSettingsFile::parse(settings_->settingsFilePath(), document)) {
            const pugi::xml_node defaults =
                document.first_element_by_path("SETTINGS/HALVORA/DATARECORD");
            for (pugi::xml_node item = defaults.first_child(); item; item = item.next_sibling()) {
                if (item.type() != pugi::node_element)
                    continue;
                setEntry(Module1::GetAttributeOr(item, QStringLiteral("label"), QString()),
                         Module1::NodeTextOr(item, QString()).toString());
            }
        }
    }
    SetTaskProgress(taskName(8), 50);
    letMessagesRun();

    hvs_->setLastErrMsg(QString());
    record->setGuid(hvs_->createDataRecord(record, proj_.guid(), true).toString());
    cancelTest();
    if (record->guid().isEmpty())
        fail(QStringLiteral("A datarecord could not be created for this project. Please "
                            "reselect your templates in the Halvora Project Setup screen"));
    SetTaskProgress(taskName(8), 90);
    if (!videoTypeGuid_.isEmpty())
        hvs_->setDataRecordSyncData(record->guid(),
                                    templateGuid(proj_.getPresentationTemplate()), syncXml_);
    SetTaskProgress(taskName(8), 100);
    setOverall(90);
    // The next publish reuses what this one encoded.
    plugin_->SetVideoDirty(false);
    plugin_->SetSlidesDirty(false);
    finishStep(taskName(8));
}

// ---- task 9: deployment ------------------------------------------------------------------

void HVBuild::deployProject()
{
    beginTask(9);
    const QStringList records{proj_.dr()->guid()};
    const QStringList templates;
    QStringList versions;
    bool deployed = false;
    for (int attempt = 0; attempt < 3 && !deployed; ++attempt) {
        deployed = TryDeploy(records, templates, versions);
        cancelTest();
    }
    if (!deployed)
        fail(QStringLiteral("Unable to deploy"));

    QElapsedTimer clock;
    clock.start();
    int percent = 0;
    while (percent < 100) {
        std::unique_ptr<Collection> statuses(hvs_->getDeploymentStatusList(versions));
        cancelTest();
        if (!statuses)
            fail(QStringLiteral("Unable to retrieve deployment status"));
        long sum = 0;
        for (int i = 1; i <= statuses->Count(); ++i) {
            const DeploymentStatusInfo* status = statuses->itemAs<DeploymentStatusInfo>(i);
            if (!status)
                continue;
            switch (status->stateCode()) {
            case DeploymentStatusInfo::Finished: sum += 100; break;
            case DeploymentStatusInfo::Running: sum += status->progressPercent(); break;
            case DeploymentStatusInfo::Failed: fail(QStringLiteral("Deployment failed"));
            default: break;
            }
        }
        // A list without statuses is taken as nothing done yet.
        percent = statuses->Count() > 0 ? int(std::lround(double(sum) / statuses->Count())) : 0;
        SetTaskProgress(taskName(9), percent);
        if (percent >= 100)
            break;
        if (clock.elapsed() > deploymentLimitMs_)
            fail(tr("The deployment did not finish within %1 seconds.")
                     .arg(deploymentLimitMs_ / 1000.0));
        for (int step = 0; step < 21; ++step) {
            cancelTest();
            letMessagesRun();
            pause(deploymentPollStepMs_);
        }
    }
    SetTaskProgress(taskName(9), 100);
    setOverall(95);
    finishStep(taskName(9));
}

// ---- task 10: the link ---------------------------------------------------------------------

void HVBuild::finalizeBuild()
{
    beginTask(10);
    const std::shared_ptr<TemplateInfo> lobby = proj_.getLobbyTemplate();
    const QString presentation = templateGuid(proj_.getPresentationTemplate());
    {
        std::unique_ptr<DeploymentInfo> info(
            hvs_->getDeploymentInfo(lobby ? lobby->guid() : presentation));
        SetTaskProgress(taskName(10), 20);
        if (info)
            urlText_->setText(info->link());
    }
    // Only a web address is a link the presentation can be viewed at.
    if (!PublishDocuments::IsWebAddress(urlText_->text()))
        fail(urlText_->text().isEmpty()
                 ? tr("The Halvora service gave no link for the presentation.")
                 : tr("The Halvora service gave the link \"%1\", which is not a web address.")
                       .arg(urlText_->text()));
    proj_.setLinkUrl(urlText_->text());
    SetTaskProgress(taskName(10), 40);
    if (!proj_.Save(mediaPath_ + QStringLiteral("/hv.xml")))
        fail(tr("The link could not be stored in the project's hv.xml."));
    SetTaskProgress(taskName(10), 60);
    {
        std::unique_ptr<DeploymentInfo> info(hvs_->getDeploymentInfo(presentation));
        SetTaskProgress(taskName(10), 80);
        if (info)
            hvs_->setDeploymentVersionDuration(
                info->versionGuid(), std::min(int(std::lround(duration_)), kLongestDuration));
    }
    NotifyPortals(urlText_->text());
    SetTaskProgress(taskName(10), 100);
    finishStep(taskName(10));
}

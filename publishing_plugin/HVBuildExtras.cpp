// The extra outputs of a publish: the audio and video podcasts, the mobile
// output and the slide assets. Each becomes an unmanaged asset in the
// project's folder; the data record points to it through download-link and
// feed entries. An asset that could not be uploaded and registered ends the
// run with the service's reason: it never becomes a link.
#include "HVBuild.h"

#include "AssetRecords.h"
#include "Automation.h"
#include "Collection.h"
#include "DataRecord.h"
#include "DeckPdf.h"
#include "Encoder.h"
#include "EncoderTask.h"
#include "PartialFile.h"
#include "PluginModule1.h"
#include "Prompter.h"
#include "PublishDocuments.h"
#include "Settings.h"
#include "SlidePictures.h"
#include "StorageCall.h"
#include "plugin.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QScopeGuard>

#include <memory>

namespace {

// The video podcast's x264 settings: baseline-style CAVLC coding for small
// players, one reference frame, a key frame at least every 300 frames.
const QString kVideoPodcastOptions = QStringLiteral(
    "-level 1.3 -coder cavlc -deblock 0:0 -x264-params chroma-me=1 "
    "-partitions i4x4,p4x4,p8x8,b8x8 -motion-est umh -subq 7 -trellis 2 -refs 1 "
    "-me_range 16 -g 300 -keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -bt 284k "
    "-maxrate 10M -bufsize 10M -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4");

constexpr int kThumbnailWidth = 120;
constexpr int kThumbnailHeight = 90;

// Describes one file of an asset to be; nothing is uploaded until registerAsset passes the
// collection on. A width and height of 0 stand for a file registered without a size.
Representation* addRepresentation(Collection& reps, const QString& localPath, int bw,
                                  const QString& fileType, const QString& repType, int width = 0,
                                  int height = 0)
{
    auto* rep = new Representation;
    rep->setLocalPath(localPath);
    rep->setBw(bw);
    rep->setFileType(fileType);
    rep->setRepType(repType);
    rep->setWidth(width);
    rep->setHeight(height);
    reps.Add(QVariant::fromValue<QObject*>(rep));
    return rep;
}

// The host's slide list, read by member name (slides numbered from 1).
QVariant slideCall(QObject* slides, const QString& member, const QVariantList& args = {})
{
    if (!slides)
        throw automation::Error(QStringLiteral("The project has no slide list."));
    const automation::CallResult result = automation::invoke(slides, member, args);
    // A failed call becomes an exception, so it cannot pass for an empty text or a count of 0.
    if (!result)
        throw automation::Error(QStringLiteral("%1: %2").arg(member, result.error));
    return result.value;
}

int slideCount(QObject* slides)
{
    return slideCall(slides, QStringLiteral("count")).toInt();
}

QString slideText(QObject* slides, const char* member, int index)
{
    return slideCall(slides, QString::fromLatin1(member), {QVariant::fromValue(short(index))})
        .toString();
}

// Expects the extension in upper case, as its caller passes it. Every extension other than PNG and
// GIF is rendered as JPEG, while the file names keep the extension the project gave.
office::PictureFormat pictureFormat(const QString& upperExtension)
{
    if (upperExtension == QLatin1String("PNG"))
        return office::PictureFormat::Png;
    if (upperExtension == QLatin1String("GIF"))
        return office::PictureFormat::Gif;
    return office::PictureFormat::Jpeg;
}

}  // namespace

// Tells only whether the data record has an entry with this label, whatever its value; entryIsSet
// is what the callers use for the switches. False when there is no record or it has no entry list.
bool HVBuild::hasEntry(const QString& label) const
{
    const DataRecord* record = proj_.dr().get();
    return record && record->entries() && record->GetEntry(label);
}

QString HVBuild::registerAsset(const QString& name, const QString& description,
                               const QString& type, Collection* reps, Collection* metadata,
                               const QString& parentGuid)
{
    // Cleared first, so that a reason shown below belongs to this call and not to an earlier one.
    hvs_->setLastErrMsg(QString());
    const QString guid = hvs_->CreateAsset_Unmanaged(name, description, type, reps, folderId_,
                                                     proj_.guid(), metadata, parentGuid);
    // Comes before the check of the GUID: a Cancel during the upload then ends the run as
    // cancelled, even when the call came back without a GUID.
    cancelTest();
    if (guid.isEmpty())
        fail(tr("\"%1\" could not be uploaded to the Halvora service. %2")
                 .arg(name, hvs_->lastErrMsg())
                 .trimmed());
    return guid;
}

void HVBuild::linkEntries(const QString& downloadLabel, const QString& feedLabel,
                          const QString& assetGuid, const QString& file)
{
    DataRecord* record = proj_.dr().get();
    if (!record || !record->entries())
        return;
    Collection* entries = record->entries();
    QString previewUrl;
    // Goes through the whole list without stopping at a match, so several entries with the same
    // label all get the link. An empty label switches its half off.
    for (int i = 1; i <= entries->Count(); ++i) {
        DataRecordEntry* entry = entries->itemAs<DataRecordEntry>(i);
        if (!entry || !entry->value())
            continue;
        if (!downloadLabel.isEmpty() && entry->label() == downloadLabel) {
            SetDownloadLink(entry, assetGuid);
        } else if (!feedLabel.isEmpty() && entry->label() == feedLabel) {
            // The service is asked only when a feed entry is found, and the answer serves the
            // later ones. An empty answer is not kept, so the next feed entry asks again.
            if (previewUrl.isEmpty())
                previewUrl = hvs_->getAssetPreviewUrl(assetGuid).toString();
            WriteFeedField(entry, assetGuid, previewUrl, file);
        }
    }
}

void HVBuild::SetDownloadLink(DataRecordEntry* entry, const QString& assetGuid)
{
    DataRecordEntryValue* value = entry ? entry->value() : nullptr;
    // The new link is derived from the text already there, so an empty value gives nothing to
    // build on.
    if (!value || value->value().isEmpty())
        return;
    value->setValue(PublishDocuments::DownloadLinkValue(value->value(), assetGuid));
    // The dependency list is extended, not replaced: the entry keeps the assets it already named
    // and gains the one its link now points to.
    value->setAssetDependencies(
        PublishDocuments::AddAssetDependency(value->assetDependencies(), assetGuid));
}

void HVBuild::WriteFeedField(DataRecordEntry* entry, const QString& assetGuid,
                             const QString& previewUrl, const QString& file)
{
    Q_UNUSED(assetGuid);
    DataRecordEntryValue* value = entry ? entry->value() : nullptr;
    if (!value)
        return;
    // The feed is built anew with this single item and replaces the entry's whole value, so items
    // of an earlier publish do not stay in it.
    PublishDocuments::FeedItem item;
    item.title = plugin_->GetProjectTitle();
    item.description = plugin_->GetDescription();
    item.author = plugin_->GetPresenter();
    item.published = QDateTime::currentDateTime();
    item.enclosureUrl = previewUrl;
    // The preview address names no file type: players learn the type and the
    // size from the feed.
    item.enclosureType = RSSItem::mediaTypeFor(file);
    // Read from the file on disk, so the call must come after the encoding has finished and given
    // the file its name.
    item.enclosureLength = storage::look(file).size;
    value->setValue(PublishDocuments::PodcastChannel(item).getXML());
}

// ---- task 5: the audio podcast -------------------------------------------------------------

EncoderTask* HVBuild::CreateAudioPodcast(QList<EncoderTask*>& tasks)
{
    const bool overwrite = videoDirty_ || !Module1::FileExists(videoPath_);
    // Fields not set here keep the row's defaults of 0 or empty, so the output has no video part.
    TaskRow row;
    row.format = QStringLiteral("mp3");
    row.bandwidth = 28;
    row.audioBandwidth = 24;
    row.audioChannels = 1;
    row.audioRate = 11025;
    row.fileName = mediaFileBase_ + QStringLiteral(".mp3");
    AddEncoderTask(tasks, row);
    // The source is the project's video itself, with automatic hinting on; the other extras encode
    // the host's slides-and-video render with it off.
    runEncoder(videoPath_, tasks, duration_, overwrite, true);
    // The caller must pass an empty list, or this would be another task. The list still owns the
    // task, so the pointer is good only as long as the caller keeps the list's tasks alive.
    return tasks.first();
}

bool HVBuild::wantsPodcast(const QString& kind) const
{
    // For "Audio" this needs an entry "PODCAST Audio" or "PODCAST Audio Feed" to carry the result,
    // and the switch "Has PODCAST Audio" to be set. The switch alone is not enough, because no
    // entry could then take the link.
    const QString entry = QStringLiteral("PODCAST ") + kind;
    return (hasEntry(entry) || hasEntry(entry + QStringLiteral(" Feed")))
           && entryIsSet(QStringLiteral("Has ") + entry);
}

void HVBuild::createAudioPodcast()
{
    cancelTest();
    if (!wantsPodcast(QStringLiteral("Audio"))) {
        log(QStringLiteral("Skipped Encoding Podcast Audio"));
        // The same mark as at the end of a real run of this task, so the overall bar moves on
        // alike when the podcast is skipped.
        setOverall(60);
        cancelTest();
        return;
    }
    log(QStringLiteral("Start Encoding Podcast Audio"));
    beginTask(5);
    QList<EncoderTask*> tasks;
    // cancelTest and fail leave by throwing, so the tasks are deleted by this guard and not by a
    // line at the end.
    const auto cleanup = qScopeGuard([&] { qDeleteAll(tasks); });
    const EncoderTask* task = CreateAudioPodcast(tasks);
    cancelTest();
    // Must come before the file is registered: it leaves the run if the task failed or its file is
    // missing.
    checkEncoded(task);
    SetTaskProgress(taskName(5), 80);
    Collection reps;
    // The podcast task is made with a bandwidth of 28, so 28 is what gets registered; only a 56
    // task would be entered as 40.
    addRepresentation(reps, task->filename, task->bandwidth == 56 ? 40 : task->bandwidth,
                      QStringLiteral("PODCAST"), QStringLiteral("Audio"));
    cancelTest();
    const QString title = plugin_->GetProjectTitle();
    const QString guid =
        registerAsset(title + QStringLiteral(" audio podcast"),
                      QStringLiteral("Halvora Orbette audio podcast"), QStringLiteral("Video"),
                      &reps, nullptr, QString());
    // Reached only with a GUID, since registerAsset leaves the run without one. An entry therefore
    // cannot point to an asset that was not registered.
    linkEntries(QStringLiteral("PODCAST Audio"), QStringLiteral("PODCAST Audio Feed"), guid,
                task->filename);
    setEntry(QStringLiteral("Show Podcast audio"), QStringLiteral("True"));
    setEntry(QStringLiteral("Has PODCAST Audio"), QStringLiteral("True"));
    SetTaskProgress(taskName(5), 100);
    log(QStringLiteral("Finish Encoding Podcast Audio"));
    setOverall(60);
    finishStep(taskName(5));
    cancelTest();
}

// ---- task 6: the video podcast --------------------------------------------------------------

void HVBuild::createVideoPodcast()
{
    if (!wantsPodcast(QStringLiteral("Video"))) {
        log(QStringLiteral("Skipped Encoding Podcast Video"));
        setOverall(65);
        return;
    }
    log(QStringLiteral("Start Encoding Podcast Video"));
    beginTask(6);
    const QString podcastFile = mediaFileBase_ + QStringLiteral(".mp4");
    // An earlier podcast file is used again when neither the video nor the slides changed and the
    // file is still there. Slides count here because the podcast shows them, unlike the audio
    // podcast.
    if (videoDirty_ || plugin_->IsSlidesDirty().toBool() || !Module1::FileExists(podcastFile)) {
        QList<EncoderTask*> tasks;
        const auto cleanup = qScopeGuard([&] { qDeleteAll(tasks); });
        TaskRow row;
        row.format = QStringLiteral("mp4");
        row.codec = QStringLiteral("h264");
        row.acodec = QStringLiteral("aac");
        row.bandwidth = 300;
        row.width = 320;
        row.height = 240;
        row.frameRate = 15;
        row.videoBandwidth = 284;
        row.audioBandwidth = 32;
        row.audioChannels = 2;
        row.audioRate = 48000;
        row.extraParams = kVideoPodcastOptions;
        row.fileName = podcastFile;
        AddEncoderTask(tasks, row);
        encodeMultimedia(tasks);
        // Only a fresh encoding is checked; a file used again was found on disk by the condition
        // above.
        checkEncoded(tasks.first());
    }
    cancelTest();
    SetTaskProgress(taskName(6), 80);
    Collection reps;
    addRepresentation(reps, podcastFile, 300, QStringLiteral("PODCAST"), QStringLiteral("Video"),
                      videoWidth_, videoHeight_);
    cancelTest();
    const QString title = plugin_->GetProjectTitle();
    const QString guid =
        registerAsset(title + QStringLiteral(" video podcast"),
                      QStringLiteral("Halvora Orbette video podcast"), QStringLiteral("Video"),
                      &reps, nullptr, QString());
    linkEntries(QStringLiteral("PODCAST Video"), QStringLiteral("PODCAST Video Feed"), guid,
                podcastFile);
    // Set only after the registration, so a run that stops earlier leaves these entries untouched.
    setEntry(QStringLiteral("Show Podcast video"), QStringLiteral("True"));
    setEntry(QStringLiteral("Has PODCAST Video"), QStringLiteral("True"));
    SetTaskProgress(taskName(6), 100);
    log(QStringLiteral("Finish Encoding Podcast Video"));
    setOverall(65);
    finishStep(taskName(6));
}

// ---- the mobile output -------------------------------------------------------------------

void HVBuild::CreateMobileMedia(int folderId, int width, int height)
{
    Q_UNUSED(folderId);  // the run's folder, as for every asset
    // Both the entry and its switch are needed; otherwise the method returns without touching the
    // progress or the service.
    if (!hasEntry(QStringLiteral("MOBILE WMV")) || !entryIsSet(QStringLiteral("Has MOBILE WMV")))
        return;
    log(QStringLiteral("Start Encoding MOBILE WMV"));
    // The mobile output has no number of its own and runs as task 6, like the video podcast. The
    // progress calls below therefore take the name from currentTask_, and the step is reported
    // under its own name at the end.
    beginTask(6);
    const QString file = mediaFileBase_ + QStringLiteral("_mobile.wmv");
    // The same rule for using an earlier file again as in the video podcast, but with a file of
    // its own, so the two outputs cannot replace each other.
    if (videoDirty_ || plugin_->IsSlidesDirty().toBool() || !Module1::FileExists(file)) {
        QList<EncoderTask*> tasks;
        const auto cleanup = qScopeGuard([&] { qDeleteAll(tasks); });
        TaskRow row;
        row.format = QStringLiteral("wm");
        row.codec = QStringLiteral("wmv");
        row.bandwidth = 300;
        row.width = 320;
        row.height = 240;
        row.frameRate = 15;
        row.fileName = file;
        AddEncoderTask(tasks, row);
        encodeMultimedia(tasks);
        checkEncoded(tasks.first());
    }
    cancelTest();
    SetTaskProgress(taskName(currentTask_), 80);
    Collection reps;
    // The size registered is the one passed in, not the 320 x 240 of the encoding.
    addRepresentation(reps, file, 300, QStringLiteral("PODCAST"), QStringLiteral("Video"), width,
                      height);
    const QString title = plugin_->GetProjectTitle();
    const QString guid = registerAsset(title + QStringLiteral(" video mobile media"),
                                       QStringLiteral("Halvora Orbette video mobile media"),
                                       QStringLiteral("Video"), &reps, nullptr, QString());
    // There is no feed for this output: the empty feed label switches that half off, so the file
    // name is not needed either.
    linkEntries(QStringLiteral("MOBILE WMV"), QString(), guid);
    SetTaskProgress(taskName(currentTask_), 100);
    finishStep(tr("Creating Mobile Media"));
}

// ---- encoding runs of the extras ---------------------------------------------------------

void HVBuild::runEncoder(const QString& source, QList<EncoderTask*>& tasks, double duration,
                         bool overwrite, bool autoHint)
{
    // Owned here, so the encoder is destroyed also when encodeHeld leaves the run by throwing at a
    // Cancel.
    std::unique_ptr<Encoder> encoder(new Encoder);
    // The encoder gets its paths and the hint setting before PrepareEncode, and encodeHeld expects
    // it prepared, so the order of these calls matters.
    encoder->Init(settings_ ? settings_->GetAppPath() : QString(), logPath_);
    encoder->SetAutoHint(autoHint);
    encoder->PrepareEncode(source, QString(), tasks, duration, overwrite);
    // The returned flag is not used: a task whose file could not take its name is marked failed,
    // and the callers find that through checkEncoded.
    encodeHeld(*encoder, tasks);
}

void HVBuild::encodeMultimedia(QList<EncoderTask*>& tasks)
{
    double duration = 0;
    double intro = 0;
    // The host renders slides and video into one source and fills in its duration, which the
    // encoder needs. The intro length is received because the call demands it, and is not used
    // here.
    const QString script = plugin_->CreateMultimedia(duration, intro);
    // Checked before the result, so that a Cancel during the render is not shown as a failed
    // render.
    cancelTest();
    // The path alone does not prove the render: the file must also be there. The message names the
    // output that was to be made from it.
    if (script.isEmpty() || !storage::look(script).found())
        fail(tr("The slides and video could not be rendered for \"%1\".")
                 .arg(QFileInfo(tasks.first()->filename).fileName()));
    // Overwrites always, because the callers come here only when the old output is missing or out
    // of date.
    runEncoder(script, tasks, duration, true, false);
}

void HVBuild::checkEncoded(const EncoderTask* task)
{
    cancelTest();
    // The file alone is no proof: encodings hold their outputs back, so after a failure the file
    // found may be the one of an earlier publish. The task's own flag is needed as well.
    if (!task->failed && Module1::FileExists(task->filename))
        return;
    // The encoder's reason ("the audio run failed: ...") follows as a sentence of its own;
    // a program's name that starts it keeps its own spelling.
    QString reason = task->errorText.trimmed();
    if (!reason.isEmpty() && reason.at(0).isLower() && !reason.startsWith(QLatin1String("ffmpeg")))
        reason[0] = reason.at(0).toUpper();
    // Trimmed because an empty reason would leave a space at the end of the message.
    fail(tr("The output \"%1\" could not be encoded. %2")
             .arg(QFileInfo(task->filename).fileName(), reason)
             .trimmed());
}

// ---- task 7: the slides ------------------------------------------------------------------

void HVBuild::createSlideAssets()
{
    // A sync type of 0 skips all slide work, and the overall bar goes straight to 80.
    if (plugin_->GetSyncType() != 0) {
        currentTask_ = 7;
        // Started before the template check, so the time reported by finishStep includes it.
        stepClock_.start();
        SetTaskProgress(QStringLiteral("Checking Template PPT Requirements"), 50);
        std::unique_ptr<Collection> components(
            hvs_->getComponents(templateGuid(proj_.getPresentationTemplate()), QString(),
                                QString(), QStringLiteral("PowerPoint")));
        SetTaskProgress(QStringLiteral("Checking Template PPT Requirements"), 100);
        // Only the first PowerPoint component counts. When the template has none, or the query
        // gave no list, no slide asset is made and the run goes on.
        const Component* first = components ? components->itemAs<Component>(1) : nullptr;
        if (first) {
            SetTaskProgress(taskName(7), 0);
            letMessagesRun();
            bool okWidth = false;
            bool okHeight = false;
            const int width = first->getPropertyValue(QStringLiteral("Width")).toInt(&okWidth);
            const int height = first->getPropertyValue(QStringLiteral("Height")).toInt(&okHeight);
            // The size sets how large the slide pictures are rendered, so each side must be a
            // number from 1 to 8192. A text that is no number clears its ok flag and ends the run
            // here.
            if (!okWidth || !okHeight || width <= 0 || height <= 0 || width > 8192 ||
                height > 8192)
                fail(tr("The template's PowerPoint component has no usable size."));
            SetTaskProgress(taskName(7), 3);
            cancelTest();
            const QString pptAssetGuid = CreatePPTAsset(folderId_, width, height);
            // An empty GUID means that the slide pictures could not be made, which CreatePPTAsset
            // has already told the user. A failed upload does not get here, as registerAsset
            // leaves the run itself.
            if (pptAssetGuid.isEmpty())
                fail(QStringLiteral("PowerPoint Asset creation failed"));
            cancelTest();
            // Kept because the next line replaces the name of task 7 (index 6, as tasks are
            // numbered from 1). The window then shows the zoom step, while finishStep reports the
            // whole task under its first name.
            const QString firstName = taskName(7);
            taskNames_[6] = tr("Creating Zoom PPT Asset");
            // Needs the GUID of the slide asset as its parent, so it can only follow
            // CreatePPTAsset. Its own GUID is not needed: no entry points to it.
            CreateZoomPPTAsset(folderId_, 640, 480, pptAssetGuid);
            cancelTest();
            setEntry(QStringLiteral("HF powerpoint"), pptAssetGuid);
            setEntry(QStringLiteral("ORBETTE PowerPoint"), pptAssetGuid);
            SetTaskProgress(taskName(7), 100);
            linkEntries(QStringLiteral("PPT Download"), QString(), pptAssetGuid);
            finishStep(firstName);
        }
    }
    cancelTest();
    // Reached with and without slides, so the next task starts from the same mark.
    setOverall(80);
}

QString HVBuild::GetSlideLabels(QObject* slides)
{
    return slideList(slides, "GetLabel");
}

QString HVBuild::GetSlideTexts(QObject* slides)
{
    return slideList(slides, "GetText");
}

QString HVBuild::GetSlideNotes(QObject* slides)
{
    return slideList(slides, "GetSpeakerNotes");
}

// Shared by the three lists; `member` is the name of the host method called with each slide
// number. A slide without text still takes its place, so labels A, empty and B give "A,,B" and the
// n-th item belongs to the n-th slide.
QString HVBuild::slideList(QObject* slides, const char* member)
{
    QStringList items;
    const int count = slideCount(slides);
    for (int i = 1; i <= count; ++i)
        items << Module1::URLEncode(slideText(slides, member, i));
    return items.join(QLatin1Char(','));
}

void HVBuild::addMetadata(Collection& list, const QString& label, const QString& data)
{
    auto* item = new Metadata;
    item->setLabel(label);
    item->setData(data);
    list.Add(QVariant::fromValue<QObject*>(item));
}

// Gathers the deck, one picture per slide and the thumbnail, with the slides' texts as metadata,
// and registers them as one asset. Returns the GUID, or an empty string when no pictures could be
// had.
QString HVBuild::CreatePPTAsset(int folderId, int width, int height)
{
    Q_UNUSED(folderId);
    Collection metadata;
    QObject* slides = plugin_->GetSlideShow();
    addMetadata(metadata, QStringLiteral("Labels"), GetSlideLabels(slides));
    addMetadata(metadata, QStringLiteral("Text"), GetSlideTexts(slides));
    addMetadata(metadata, QStringLiteral("Speaker Notes"), GetSlideNotes(slides));

    Collection reps;
    const QString deck = plugin_->GetSyncFile();
    addRepresentation(reps, deck, 0, QStringLiteral("Present"), QStringLiteral("Present"), width,
                      height);
    SetTaskProgress(taskName(7), 1);
    const QString slideFormat = plugin_->GetSyncFormat().toUpper();
    // The folder carries the picture size, for example "1024_768", so pictures made for a template
    // of another size are not taken for these.
    const QString size = QStringLiteral("%1_%2").arg(width).arg(height);
    const QString target = QDir(mediaPath_).filePath(size);
    const int count = slideCount(plugin_->GetSlideShow());
    // Pictures of an earlier publish count only when all are there and the
    // slides did not change since.
    bool exported = !plugin_->IsSlidesDirty().toBool();
    // Stops at the first missing picture; with changed slides it does not look at all.
    for (int i = 1; exported && i <= count; ++i)
        exported = storage::look(target + QStringLiteral("/Slide%1.%2").arg(i).arg(slideFormat)).found();
    exported = exported && storage::look(target + QStringLiteral("/thumbnail.") + slideFormat).found();
    QString slideFolder = target;
    // Exports only when needed. Either way slideFolder ends as the folder with the pictures, or
    // empty after a failed export.
    if (!exported)
        slideFolder = ExportToPath(deck, target, slideFormat, width, height);
    if (slideFolder.isEmpty()) {
        Prompter::instance().message(this,
                                     tr("The build process can not complete because the "
                                        "PowerPoint file has been moved, modified or deleted"),
                                     QStringLiteral("ZelvoHV"));
        return {};
    }
    SetTaskProgress(taskName(7), 20);
    // The names must match those ExportToPath writes: "Slide" and the number from 1, with the
    // extension in upper case.
    for (int i = 1; i <= count; ++i)
        addRepresentation(reps, slideFolder + QStringLiteral("/Slide%1.%2").arg(i).arg(slideFormat),
                          0, slideFormat, QStringLiteral("IMAGE"));
    addRepresentation(reps, slideFolder + QStringLiteral("/thumbnail.") + slideFormat, 0,
                      slideFormat, QStringLiteral("LRGTHUMB"));
    return registerAsset(plugin_->GetProjectTitle() + QStringLiteral(" PPT"),
                         QStringLiteral("Halvora Orbette Powerpoint asset"),
                         QStringLiteral("Present"), &reps, &metadata, QString());
}

// Registers the pictures the host already holds for each slide, so nothing is exported here. The
// width and height are only recorded with each picture; the parent GUID ties the asset to the
// slide asset.
QString HVBuild::CreateZoomPPTAsset(int folderId, int width, int height, const QString& parentGuid)
{
    Q_UNUSED(folderId);
    const QString slideFormat = plugin_->GetSyncFormat().toUpper();
    QObject* slides = plugin_->GetSlideShow();
    const int count = slideCount(slides);
    Collection reps;
    for (int i = 1; i <= count; ++i)
        addRepresentation(reps, slideText(slides, "GetFilename", i), 0, slideFormat,
                          QStringLiteral("IMAGE"), width, height);
    const QString title = plugin_->GetProjectTitle();
    return registerAsset(QStringLiteral("Zoomfile for ") + title + QStringLiteral(" PPT"),
                         QStringLiteral("Zoomfile for asset guid=") + parentGuid,
                         QStringLiteral("Present"), &reps, nullptr, parentGuid);
}

// Fills the target folder with "Slide1", "Slide2" and so on and a thumbnail. Returns the folder,
// or an empty string at the first step that fails; pictures already moved by then stay in the
// folder.
QString HVBuild::ExportToPath(const QString& deck, const QString& target,
                              const QString& slideFormat, int width, int height)
{
    // The storage calls return an error text, so an empty string means success, here and below.
    if (!storage::makeFolder(target).isEmpty())
        return {};
    office::RunLimits limits;
    // Does two jobs while the conversion and the rendering run: it keeps the windows painted and
    // lets a Cancel through, which only arrives because letMessagesRun is called first.
    limits.cancelRequested = [this] {
        letMessagesRun();
        return cancelRequested_;
    };
    const office::PictureFormat format = pictureFormat(slideFormat);
    // The deck's PDF as the import kept it in the media folder when the deck is the
    // version imported; otherwise one conversion, kept there for the next publish.
    const office::DeckPdf pdf = office::deckPdf(deck, QFileInfo(target).absolutePath(), limits);
    if (!pdf.ok()) {
        log(QStringLiteral("Slide export failed: ") + pdf.errorText);
        return {};
    }
    // The pictures are made with the format's lower-case extension; the asset names
    // them in upper case, as the format is registered.
    const WorkFolder staging(target, QStringLiteral("export"));
    // The pages are rendered into a work folder inside the target and renamed afterwards, so a
    // rendering that breaks off leaves no half-finished set under the final names.
    if (!staging.isValid())
        return {};
    const office::Pictures exported = office::renderPdfPages(pdf.path, staging.path(), width, height, format,
                                                             QStringLiteral("Slide"), limits);
    // A deck that renders without error but has no page also counts as failed, since there would
    // be no first slide for the thumbnail.
    if (!exported.ok() || exported.count == 0) {
        log(QStringLiteral("Slide export failed: ") + exported.errorText);
        return {};
    }
    // This extension brings its own dot, which is why the pattern below has none: with PNG,
    // "Slide3.png" becomes "Slide3.PNG".
    const QString ext = office::extensionOf(format);
    for (int i = 1; i <= exported.count; ++i) {
        const QString to = target + QStringLiteral("/Slide%1.%2").arg(i).arg(slideFormat);
        if (!storage::rename(QDir(staging.path()).filePath(QStringLiteral("Slide%1%2").arg(i).arg(ext)), to).isEmpty())
            return {};
    }
    // The thumbnail: the first slide at 120 x 90.
    const QString thumbnail = target + QStringLiteral("/thumbnail.") + slideFormat;
    // The old thumbnail goes first. If writing the new one failed, the old one would otherwise
    // remain and a later publish could count it as current.
    if (!storage::remove(thumbnail).isEmpty())
        return {};
    if (format != office::PictureFormat::Gif) {
        const QImage first(target + QStringLiteral("/Slide1.") + slideFormat);
        // The format is named outright, so the writer does not have to work it out from the
        // project's extension, which may be one it does not know.
        QImageWriter writer(thumbnail, format == office::PictureFormat::Png ? "png" : "jpg");
        // Scaled to exactly 120 x 90 without keeping the proportions: a 1280 x 720 slide is
        // stretched in height, where its own shape would give about 120 x 68.
        if (first.isNull() ||
            !writer.write(first.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation)))
            return {};
    } else {
        // Qt writes no GIF: the first page of the same PDF, made small.
        const WorkFolder small(target, QStringLiteral("thumb"));
        if (!small.isValid())
            return {};
        // The last argument limits the rendering to one page, so the single file is "Slide1.gif",
        // which is then moved to the thumbnail's name.
        const office::Pictures thumb =
            office::renderPdfPages(pdf.path, small.path(), kThumbnailWidth, kThumbnailHeight, format,
                                   QStringLiteral("Slide"), limits, 1);
        if (!thumb.ok() || !storage::rename(QDir(small.path()).filePath(QStringLiteral("Slide1.gif")), thumbnail).isEmpty())
            return {};
    }
    return target;
}

// Playback of the project with the slide following, View > Preview, and the podcast
// export with the build menu's command window.
#include "MainFrm.h"

#include "TriStateButton.h"

#include "Cancelling.h"
#include "CaptureControl.h"
#include "ClipBuilder.h"
#include "FFMPEG.h"
#include "MediaPlayer.h"
#include "PodcastExport.h"
#include "PreviewFile.h"
#include "Prompter.h"
#include "ShellDialogs.h"
#include "SlideShow.h"
#include "TipDialog.h"
#include "Wait.h"
#include "WindowPlacement.h"
#include "WorkProgress.h"

#include "Automation.h"
#include "MediaProbe.h"
#include "Renderer.h"
#include "Script.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVideoWidget>

#include <cmath>

namespace {

void tell(QWidget* owner, const QString& text, Prompter::Icon icon = Prompter::Icon::Warning)
{
    Prompter::instance().message(owner, text, {}, QMessageBox::Ok, icon);
}

// Slides are numbered from 1, and an end time of 0 marks a slide that has no recording yet. One
// timed slide is enough; a null or empty show gives false, so callers need no check of their own.
bool anySlideTimed(const SlideShow* slides)
{
    if (!slides)
        return false;
    for (int n = 1; n <= slides->count(); ++n)
        if (slides->GetEndTime(n) != 0)
            return true;
    return false;
}

// The file that plays a script, rendered with a progress window over `owner` that says
// `work` is under way and whose Cancel stops the render; `cancelled` tells whether it was
// used.
PreviewFile::Result prepareWithProgress(
    QWidget* owner, const QString& title, const QString& work, const QString& script, bool* cancelled)
{
    WorkProgress progress(owner, title, work);
    avs::RenderOptions options;
    // The callback holds a reference to the progress window, so the window has to live until
    // prepare has returned. Both are locals here, and options is destroyed before progress.
    options.cancelRequested = [&progress] { return progress.cancelRequested(); };
    options.stallSeconds = avs::MediaProbe::stallSeconds();
    const PreviewFile::Result prepared = PreviewFile::prepare(script, options);
    *cancelled = progress.cancelRequested();
    return prepared;
}

} // namespace

// Made on first use, so the three connections are made once for each player. Every handler first
// checks playing_, because a signal can still arrive after playback was stopped, and it must not
// start the video or toggle the state again.
MediaPlayer& MainFrm::mediaPlayer()
{
    if (!mediaPlayer_) {
        mediaPlayer_ = services_.players(MediaPlayer1);
        connect(mediaPlayer_.get(), &MediaPlayer::loaded, this, [this] {
            if (!playing_)
                return;
            // Seeking waits for the loaded signal and comes before play, so that playback begins
            // at the current slide and not at the start of the video.
            seekToCurrentSlide();
            mediaPlayer_->play();
        });
        connect(mediaPlayer_.get(), &MediaPlayer::finished, this, [this] {
            if (playing_)
                TogglePlayback();
        });
        connect(mediaPlayer_.get(), &MediaPlayer::errorOccurred, this, [this](const QString& text) {
            if (!playing_)
                return;
            // With playing_ true this takes the stopping branch. It runs before the message, so a
            // further error that arrives while the message is open finds playing_ false and is
            // ignored.
            TogglePlayback();
            tell(this, text);
        });
    }
    return *mediaPlayer_;
}

// The same call starts and stops. Starting locks recording, screen capture and building;
// stopPlayback is the counterpart that releases them, so whatever is disabled here must be enabled
// there.
void MainFrm::TogglePlayback()
{
    if (playing_) {
        stopPlayback();
        return;
    }
    if (!project_.slides || recording_ || !slidesToWorkOn(QStringLiteral("play")))
        return;
    playButton->hide();
    stopPlayButton->show();
    recButton->setEnabled(false);
    SetMenuEnabled(QStringLiteral("menuPopupSlideIndexScreenCapture"), false);
    SetBuildState(false);
    if (tipDialog_)
        tipDialog_->hide();
    waiting::pump();
    // Set before PlayPreview, which gives up after the render if the flag is no longer set, and
    // whose loaded handler would otherwise refuse to play.
    playing_ = true;
    PlayPreview();
    // PlayPreview may already have ended in stopPlayback after a failure or a cancel; starting the
    // timer then would leave it running with nothing to follow.
    if (playing_)
        PlaybackTimer->start();
}

// Builds the script, works out where each slide begins, renders the script to a file and opens
// that file. Playing itself starts later, in the loaded handler of mediaPlayer(), which needs
// slidePositions_ filled by then.
void MainFrm::PlayPreview()
{
    double duration = 0;
    double intro = 0;
    QString script;
    try {
        script = CreateVideo(duration, intro, true);
    } catch (const automation::Error& e) {
        // Undoes what TogglePlayback disabled and hid before the call, so each failure path here
        // has to go through it.
        stopPlayback();
        tell(this, QStringLiteral("The recording cannot be played: %1").arg(e.description()));
        return;
    }
    // The played video takes the preview's place at once, at the preview's size, so that
    // the slide list below stays where it is while the recording is prepared and played;
    // without a preview it has a size of its own.
    MediaPlayer1->setFixedSize(
        capturePreview_ && capturePreview_->isVisible() ? capturePreview_->size() : PlayerSize);
    services_.capture->setPreview(false);
    MediaPlayer1->show();

    // Where each slide starts in the played video.
    slidePositions_.clear();
    SlideShow& slides = *project_.slides;
    // Running start of the next timed slide, in seconds. With an intro of 3, slide 1 timed 0 to 5,
    // slide 2 untimed and slide 3 timed 5 to 9, the list becomes 0, -1, 8.
    double pos = 0;
    bool first = true;
    for (int n = 1; n <= slides.count(); ++n) {
        const double start = slides.GetAdjustedStartTime(n);
        const double end = slides.GetAdjustedEndTime(n);
        if (end == 0) {
            // The placeholder keeps entry n - 1 belonging to slide n; without it every later slide
            // would be looked up one place off.
            slidePositions_.append(-1);
            continue;
        }
        slidePositions_.append(pos);
        // Hundredths, an exact half going to the even one.
        pos += std::nearbyint((end - start - 0.001) * 100.0) / 100.0;
        // The next slide begins before this one has run out: with a skew of 0.25, a slide of 10
        // seconds moves the position on by 9.25.
        if (slides.HasBreak_Out(n))
            pos -= project_.skew + 0.5;
        // The intro is added after the first timed slide has been given position 0, so it shifts
        // only the slides behind it, and choosing that first slide plays from the very start.
        if (first) {
            pos += intro;
            first = false;
        }
    }

    const QString work = QStringLiteral("Preparing the recording for playback");
    const QString title = QStringLiteral("Play");
    sbMain->showMessage(work + QStringLiteral("..."));
    bool cancelled = false;
    const PreviewFile::Result preview = prepareWithProgress(this, title, work, script, &cancelled);
    sbMain->clearMessage();
    if (!playing_)
        return; // stopped meanwhile
    if (!preview.ok()) {
        stopPlayback();
        if (cancelled)
            cancelling::tell(this, work, cancelling::nothingChanged(), title);
        else
            tell(this, QStringLiteral("The recording cannot be played: %1").arg(preview.errorText));
        return;
    }
    mediaPlayer().open(preview.path);
    waiting::pump();
}

// Slide numbers count from 1 while the list counts from 0. A current index of 0 is passed over by
// the k >= 1 test, and if no timed slide follows, the position stays as it is.
void MainFrm::seekToCurrentSlide()
{
    if (!mediaPlayer_ || !project_.slides)
        return;
    const int cur = project_.slides->GetCurrentIndex();
    // An untimed slide has no place in the video: the next timed slide is played.
    for (int k = cur; k <= slidePositions_.size(); ++k) {
        if (k >= 1 && slidePositions_.at(k - 1) >= 0) {
            mediaPlayer_->setPosition(slidePositions_.at(k - 1));
            return;
        }
    }
}

void MainFrm::PlaybackTimer_Timer()
{
    if (!mediaPlayer_ || !project_.slides)
        return;
    const double p = mediaPlayer_->position();
    // Searching from the end finds the last slide that has started. With starts 0, -1, 8 and the
    // player at 5, slide 3 is still ahead, slide 2 is untimed, and slide 1 is shown.
    for (int k = int(slidePositions_.size()); k >= 1; --k) {
        const double pos = slidePositions_.at(k - 1);
        if (pos != -1 && pos <= p) {
            // The slide is changed only when it differs, so it is not shown afresh at each tick.
            if (k != project_.slides->GetCurrentIndex())
                project_.slides->ShowSlide(short(k));
            return;
        }
    }
}

void MainFrm::stopPlayback()
{
    // Cleared before the player is stopped below, so that signals caused by the stop are ignored
    // by the handlers in mediaPlayer().
    playing_ = false;
    PlaybackTimer->stop();
    recButton->setEnabled(true);
    SetMenuEnabled(QStringLiteral("menuPopupSlideIndexScreenCapture"), true);
    SetBuildState(true);
    build_->SetPlayBuildButtons();
    EnablePlay();
    services_.capture->setPreview(true);
    MediaPlayer1->hide();
    // The player is first created at the end of PlayPreview, so a failure before that arrives here
    // without one.
    if (mediaPlayer_)
        mediaPlayer_->stop();
}

void MainFrm::EnablePlay()
{
    stopPlayButton->hide();
    playButton->show();
    playing_ = false;
    // Brings back the tip window that TogglePlayback hid, but only while tips are switched on.
    if (tipsOn_ && tipDialog_) {
        tipDialog_->show();
        tipDialog_->SetTip(3);
    }
}

void MainFrm::hideMediaPlayer()
{
    MediaPlayer1->hide();
}

// Gives the caller its own builder, or null once the user has been told why, so callers simply
// return on null. The command is a verb put into the message, and failure is the beginning of a
// sentence.
std::unique_ptr<ClipBuilder> MainFrm::builderForRecording(const QString& command, const QString& failure)
{
    if (!anySlideTimed(project_.slides.get())) {
        tell(this,
            QStringLiteral("There is nothing to %1 yet: record a slide or import media into one first.").arg(command),
            Prompter::Icon::Information);
        return nullptr;
    }
    std::unique_ptr<ClipBuilder> builder = services_.clipBuilders ? services_.clipBuilders() : nullptr;
    if (!builder)
        tell(this, failure + QStringLiteral(": the script builder is not available."));
    return builder;
}

void MainFrm::menuViewPreview_Click()
{
    std::unique_ptr<ClipBuilder> builder = builderForRecording(
        QStringLiteral("preview"), QStringLiteral("The preview cannot be built"));
    if (!builder)
        return;
    QString script;
    try {
        builder->SetXML(build_->GetConcatXML());
        QString name = QStringLiteral("hv_build");
        double audioDelay = project_.sync;
        // The result is handed on to CreatePost, and what that returns is the script that gets
        // rendered.
        const QString main = builder->CreateMainScript(
            name, LoadGlobalSetting(QStringLiteral("LOCAL/SYNCTYPE"), QStringLiteral("AVI")), audioDelay);
        QString postName = QStringLiteral("post_test");
        script = builder->CreatePost(project_.post, postName, main);
    } catch (const automation::Error& e) {
        tell(this, QStringLiteral("The preview cannot be built: %1").arg(e.description()));
        return;
    }
    // The finished script is a plain string, so the builder need not stay alive through the
    // render.
    builder.reset();
    const QString work = QStringLiteral("Preparing the preview");
    const QString title = QStringLiteral("Preview");
    sbMain->showMessage(work + QStringLiteral("..."));
    bool cancelled = false;
    const PreviewFile::Result preview = prepareWithProgress(this, title, work, script, &cancelled);
    sbMain->clearMessage();
    if (!preview.ok()) {
        if (cancelled)
            cancelling::tell(this, work, cancelling::nothingChanged(), title);
        else
            tell(this, QStringLiteral("The preview cannot be played: %1").arg(preview.errorText));
        return;
    }
    services_.dialogs->ShowPreview(this, preview.path);
}

// ---- Podcast export ---------------------------------------------------------------

void MainFrm::menuFileExportToPodcastBuild_Click()
{
    std::unique_ptr<ClipBuilder> builder = builderForRecording(
        QStringLiteral("export"), QStringLiteral("The podcast cannot be exported"));
    if (!builder)
        return;
    QString script;
    try {
        builder->SetXML(build_->GetConcatXML(), build_->GetSequenceXML(0));
        QString name = QStringLiteral("embed.avs");
        double audioDelay = project_.sync;
        const QString embedded = builder->CreateEmbeddedScript(name, audioDelay, project_.multimedia, false);
        QString postName = QStringLiteral("post");
        script = builder->CreatePost(project_.post, postName, embedded);
    } catch (const automation::Error& e) {
        tell(this, QStringLiteral("The podcast could not be exported: %1").arg(e.description()));
        return;
    }
    builder.reset();

    // The progress window is the one window that takes input while the encoder runs: its
    // Cancel stops the export; the main window refuses clicks until it has gone.
    const QString work = QStringLiteral("Exporting the podcast");
    const QString title = QStringLiteral("Export to IPod");
    // Held by pointer so that it can be closed before a message is shown. The callback below
    // refers to this pointer, so it must not be reset until run has returned.
    auto progress = std::make_unique<WorkProgress>(this, title, work);
    PodcastExport::Options options;
    options.cancelRequested = [&progress] { return progress->cancelRequested(); };
    const PodcastExport::Result result
        = PodcastExport::run(script, project_.mediaPath, project_.projectName, project_.presenter, options);
    progress.reset();
    // Cancelling has a result flag of its own here and is tested before ok(), so a cancelled
    // export is not reported as an error.
    if (result.cancelled) {
        // A cancelled export replaces nothing: what an earlier one made is there as it was.
        const QDir media(project_.mediaPath);
        cancelling::tell(this, work,
            cancelling::filesAsTheyWere({media.absoluteFilePath(QLatin1String(PodcastExport::PspName)),
                                            media.absoluteFilePath(QLatin1String(PodcastExport::IpodName))},
                QStringLiteral("the media folder")),
            title);
        return;
    }
    if (!result.ok()) {
        tell(this, QStringLiteral("The podcast could not be exported: %1").arg(result.errorText));
        return;
    }
    // Two whole paths do not fit the status line: they go one a line into a message.
    tell(this,
        QStringLiteral("The podcast was exported to:\n%1\n%2")
            .arg(QDir::toNativeSeparators(result.pspFile), QDir::toNativeSeparators(result.ipodFile)),
        Prompter::Icon::Information);
}

// The window is looked up among the direct children instead of being kept in a field, so if it has
// been destroyed a new one is made. As a child it is deleted with the main window, while the
// Window flag keeps it a separate window on the screen. It is placed only when created, so later
// calls leave it where the user moved it.
FFMPEG& MainFrm::commandConsole()
{
    auto* window = findChild<FFMPEG*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window) {
        window = new FFMPEG(this);
        window->setWindowFlag(Qt::Window);
        WindowPlacement::floatBesideOwner(window, this);
    }
    return *window;
}

void MainFrm::menuFileH264_Click()
{
    FFMPEG& window = commandConsole();
    window.show();
    // Showing does nothing for a window that is already open, so it is also raised in case it lies
    // behind others.
    window.raise();
}

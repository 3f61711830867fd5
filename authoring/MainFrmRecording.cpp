// Recording: the record/stop toggle that times the slides against a take (or against the
// playback of an imported file), and the screen recordings of the screen capture library
// that become the current slide's video.
#include "MainFrm.h"

#include "TriStateButton.h"

#include "Automation.h"
#include "CaptureFormBase.h"
#include "CaptureFrm.h"
#include "CaptureScreenForm.h"
#include "FullScreenCapture.h"
#include "ScreenCapture.h"
#include "ScreenCapture_old.h"
#include "captureForm.h"
#include "CaptureControl.h"
#include "CaptureIndex.h"
#include "MediaPlayer.h"
#include "Prompter.h"
#include "SlideShow.h"
#include "SpeakerNotesFrm.h"
#include "TipDialog.h"
#include "Wait.h"
#include "WindowActivation.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <utility>

namespace {

void tell(QWidget* owner, const QString& text)
{
    Prompter::instance().message(owner, text, {}, QMessageBox::Ok, Prompter::Icon::Warning);
}

const char* const kScreenCaptureMenu = "menuPopupSlideIndexScreenCapture";

// How long the window manager is asked to show the window again after a screen recording.
constexpr int kShowAgainMs = 30000;

// What Record and Record Screen say when no project is open.
QString noProjectToRecordInto()
{
    return QStringLiteral("There is no project to record into. Open a project or start a new one from the File "
                          "menu first.");
}

// The window in which a capture object of the screen capture library lets the presenter
// choose and confirm; none for an object of another kind.
CaptureFormBase* captureWindowOf(QObject* capture)
{
    if (auto* c = qobject_cast<ScreenCapture*>(capture))
        return c->window();
    if (auto* c = qobject_cast<ScreenCapture_old*>(capture))
        return c->window();
    if (auto* c = qobject_cast<FullScreenCapture*>(capture))
        return c->window();
    return nullptr;
}

// Calls `hidden` as the program hides the watched window (not as it is minimised).
class WhenHidden : public QObject {
public:
    WhenHidden(QObject* watched, std::function<void()> hidden)
        : QObject(watched)
        , hidden_(std::move(hidden))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            hidden_();
        return false;
    }

private:
    std::function<void()> hidden_;
};

} // namespace

// ---- The slides as they were before a take ----------------------------------------

MainFrm::TakeSnapshot MainFrm::snapshotSlides() const
{
    TakeSnapshot snapshot;
    if (!project_.slides)
        return snapshot;
    const SlideShow& s = *project_.slides;
    snapshot.current = s.GetCurrentIndex();
    for (int n = 1; n <= s.count(); ++n)
        snapshot.slides.push_back({s.GetRawVideoFilename(n), s.IsVideoFileNameRelative(n), s.GetVideoType(n),
            s.GetStartTime(n), s.GetEndTime(n), s.GetStartOffset(n), s.GetEndOffset(n)});
    snapshot.capIndex = project_.capIndex;
    snapshot.modified = project_.modified;
    snapshot.videoDirty = project_.videoDirty;
    return snapshot;
}

void MainFrm::restoreSlides(const TakeSnapshot& snapshot)
{
    if (!project_.slides)
        return;
    SlideShow& s = *project_.slides;
    // Clip slides that the take appended go again.
    if (s.count() > int(snapshot.slides.size()))
        s.SetSize(int(snapshot.slides.size()));
    for (int n = 1; n <= int(snapshot.slides.size()); ++n) {
        const auto& m = snapshot.slides.at(size_t(n - 1));
        s.SetVideoFilename(n, m.video, m.relative, m.type);
        s.SetStartTime(n, m.start);
        s.SetEndTime(n, m.end);
        s.SetStartOffset(n, m.startOffset);
        s.SetEndOffset(n, m.endOffset);
    }
    project_.capIndex = snapshot.capIndex;
    project_.modified = snapshot.modified;
    project_.videoDirty = snapshot.videoDirty;
    SlideIndexList->clear();
    LoadSlideIndex(snapshot.current);
}

// ---- Record and stop --------------------------------------------------------------

void MainFrm::ShowRecIndicator(bool show) { recIndicator_->setVisible(show); }

void MainFrm::setRecordingControls(bool recording)
{
    recButton->setVisible(!recording);
    stopButton->setVisible(recording);
    SetMenuEnabled(QLatin1String(kScreenCaptureMenu), !recording);
    const bool slideButtons = !recording && project_.slides;
    PrevPPT->setVisible(slideButtons);
    NextPPT->setVisible(slideButtons);
    if (speakerNotesFrm_) {
        speakerNotesFrm_->Next_Vid()->setVisible(true);
        speakerNotesFrm_->Next_Vid()->setEnabled(recording);
    }
    if (recording) {
        playButton->setEnabled(false);
        SetBuildState(false);
    }
    // Next steps through the slides also outside a take.
    nextButton->setEnabled(true);
}

void MainFrm::ToggleRecording()
{
    if (playing_ || screenCapturing_)
        return;
    if (!projectOpen_ || !project_.slides) {
        tell(this, noProjectToRecordInto());
        return;
    }
    if (!recording_ && !slidesToWorkOn(QStringLiteral("record")))
        return;
    if (project_.mediaType == 4) {
        FinishRecording();
        return;
    }
    if (recording_) {
        stopTake();
        return;
    }

    const QString refusal = services_.capture->RecordingRefusal();
    if (!refusal.isEmpty()) {
        Prompter::instance().message(this, refusal, {}, QMessageBox::Ok);
        return;
    }
    // The old take of the slide goes only once the new one records.
    bool clear = false;
    if (!ConfirmRecordOver(clear))
        return;
    takeSnapshot_ = snapshotSlides();
    if (tipDialog_)
        tipDialog_->hide();
    QString error;
    if (!services_.capture->StartCapture(&error)) {
        if (!error.isEmpty())
            tell(this, error);
        return;
    }
    const short cur = project_.slides->GetCurrentIndex();
    if (project_.slides->GetEndTime(cur) > 0)
        project_.slides->ClearSlideContent(cur);
    SetVideoDirty(true);
    setRecordingControls(true);
    if (nextButton->isVisible())
        nextButton->setFocus();
    focusNotesNext();
    SetModified(true);
    recording_ = true;
    double start = 0;
    SetSlideStartTime(start);
    UpdateSlideIndex(cur);
    ShowRecIndicator(true);
    waiting::pump();
}

void MainFrm::focusNotesNext()
{
    // The notes' Next takes the keys, in the notes window brought to the front.
    if (!speakerNotesFrm_ || !speakerNotesFrm_->isVisible())
        return;
    speakerNotesFrm_->Next_Vid()->setFocus();
    WindowActivation::bringToFront(speakerNotesFrm_);
}

void MainFrm::stopTake()
{
    ShowRecIndicator(false);
    setRecordingControls(false);
    services_.capture->StopCapture();
    waiting::pump();
    double t = services_.capture->ElapsedCaptureTime();
    SetSlideEndTime(t);
    ++project_.capIndex;
    recording_ = false;
    NextPPT_Click();
    build_->SetPlayBuildButtons();
    if (tipsOn_ && tipDialog_) {
        tipDialog_->show();
        tipDialog_->SetTip(2);
    }
}

void MainFrm::captureEnded(bool aborted)
{
    if (!recording_ || project_.mediaType == 4)
        return;
    if (!aborted) {
        // The capture reached its time limit: the take ends there.
        stopTake();
        return;
    }
    // The take failed part way (its reason has been shown): the slides are as before it.
    ShowRecIndicator(false);
    recording_ = false;
    setRecordingControls(false);
    services_.capture->StopCapture();
    restoreSlides(takeSnapshot_);
    build_->SetPlayBuildButtons();
}

void MainFrm::FinishRecording()
{
    SlideShow& slides = *project_.slides;
    if (!recording_) {
        if (tipDialog_)
            tipDialog_->hide();
        waiting::pump();
        // The imported file must play before the slides are timed against it.
        MediaPlayer& player = importPlayer();
        player.open(project_.importFile);
        if (!player.errorText().isEmpty()) {
            tell(this, player.errorText());
            return;
        }
        SetVideoDirty(true);
        recButton->hide();
        PrevPPT->hide();
        NextPPT->hide();
        playButton->setEnabled(false);
        SetBuildState(false);
        nextButton->setEnabled(true);
        if (speakerNotesFrm_) {
            speakerNotesFrm_->Next_Vid()->show();
            speakerNotesFrm_->Next_Vid()->setEnabled(true);
        }
        if (project_.syncType == 0)
            AddClipSlide();
        const short cur = slides.GetCurrentIndex();
        slides.SetVideoFilename(cur, project_.importFile, false, 2);
        slides.SetStartTime(cur, 0);
        nextButton->setFocus();
        focusNotesNext();
        recording_ = true;
        stopButton->show();
        player.play();
        return;
    }

    recButton->show();
    stopButton->hide();
    nextButton->setEnabled(true);
    if (speakerNotesFrm_)
        speakerNotesFrm_->Next_Vid()->setEnabled(false);
    PrevPPT->show();
    NextPPT->show();
    double t = importPlayer().position();
    SetSlideEndTime(t);
    importPlayer().stop();
    importPlayer().setPosition(0);
    recording_ = false;
    SetModified(true);
    slides.ShowSlide(0);
    build_->SetPlayBuildButtons();
    if (tipsOn_ && tipDialog_) {
        tipDialog_->show();
        tipDialog_->SetTip(2);
    }
}

// ---- Screen recordings ------------------------------------------------------------

QObject* MainFrm::newScreenCapture(const QString& progId)
{
    if (progId.endsWith(QLatin1String(".ScreenCapture_old"), Qt::CaseInsensitive))
        return new ScreenCapture_old;
    if (progId.endsWith(QLatin1String(".FullScreenCapture"), Qt::CaseInsensitive))
        return new FullScreenCapture;
    return new ScreenCapture;
}

void MainFrm::startScreenCapture(ScreenCaptureKind kind)
{
    if (screenCapturing_ || recording_ || playing_)
        return;
    // As Record: without a project or a slide to record into, say so.
    if (!projectOpen_ || !project_.slides) {
        tell(this, noProjectToRecordInto());
        return;
    }
    if (!slidesToWorkOn(QStringLiteral("record")))
        return;
    bool clear = false;
    if (!ConfirmRecordOver(clear))
        return;
    // As for a camera take, files already in the project's folder are left as they are.
    QString noneFree;
    const short index = freeCaptureIndex(GetMediaPath(), project_.capIndex, &noneFree);
    if (index < 0) {
        tell(this, noneFree);
        return;
    }
    project_.capIndex = index;
    static const char* const progIds[] = {"ZelvoScreenCapture.ScreenCapture", "ZelvoScreenCapture.ScreenCapture_old",
        "ZelvoScreenCapture.FullScreenCapture"};
    QObject* capture = services_.screenCaptures(QLatin1String(progIds[int(kind)]));
    if (!capture)
        return;
    if (screenCaptureObject_)
        screenCaptureObject_->deleteLater();
    screenCaptureObject_ = capture;
    capture->setParent(this);
    screenCaptureKind_ = kind;
    const auto on = [this, capture](const char* event, auto handler) {
        automation::connectEvent(capture, QLatin1String(event), this, handler);
    };
    const auto started = [this](bool fullScreen) {
        // The notice takes the preview's place at its height: the slide list stays where it is.
        if (capturePreview_ && capturePreview_->isVisible()) {
            scrcapMessage->setFixedHeight(capturePreview_->height());
        } else {
            scrcapMessage->setMinimumHeight(0);
            scrcapMessage->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        services_.capture->setPreview(false);
        scrcapMessage->show();
        if (fullScreen) {
            // Out of the way of the recording, also where it was still being asked back.
            WindowActivation::stopBringingToFront(this);
            showMinimized();
        }
    };
    if (kind != ScreenCaptureKind::FullScreen)
        on("ScreenCaptureStart", [started](const QVariantList&) { started(false); });
    if (kind == ScreenCaptureKind::Window)
        on("FullScreenCaptureStart", [started](const QVariantList&) { started(true); });
    else if (kind == ScreenCaptureKind::FullScreen)
        on("ScreenCaptureStart", [started](const QVariantList&) { started(true); });
    on("ScreenCaptureComplete", [this, capture, kind](const QVariantList& args) {
        if (kind != ScreenCaptureKind::Application)
            showAfterScreenCapture();
        AttachScreenCapture(args.value(0).toDouble());
        if (screenCaptureObject_ == capture) {
            screenCaptureObject_ = nullptr;
            capture->deleteLater();
        }
    });
    on("ScreenCaptureAbort", [this](const QVariantList&) { screenCaptureAborted(); });

    meterClosedForScreenCapture_ = services_.capture->closeMeter();
    recButton->setEnabled(false);
    playButton->setEnabled(false);
    SetMenuEnabled(QLatin1String(kScreenCaptureMenu), false);
    PrevPPT->hide();
    NextPPT->hide();
    SetBuildState(false);
    screenCapturing_ = true;
    const QString audio = services_.capture->ScreenCaptureAudioDevice(kind == ScreenCaptureKind::Window);
    QVariantList args {GetMediaPath() + QLatin1Char('/') + QString::number(project_.capIndex) + QStringLiteral(".avi"),
        audio};
    // The library's window opens over this one and stays above it while it is open, as the
    // window's dialogs do.
    if (CaptureFormBase* chooser = captureWindowOf(capture)) {
        WindowPlacement::placeOverOwner(chooser, this);
        chooser->setOwner(this);
        // Minimised for the recording, the window comes back as soon as the recording stops
        // (the chooser goes as it does), not once the file is finished: the presenter sees the
        // busy pointer over it meanwhile instead of an empty desktop. The chooser unloads
        // itself later, and may outlive this window.
        new WhenHidden(chooser, [window = QPointer<MainFrm>(this)] {
            if (window && window->screenCapturing_ && window->isMinimized())
                window->showAfterScreenCapture();
        });
        connect(chooser, &CaptureFormBase::RecordingNotClaimed, this, &MainFrm::recordingNotClaimed);
    }
    const automation::CallResult result = automation::invoke(capture, QStringLiteral("StartCapture"), args);
    if (!result.ok()) {
        // Nothing will report back: the window goes back to idle and says why.
        screenCaptureAborted();
        tell(this, result.error);
    }
}

void MainFrm::recordingNotClaimed(const QString& reason)
{
    // Before the recording starts, so that no recording has a message over it; once a run,
    // as what keeps a note from being written (a full or read-only disk) seldom passes.
    if (std::exchange(toldNotClaimed_, true))
        return;
    tell(this, QStringLiteral("If Orbette ends while it records, the recording cut short will not be found again: "
                              "%1. Recordings are made all the same.")
                   .arg(reason));
}

void MainFrm::screenCaptureAborted()
{
    if (!screenCapturing_)
        return;
    showAfterScreenCapture();
    endScreenCapture();
}

void MainFrm::showAfterScreenCapture()
{
    // Minimised for a full-screen recording, the window comes back as the window manager
    // shows it: the manager may still be minimising it when the recording ends, and the
    // toolkit, taking the window for shown, would ask nothing more.
    WindowActivation::bringToFront(this, kShowAgainMs);
}

void MainFrm::endScreenCapture()
{
    scrcapMessage->hide();
    services_.capture->setPreview(true);
    screenCapturing_ = false;
    recButton->setEnabled(true);
    SetMenuEnabled(QLatin1String(kScreenCaptureMenu), true);
    PrevPPT->show();
    NextPPT->show();
    build_->SetPlayBuildButtons();
    // What the recording closed comes back.
    if (std::exchange(meterClosedForScreenCapture_, false))
        services_.capture->openMeter();
}

void MainFrm::AttachScreenCapture(double duration)
{
    if (project_.slides && duration > 0) {
        SlideShow& slides = *project_.slides;
        const short cur = slides.GetCurrentIndex();
        slides.ClearSlideContent(cur);
        slides.SetVideoFilename(cur, QString::number(project_.capIndex) + QStringLiteral(".avi"), true, 1);
        slides.SetStartTime(cur, 0);
        slides.SetEndTime(cur, duration);
        UpdateSlideIndex(cur);
        if (project_.syncType == 0 && cur == slides.count())
            AddClipSlide();
        ++project_.capIndex;
        SetModified(true);
        SetVideoDirty(true);
    }
    endScreenCapture();
}

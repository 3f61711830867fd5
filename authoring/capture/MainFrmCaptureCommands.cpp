// The capture commands around a recording: the capture modes of the menu "&Capture" with
// their dialogs, stills, the capture file's allocation and copy, the statistics window,
// the input volume and the level meter.
#include "MainFrmCapture.h"

#include "AllocCapFileFrm.h"
#include "AudioCaptureVolumeDialog.h"
#include "CapAutoSeqFrm.h"
#include "CapManSeqFrm.h"
#include "CapVidAudFrm.h"
#include "CaptureHost.h"
#include "CaptureStatsDialog.h"
#include "Prompter.h"
#include "VUMeterForm.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QRect>

namespace {

// A caption of exactly "-" makes a separator; other captions make a command. Both get an object
// name, the same names by which menuCapture_Click() later enables and disables entries, so a name
// changed here must change there too. The menu owns the returned action.
QAction* addNamed(QMenu* menu, const char* name, const QString& caption)
{
    QAction* item = caption == QLatin1String("-") ? menu->addSeparator() : menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    return item;
}

// The still formats of the save dialog's filter, in its order: format and quality.
struct StillFormat {
    // 0 for BMP, 1 for PNG and 2 for JPEG, as menuCaptureStillFile_Click() picks them.
    int format;
    int quality;
};

} // namespace

void MainFrmCapture::createCaptureModeMenu(QMenuBar* bar, QAction* before)
{
    // The bar is passed as parent because insertMenu() does not take ownership of a menu.
    auto* capture = new QMenu(QStringLiteral("&Capture"), bar);
    capture->setObjectName(QStringLiteral("menuCaptureMenu"));
    capture->menuAction()->setObjectName(QStringLiteral("menuCapture"));
    bar->insertMenu(before, capture);
    // Built, but not offered in the window.
    capture->menuAction()->setVisible(false);
    // aboutToShow comes before the menu appears, so the entries are brought in line with the
    // engine's state at each opening.
    connect(capture, &QMenu::aboutToShow, this, &MainFrmCapture::menuCapture_Click);
    connect(addNamed(capture, "menuCaptureVideoandAudio", QStringLiteral("&Video and Audio...")), &QAction::triggered,
        this, &MainFrmCapture::menuCaptureVideoandAudio_Click);
    addNamed(capture, "N70", QStringLiteral("-"));
    connect(addNamed(capture, "menuCaptureManualFrameSequence", QStringLiteral("&Manual Frame Sequence...")),
        &QAction::triggered, this, &MainFrmCapture::menuCaptureManualFrameSequence_Click);
    // The lambda supplies the mode. Connected directly, triggered(bool) would hand its checked
    // flag to the int parameter, giving mode 0 instead of 5; the audio variant below passes 8 in
    // the same way.
    connect(addNamed(capture, "menuCaptureAutomaticFrameSequence", QStringLiteral("&Automatic Frame Sequence...")),
        &QAction::triggered, this, [this] { menuCaptureAutomaticFrameSequence_Click(5); });
    connect(addNamed(capture, "menuCaptureManualFrameAudioSequence",
                QStringLiteral("&Manual Frame and Audio Sequence...")),
        &QAction::triggered, this, &MainFrmCapture::menuCaptureManualFrameAudioSequence_Click);
    connect(addNamed(capture, "menuCaptureAutomaticFrameAudioSequence",
                QStringLiteral("&Automatic Frame and Audio Sequence...")),
        &QAction::triggered, this, [this] { menuCaptureAutomaticFrameSequence_Click(8); });
    addNamed(capture, "N71", QStringLiteral("-"));
    connect(addNamed(capture, "menuCaptureStillPictureClipboard", QStringLiteral("&Still Picture (Clipboard)")),
        &QAction::triggered, this, &MainFrmCapture::menuCaptureStillPictureClipboard_Click);
    connect(addNamed(capture, "menuCaptureStillFile", QStringLiteral("Still &File...")), &QAction::triggered, this,
        &MainFrmCapture::menuCaptureStillFile_Click);
    addNamed(capture, "N72", QStringLiteral("-"));
    connect(addNamed(capture, "menuCaptureStopCapture", QStringLiteral("Sto&p Capture")), &QAction::triggered, this,
        &MainFrmCapture::menuCaptureStopCapture_Click);
}

// Either menu may be null, and its entries are then left out. The two file commands are created,
// named and connected, but stay hidden.
void MainFrmCapture::addMenuItems(QMenu* file, QMenu* tools)
{
    if (file) {
        QAction* alloc = addNamed(file, "menuFileAllocCaptureFile", QStringLiteral("Allocate  &Capture File..."));
        connect(alloc, &QAction::triggered, this, &MainFrmCapture::menuFileAllocCaptureFile_Click);
        alloc->setVisible(false);
        QAction* save = addNamed(file, "menuFileSaveCapturedVideoAs", QStringLiteral("&Save Captured Video As..."));
        connect(save, &QAction::triggered, this, &MainFrmCapture::menuFileSaveCapturedVideoAs_Click);
        save->setVisible(false);
    }
    if (tools) {
        connect(addNamed(tools, "menuToolsCaptureStats", QStringLiteral("Capture Statistics...")), &QAction::triggered,
            this, &MainFrmCapture::menuToolsCaptureStats_Click);
        connect(addNamed(tools, "menuToolsVUMeter", QStringLiteral("Volume Meter...")), &QAction::triggered, this,
            &MainFrmCapture::menuToolsVUMeter_Click);
    }
}

// ---- Capture modes ----------------------------------------------------------------

void MainFrmCapture::menuCapture_Click()
{
    // Any state other than Capturing counts as idle. A mode entry needs both an idle engine and an
    // available mode: with mode 5 available during a capture, its entry is still disabled, while
    // Stop Capture is enabled.
    const bool idle = engine_->State() != CaptureEngine::Capturing;
    const struct {
        const char* name;
        int mode;
    } entries[] = {{"menuCaptureVideoandAudio", 0}, {"menuCaptureManualFrameSequence", 4},
        {"menuCaptureAutomaticFrameSequence", 5}, {"menuCaptureManualFrameAudioSequence", 7},
        {"menuCaptureAutomaticFrameAudioSequence", 8}, {"menuCaptureStillPictureClipboard", 6}};
    for (const auto& e : entries)
        setEnabled(e.name, engine_->IsModeAvailable(e.mode) && idle);
    setEnabled("menuCaptureStopCapture", !idle);
}

void MainFrmCapture::menuCaptureVideoandAudio_Click()
{
    CapVidAudFrm dialog(*engine_, host_.captureWindow());
    dialog.exec();
    // A cancelled dialog keeps the mode chosen before.
    if (dialog.Result != 1)
        return;
    // Kept beyond this call, since StartCapture() records with the mode chosen here.
    captureMode_ = dialog.CaptureMode;
    DoCapture(short(captureMode_));
}

void MainFrmCapture::menuCaptureManualFrameSequence_Click()
{
    // The dialog gets a callback so that it can refresh the status line while exec() blocks this
    // method.
    CapManSeqFrm dialog(*engine_, [this] { WriteCaptureStatus(false); }, host_.captureWindow());
    dialog.CaptureMode = 4;
    dialog.exec();
}

// Unlike mode 4, mode 7 is readied before its dialog opens: the engine is prepared, the user
// confirms, and only then does the frame dialog run. A failed preparation ends with the engine's
// reason and no prompt.
void MainFrmCapture::menuCaptureManualFrameAudioSequence_Click()
{
    CapManSeqFrm dialog(*engine_, [this] { WriteCaptureStatus(false); }, host_.captureWindow());
    dialog.CaptureMode = 7;
    if (!engine_->ReadyCapture(7)) {
        showError(engine_->lastError());
        return;
    }
    const QMessageBox::StandardButton answer = Prompter::instance().message(host_.captureWindow(),
        QStringLiteral("Press OK to start capture"), QStringLiteral("Ready to capture"),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) {
        // ReadyCapture(7) has already succeeded at this point, so backing out has to stop the
        // engine as well as leave.
        engine_->StopCapture();
        return;
    }
    dialog.exec();
}

// The menu passes 5 for frames alone and 8 for frames with audio. The dialog is not told the mode;
// it matters only to DoCapture(), which runs when the result is 1.
void MainFrmCapture::menuCaptureAutomaticFrameSequence_Click(int mode)
{
    CapAutoSeqFrm dialog(*engine_, host_.captureWindow());
    dialog.exec();
    if (dialog.Result == 1)
        DoCapture(short(mode));
}

void MainFrmCapture::menuCaptureStillPictureClipboard_Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QImage still = engine_->GetStillDib();
    // Without a picture the clipboard keeps what it held.
    if (!still.isNull())
        QApplication::clipboard()->setImage(still);
    // Restored before the message below, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (still.isNull())
        showError(QStringLiteral("There is no picture to copy: the preview has shown none yet."));
}

void MainFrmCapture::menuCaptureStillFile_Click()
{
    // Our stills are BMP, PNG or JPEG files; the second entry is PNG.
    static const QString filter = QStringLiteral("Window BMP (*.bmp)|*.bmp|PNG (*.png)|*.png|JPEG (*.jpg)|*.jpg|");
    const QString file = Prompter::instance().saveFile(host_.captureWindow(), {}, {}, filter);
    if (file.isEmpty())
        return;
    // The typed file name decides the format, not the filter entry picked. "Shot.JPG" gives "jpg"
    // and so format 2 with quality 50; a name with another ending, or with no dot at all, is
    // written as BMP.
    const QString suffix = file.section(QLatin1Char('.'), -1).toLower();
    const StillFormat format = suffix == QLatin1String("png") ? StillFormat {1, 50}
        : (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) ? StillFormat {2, 50}
                                                                                : StillFormat {0, 0};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // When BeginCapture(6) fails, SaveStill() is not called and the capture counts as not saved.
    const bool saved = engine_->BeginCapture(6) && engine_->SaveStill(file, format.format, format.quality);
    // Read before StopCapture(), so the message shown belongs to the step that failed. The stop
    // itself runs on success and failure alike.
    const QString error = engine_->lastError();
    engine_->StopCapture();
    QApplication::restoreOverrideCursor();
    if (!saved)
        showError(error);
}

void MainFrmCapture::menuCaptureStopCapture_Click()
{
    // The engine stops first, so that the final status and the menu state describe the ended
    // capture.
    engine_->StopCapture();
    WriteCaptureStatus(true);
    UpdateMenuStatus();
}

// ---- The capture file ---------------------------------------------------------------

void MainFrmCapture::menuFileSaveCapturedVideoAs_Click()
{
    const QString file = Prompter::instance().saveFile(
        host_.captureWindow(), {}, {}, QStringLiteral("Microsoft AVI|*.avi|"), QStringLiteral("avi"));
    if (file.isEmpty())
        return;
    if (!engine_->CopyTargetFile(file, false))
        showError(engine_->lastError());
}

void MainFrmCapture::menuFileAllocCaptureFile_Click()
{
    AllocCapFileFrm dialog(*engine_, host_.captureWindow());
    dialog.exec();
    // The dialog's result is not examined: the panel shows whatever target the engine has once the
    // dialog closes.
    setPanel(4, engine_->TargetFile());
}

// ---- Statistics, volume and level meter ---------------------------------------------

void MainFrmCapture::menuOptionsAudioCaptureVolume_Click()
{
    AudioCaptureVolumeDialog dialog(*engine_, host_.captureWindow());
    dialog.exec();
}

void MainFrmCapture::menuToolsCaptureStats_Click()
{
    // The pointer is a QPointer and turns null when the dialog is destroyed, so an existing window
    // is reused and a destroyed one is built anew.
    if (!statsDialog_) {
        // The explicit return type keeps this a reference to stats_; a deduced one would return a
        // copy of the record.
        statsDialog_ = new CaptureStatsDialog([this]() -> const RecordingStats& { return stats_; },
            [this] { return host_.GetMediaPath(); }, host_.captureWindow());
    }
    statsDialog_->show();
    statsDialog_->raise();
}

void MainFrmCapture::menuToolsVUMeter_Click()
{
    if (!vuMeter_) {
        vuMeter_ = new VUMeterForm(*engine_, host_.captureWindow());
        // Placed only on creation, so showing an existing meter again leaves it where the user
        // moved it.
        WindowPlacement::floatBesideOwner(vuMeter_, host_.captureWindow());
    }
    vuMeter_->show();
    vuMeter_->raise();
}

// Returns true only when a visible meter was closed, which tells the caller whether openMeter()
// has one to bring back.
bool MainFrmCapture::closeMeter()
{
    if (!vuMeter_ || !vuMeter_->isVisible())
        return false;
    // Taken while the meter is still on screen, before close() can hide or destroy it.
    meterClosedAt_ = WindowPlacement::frameOf(vuMeter_).topLeft();
    vuMeter_->close();
    return true;
}

// Meant to follow a closeMeter() that returned true; before that the stored position is the
// default (0, 0). Only the corner is remembered, the size comes from the current frame: closed at
// (200, 100) and now 120 by 300, the meter returns to (200, 100) at 120 by 300.
void MainFrmCapture::openMeter()
{
    menuToolsVUMeter_Click();
    // Back where it was, not where a new meter would open.
    if (vuMeter_)
        WindowPlacement::moveFrameTo(vuMeter_, QRect(meterClosedAt_, WindowPlacement::frameOf(vuMeter_).size()));
}

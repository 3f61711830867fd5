#include "CaptureFormBase.h"

#include "HotKey.h"
#include "OwnWindows.h"
#include "Prompter.h"
#include "Wait.h"

#include <QCloseEvent>
#include <QDialog>
#include <QTimer>
#include <QWindow>

namespace {

const QString kTitle = QStringLiteral("ZelvoScreenCapture");
constexpr std::uint32_t kKeyQ = 0x71; // X key symbol of "q"

} // namespace

void processPendingMessages()
{
    // Windows repaint and timers run; the user's input waits, as in every wait.
    waiting::pump();
}

CaptureFormBase::CaptureFormBase(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , ltmmCapture(new ScreenRecorder(this))
    , m_hotKey(new x11::HotKey(this))
    , CloseTimer(new QTimer(this))
{
    CloseTimer->setInterval(100);
    CloseTimer->setSingleShot(true);
    connect(CloseTimer, &QTimer::timeout, this, [this] {
        CloseTimer->stop();
        abortOnUnload = false;
        processPendingMessages();
        unload();
    });
    connect(m_hotKey, &x11::HotKey::activated, this, &CaptureFormBase::hotkeyPressed);
    // The recorded window closed, or a device went away: what was recorded
    // is kept and reported like a stop by the user.
    connect(ltmmCapture, &ScreenRecorder::endedEarly, this, [this] {
        if (!m_stopping)
            stopSequence();
    });
    connect(ltmmCapture, &ScreenRecorder::notClaimed, this, &CaptureFormBase::RecordingNotClaimed);
}

CaptureFormBase::~CaptureFormBase() = default;

QMessageBox::StandardButton CaptureFormBase::ask(const QString& text, const QString& title,
                                                 QMessageBox::StandardButtons buttons, Prompter::Icon icon)
{
    ++m_asking;
    const QMessageBox::StandardButton answer = Prompter::instance().message(this, text, title, buttons, icon);
    if (--m_asking == 0 && m_unloaded)
        deleteLater();
    return answer;
}

void CaptureFormBase::say(const QString& text)
{
    ask(text, kTitle, QMessageBox::Ok);
}

void CaptureFormBase::setOwner(QWidget* owner)
{
    m_owner = owner;
    showOwner();
}

void CaptureFormBase::showOwner()
{
    if (!isVisible())
        return;
    QWidget* owner = m_owner && !isMinimized() ? m_owner->window() : nullptr;
    x11::setOwnerOf(windowHandle(), owner ? owner->windowHandle() : nullptr);
}

void CaptureFormBase::minimiseForRecording()
{
    // The window manager minimises an owned window with its owner: the window is let go first.
    if (isVisible())
        x11::setOwnerOf(windowHandle(), nullptr);
    showMinimized();
}

bool CaptureFormBase::event(QEvent* event)
{
    // The toolkit tells the window manager as it shows the window that it belongs to none: the
    // owner is told once it has.
    if (event->type() == QEvent::Show && !event->spontaneous())
        QTimer::singleShot(0, this, &CaptureFormBase::showOwner);
    return QWidget::event(event);
}

bool CaptureFormBase::hasHotkey() const
{
    return m_hotKey->isGrabbed();
}

bool CaptureFormBase::BuildDeviceMenu()
{
    const QStringList devices = ltmmCapture->videoDevices();
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].contains(QLatin1String("LEAD Screen Capture"), Qt::CaseSensitive))
            ltmmCapture->videoDeviceSelection = i;
    if (ltmmCapture->videoDeviceSelection < 0) {
        say(QStringLiteral("No screen capture devices are available"));
        return false;
    }
    if (!SetupAudioDevice())
        return false;
    const QStringList compressors = ltmmCapture->videoCompressors();
    for (int i = 0; i < compressors.size(); ++i)
        if (compressors[i] == QLatin1String("LEAD Screen Capture Codec (VFW)"))
            ltmmCapture->videoCompressorSelection = i;
    return true;
}

bool CaptureFormBase::SetupAudioDevice()
{
    if (m_audioDeviceStr.isEmpty()) {
        ltmmCapture->selectAudioDevice(-1);
        return true;
    }
    const QList<AudioDevice> devices = ltmmCapture->audioDevices();
    if (devices.isEmpty())
        return true;
    ltmmCapture->selectAudioDevice(0);
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].name == m_audioDeviceStr)
            return ltmmCapture->selectAudioDevice(i);
    const auto answer = ask(
        QStringLiteral("The selected audio device could not be used with screen capture. Click OK to "
                       "use the first device in the Audio Device list or click Cancel to choose an "
                       "alternate audio device from the Audio Device menu"),
        QStringLiteral("Audio Device Error"), QMessageBox::Ok | QMessageBox::Cancel,
        Prompter::Icon::Warning);
    if (answer != QMessageBox::Ok)
        return false;
    SelectFirstAudioDevice();
    return true;
}

bool CaptureFormBase::SelectFirstAudioDevice()
{
    for (int i = 0; i < ltmmCapture->audioDevices().size(); ++i)
        if (ltmmCapture->selectAudioDevice(i))
            return true;
    ltmmCapture->selectAudioDevice(-1);
    return false;
}

bool CaptureFormBase::SetTargetFormat()
{
    const QString refused = ltmmCapture->setTargetFile(m_mediaFile);
    if (!refused.isEmpty()) {
        say(refused);
        return false;
    }
    // MPEG program streams are recorded without sound.
    if (ltmmCapture->targetFormat() == ScreenRecorder::Mpeg) {
        ltmmCapture->videoCompressorSelection = -1;
        ltmmCapture->selectAudioDevice(-1);
    }
    return true;
}

bool CaptureFormBase::initRecorder()
{
    m_initialised = true;
    abortOnUnload = true;
    if (!BuildDeviceMenu() || !SetTargetFormat()) {
        unload();
        return false;
    }
    return true;
}

void CaptureFormBase::SetHotkey()
{
    if (!m_hotKey->grab(kKeyQ, x11::HotKey::Control | x11::HotKey::Shift))
        say(QStringLiteral("Hotkey cannot be set"));
}

void CaptureFormBase::hotkeyPressed()
{
    if (m_starting) {
        // The recording has not begun (the start runs until its first picture): it does not.
        m_stopAsked = true;
        ltmmCapture->cancel();
        return;
    }
    // As a window's own hot key does: bring it back and to the front.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // A window the toolkit already takes for shown (its window manager still minimising it
    // when the state was last read) changes no state: the capture stops all the same.
    if (!isMinimized() && ltmmCapture->state() == ScreenRecorder::Capturing && !m_stopping)
        stopSequence();
}

bool CaptureFormBase::confirmCapture()
{
    // Without the hot key the question must not promise it.
    const QString howToStop = hasHotkey()
                                  ? QStringLiteral("To stop screen capture press Ctrl-Shift-Q")
                                  : QStringLiteral("To stop screen capture restore this window from "
                                                   "the task bar");
    return ask(QStringLiteral("Screen capture will begin when you press 'OK'. ") + howToStop, kTitle,
               QMessageBox::Ok | QMessageBox::Cancel, Prompter::Icon::Question) == QMessageBox::Ok;
}

ScreenRecorder::Mode CaptureFormBase::captureMode() const
{
    return ltmmCapture->audioDeviceSelection() == -1 ? ScreenRecorder::VideoOnly
                                                      : ScreenRecorder::VideoAndAudio;
}

void CaptureFormBase::runStart(const std::function<QString()>& steps, bool restoreOnError)
{
    m_starting = true;
    m_stopAsked = false;
    setCursor(Qt::WaitCursor);
    const QString error = steps();
    unsetCursor();
    m_starting = false;
    if (m_unloaded)
        return;
    if (m_stopAsked) {
        abortOnUnload = true;
        unload();
        return;
    }
    if (error.isEmpty())
        return;
    say(error);
    if (restoreOnError && isMinimized())
        showNormal();
    abortOnUnload = true;
}

QString CaptureFormBase::startRecording(ScreenRecorder::Mode mode)
{
    if (m_unloaded || m_stopAsked)
        return {};
    return ltmmCapture->start(mode);
}

void CaptureFormBase::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        showOwner();
    if (event->type() == QEvent::WindowStateChange && !isMinimized() &&
        ltmmCapture->state() == ScreenRecorder::Capturing && !m_stopping)
        stopSequence();
}

void CaptureFormBase::stopSequence()
{
    m_stopping = true;
    hide();
    // The time is that of the recording as written, so the file the caller
    // gets is as long as the duration it is told.
    QString error = ltmmCapture->stop();
    captureEndTime = ltmmCapture->captureTime() - 1.0;
    if (error.isEmpty())
        error = ltmmCapture->complete(captureEndTime);
    if (!error.isEmpty()) {
        // No file, no completion: the caller would attach a file that is not there.
        say(error);
        unload();
        return;
    }
    processPendingMessages();
    emit ScreenCaptureComplete(captureEndTime);
    processPendingMessages();
    CloseTimer->start();
}

void CaptureFormBase::unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    CloseTimer->stop();
    m_hotKey->release();
    if (ltmmCapture->busy()) {
        m_stopping = true;
        if (ltmmCapture->stop().isEmpty()) // keep what was recorded
            ltmmCapture->complete(0);
    }
    hide();
    // A question of the window still up has nothing left to ask about.
    for (QDialog* box : findChildren<QDialog*>())
        if (box->isVisible())
            box->reject();
    if (abortOnUnload)
        emit ScreenCaptureAbort();
    if (m_asking == 0)
        deleteLater();
}

void CaptureFormBase::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
}

/*
 * Drives a capture engine from a main window's menus, status bar and preview. createMenus builds
 * the entries, and the Build methods later fill the lists from the engine, so it must run before
 * them. InitCaptureSettings sets the engine up for a project: target file, stored settings,
 * devices, then formats. A click changes the engine, and UpdateMenuStatus reads the engine back to
 * set the ticks and the enabled states. StartCapture and DoCapture take the engine through
 * ReadyCapture and BeginCapture, and the engine's signals bring progress, end and failure back to
 * the status line and the end handler.
 */
#include "MainFrmCapture.h"

#include "AppPath.h"
#include "CaptureDialogs.h"
#include "CaptureEngine.h"
#include "CaptureHost.h"
#include "CaptureIndex.h"
#include "CapturePreview.h"
#include "Prompter.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>

#include <cmath>

namespace {

// Passed to both loading and saving of settings, so that the same groups are read as were written.
constexpr int kAllGroups = 0xFFFFFF;
// Bounds the search in SetCaptureTarget, so that a folder where every file is refused ends in a
// message and not in a very long loop.
constexpr int kMaxTargetTries = 100;
constexpr const char* kScreenWords = "LEAD Screen Capture";
constexpr const char* kDvTag = "DV_DEVICE";

// Screen devices are told from cameras by this text in the name alone; the comparison is
// case-sensitive.
bool isScreen(const QString& name) { return name.contains(QLatin1String(kScreenWords)); }

QString tagOf(const QAction* action) { return action ? action->data().toString() : QString(); }

// Reads the engine index kept in an entry's tag. A tag that is no number gives -2, because -1 is a
// real tag that stands for no selection: "3" gives 3, "-1" gives -1 and an empty tag gives -2.
int tagValue(const QAction* action)
{
    bool ok = false;
    const int value = tagOf(action).toInt(&ok);
    return ok ? value : -2;
}

// The shortest general form of a number, with the user's decimal separator.
QString general(double value)
{
    QLocale locale;
    // Without this a value of 12345.5 would get a group separator in many locales.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

// The menu's action carries the plain name, so that item() finds a submenu like any other entry;
// the menu object itself gets the suffix "Menu".
QMenu* namedMenu(QMenu* parent, const char* name, const QString& caption)
{
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
    menu->menuAction()->setObjectName(QLatin1String(name));
    return menu;
}

QAction* namedItem(QMenu* menu, const char* name, const QString& caption)
{
    // Separators are named too, which lets ShowCaptureOptionMenus hide them along with the entries
    // they divide.
    QAction* item = caption == QLatin1String("-") ? menu->addSeparator() : menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    return item;
}

// Element 0 of a menu control array.
QAction* firstElement(QMenu* menu, const char* name, const QString& caption, QList<QAction*>& array)
{
    // This element stays for as long as the menu does: unloadElements keeps it, and loadElement
    // takes the object name and the place of further elements from the last one in the array.
    QAction* element = namedItem(menu, name, caption);
    element->setProperty("index", 0);
    array = { element };
    return element;
}

} // namespace

MainFrmCapture::MainFrmCapture(CaptureHost& host, std::unique_ptr<CaptureEngine> engine, QObject* parent)
    : QObject(parent)
    , host_(host)
    , engine_(std::move(engine))
{
    // An engine passed in is used as it is; only without one is the system's catalogue set up,
    // with test devices if the setting says ON in any letter case.
    if (!engine_) {
        const bool tests = host_.LoadGlobalSetting(QStringLiteral("LOCAL/CAPTURETESTDEVICES"), QString())
                               .toUpper()
            == QLatin1String("ON");
        const QString ffmpeg = AppFile(QStringLiteral("apps/ffmpeg"));
        engine_ = std::make_unique<CaptureEngine>(
            std::make_shared<SystemCaptureCatalogue>(ffmpeg, tests), ffmpeg);
    }
    // The window is asked for when a dialog needs it, not now, so the host may get its window
    // later.
    engine_->setWindows(std::make_shared<CaptureDialogs>([this] { return host_.captureWindow(); }));
    connect(engine_.get(), &CaptureEngine::Progress, this, [this] { WriteCaptureStatus(false); });
    connect(engine_.get(), &CaptureEngine::ErrorAbort, this, &MainFrmCapture::onErrorAbort);
    connect(engine_.get(), &CaptureEngine::RecordingNotClaimed, this, [this](const QString& reason) {
        // Said before the take starts, under the presenter's own pointer.
        const bool busy = QApplication::overrideCursor() != nullptr;
        if (busy)
            QApplication::restoreOverrideCursor();
        host_.recordingNotClaimed(reason);
        // One cursor was taken off the stack above, so one goes back on; the code that set it
        // still restores it once.
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    });
    // A take that ends by itself reports false to the end handler, while onErrorAbort reports
    // true.
    connect(engine_.get(), &CaptureEngine::CaptureEnded, this, [this] {
        WriteCaptureStatus(true);
        UpdateMenuStatus();
        if (endHandler_)
            endHandler_(false);
    });
}

MainFrmCapture::~MainFrmCapture() = default;

// ---- Window parts -------------------------------------------------------------

void MainFrmCapture::createMenus(QMenuBar* bar, QAction* before)
{
    auto* capture = new QMenu(QStringLiteral("Capture"), bar);
    capture->setObjectName(QStringLiteral("menuCaptureAMenu"));
    capture->menuAction()->setObjectName(QStringLiteral("menuCaptureA"));
    bar->insertMenu(before, capture);

    QMenu* video = namedMenu(capture, "menuOptionsVideoDevice", QStringLiteral("Video &Device"));
    // Only element 0 exists at first. BuildDeviceMenu adds the devices after it and before the
    // separator, so Refresh stays last.
    firstElement(video, "menuOptionsVideoDeviceAll", QStringLiteral("None"), videoDeviceAll_);
    namedItem(video, "N67", QStringLiteral("-"));
    connect(namedItem(video, "menuOptionsVideoDeviceRefresh", QStringLiteral("Refresh Devices")),
        &QAction::triggered, this, &MainFrmCapture::menuOptionsVideoDeviceRefresh_Click);
    QMenu* audio = namedMenu(capture, "menuOptionsAudioDevice", QStringLiteral("Audio De&vice"));
    firstElement(audio, "menuOptionsAudioDeviceAll", QStringLiteral("None"), audioDeviceAll_);
    namedItem(audio, "N68", QStringLiteral("-"));
    connect(namedItem(audio, "menuOptionsAudioDeviceRefresh", QStringLiteral("Refresh Devices")),
        &QAction::triggered, this, &MainFrmCapture::menuOptionsAudioDeviceRefresh_Click);
    // Makes an entry that opens the engine window with this id. The menus are brought up to date
    // even after a failure or a cancelled window.
    const auto dialogCommand = [this](QMenu* menu, const char* name, const QString& caption, int id) {
        connect(namedItem(menu, name, caption), &QAction::triggered, this, [this, id] {
            if (!engine_->ShowDialog(id))
                showError(engine_->lastError());
            // A new picture format brings other frame sizes. The size chosen in
            // the window stands: the 320x240 default is for a device newly chosen.
            if (id == CaptureEngine::DialogCapture || id == CaptureEngine::DialogVideoFormat)
                loadVideoSizeMenu(false);
            UpdateMenuStatus();
        });
    };
    dialogCommand(capture, "menuOptionsCaptureProperties", QStringLiteral("Ca&pture Properties..."), 16);
    namedItem(capture, "N38", QStringLiteral("-"));

    QMenu* options = namedMenu(capture, "menuOptions", QStringLiteral("&Options"));
    QMenu* preview = namedMenu(options, "menuOptionsPreview", QStringLiteral("Previe&w"));
    singleValue(preview, "menuOptionsPreviewEnablePreview", QStringLiteral("&Enable Preview"),
        [this] { engine_->setPreview(!engine_->Preview()); });
    QMenu* source = namedMenu(preview, "menuOptionsPreviewPreviewSource", QStringLiteral("Preview &Source"));
    singleValue(source, "menuOptionsPreviewPreviewSourceVideoandAudio", QStringLiteral("Video and Audio"),
        [this] { engine_->setPreviewSource(0); });
    singleValue(source, "menuOptionsPreviewPreviewSourceVideoonly", QStringLiteral("Video only"),
        [this] { engine_->setPreviewSource(1); });
    singleValue(source, "menuOptionsPreviewPreviewSourceAudioonly", QStringLiteral("Audio only"),
        [this] { engine_->setPreviewSource(2); });
    namedItem(preview, "N40", QStringLiteral("-"));
    QMenu* renderer = namedMenu(preview, "menuOptionsPreviewAudioRenderer", QStringLiteral("&Audio Renderer"));
    firstElement(renderer, "menuOptionsPreviewAudioRendererAll", QStringLiteral("Default"), audioRendererAll_);
    namedItem(preview, "N41", QStringLiteral("-"));
    singleValue(preview, "menuOptionsPreviewDisableWhileEditingProperties",
        QStringLiteral("&Disable While Editing Properties"),
        [this] { engine_->setPreviewWhileEditing(!engine_->PreviewWhileEditing()); });
    // item() asks the host by name and its result is used at once here, so the host must already
    // find entries of this bar while the method runs.
    item("menuOptionsPreviewDisableWhileEditingProperties")->setVisible(false);
    QMenu* tap = namedMenu(preview, "menuOptionsPreviewPreviewTap", QStringLiteral("Preview &Tap"));
    singleValue(tap, "menuOptionsPreviewPreviewTapSource", QStringLiteral("&Source"), [this] { engine_->setPreviewTap(0); });
    singleValue(tap, "menuOptionsPreviewPreviewTapProcessors", QStringLiteral("&Processors"),
        [this] { engine_->setPreviewTap(1); });
    singleValue(tap, "menuOptionsPreviewPreviewTapCompressor", QStringLiteral("&Compressor"),
        [this] { engine_->setPreviewTap(2); });

    namedItem(options, "N6", QStringLiteral("-"));
    QMenu* master = namedMenu(options, "menuOptionsMasterStream", QStringLiteral("Master Stream"));
    // Several entries share one settings key and one setter, and differ only in the value. The key
    // pointer is kept by the command for later clicks, so it must be a string literal or something
    // that lives as long.
    const auto saved = [this](QMenu* menu, const char* name, const QString& caption, const char* key, int value,
                           bool (CaptureEngine::*set)(int)) {
        singleValue(menu, name, caption, [this, key, value, set] {
            // The choice is kept whether or not the engine takes it.
            (engine_.get()->*set)(value);
            host_.SaveGlobalSetting(QLatin1String(key), QString::number(value));
        });
    };
    saved(master, "menuOptionsMasterStreamNone", QStringLiteral("None"), "LOCAL/MASTERSTREAM", -1,
        &CaptureEngine::setMasterStream);
    saved(master, "menuOptionsMasterStreamAudio", QStringLiteral("Audio"), "LOCAL/MASTERSTREAM", 1,
        &CaptureEngine::setMasterStream);
    saved(master, "menuOptionsMasterStreamVideo", QStringLiteral("Video"), "LOCAL/MASTERSTREAM", 0,
        &CaptureEngine::setMasterStream);
    QMenu* interleave = namedMenu(options, "menuOptionsInterleaveMode", QStringLiteral("Interleave Mode"));
    saved(interleave, "menuOptionsInterleaveModeNone", QStringLiteral("None"), "LOCAL/INTERLEAVEMODE", 0,
        &CaptureEngine::setInterleaveMode);
    saved(interleave, "menuOptionsInterleaveModeCapture", QStringLiteral("Capture"), "LOCAL/INTERLEAVEMODE", 1,
        &CaptureEngine::setInterleaveMode);
    saved(interleave, "menuOptionsInterleaveModeFull", QStringLiteral("Full"), "LOCAL/INTERLEAVEMODE", 2,
        &CaptureEngine::setInterleaveMode);
    saved(interleave, "menuOptionsInterleaveModeNoneBuffered", QStringLiteral("None Buffered"),
        "LOCAL/INTERLEAVEMODE", 3, &CaptureEngine::setInterleaveMode);

    namedItem(options, "N7", QStringLiteral("-"));
    QMenu* videoCompressor = namedMenu(options, "menuOptionsVideoCompressor", QStringLiteral("V&ideo Compressor"));
    firstElement(videoCompressor, "menuOptionsVideoCompressorAll", QStringLiteral("None"), videoCompressorAll_);
    QMenu* audioCompressor = namedMenu(options, "menuOptionsAudioCompressor", QStringLiteral("A&udio Compressor"));
    firstElement(audioCompressor, "menuOptionsAudioCompressorAll", QStringLiteral("None"), audioCompressorAll_);
    namedItem(options, "N8", QStringLiteral("-"));
    singleValue(options, "menuOptionsCloseCaptioning", QStringLiteral("Close Captionin&g"), [this] {
        if (!engine_->setCloseCaptioning(!engine_->CloseCaptioning()))
            showError(engine_->lastError());
    });
    namedItem(options, "N22", QStringLiteral("-"));
    QMenu* sizes = namedMenu(options, "menuOptionsVideoCaptureSize", QStringLiteral("Video Capture &Size"));
    // A placeholder: the first size loaded takes over this element. With no sizes it stays, but
    // the submenu is then disabled.
    firstElement(sizes, "menuOptionsVideoCaptureSizeAll", QStringLiteral("DUMMY"), videoSizeAll_);
    QMenu* subTypes = namedMenu(options, "menuOptionsVideoCaptureSubType", QStringLiteral("Video Capture Sub&Type"));
    firstElement(subTypes, "menuOptionsVideoCaptureSubTypeAll", QStringLiteral("DUMMY"), videoSubTypeAll_);
    QMenu* formats = namedMenu(options, "menuOptionsAudioCaptureFormat", QStringLiteral("Audio Capture &Formats"));
    firstElement(formats, "menuOptionsAudioCaptureFormatAll", QStringLiteral("DUMMY"), audioFormatAll_);
    // Opening a format list shows its current state.
    const auto refreshOnOpen = [this](QMenu* menu, CaptureList& (CaptureEngine::*list)(), QList<QAction*>* array) {
        connect(menu, &QMenu::aboutToShow, this, [this, list, array] {
            const int state = engine_->State();
            const bool idle = state != CaptureEngine::Capturing && state != CaptureEngine::Busy;
            CaptureList& l = (engine_.get()->*list)();
            for (int i = 0; i < l.Count() && i < array->size(); ++i) {
                array->at(i)->setEnabled(idle);
                array->at(i)->setCheckable(true);
                array->at(i)->setChecked(tagValue(array->at(i)) == l.Selection());
            }
        });
    };
    refreshOnOpen(sizes, &CaptureEngine::VideoCaptureSizes, &videoSizeAll_);
    refreshOnOpen(subTypes, &CaptureEngine::VideoCaptureSubTypes, &videoSubTypeAll_);
    refreshOnOpen(formats, &CaptureEngine::AudioCaptureFormats, &audioFormatAll_);
    dialogCommand(options, "menuOptionsPreviewProperties", QStringLiteral("P&review Properties..."), 18);
    dialogCommand(options, "menuOptionsVideoCompressorProperties", QStringLiteral("Video C&ompressor Properties..."), 14);
    dialogCommand(options, "menuOptionsAudioCompressorProperties", QStringLiteral("Audio Compressor Properties..."), 15);
    QMenu* legacy = namedMenu(options, "menuOptionsLegacyProperties", QStringLiteral("&Legacy Properties"));
    dialogCommand(legacy, "menuOptionsLegacyPropertiesVideoSource", QStringLiteral("Video &Source..."), 1);
    dialogCommand(legacy, "menuOptionsLegacyPropertiesVideoFormat", QStringLiteral("Video &Format..."), 0);
    dialogCommand(legacy, "menuOptionsLegacyPropertiesVideoDisplay", QStringLiteral("Video &Display..."), 2);
    dialogCommand(legacy, "menuOptionsLegacyPropertiesAudioFormat", QStringLiteral("&Audio Format..."), 3);
    namedItem(options, "N23", QStringLiteral("-"));
    connect(namedItem(options, "menuOptionsAudioCaptureVolume", QStringLiteral("Audio Capture Volume...")),
        &QAction::triggered, this, &MainFrmCapture::menuOptionsAudioCaptureVolume_Click);
    dialogCommand(options, "menuOptionsAudioProcessors", QStringLiteral("Audio Pro&cessors..."), 19);
    dialogCommand(options, "menuOptionsVideoProcessors", QStringLiteral("Video Proc&essors..."), 20);

    // The preview size entries: a menu of the window that is not offered.
    auto* view = new QMenu(QStringLiteral("&View"), bar);
    view->setObjectName(QStringLiteral("menuViewMenu"));
    view->menuAction()->setObjectName(QStringLiteral("menuView"));
    bar->insertMenu(before, view);
    view->menuAction()->setVisible(false);
    // The modes are the numbers the engine takes, and UpdateMenuStatus compares with the same
    // ones: 2 is 100%, 3 is 75%, 4 is 50%.
    const struct {
        const char* name;
        const char* caption;
        int mode;
    } sizesOfView[] = { { "menuViewFittoWindow", "&Fit to Window", 0 },
        { "menuViewStretchtoWindow", "St&retch to Window", 1 }, { "menuView50", "&50%", 4 },
        { "menuView75", "&75%", 3 }, { "menuView100", "&100%", 2 }, { "menuView200", "&200%", 5 } };
    for (const auto& s : sizesOfView) {
        // The command runs long after the table is gone, so it needs its own copy of the number.
        const int mode = s.mode;
        singleValue(view, s.name, QLatin1String(s.caption), [this, mode] { engine_->setVideoWindowSizeMode(mode); });
    }
    item("menuView200")->setVisible(false);
    namedItem(view, "N50", QStringLiteral("-"));
    connect(namedItem(view, "menuViewFullScreen", QStringLiteral("F&ull Screen")), &QAction::triggered, this,
        [this] { engine_->ToggleFullScreenMode(); });
    item("menuViewFullScreen")->setCheckable(true);

    createCaptureModeMenu(bar, before);

    // The list entries find their element by the sender.
    const auto arrayCommand = [this](QMenu* menu, QList<QAction*>* array, auto handler) {
        // One connection to the menu serves all elements, also those loadElement adds later. The
        // position in the array is looked up at the click; Refresh and other entries outside the
        // array give -1 and are ignored here, having their own connections.
        connect(menu, &QMenu::triggered, this, [array, handler](QAction* action) {
            const int index = int(array->indexOf(action));
            if (index >= 0)
                handler(index);
        });
    };
    arrayCommand(video, &videoDeviceAll_, [this](int i) { menuOptionsVideoDeviceAll_Click(i); });
    arrayCommand(audio, &audioDeviceAll_, [this](int i) { menuOptionsAudioDeviceAll_Click(i); });
    arrayCommand(videoCompressor, &videoCompressorAll_, [this](int i) { menuOptionsVideoCompressorAll_Click(i); });
    arrayCommand(audioCompressor, &audioCompressorAll_, [this](int i) { menuOptionsAudioCompressorAll_Click(i); });
    arrayCommand(renderer, &audioRendererAll_,
        [this](int i) { listEntry_Click(engine_->AudioRenderers(), audioRendererAll_, i); });
    arrayCommand(sizes, &videoSizeAll_, [this](int i) { listEntry_Click(engine_->VideoCaptureSizes(), videoSizeAll_, i); });
    // Frame sizes belong to a picture format, so the size list is built again once the format is
    // chosen.
    arrayCommand(subTypes, &videoSubTypeAll_, [this](int i) {
        listEntry_Click(engine_->VideoCaptureSubTypes(), videoSubTypeAll_, i);
        BuildVideoSizeMenu();
        UpdateMenuStatus();
    });
    arrayCommand(formats, &audioFormatAll_,
        [this](int i) { listEntry_Click(engine_->AudioCaptureFormats(), audioFormatAll_, i); });
    // Elements added later are made checkable by loadElement; the first ones come from
    // firstElement, which does not do it.
    for (const QList<QAction*>* array : { &videoDeviceAll_, &audioDeviceAll_, &videoCompressorAll_,
             &audioCompressorAll_, &audioRendererAll_, &videoSizeAll_, &videoSubTypeAll_, &audioFormatAll_ })
        array->first()->setCheckable(true);
}

// Adds a ticked entry with one command. Qt flips the tick on a click before the command runs, so
// UpdateMenuStatus must follow to show what the engine really holds, for example when it refused
// the value. Commands that toggle therefore ask the engine and not the tick.
void MainFrmCapture::singleValue(QMenu* menu, const char* name, const QString& caption, std::function<void()> command)
{
    QAction* action = namedItem(menu, name, caption);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, command] {
        command();
        UpdateMenuStatus();
    });
}

QWidget* MainFrmCapture::createPreview(QWidget* parent)
{
    // A window may go without a preview: showPreviewWidget tests the pointer before using it.
    preview_ = new CapturePreview(*engine_, parent);
    return preview_;
}

namespace {

// A status bar panel that never widens the window: where it is narrower than its text,
// the text ends in "…", and its tool tip holds it whole.
class StatusPanel : public QLabel {
public:
    using QLabel::QLabel;

    // QLabel would ask for room for the whole text and so hold the window wide. The width is
    // capped at that of one letter and the ellipsis; a shorter text keeps its own smaller width.
    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("M\u2026"))));
        return size;
    }

    void setPanelText(const QString& text)
    {
        setText(text);
        setToolTip(text);
    }

protected:
    // Only the drawn text is shortened. text() stays whole, so panelText() returns the full line
    // however narrow the panel is.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(),
            fontMetrics().elidedText(text(), Qt::ElideRight, room.width()), foregroundRole());
    }
};

} // namespace

void MainFrmCapture::createStatusPanels()
{
    QStatusBar* bar = host_.captureStatusBar();
    // A host without a status bar gets no panels, and a second call adds none.
    if (!bar || !panels_.isEmpty())
        return;
    for (int i = 1; i <= 4; ++i) {
        auto* label = new StatusPanel(bar);
        label->setObjectName(QStringLiteral("sbMainPanel%1").arg(i));
        // The first panel takes the spare width and can be covered by the bar's temporary
        // messages; permanent widgets stay visible beside them.
        if (i == 1)
            bar->addWidget(label, 1);
        else
            bar->addPermanentWidget(label);
        panels_.append(label);
    }
}

// Panels count from 1. Without panels, or with a number out of range, the text is dropped. The
// cast holds because only createStatusPanels adds to the list.
void MainFrmCapture::setPanel(int panel, const QString& text)
{
    if (panel >= 1 && panel <= panels_.size())
        static_cast<StatusPanel*>(panels_.at(panel - 1))->setPanelText(text);
}

QString MainFrmCapture::panelText(int panel) const
{
    return panel >= 1 && panel <= panels_.size() ? panels_.at(panel - 1)->text() : QString();
}

// Null when the host knows no entry of this name, so callers have to test it unless they made the
// entry themselves.
QAction* MainFrmCapture::item(const char* name) const { return host_.menuByName(QLatin1String(name)); }

void MainFrmCapture::setChecked(const char* name, bool checked)
{
    if (QAction* a = item(name)) {
        // Qt ignores a tick on an entry that is not checkable. Setting the tick does not emit
        // triggered, so the entry's command is not run again.
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

void MainFrmCapture::setEnabled(const char* name, bool enabled)
{
    if (QAction* a = item(name))
        a->setEnabled(enabled);
}

void MainFrmCapture::showError(const QString& text)
{
    Prompter::instance().message(host_.captureWindow(), text, {}, QMessageBox::Ok);
}

void MainFrmCapture::setVisible(bool visible)
{
    visible_ = visible;
    showPreviewWidget();
    // The engine is told apart from the widget: for media type 1 the widget stays hidden, yet the
    // engine counts as shown.
    engine_->setPreviewShown(visible && !previewSuspended_);
}

void MainFrmCapture::showPreviewWidget()
{
    // Sound-only projects show their picture instead; their sound is still measured.
    // While the preview is off for playback, its place belongs to the played video.
    if (preview_)
        preview_->setVisible(visible_ && !previewSuspended_ && host_.GetMediaType() != 1);
}

void MainFrmCapture::SaveSettings(const QString& file)
{
    // Before the first project nothing was chosen: the settings kept from an
    // earlier run stay as they are.
    if (!setUp_)
        return;
    if (!engine_->SaveSettingsFile(file, kAllGroups)) {
        qWarning() << engine_->lastError();
        showError(engine_->lastError());
    }
}

// ---- Target file and settings ---------------------------------------------------

QString MainFrmCapture::GetCurrentCaptureFileName() const
{
    const QString target = engine_->TargetFile();
    // Both kinds of slash are accepted. "C:\takes\3.avi" gives "3.avi"; without a slash the larger
    // index is -1 and the whole text is returned.
    const qsizetype slash = std::max(target.lastIndexOf(QLatin1Char('/')), target.lastIndexOf(QLatin1Char('\\')));
    return target.mid(slash + 1);
}

QString MainFrmCapture::GetCurrentCaptureFilePath() const { return engine_->TargetFile(); }

// Succeeds only if the engine takes the name and can also allocate the file. The statistics and
// the status line follow only on success.
bool MainFrmCapture::TrySetCaptureTarget(const QString& path)
{
    if (!engine_->setTargetFile(path) || !engine_->AllocateTargetFile(1))
        return false;
    targetChanged();
    return true;
}

// Has to run after each accepted change of the target, or the statistics and the fourth panel
// would keep naming the former file.
void MainFrmCapture::targetChanged()
{
    stats_.captureFile = engine_->TargetFile();
    // The status line names the file the next take goes to.
    setPanel(4, GetCurrentCaptureFileName());
}

// Finds a free number for the next take and makes "<number>.<extension>" in the media folder the
// target. On success the host's index is the number in use. On failure the text goes to refusal if
// the caller passed one, otherwise into a message box.
bool MainFrmCapture::SetCaptureTarget(QString* refusal)
{
    // Only "mpg" is carried over from the present target; a target without an extension, or with
    // another one, becomes avi.
    const QString extension = QFileInfo(engine_->TargetFile()).suffix().isEmpty()
        ? QStringLiteral("avi")
        : QFileInfo(engine_->TargetFile()).suffix();
    QString noneFree;
    for (int tries = 0; tries < kMaxTargetTries; ++tries) {
        // Files already in the project's folder are left as they are.
        const short index = freeCaptureIndex(host_.GetMediaPath(), host_.captureIndex(), &noneFree);
        if (index < 0)
            break;
        // Stored before the attempt, so host and file name agree when it succeeds. If 7 is free
        // but the engine refuses 7.avi, the host's index becomes 8 and the next round asks for a
        // free number with that.
        host_.setCaptureIndex(index);
        if (TrySetCaptureTarget(host_.GetMediaPath() + QLatin1Char('/') + QString::number(index)
                + QLatin1Char('.') + (extension == QLatin1String("mpg") ? extension : QStringLiteral("avi"))))
            return true;
        // The index is a short; adding 1 to its largest value would not fit.
        if (index == SHRT_MAX)
            break;
        host_.setCaptureIndex(short(index + 1));
    }
    // The project stays open without a capture file; the engine's reason for
    // refusing the last one says what to mend (most often the free space).
    const QString reason = noneFree.isEmpty() ? engine_->lastError() : noneFree;
    QString text = QStringLiteral("Unable to set the capture target file");
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    if (refusal)
        *refusal = text;
    else
        Prompter::instance().message(host_.captureWindow(), text, {}, QMessageBox::Ok);
    return false;
}

// The fallback for a project without settings of its own. It only ever raises the flag, so the
// caller clears it beforehand.
void MainFrmCapture::LoadCaptureSettings()
{
    if (engine_->LoadSettingsFile(GetAppPath() + QStringLiteral("/CaptureSettings.xml"), kAllGroups))
        captureSettingsLoaded_ = true;
}

// Accepts a decimal comma as well as a point: "29,97" gives 29.97. Text that is no number, also an
// empty one, returns false and leaves 0 in value.
bool MainFrmCapture::settingNumber(const QString& key, const QString& defaultValue, double& value) const
{
    bool ok = false;
    value = host_.LoadGlobalSetting(key, defaultValue).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok;
}

void MainFrmCapture::ApplyMasterStream()
{
    double value = 0;
    // The engine's present value is the default, so a missing setting changes nothing, and neither
    // does text that is no number. Fractions go down: 0.9 becomes 0 and -0.5 becomes -1.
    if (settingNumber(QStringLiteral("LOCAL/MASTERSTREAM"), QString::number(engine_->MasterStream()), value))
        engine_->setMasterStream(int(std::floor(value)));
}

void MainFrmCapture::ApplyInterleaveMode()
{
    double value = 0;
    if (settingNumber(QStringLiteral("LOCAL/INTERLEAVEMODE"), QString::number(engine_->InterleaveMode()), value))
        engine_->setInterleaveMode(int(std::floor(value)));
}

// Matches container and file extension to the chosen video device. It depends on the device's
// stream type, so it has to run again after each change of device; the device commands and
// InitCaptureSettings do so.
void MainFrmCapture::SetCaptureTargetFormat()
{
    const auto withExtension = [this](const QString& extension) {
        QString target = engine_->TargetFile();
        const qsizetype dot = target.lastIndexOf(QLatin1Char('.'));
        // Replaces what follows the last dot: "/media/7.avi" with "mpg" becomes "/media/7.mpg". A
        // target without a dot is left alone.
        if (dot >= 0 && !target.isEmpty()) {
            target = target.left(dot + 1) + extension;
            engine_->setTargetFile(target);
            targetChanged();
        }
    };
    if (engine_->VideoStreamType() != QLatin1String(CaptureEngine::kStreamType)) {
        double value = 0;
        // A setting that is present but blank counts as format 0; settingNumber alone would report
        // it as no number.
        const bool empty = host_.LoadGlobalSetting(QStringLiteral("LOCAL/CAPTUREFORMAT"), QStringLiteral("0")).trimmed().isEmpty();
        const bool ok = empty || settingNumber(QStringLiteral("LOCAL/CAPTUREFORMAT"), QStringLiteral("0"), value);
        // A format that cannot be written leaves AVI.
        if (!ok || !engine_->setTargetFormat(int(std::floor(value))))
            engine_->setTargetFormat(CaptureEngine::FormatAvi);
        // The extension always names the container that is written.
        withExtension(engine_->TargetFormat() == CaptureEngine::FormatMpegStream ? QStringLiteral("mpg")
                                                                                : QStringLiteral("avi"));
    } else {
        withExtension(QStringLiteral("mpg"));
        engine_->setTargetFormat(CaptureEngine::FormatMpegStream);
        // A device of this stream type is recorded without compressors, processors or a separate
        // sound device, so earlier choices of these are cleared.
        engine_->AudioCompressors().setSelection(-1);
        engine_->VideoCompressors().setSelection(-1);
        engine_->RemoveAllSelectedVideoProcessors();
        engine_->RemoveAllSelectedAudioProcessors();
        engine_->AudioDevices().setSelection(-1);
    }
}

// More than a question: when the device is a screen, the preview tap is also set to 0. An index
// out of range, such as -1 for no device, returns false and changes nothing.
bool MainFrmCapture::IsScreenCaptureDevice(int index)
{
    if (index < 0 || index >= engine_->VideoDevices().Count())
        return false;
    if (!isScreen(engine_->VideoDevices().Item(index).Name))
        return false;
    engine_->setPreviewTap(0);
    return true;
}

void MainFrmCapture::ShowCaptureOptionMenus()
{
    static const char* const names[] = { "N6", "N7", "N8", "N22", "menuOptionsCloseCaptioning",
        "menuOptionsPreviewProperties", "menuOptionsVideoCompressorProperties",
        "menuOptionsAudioCompressorProperties", "menuOptionsLegacyProperties", "menuOptionsAudioCompressor",
        "menuOptionsVideoCompressor", "menuOptionsVideoCaptureSize", "menuOptionsVideoCaptureSubType",
        "menuOptionsAudioCaptureFormat", "menuOptionsMasterStream", "menuOptionsInterleaveMode" };
    // Read at each call, so the entries follow the host's present choice. They are shown through
    // the host but hidden directly.
    const bool advanced = host_.advancedCaptureOptions();
    for (const char* name : names) {
        if (advanced)
            host_.SetMenuVisible(QLatin1String(name), true);
        else if (QAction* a = item(name))
            a->setVisible(false);
    }
}

void MainFrmCapture::applyTestDeviceSetting()
{
    // The setting can offer the test devices once the settings are read;
    // they stay until the program ends.
    auto* system = dynamic_cast<SystemCaptureCatalogue*>(engine_->catalogue());
    if (!system)
        return;
    const bool wanted = host_.LoadGlobalSetting(QStringLiteral("LOCAL/CAPTURETESTDEVICES"), QString()).toUpper()
            == QLatin1String("ON")
        || qEnvironmentVariable("ORBETTE_CAPTURE_TEST_DEVICES") == QLatin1String("1");
    if (!wanted || system->testDevicesOffered())
        return;
    system->setTestDevicesOffered(true);
    // Both lists are read again so that they take in the test devices. This happens once, as the
    // test above returns early from then on.
    engine_->VideoDevices().Refresh();
    engine_->AudioDevices().Refresh();
}

void MainFrmCapture::InitCaptureSettings()
{
    applyTestDeviceSetting();
    // From here on SaveSettings writes; before, it would replace the stored file with settings
    // nobody chose.
    setUp_ = true;
    // Everything up to EndSettingsEdit is one edit, so a return added in between would leave it
    // open.
    engine_->BeginSettingsEdit();
    SetCaptureTarget();
    captureSettingsLoaded_ = false;
    // The project's own settings come first; the application's file is read only when these cannot
    // be loaded.
    if (engine_->LoadSettingsFile(host_.GetMediaPath() + QStringLiteral("/CaptureSettings.xml"), kAllGroups))
        captureSettingsLoaded_ = true;
    if (!captureSettingsLoaded_)
        LoadCaptureSettings();
    // Settings that name no device here (or one that is gone) chose none: the
    // first devices and the default frame size are taken, as without settings.
    videoChosen_ = captureSettingsLoaded_ && engine_->VideoDevices().Selection() >= 0;
    audioChosen_ = captureSettingsLoaded_ && (engine_->AudioDevices().Selection() >= 0 || engine_->UseDVAudio());
    // A frame size that came with a loaded device counts as chosen, so BuildVideoSizeMenu leaves
    // it. The empty key matches no device, and so a device picked below gets the default size.
    sizeSettledFor_ = videoChosen_ ? videoFormatKey() : QString();
    // Follows the loading and the test of audioChosen_ above, so the global setting decides over
    // what the file brought.
    engine_->setUseDVAudio(
        host_.LoadGlobalSetting(QStringLiteral("LOCAL/DVAUDIO"), QStringLiteral("False")).toUpper()
        == QLatin1String("TRUE"));
    ApplyMasterStream();
    ApplyInterleaveMode();
    BuildDeviceMenu();
    BuildCompressorMenu();
    BuildRendererMenu();
    // Needs the device that BuildDeviceMenu selected, since the stream type comes from it. It can
    // clear the sound device and rename the target, which is why the status panels are written
    // after it.
    SetCaptureTargetFormat();
    WriteDeviceStatus();
    BuildVideoSizeMenu();
    BuildVideoSubTypeMenu();
    BuildAudioFormatMenu();
    if (host_.GetMediaType() == 3)
        IsScreenCaptureDevice(0);
    engine_->setVideoWindowSizeMode(2);
    engine_->setPreview(true);
    const QString fps = host_.LoadGlobalSetting(QStringLiteral("LOCAL/FPS"), QString()).trimmed();
    if (fps.isEmpty()) {
        engine_->setUseFrameRate(false);
    } else {
        bool ok = false;
        const double rate = QString(fps).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        // Rounded to a whole number, halves to even, as the setting has always been read.
        if (ok && rate > 0 && rate <= SHRT_MAX) {
            engine_->setUseFrameRate(true);
            // In the usual rounding mode 29.97 gives 30, 12.5 gives 12 and 13.5 gives 14.
            engine_->setFrameRate(std::nearbyint(rate));
        } else {
            // The setting is passed over: the engine keeps the frame rate it has from the loaded
            // settings.
            qWarning() << "LOCAL/FPS is not a frame rate:" << fps;
        }
    }
    engine_->setPreviewWhileEditing(false);
    engine_->EndSettingsEdit();
    UpdateMenuStatus();
    ShowCaptureOptionMenus();
    // Compressor names that VerifyCompressor asks about before they are selected. They are
    // compared as whole names, and each list has the seven entries that compressorClick passes as
    // the count.
    audioWarnings_ = { QStringLiteral("IAC2"), QStringLiteral("Lernout & Hauspie SBC 8kbit/s"),
        QStringLiteral("Lernout & Hauspie SBC 12kbit/s"), QStringLiteral("Lernout & Hauspie SBC 16kbit/s"),
        QStringLiteral("Windows Media Audio V1"), QStringLiteral("WMAudio Encoder DMO"), QStringLiteral("ACELP.net") };
    videoWarnings_ = { QStringLiteral("Microsoft H.263 Video Codec"), QStringLiteral("Microsoft H.261 Video Codec"),
        QStringLiteral("WMVideo Encoder DMO"), QStringLiteral("WMVideo8 Encoder DMO"),
        QStringLiteral("MSScreen encoder DMO"), QStringLiteral("VDOnet VDOWave"),
        QStringLiteral("Intel 4:2:0 Video V2.5") };
    // Without the meter's processor in the engine its menu entry would have nothing to show.
    if (engine_->FindAudioProcessor(QLatin1String(kAudioMeterMoniker)) == -1)
        if (QAction* meter = item("menuToolsVUMeter"))
            meter->setVisible(false);
}

// ---- Device menus ---------------------------------------------------------------

bool MainFrmCapture::HasScreenDevice()
{
    // The question can come before InitCaptureSettings, so the test devices are brought in here
    // too.
    applyTestDeviceSetting();
    CaptureList& devices = engine_->VideoDevices();
    for (int i = 0; i < devices.Count(); ++i)
        if (isScreen(devices.Item(i).Name))
            return true;
    return false;
}

bool MainFrmCapture::HasAudioDevice()
{
    applyTestDeviceSetting();
    return engine_->AudioDevices().Count() >= 1;
}

// Counts cameras only: a computer whose single video device is a screen device gives false.
bool MainFrmCapture::HasVideoDevice()
{
    applyTestDeviceSetting();
    CaptureList& devices = engine_->VideoDevices();
    for (int i = 0; i < devices.Count(); ++i)
        if (!isScreen(devices.Item(i).Name))
            return true;
    return false;
}

// Gives the list entry at this index its caption and tag, reusing an element that exists and
// adding one otherwise. Callers load without gaps: an index past the end is appended as the next
// element, and its "index" property would no longer match its place.
QAction* MainFrmCapture::loadElement(QList<QAction*>& array, int index, const QString& caption, const QString& tag)
{
    if (index < array.size()) {
        QAction* element = array.at(index);
        element->setText(caption);
        element->setData(tag);
        return element;
    }
    QAction* last = array.last();
    // Works because each element has its menu as parent: the first through addAction, the later
    // ones through the constructor below.
    auto* menu = qobject_cast<QMenu*>(last->parent());
    auto* element = new QAction(caption, menu);
    element->setObjectName(last->objectName());
    element->setProperty("index", index);
    element->setData(tag);
    element->setCheckable(true);
    const QList<QAction*> actions = menu->actions();
    const qsizetype at = actions.indexOf(last);
    // The new entry goes before whatever follows the last element, so devices land between "None"
    // and the separator. When nothing follows, the null pointer appends it to the menu.
    menu->insertAction(at + 1 < actions.size() ? actions.at(at + 1) : nullptr, element);
    array.append(element);
    return element;
}

// Deleting an action also takes it out of its menu. Element 0 stays with its old caption and tag
// until loadElement or the caller writes new ones.
void MainFrmCapture::unloadElements(QList<QAction*>& array)
{
    while (array.size() > 1)
        delete array.takeLast();
}

int MainFrmCapture::FindVideoDeviceIndex(const QString& uniqueName) const
{
    return engine_->VideoDevices().find(uniqueName);
}

int MainFrmCapture::FindAudioDeviceIndex(const QString& uniqueName) const
{
    return engine_->AudioDevices().find(uniqueName);
}

bool MainFrmCapture::TrySelectVideoDevice(int index) { return engine_->VideoDevices().setSelection(index); }

// Fills the camera entries and makes sure that a camera is selected; it does nothing unless the
// media type is 2. A camera chosen earlier stands. Otherwise the cameras are tried in turn until
// one can be opened, and the message appears only if none can.
void MainFrmCapture::SelectVideoDevice()
{
    bool selected = videoChosen_;
    if (host_.GetMediaType() != 2)
        return;
    CaptureList& devices = engine_->VideoDevices();
    // A screen device does not count as a camera, so a choice left from a screen project is
    // replaced.
    if (devices.Selection() >= 0 && isScreen(devices.Item(devices.Selection()).Name))
        selected = false;
    videoDeviceAll_.first()->setEnabled(false);
    int element = 0;
    for (int i = 0; i < devices.Count(); ++i) {
        if (isScreen(devices.Item(i).Name))
            continue;
        if (!selected)
            selected = TrySelectVideoDevice(i);
        // Listed whether or not it could be selected, so the user can try it again. Screen devices
        // are left out, which is why elements have their own count: with a screen, A and B in the
        // engine's list, A is element 1 and B is element 2.
        loadElement(videoDeviceAll_, ++element, devices.Item(i).Name, devices.Item(i).UniqueName);
    }
    if (!selected)
        Prompter::instance().message(host_.captureWindow(),
            QStringLiteral("No camera devices could be selected. Either you do not have a camera device plugged in "
                           "or another application is using the camera(s)"),
            {}, QMessageBox::Ok);
}

// Rebuilds both device lists and settles the selections by media type: 1 has no video device, 2
// offers the cameras and 3 the screen devices. Ticks and enabled states are left to
// UpdateMenuStatus, which has to follow.
void MainFrmCapture::BuildDeviceMenu()
{
    unloadElements(videoDeviceAll_);
    unloadElements(audioDeviceAll_);
    CaptureList& video = engine_->VideoDevices();
    const short mediaType = host_.GetMediaType();
    if (mediaType == 1) {
        videoDeviceAll_.first()->setText(QStringLiteral("None"));
        videoDeviceAll_.first()->setData(QString());
        video.setSelection(-1);
    }
    SelectVideoDevice();
    if (mediaType == 3) {
        videoDeviceAll_.first()->setEnabled(false);
        // No earlier choice is looked at here: each rebuild selects the first screen device that
        // accepts.
        bool selected = false;
        int element = 0;
        for (int i = 0; i < video.Count(); ++i) {
            if (!isScreen(video.Item(i).Name))
                continue;
            if (!selected)
                selected = video.setSelection(i);
            loadElement(videoDeviceAll_, ++element, video.Item(i).Name, video.Item(i).UniqueName);
        }
    }
    audioDeviceAll_.first()->setText(QStringLiteral("None"));
    audioDeviceAll_.first()->setData(QString());
    CaptureList& audio = engine_->AudioDevices();
    const int n = audio.Count();
    if (n > 0) {
        // A sound device chosen by the settings or by a click is kept; only without one is the
        // first tried.
        if (!audioChosen_ && !audio.setSelection(0))
            qWarning() << "The first audio device cannot be used:" << engine_->lastError();
        for (int i = 0; i < n; ++i)
            loadElement(audioDeviceAll_, i + 1, audio.Item(i).Name, audio.Item(i).UniqueName);
    }
    // Added as the last element in every case, also with no sound devices. UpdateMenuStatus relies
    // on this when it takes the last element for the DV entry.
    loadElement(audioDeviceAll_, n + 1, QStringLiteral("Use Video Device Audio (DV only)"), QLatin1String(kDvTag));
}

void MainFrmCapture::WriteDeviceStatus()
{
    CaptureList& video = engine_->VideoDevices();
    setPanel(2, video.Selection() < 0 ? QStringLiteral("No Video") : video.Item(video.Selection()).Name);
    CaptureList& audio = engine_->AudioDevices();
    // A selection of -1 shows the fixed text below, while -2 leaves the third panel as it was.
    if (audio.Selection() >= 0)
        setPanel(3, audio.Item(audio.Selection()).Name);
    else if (audio.Selection() != -2)
        setPanel(3, QStringLiteral("Video Cature Audio"));
    setPanel(4, GetCurrentCaptureFileName());
}

void MainFrmCapture::menuOptionsVideoDeviceRefresh_Click()
{
    CaptureList& video = engine_->VideoDevices();
    // Positions can shift when the list is read again, so the device is remembered by its unique
    // name. If the camera at 0 is unplugged, the one at 1 moves to 0 and is still found.
    const QString remembered = video.Selection() < 0 ? QString() : video.Item(video.Selection()).UniqueName;
    video.Refresh();
    const int index = FindVideoDeviceIndex(remembered);
    // A device that is gone or refused leaves none selected, so that no stale index stays in use.
    if (!video.setSelection(index))
        video.setSelection(-1);
    BuildDeviceMenu();
    BuildVideoSizeMenu();
    BuildVideoSubTypeMenu();
    WriteDeviceStatus();
    SetCaptureTargetFormat();
    UpdateMenuStatus();
}

void MainFrmCapture::menuOptionsAudioDeviceRefresh_Click()
{
    CaptureList& audio = engine_->AudioDevices();
    const QString remembered = audio.Selection() < 0 ? QString() : audio.Item(audio.Selection()).UniqueName;
    audio.Refresh();
    const int index = FindAudioDeviceIndex(remembered);
    if (!audio.setSelection(index))
        audio.setSelection(-1);
    // This rebuilds the video entries too, since both device lists are unloaded together.
    BuildDeviceMenu();
    WriteDeviceStatus();
    UpdateMenuStatus();
}

// ---- Compressor, renderer and format menus ----------------------------------------

void MainFrmCapture::BuildCompressorMenu()
{
    unloadElements(videoCompressorAll_);
    unloadElements(audioCompressorAll_);
    // Element 0 clears the selection through its tag -1. The other tags hold the engine's own
    // index, one less than the element's place: element 3 carries "2". A click and the tick both
    // work from the tag.
    loadElement(videoCompressorAll_, 0, QStringLiteral("No Recompression"), QStringLiteral("-1"));
    CaptureList& video = engine_->VideoCompressors();
    for (int i = 0; i < video.Count(); ++i) {
        // For media type 2 this codec is selected whenever the engine offers it.
        if (host_.GetMediaType() == 2 && video.Item(i).Name == QLatin1String("Microsoft MPEG-4 Video Codec V2"))
            video.setSelection(i);
        loadElement(videoCompressorAll_, i + 1, video.Item(i).Name, QString::number(i));
    }
    loadElement(audioCompressorAll_, 0, QStringLiteral("No Recompression"), QStringLiteral("-1"));
    CaptureList& audio = engine_->AudioCompressors();
    for (int i = 0; i < audio.Count(); ++i)
        loadElement(audioCompressorAll_, i + 1, audio.Item(i).Name, QString::number(i));
}

void MainFrmCapture::BuildRendererMenu()
{
    unloadElements(audioRendererAll_);
    // The same scheme as for the compressors: tag -1 for the default output, then the engine's
    // indices.
    loadElement(audioRendererAll_, 0, QStringLiteral("Default"), QStringLiteral("-1"));
    CaptureList& renderers = engine_->AudioRenderers();
    for (int i = 0; i < renderers.Count(); ++i)
        loadElement(audioRendererAll_, i + 1, renderers.Item(i).Name, QString::number(i));
}

void MainFrmCapture::BuildVideoSizeMenu()
{
    // The size chosen for this device and format stands, also when the device
    // is selected again; a device or format newly selected gets the default.
    loadVideoSizeMenu(videoFormatKey() != sizeSettledFor_);
}

// Names the pair of device and picture format for which a frame size was settled. The size is not
// part of it, so choosing another size does not count as a new format. Without a device the key is
// empty.
QString MainFrmCapture::videoFormatKey()
{
    CaptureList& devices = engine_->VideoDevices();
    if (devices.Selection() < 0)
        return {};
    CaptureList& subTypes = engine_->VideoCaptureSubTypes();
    return devices.Item(devices.Selection()).UniqueName + QLatin1Char('\n')
        + subTypes.Item(subTypes.Selection()).Name;
}

// Fills the size list; with chooseDefault it also selects 320x240 where the device offers it, and
// otherwise leaves the engine's size. Callers pass false when the user has just chosen a size in
// one of the engine's windows.
void MainFrmCapture::loadVideoSizeMenu(bool chooseDefault)
{
    CaptureList& sizes = engine_->VideoCaptureSizes();
    const int n = sizes.Count();
    setEnabled("menuOptionsVideoCaptureSize", n >= 1);
    unloadElements(videoSizeAll_);
    for (int i = 0; i < n; ++i) {
        const CaptureListEntry e = sizes.Item(i);
        loadElement(videoSizeAll_, i, QStringLiteral("%1x%2").arg(e.Width).arg(e.Height), QString::number(i));
        if (chooseDefault && e.Width == 320 && e.Height == 240)
            sizes.setSelection(i);
    }
    // Noted after any default is taken, so the next build for the same device and format keeps the
    // size.
    sizeSettledFor_ = videoFormatKey();
}

void MainFrmCapture::BuildVideoSubTypeMenu()
{
    CaptureList& subTypes = engine_->VideoCaptureSubTypes();
    const int n = subTypes.Count();
    // With no formats element 0 keeps its old caption, which the disabled submenu hides from use.
    setEnabled("menuOptionsVideoCaptureSubType", n >= 1);
    unloadElements(videoSubTypeAll_);
    for (int i = 0; i < n; ++i)
        loadElement(videoSubTypeAll_, i, subTypes.Item(i).Name, QString::number(i));
}

void MainFrmCapture::BuildAudioFormatMenu()
{
    CaptureList& formats = engine_->AudioCaptureFormats();
    const int n = formats.Count();
    setEnabled("menuOptionsAudioCaptureFormat", n >= 1);
    unloadElements(audioFormatAll_);
    for (int i = 0; i < n; ++i) {
        const CaptureListEntry e = formats.Item(i);
        // Examples of the finished text are "44100 Hz, 16, Stereo" and, for six channels, "48000
        // Hz, 16, Channels = 6".
        QString caption = QStringLiteral("%1 Hz, %2").arg(e.SampleRate).arg(e.BitsPerSample);
        if (e.Channels == 1)
            caption += QStringLiteral(", Mono");
        else if (e.Channels == 2)
            caption += QStringLiteral(", Stereo");
        else
            caption += QStringLiteral(", Channels = %1").arg(e.Channels);
        loadElement(audioFormatAll_, i, caption, QString::number(i));
    }
}

// ---- Status and menu state ------------------------------------------------------

void MainFrmCapture::UpdateMenuStatus()
{
    // Reads the engine's whole state and sets ticks and enabled states from it, changing nothing
    // in the engine. Names the host does not know are passed over, so it can run whichever menus
    // are offered.
    CaptureEngine& e = *engine_;
    const int state = e.State();
    const bool capturing = state == CaptureEngine::Capturing;
    // Stricter than not capturing: the device and format lists are also locked while the engine is
    // busy.
    const bool idle = state != CaptureEngine::Capturing && state != CaptureEngine::Busy;
    const bool stream = e.VideoStreamType() == QLatin1String(CaptureEngine::kStreamType);

    setEnabled("menuFileSaveCapturedVideoAs", !capturing);
    setChecked("menuViewFittoWindow", e.VideoWindowSizeMode() == 0);
    setChecked("menuViewStretchtoWindow", e.VideoWindowSizeMode() == 1);
    setChecked("menuView50", e.VideoWindowSizeMode() == 4);
    setChecked("menuView75", e.VideoWindowSizeMode() == 3);
    setChecked("menuView100", e.VideoWindowSizeMode() == 2);
    setChecked("menuView200", e.VideoWindowSizeMode() == 5);
    setChecked("menuOptionsMasterStreamAudio", e.MasterStream() == 1);
    setChecked("menuOptionsMasterStreamVideo", e.MasterStream() == 0);
    setChecked("menuOptionsMasterStreamNone", e.MasterStream() == -1);
    setChecked("menuOptionsInterleaveModeNone", e.InterleaveMode() == 0);
    setChecked("menuOptionsInterleaveModeCapture", e.InterleaveMode() == 1);
    setChecked("menuOptionsInterleaveModeFull", e.InterleaveMode() == 2);
    setChecked("menuOptionsInterleaveModeNoneBuffered", e.InterleaveMode() == 3);
    setEnabled("menuViewFullScreen", e.PreviewMetric() != 0 && state != 0);
    setChecked("menuViewFullScreen", e.FullScreenMode());

    CaptureList& video = e.VideoDevices();
    const QString videoName = video.Selection() >= 0 ? video.Item(video.Selection()).UniqueName : QString();
    for (int i = 0; i <= video.Count() && i < videoDeviceAll_.size(); ++i) {
        QAction* element = videoDeviceAll_.at(i);
        // An entry without a tag is "None"; its state is left to the methods that build the list.
        // The second loop limit matters because the menu leaves out either cameras or screens and
        // can be shorter than the engine's list.
        if (tagOf(element).isEmpty())
            continue;
        element->setEnabled(idle);
        element->setChecked(!videoName.isEmpty() && tagOf(element) == videoName);
    }

    CaptureList& audio = e.AudioDevices();
    // The DV entry is ticked only when the setting, the engine's flag and the absence of a sound
    // device all agree.
    const bool dvSound = host_.LoadGlobalSetting(QStringLiteral("LOCAL/DVAUDIO"), QStringLiteral("False")).toUpper()
            == QLatin1String("TRUE")
        && audio.Selection() == -1 && e.UseDVAudio();
    if (dvSound) {
        for (QAction* element : audioDeviceAll_) {
            element->setEnabled(idle);
            element->setChecked(false);
        }
        audioDeviceAll_.last()->setChecked(true);
    } else {
        // The loop below ends at the last real device, one place before the DV entry, so that one
        // is unticked here.
        audioDeviceAll_.last()->setChecked(false);
        const QString audioName = audio.Selection() >= 0 ? audio.Item(audio.Selection()).UniqueName : QString();
        for (int i = 0; i <= audio.Count() && i < audioDeviceAll_.size(); ++i) {
            QAction* element = audioDeviceAll_.at(i);
            element->setEnabled(idle);
            // With no device selected the name is empty and matches the empty tag of "None", which
            // gets the tick. RecordingRefusal reads that tick.
            element->setChecked(tagOf(element) == audioName);
        }
    }

    setChecked("menuOptionsPreviewEnablePreview", e.Preview());
    setChecked("menuOptionsPreviewDisableWhileEditingProperties", !e.PreviewWhileEditing());
    const struct {
        const char* name;
        int value;
    } sources[] = { { "menuOptionsPreviewPreviewSourceAudioonly", 2 }, { "menuOptionsPreviewPreviewSourceVideoonly", 1 },
        { "menuOptionsPreviewPreviewSourceVideoandAudio", 0 } };
    for (const auto& s : sources) {
        setEnabled(s.name, idle);
        setChecked(s.name, e.PreviewSource() == s.value);
    }
    // Ticks the element whose tag equals the engine's selection. The count is the list's length,
    // plus 1 for lists whose element 0 stands for -1. The enabled flag is what keeps the
    // compressors locked for a device that delivers a finished stream.
    const auto listState = [idle](const QList<QAction*>& array, int count, int selection, bool enabled) {
        for (int i = 0; i < count && i < array.size(); ++i) {
            array.at(i)->setEnabled(enabled && idle);
            array.at(i)->setCheckable(true);
            array.at(i)->setChecked(tagValue(array.at(i)) == selection);
        }
    };
    listState(audioRendererAll_, e.AudioRenderers().Count() + 1, e.AudioRenderers().Selection(), true);
    setChecked("menuOptionsPreviewPreviewTapSource", e.PreviewTap() == 0);
    setChecked("menuOptionsPreviewPreviewTapProcessors", e.PreviewTap() == 1);
    setChecked("menuOptionsPreviewPreviewTapCompressor", e.PreviewTap() == 2);
    setEnabled("menuOptionsVideoCaptureSize", e.VideoCaptureSizes().Count() != 0);
    listState(videoSizeAll_, e.VideoCaptureSizes().Count(), e.VideoCaptureSizes().Selection(), true);
    setEnabled("menuOptionsVideoCaptureSubType", e.VideoCaptureSubTypes().Count() > 0);
    listState(videoSubTypeAll_, e.VideoCaptureSubTypes().Count(), e.VideoCaptureSubTypes().Selection(), true);
    setEnabled("menuOptionsAudioCaptureFormat", e.AudioCaptureFormats().Count() > 0);
    listState(audioFormatAll_, e.AudioCaptureFormats().Count(), e.AudioCaptureFormats().Selection(), true);
    listState(audioCompressorAll_, e.AudioCompressors().Count() + 1, e.AudioCompressors().Selection(), !stream);
    listState(videoCompressorAll_, e.VideoCompressors().Count() + 1, e.VideoCompressors().Selection(), !stream);
    setEnabled("menuOptionsCloseCaptioning", e.CloseCaptionAvailable() && idle);
    setChecked("menuOptionsCloseCaptioning", e.CloseCaptioning());
    const struct {
        const char* name;
        int id;
    } dialogs[] = { { "menuOptionsCaptureProperties", 16 }, { "menuOptionsPreviewProperties", 18 },
        { "menuOptionsLegacyPropertiesVideoSource", 1 }, { "menuOptionsLegacyPropertiesVideoFormat", 0 },
        { "menuOptionsLegacyPropertiesVideoDisplay", 2 }, { "menuOptionsLegacyPropertiesAudioFormat", 3 },
        { "menuOptionsAudioCompressorProperties", 15 }, { "menuOptionsVideoCompressorProperties", 14 } };
    // An entry needs an engine window for its id and is locked during a capture, but not while the
    // engine is merely busy.
    for (const auto& d : dialogs)
        setEnabled(d.name, e.HasDialog(d.id) && !capturing);
    // Offered only where the engine has a window for them.
    setEnabled("menuOptionsAudioProcessors", !stream && e.HasDialog(19));
    setEnabled("menuOptionsVideoProcessors", !stream && e.HasDialog(20));
}

// Copies the engine's figures into stats_ and writes them to the first panel. It runs on each
// progress signal with false, and at the end of a take with true, which adds the average rates.
void MainFrmCapture::WriteCaptureStatus(bool final)
{
    stats_.droppedFrames = engine_->DroppedFrames();
    stats_.capturedFrames = engine_->CapturedFrames();
    stats_.captureSeconds = engine_->CaptureTime();
    stats_.averageFrameSize = engine_->AverageFrameSize();
    QString line = QStringLiteral("Captured %1 frames in %2 sec (%3 dropped)")
                       .arg(stats_.capturedFrames)
                       .arg(general(stats_.captureSeconds))
                       .arg(stats_.droppedFrames);
    // Without capture time there are no rates to show.
    if (final && stats_.captureSeconds > 0) {
        const double frameRate = stats_.capturedFrames / stats_.captureSeconds;
        const double dataRate = stats_.averageFrameSize * frameRate / 1000000.0;
        // 500 frames in 20 seconds give 25 fps, and at an average of 40000 bytes a frame 1 MB/sec.
        // Both texts are filled in by one call, so nothing in the first is taken for a place mark.
        line += QStringLiteral(": %1 fps %2 MB/sec").arg(general(frameRate), general(dataRate));
    }
    setPanel(1, line);
}

// Records after asking the user to confirm. The device is made ready before the question, so that
// the start follows the OK without that delay. Each way out takes the wait cursor off exactly
// once.
void MainFrmCapture::DoCapture(short mode)
{
    QWidget* window = host_.captureWindow();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!engine_->ReadyCapture(mode)) {
        QApplication::restoreOverrideCursor();
        showError(engine_->lastError());
        return;
    }
    UpdateMenuStatus();
    const QMessageBox::StandardButton answer = Prompter::instance().message(window,
        QStringLiteral("Press OK to start capture"), QStringLiteral("Ready to capture"),
        QMessageBox::Ok | QMessageBox::Cancel);
    if (answer == QMessageBox::Ok) {
        if (!engine_->BeginCapture(mode)) {
            QApplication::restoreOverrideCursor();
            showError(engine_->lastError());
            return;
        }
    } else {
        // Cancel has to undo ReadyCapture, which has already prepared the engine.
        engine_->StopCapture();
    }
    QApplication::restoreOverrideCursor();
}

void MainFrmCapture::onErrorAbort(qint32 number, const QString& reason)
{
    // The final figures and the menus are set before the message, which waits for the user. The
    // end handler hears of the failure only after it is closed.
    WriteCaptureStatus(true);
    UpdateMenuStatus();
    // The number alone says nothing; the reason says what went wrong.
    Prompter::instance().message(host_.captureWindow(),
        QStringLiteral(" Error %1 occurred in your Application.\n%2").arg(number).arg(reason), {},
        QMessageBox::Ok);
    if (endHandler_)
        endHandler_(true);
}

// ---- Recording a take -------------------------------------------------------------

QString MainFrmCapture::RecordingRefusal()
{
    // Looks at the tick that UpdateMenuStatus set, so it is only as fresh as the last such call.
    // DV sound leaves "None" unticked and passes. An empty result means that nothing stands
    // against recording.
    if (audioDeviceAll_.first()->isChecked())
        return QStringLiteral("Please select an audio capture device from the Capture menu before recording");
    if (host_.GetMediaType() == 2 && engine_->VideoDevices().Selection() < 0)
        return QStringLiteral("Please select an video capture device from the Capture menu before recording");
    return {};
}

// Starts a take in a new file and returns true once it is running. The error pointer must not be
// null: the failure paths write to it without a test, and passing it on keeps SetCaptureTarget
// from showing a message of its own.
bool MainFrmCapture::StartCapture(QString* error)
{
    // Without a file of its own the take would go nowhere, or over an earlier one.
    if (!SetCaptureTarget(error))
        return false;
    const int mode = captureMode_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool graphEdit
        = host_.LoadGlobalSetting(QStringLiteral("LOCAL/GRAPHEDIT"), QStringLiteral("Off")).toUpper() == QLatin1String("ON");
    bool ready = engine_->ReadyCapture(mode);
    // With the setting on, the graph window comes between preparing and starting, and its failure
    // counts as not being ready.
    if (ready && graphEdit)
        ready = engine_->ShowGraphEdit();
    if (!ready) {
        QApplication::restoreOverrideCursor();
        if (engine_->lastErrorNumber() == CaptureEngine::kErrorDeviceGone) {
            *error = QStringLiteral("The capture device has either been unplugged or is no longer available.\r\n"
                                    "Please check you capture device and try again.");
            // A device that has gone must not stay selected; the user has to choose again, and
            // UpdateMenuStatus below shows that none is.
            engine_->VideoDevices().setSelection(-1);
            engine_->AudioDevices().setSelection(-1);
        } else {
            *error = engine_->lastError();
        }
        // Takes back whatever ReadyCapture set up. The reason was read before this, as a further
        // engine call might replace it.
        engine_->StopCapture();
        UpdateMenuStatus();
        return false;
    }
    const bool begun = engine_->BeginCapture(mode);
    QApplication::restoreOverrideCursor();
    if (!begun) {
        *error = engine_->lastError();
        engine_->StopCapture();
        UpdateMenuStatus();
        return false;
    }
    UpdateMenuStatus();
    return true;
}

void MainFrmCapture::StopCapture()
{
    engine_->StopCapture();
    // The status is final here, so the line gets its average rates.
    WriteCaptureStatus(true);
    UpdateMenuStatus();
}

void MainFrmCapture::setPreview(bool on)
{
    // Off while the window's own work has the preview's place; back on, it is as the presenter
    // chose it in the menu (without a picture where the preview is turned off there): the
    // choice itself is never touched here.
    previewSuspended_ = !on;
    showPreviewWidget();
    // The engine's preview is on only when the window is visible and the preview is not suspended;
    // setVisible applies the same rule from its side.
    engine_->setPreviewShown(visible_ && on);
}

// Returns the selected sound device's unique name. With none selected it returns the DV tag if the
// caller allows it and the engine uses DV sound, and otherwise an empty text.
QString MainFrmCapture::ScreenCaptureAudioDevice(bool dvWhenNone)
{
    CaptureList& audio = engine_->AudioDevices();
    if (audio.Selection() != -1)
        return audio.Item(audio.Selection()).UniqueName;
    return dvWhenNone && engine_->UseDVAudio() ? QLatin1String(kDvTag) : QString();
}

// ---- Commands of the list entries ------------------------------------------------

void MainFrmCapture::menuOptionsVideoDeviceAll_Click(int index)
{
    if (index < 0 || index >= videoDeviceAll_.size())
        return;
    const int i = FindVideoDeviceIndex(tagOf(videoDeviceAll_.at(index)));
    // IsScreenCaptureDevice has put the tap to 0 for a screen device, and locking the submenu
    // keeps it there; a camera unlocks it again.
    if (QAction* tap = item("menuOptionsPreviewPreviewTap"))
        tap->setEnabled(!IsScreenCaptureDevice(i));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A refusal leaves videoChosen_ as it was, so an earlier choice still counts in
    // BuildDeviceMenu.
    if (engine_->VideoDevices().setSelection(i))
        videoChosen_ = true;
    else
        Prompter::instance().message(host_.captureWindow(),
            QStringLiteral("A camera device could be selected. Either the camera is not plugged into the computer or "
                           "another application is using the camera or the camera is disabled in the system Device "
                           "Manager"),
            {}, QMessageBox::Ok);
    // Sizes, formats and container all depend on the device, so they are read again even after a
    // refusal.
    BuildVideoSizeMenu();
    BuildVideoSubTypeMenu();
    SetCaptureTargetFormat();
    WriteDeviceStatus();
    QApplication::restoreOverrideCursor();
    UpdateMenuStatus();
}

// Selects a sound device, none, or the sound of the DV video device. The last is no entry in the
// engine's list: it is a flag together with a selection of -1. The flag is saved for the next
// project whether or not the selection succeeds.
void MainFrmCapture::menuOptionsAudioDeviceAll_Click(int index)
{
    if (index < 0 || index >= audioDeviceAll_.size())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString tag = tagOf(audioDeviceAll_.at(index));
    bool selected = true;
    if (tag == QLatin1String(kDvTag)) {
        engine_->setUseDVAudio(true);
        selected = engine_->AudioDevices().setSelection(-1);
        host_.SaveGlobalSetting(QStringLiteral("LOCAL/DVAUDIO"), QStringLiteral("True"));
    } else {
        const int i = FindAudioDeviceIndex(tag);
        engine_->setUseDVAudio(false);
        selected = engine_->AudioDevices().setSelection(i);
        host_.SaveGlobalSetting(QStringLiteral("LOCAL/DVAUDIO"), QStringLiteral("False"));
    }
    // Once a choice has succeeded it stays marked, so a later refusal does not make
    // BuildDeviceMenu fall back to the first device.
    audioChosen_ = audioChosen_ || selected;
    BuildAudioFormatMenu();
    SetCaptureTargetFormat();
    WriteDeviceStatus();
    QApplication::restoreOverrideCursor();
    if (!selected)
        showError(engine_->lastError());
    UpdateMenuStatus();
}

// Asks before a compressor from the warning list is used, and returns false if the user declines.
// The index is one above the engine's: 0 means no compressor and passes without a question, and 3
// looks at the engine's entry 2.
bool MainFrmCapture::VerifyCompressor(CaptureList& compressors, int index, const QStringList& warnings, int count)
{
    if (index == 0)
        return true;
    const QString name = compressors.Item(index - 1).Name;
    // The count is an upper limit; a shorter or still empty list ends the loop earlier.
    for (int i = 0; i < count && i < warnings.size(); ++i) {
        if (warnings.at(i) == name) {
            return Prompter::instance().message(host_.captureWindow(),
                       QStringLiteral("In our tests, the compressor you have selected\r has caused unexpected "
                                      "behaviour on some computers.\rAre you sure you want to use it?"),
                       QStringLiteral("Warning"), QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes;
        }
    }
    return true;
}

void MainFrmCapture::compressorClick(
    CaptureList& compressors, const QList<QAction*>& array, const QStringList& warnings, int index)
{
    if (index < 0 || index >= array.size())
        return;
    const int tag = tagValue(array.at(index));
    // The tag is the engine's index, so 1 is added for VerifyCompressor: "No Recompression" with
    // tag -1 becomes 0. If the user declines, the engine keeps its former compressor.
    if (VerifyCompressor(compressors, tag + 1, warnings, 7)) {
        compressors.setSelection(tag);
        UpdateMenuStatus();
    }
}

void MainFrmCapture::menuOptionsVideoCompressorAll_Click(int index)
{
    compressorClick(engine_->VideoCompressors(), videoCompressorAll_, videoWarnings_, index);
}

void MainFrmCapture::menuOptionsAudioCompressorAll_Click(int index)
{
    compressorClick(engine_->AudioCompressors(), audioCompressorAll_, audioWarnings_, index);
}

// The common command of the renderer, size, picture format and sound format lists. The tag and not
// the place is what the engine gets, and the menus are read back even after a refusal, so the tick
// returns to the entry still in force.
void MainFrmCapture::listEntry_Click(CaptureList& list, const QList<QAction*>& array, int index)
{
    if (index < 0 || index >= array.size())
        return;
    if (!list.setSelection(tagValue(array.at(index))))
        showError(engine_->lastError());
    UpdateMenuStatus();
}

#include "MainFrm.h"

#include "ClipBuilderObject.h"

#include "ButtonPictures.h"

#include "AppPath.h"
#include "Automation.h"
#include "CaptureControl.h"
#include "CaptureEngine.h"
#include "MainFrmCapture.h"
#include "PluginInterface.h"
#include "QtMediaPlayer.h"
#include "ProjectArchive.h"
#include "Prompter.h"
#include "RecordingClaim.h"
#include "QtShellDialogs.h"
#include "ScreenProvider.h"
#include "SlideImporter.h"
#include "SlideShow.h"
#include "SpeakerNotesFrm.h"
#include "TipDialog.h"
#include "WindowPlacement.h"

#include <algorithm>
#include "TriStateButton.h"
#include "WMCapability.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Sizes of the window's design, converted from twips at 15 twips a pixel.
constexpr int kLoadWidth = 365; // 5480 twips
constexpr int kLoadHeight = 370; // 5550 twips
constexpr QSize kMinimumScreen(1024, 768);
// The tips window's width, narrow enough to stand beside the narrow main window on a
// 1024-pixel screen, and its height.
constexpr int kTipsWidth = 300;
constexpr int kTipsHeight = 184; // 2760 twips

// The three faces of a picture button drawn with its caption.
QPixmap buttonPicture(const QString& caption, const QColor& background, const QColor& text)
{
    QPixmap picture(60, 28);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    painter.setPen(text);
    painter.drawText(picture.rect(), Qt::AlignCenter, caption);
    return picture;
}

} // namespace

MainFrm::MainFrm(MainFrmServices services, QWidget* parent)
    : QMainWindow(parent)
    , services_(std::move(services))
{
    if (!services_.screen)
        services_.screen = std::make_shared<QtScreenProvider>();
    if (!services_.dialogs)
        services_.dialogs = std::make_shared<QtShellDialogs>();
    if (!services_.capture) {
        auto capture = std::make_shared<MainFrmCapture>(
            *this, services_.captureEngine ? services_.captureEngine() : std::unique_ptr<CaptureEngine>());
        captureCode_ = capture.get();
        services_.capture = capture;
    }
    if (!services_.screenCaptures)
        services_.screenCaptures = &MainFrm::newScreenCapture;
    if (!services_.slideImporter)
        services_.slideImporter = std::make_shared<OfficeSlideImporter>();
    if (!services_.players) {
        services_.players = [](QVideoWidget* video) -> std::unique_ptr<MediaPlayer> {
            auto player = std::make_unique<QtMediaPlayer>();
            player->setVideoWidget(video);
            return player;
        };
    }
    if (!services_.clipBuilders) {
        services_.clipBuilders = [this]() -> std::unique_ptr<ClipBuilder> {
            auto builder = std::make_unique<ClipBuilderObject>(project_.mediaPath);
            builder->setSlideFileNames([this](int n) {
                return project_.slides ? project_.slides->GetFilename(short(n)) : QString();
            });
            builder->setSourceType([this] {
                return LoadGlobalSetting(QStringLiteral("LOCAL/SYNCTYPE"), QStringLiteral("AVI"));
            });
            return builder;
        };
        ClipBuilderObject::registerClass([this] { return project_.mediaPath; });
        clipBuilderRegistered_ = true;
    }

    setObjectName(QStringLiteral("MainFrm"));
    // The program's windows open wholly on the screen, whatever size they ask for.
    WindowPlacement::keepAllWindowsOnScreen();
    setWindowTitle(QStringLiteral("Orbette"));
    build_ = std::make_unique<BuildRequests>(project_, *this, services_.clipBuilders);
    createWidgets();
    createMenus();

    startTimer_ = new QTimer(this);
    startTimer_->setObjectName(QStringLiteral("startTimer"));
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(0);
    connect(startTimer_, &QTimer::timeout, this, &MainFrm::startTimer_Timer);

    Form_Load();
}

MainFrm::~MainFrm()
{
    // A window destroyed without being closed still lets its plug-ins go.
    if (!unloadDone_) {
        unloadDone_ = true;
        if (plugins_)
            plugins_->ReleasePlugins();
    }
    // The tips window is owned by the window and goes with it; the plug-ins
    // are the last thing released.
    delete tipDialog_;
    plugins_.reset();
    // The registered class reads this window's project.
    if (clipBuilderRegistered_)
        automation::unregisterClass(QString::fromLatin1(ClipBuilderObject::ProgId));
}

void MainFrm::createWidgets()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);

    // The control bar places its buttons at fixed positions, which the
    // project's media type changes (LoadButtonImages).
    controlBar_ = new QWidget(central);
    controlBar_->setObjectName(QStringLiteral("controlBar"));
    controlBar_->setFixedHeight(36);
    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, controlBar_);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(0, 4, 36, 28);
        return b;
    };
    // The picture buttons show a glyph of the icon theme or of our own pictures.
    const auto pictureButton = [this](const char* name, const QString& glyph, const QString& themeIcon,
                                   const QString& caption) {
        auto* b = new TriStateButton(controlBar_);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(caption);
        setButtonFaces(b, buttonFaces(glyph, themeIcon));
        b->move(0, 4);
        return b;
    };
    helpButton = button("helpButton", QStringLiteral("?"));
    helpButton->move(4, 4);
    recButton = pictureButton("recButton", QStringLiteral("record-video"), QStringLiteral("media-record"),
        QStringLiteral("Record"));
    stopButton = pictureButton("stopButton", QStringLiteral("stop"), QStringLiteral("media-playback-stop"),
        QStringLiteral("Stop"));
    stopButton->hide();
    scRecButton = pictureButton("scRecButton", QStringLiteral("record-screen"), QStringLiteral("video-display"),
        QStringLiteral("Record the screen"));
    playButton = pictureButton("playButton", QStringLiteral("play"), QStringLiteral("media-playback-start"),
        QStringLiteral("Play"));
    stopPlayButton = pictureButton("stopPlayButton", QStringLiteral("stop"), QStringLiteral("media-playback-stop"),
        QStringLiteral("Stop"));
    stopPlayButton->hide();
    nextButton = pictureButton("nextButton", QStringLiteral("next"), QStringLiteral("go-next"),
        QStringLiteral("Next slide"));
    recIndicator_ = new QLabel(QStringLiteral("\u25CF REC"), controlBar_);
    recIndicator_->setObjectName(QStringLiteral("recIndicator"));
    recIndicator_->setStyleSheet(QStringLiteral("color: rgb(200, 30, 30); font-weight: bold;"));
    recIndicator_->setGeometry(48, 4, 56, 28);
    recIndicator_->hide();
    BuildButton = new TriStateButton(controlBar_);
    BuildButton->setObjectName(QStringLiteral("BuildButton"));
    BuildButton->setImageUp(
        buttonPicture(QStringLiteral("Build"), QColor(236, 233, 216), Qt::black));
    BuildButton->setImageDown(
        buttonPicture(QStringLiteral("Build"), QColor(201, 198, 191), Qt::black));
    BuildButton->setImageDisabled(
        buttonPicture(QStringLiteral("Build"), QColor(236, 233, 216), Qt::gray));
    BuildButton->move(270, 4);
    BuildButton->hide(); // until a plug-in claims it
    // Shift alone on Build renders the video again before the build runs.
    connect(
        BuildButton, &TriStateButton::MouseDown, this, [this](short, short shift, float, float) {
            if (shift == 1)
                SetVideoDirty(true);
        });
    connect(BuildButton, &QAbstractButton::clicked, this, &MainFrm::BuildButton_Click);
    connect(helpButton, &QAbstractButton::clicked, this, &MainFrm::menuViewShowTips_Click);
    connect(scRecButton, &QAbstractButton::clicked, this, [this] { startScreenCapture(ScreenCaptureKind::Window); });
    services_.capture->setCaptureEndHandler([this](bool aborted) { captureEnded(aborted); });
    LoadButtonImages();
    layout->addWidget(controlBar_);
    // The notes, the meter and the console open clear of the buttons.
    WindowPlacement::keepFloatingWindowsClearOf(controlBar_);

    AudioOnlyPic = new QLabel(QStringLiteral("Audio only"), central);
    AudioOnlyPic->setObjectName(QStringLiteral("AudioOnlyPic"));
    AudioOnlyPic->setAlignment(Qt::AlignCenter);
    AudioOnlyPic->hide();
    layout->addWidget(AudioOnlyPic);
    if (QWidget* preview = services_.capture->createPreview(central)) {
        preview->hide(); // until a project with video is open
        layout->addWidget(preview, 1);
        capturePreview_ = preview;
    }

    scrcapMessage = new QLabel(QStringLiteral("Screen Capture in Progress"), central);
    scrcapMessage->setObjectName(QStringLiteral("scrcapMessage"));
    scrcapMessage->setAlignment(Qt::AlignCenter);
    scrcapMessage->setFrameShape(QFrame::Box);
    scrcapMessage->hide();
    layout->addWidget(scrcapMessage);

    createSlideWidgets(central, layout);
    setCentralWidget(central);

    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    setStatusBar(sbMain);
    services_.capture->createStatusPanels();
}

QMenu* MainFrm::addMenu(QMenu* parent, const char* name, const QString& caption)
{
    QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
    menu->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
    menu->menuAction()->setObjectName(QLatin1String(name));
    return menu;
}

QAction* MainFrm::addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* item = caption == QLatin1String("-") ? menu->addSeparator() : menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    return item;
}

void MainFrm::createMenus()
{
    QMenu* file = addMenu(nullptr, "menuFile", QStringLiteral("&File"));
    connect(addItem(file, "menuFileNewProject", QStringLiteral("&New Project...")),
        &QAction::triggered, this, [this] { NewProject(); });
    connect(addItem(file, "menuFileOpenProject", QStringLiteral("&Open Project...")),
        &QAction::triggered, this, [this] {
            QString path;
            OpenProject(path);
        });
    connect(addItem(file, "menuFileSaveProject", QStringLiteral("&Save Project")),
        &QAction::triggered, this, [this] { DoSave(); });
    connect(addItem(file, "menuFileSaveProjectAs", QStringLiteral("Save Project As...")),
        &QAction::triggered, this, [this] { DoSaveAs(); });
    addItem(file, "N0", QStringLiteral("-"));
    connect(addItem(file, "menuFileLoadSlides", QStringLiteral("Load Slides...")), &QAction::triggered,
        this, &MainFrm::LoadSlidesClicked);
    connect(addItem(file, "menuFilePost", QStringLiteral("Post Processing...")), &QAction::triggered, this,
        &MainFrm::menuFilePost_Click);
    QMenu* exportTo = addMenu(file, "menuFileExportTo", QStringLiteral("Export to"));
    connect(addItem(exportTo, "menuFileExport", QStringLiteral("Export to IPod")), &QAction::triggered,
        this, &MainFrm::menuFileExportToPodcastBuild_Click);
    connect(addItem(file, "menuFileH264", QStringLiteral("Encoder Command...")), &QAction::triggered,
        this, &MainFrm::menuFileH264_Click);
    connect(addItem(file, "menuFileExportProject", QStringLiteral("Export Project...")),
        &QAction::triggered, this, [this] { ProjectArchive::ExportProject(*this); });
    connect(addItem(file, "menuFileImportProject", QStringLiteral("Import Project...")),
        &QAction::triggered, this, [this] {
            // The imported project replaces the open one, as opening does.
            if (projectOpen_ && project_.modified
                && !askToSaveBeforeLeaving(
                    QStringLiteral("Do you want to save your current project?")))
                return;
            ProjectArchive::ImportProject(*this);
        });
    addItem(file, "N15", QStringLiteral("-"));
    connect(addItem(file, "menuFileSettings", QStringLiteral("&Settings...")), &QAction::triggered,
        this, [this] { GlobalSettings(); });
    addItem(file, "N16", QStringLiteral("-"));
    connect(addItem(file, "menuFileExit", QStringLiteral("E&xit")), &QAction::triggered, this,
        &QWidget::close);

    QMenu* view = addMenu(nullptr, "menuView", QStringLiteral("&View"));
    connect(addItem(view, "menuViewPreview", QStringLiteral("Preview")), &QAction::triggered, this,
        &MainFrm::menuViewPreview_Click);

    services_.capture->createMenus(menuBar(), nullptr);

    addMenu(nullptr, "menuProject", QStringLiteral("Project"));

    QMenu* tools = addMenu(nullptr, "menuTools", QStringLiteral("&Tools"));
    connect(addItem(tools, "menuToolsSkew", QStringLiteral("Adjust Slide Sync...")),
        &QAction::triggered, this, &MainFrm::menuToolsSkew_Click);
    connect(addItem(tools, "menuToolsSync", QStringLiteral("Adjust Audio Sync...")),
        &QAction::triggered, this, &MainFrm::menuToolsSync_Click);
    connect(addItem(tools, "menuToolsMultimedia", QStringLiteral("Podcast Settings...")),
        &QAction::triggered, this, &MainFrm::menuToolsMultimedia_Click);
    services_.capture->addMenuItems(file, tools);

    // Plug-in menus: hidden until a plug-in claims one; each item array
    // starts with the placeholder element "DUMMY".
    for (int i = 0; i < int(pluginMenus_.size()); ++i) {
        const QByteArray name = "menuPlugin" + QByteArray::number(i);
        QMenu* menu = addMenu(nullptr, name.constData(), QStringLiteral("Plugin%1").arg(i));
        menu->menuAction()->setVisible(false);
        pluginMenus_[size_t(i)] = menu;
        newPluginMenuItem(short(i))->setText(QStringLiteral("DUMMY"));
    }

    QMenu* help = addMenu(nullptr, "menuHelp", QStringLiteral("&Help"));
    connect(addItem(help, "menuHelpContents", QStringLiteral("Zelvo Orbette Help")),
        &QAction::triggered, this, [this] { services_.dialogs->OpenLink(settings_.helpAddress); });
    connect(addItem(help, "menuHelpFeedback", QStringLiteral("Zelvo Orbette FAQs")),
        &QAction::triggered, this,
        [this] { services_.dialogs->OpenLink(settings_.feedbackAddress); });
    connect(addItem(help, "menuHelpReportBug", QStringLiteral("Report a Bug")), &QAction::triggered,
        this, [this] { services_.dialogs->OpenLink(settings_.reportBugAddress); });
    addItem(help, "N88", QStringLiteral("-"));
    connect(addItem(help, "menuViewShowTips", QStringLiteral("Show Tips")), &QAction::triggered,
        this, &MainFrm::menuViewShowTips_Click);
    addItem(help, "N36", QStringLiteral("-"));
    connect(addItem(help, "menuHelpAbout", QStringLiteral("&About Zelvo Orbette...")),
        &QAction::triggered, this, [this] { services_.dialogs->ShowAboutBox(this); });

    // The slide list's pop-up menu.
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("menuPopupSlideIndexMenu"));
    popup->menuAction()->setObjectName(QStringLiteral("menuPopupSlideIndex"));
    addItem(popup, "menuPopupSlideIndexChangeLabel", QStringLiteral("Rename"));
    addItem(popup, "menuPopupSlideIndexClearSlide", QStringLiteral("Clear Slide"));
    addItem(popup, "menuPopupSlideIndexTrimVideo", QStringLiteral("Trim Video"));
    addItem(popup, "N90", QStringLiteral("-"));
    addItem(popup, "menuPopupSlideIndexImportVideo", QStringLiteral("Import Video..."));
    QMenu* screen = addMenu(popup, "menuPopupSlideIndexScreenCapture", QStringLiteral("Screen Capture"));
    connect(addItem(screen, "menuPopupSlideIndexAppCapture", QStringLiteral("Capture Application...")),
        &QAction::triggered, this, [this] { startScreenCapture(ScreenCaptureKind::Application); });
    connect(addItem(screen, "menuPopupSlideIndexFullScreenCapture", QStringLiteral("Capture Screen...")),
        &QAction::triggered, this, [this] { startScreenCapture(ScreenCaptureKind::FullScreen); });
    connectSlideMenus();
}

QAction* MainFrm::menuByName(const QString& name) const
{
    const QList<QAction*> actions = findChildren<QAction*>();
    for (QAction* action : actions)
        if (action->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}

QAbstractButton* MainFrm::buildButton() const { return BuildButton; }

// ---- Load, start-up and shut-down ------------------------------------------

void MainFrm::Form_Load()
{
    // Before anything is said or asked, a refused start included: a dialog cancelled ends the
    // program, and what an earlier run was recording needs only the user's data folder to be
    // found.
    keepCutShortRecordingsSaying();

    const QSize screen = services_.screen->screenSize();
    if (screen.width() < kMinimumScreen.width() || screen.height() < kMinimumScreen.height()) {
        Prompter::instance().message(this,
            QStringLiteral("Orbette requires a screen resolution of at least 1024x768"), {},
            QMessageBox::Ok);
        startRefused_ = true;
        return;
    }

    // Plug-ins come before any setting is read: at Initialize they can count
    // only on the host and its menu and settings-page operations.
    plugins_ = std::make_unique<PluginInterface>();
    plugins_->Init(this);
    plugins_->LoadPlugins();

    sbMain->setStyleSheet(QStringLiteral("QStatusBar { background-color: rgb(201, 198, 191); }"));

    resize(kLoadWidth, kLoadHeight);
    WindowPlacement::moveFrameTopLeftTo(this, {(screen.width() - kLoadWidth) / 2, (screen.height() - kLoadHeight) / 2});

    startTimer_->start();
}

void MainFrm::startTimer_Timer()
{
    startTimer_->stop();
    StartUp();
}

void MainFrm::DetectWME()
{
    hasWME_ = wmedia::CanWriteWindowsMedia(AppFile(QStringLiteral("apps/ffmpeg")));
}

void MainFrm::StartUp()
{
    if (startUpDone_ || startRefused_)
        return;
    startUpDone_ = true;
    project_.modified = false;
    allowH264_ = true;
    tipsOn_ = true;
    DetectWME();
    project_.capIndex = 1;

    if (!LoadSettings()) {
        UnloadWindow();
        return;
    }

    // The whole command line names one project; quotes only protect its spaces.
    QString commandLine = services_.commandLine;
    commandLine.remove(QLatin1Char('"'));
    commandLine = commandLine.trimmed();
    if (commandLine.size() >= 2) {
        OpenProject(commandLine);
    } else {
        show();
        switch (settings_.startupMode) {
        case 1:
            if (!NewProject()) {
                UnloadWindow();
                return;
            }
            break;
        case 2: {
            QString last = settings_.lastProjectFile;
            if (last.isEmpty() || !OpenProject(last))
                NewDefaultProject();
            break;
        }
        case 3:
            NewDefaultProject();
            break;
        default:
            break;
        }
    }
    show();

    tipDialog_ = new TipDialog(this);
    connect(tipDialog_, &TipDialog::tipsSwitchedOff, this, &MainFrm::DisableTips);
    // Closed by the user (its close box, Escape), the tips are off as Hide Tips leaves them,
    // so that the next Show Tips or "?" shows them again. The shut-down closes them too.
    connect(tipDialog_, &QDialog::rejected, this, [this] {
        if (tipsOn_ && !unloadDone_)
            DisableTips();
    });
    tipDialog_->resize(kTipsWidth, std::max(kTipsHeight, tipDialog_->heightForWidth(kTipsWidth)));
    // Placed each time it shows, and as this window moves, clear of the preview and the slide
    // list; the floating windows open clear of it. This window's windows stay in front of it
    // when a project opens with it hidden.
    WindowPlacement::followOwner(tipDialog_, this, [this] { return tipsPlace(); });
    WindowPlacement::keepOwnedWindowsInFront(this);
    WindowPlacement::keepFloatingWindowsClearOf(tipDialog_);
    WindowPlacement::offerNoMinimise(tipDialog_);
    UpdateTipsCaption();
    ShowTipsWindow();
    tipDialog_->SetTip(1);
}

// A recording that an earlier run was writing when it ended (killed, crashed) is kept: one
// still under its working name is given a visible name beside it, and the presenter is told
// once of each.
void MainFrm::keepCutShortRecordingsSaying()
{
    QStringList kept;
    for (const KeptRecording& recording : keepCutShortRecordings(GetRecordingClaimsPath()))
        kept << describeKeptRecording(recording);
    if (!kept.isEmpty())
        Prompter::instance().message(this, kept.join(QLatin1Char('\n')), {}, QMessageBox::Ok,
                                     Prompter::Icon::Information);
}

void MainFrm::UnloadWindow() { close(); }

void MainFrm::closeEvent(QCloseEvent* event)
{
    if (unloadDone_) {
        event->accept();
        return;
    }
    // Unsaved work is never dropped without asking, and the user may stay.
    if (!startRefused_ && !settingsReset_ && projectOpen_ && project_.modified
        && !askToSaveBeforeLeaving(
            QStringLiteral("Would you like to save the project before closing?"))) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
    emit unloaded();
}

void MainFrm::Form_Unload()
{
    unloadDone_ = true;
    if (startRefused_)
        return;

    if (!settingsReset_) {
        services_.capture->SaveSettings(GetAppPath() + QStringLiteral("/CaptureSettings.xml"));
        SaveCaptureSettings(project_.mediaPath);
    }
    // Nothing captures or previews once the window goes.
    services_.capture->setVisible(false);

    if (playing_)
        TogglePlayback();
    if (speakerNotesFrm_)
        speakerNotesFrm_->close();
    if (tipDialog_)
        tipDialog_->close();
    rememberedHidden_.clear();
    rememberedDisabled_.clear();

    // Last: plug-ins may still call the host while the windows close. The
    // shut-down may run inside a plug-in's own call (its request for the
    // Settings dialog ending in a reset), so the host and the plug-ins go
    // once that call has returned.
    if (plugins_) {
        plugins_->ReleasePlugins();
        plugins_.release()->deleteLater();
    }
}

void MainFrm::SaveCaptureSettings(const QString& folder)
{
    // Before the first project there is no media folder to keep them in.
    if (!folder.isEmpty())
        services_.capture->SaveSettings(folder + QStringLiteral("/CaptureSettings.xml"));
}

#pragma once

#include "ArchiveHost.h"
#include "BuildRequests.h"
#include "BuildWindow.h"
#include "CaptureHost.h"
#include "MenuOverrideTarget.h"
#include "Project.h"
#include "ProjectDlgHost.h"
#include "SettingsValues.h"
#include "SettingsWindow.h"
#include "SlideView.h"
#include "SpeakerNotesFrm.h"
#include "TipDialog.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QEvent>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CaptureControl;
class CaptureEngine;
class FFMPEG;
class MainFrmCapture;
class MediaPlayer;
class PluginInterface;
class QAbstractButton;
class QAction;
class QLabel;
class QFrame;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;
class QVideoWidget;
class TriStateButton;
class QStatusBar;
class QTimer;
class ScreenProvider;
class ShellDialogs;
class SlideImporter;

// What the main window is built with. Empty members take the real ones.
struct MainFrmServices {
    std::shared_ptr<ScreenProvider> screen;
    std::shared_ptr<ShellDialogs> dialogs;
    std::shared_ptr<CaptureControl> capture;
    // Makes the engine of the window's own capture code (where `capture` is empty); empty: one
    // on the system's devices.
    std::function<std::unique_ptr<CaptureEngine>()> captureEngine;
    std::shared_ptr<SlideImporter> slideImporter;
    BuildRequests::ClipBuilderFactory clipBuilders;
    // Makes the media players of the window: the one that plays the project back (shown in
    // the given video widget) and the one that times an imported file.
    std::function<std::unique_ptr<MediaPlayer>(QVideoWidget*)> players;
    // Makes a screen capture object of the screen capture library by its ProgID; the window
    // calls its StartCapture and hears its events by name.
    std::function<QObject*(const QString& progId)> screenCaptures;
    // The program's command line after its name: a project file to open.
    QString commandLine;
};

// The authoring program's only top-level window; its life is the program's
// life.
//
// Construction is the window's load: below a 1024 x 768 screen it refuses to
// start (startRefused(), no plug-in is loaded); otherwise it creates the
// plug-in host, loads the plug-ins before any setting is read, and arms a
// one-shot timer whose first tick runs StartUp() once the event loop runs:
// settings (the Settings dialog first when needed), the command-line project
// or the start-up mode, the tips window. Closing runs the shut-down, which
// releases the plug-ins last; `unloaded` tells the program to end.
//
// The project operations, the plug-in forwarders and the menus-by-name
// operations are public: plug-ins reach them through the host.
class MainFrm : public QMainWindow,
                public SettingsWindow,
                public MenuOverrideTarget,
                public BuildWindow,
                public ArchiveHost,
                public ProjectDlgHost,
                public CaptureHost,
                public SlideView {
    Q_OBJECT
public:
    explicit MainFrm(MainFrmServices services = {}, QWidget* parent = nullptr);
    ~MainFrm() override;

    // True when the screen was too small: nothing was loaded and the window
    // must not be shown.
    bool startRefused() const { return startRefused_; }
    bool startUpDone() const { return startUpDone_; }
    PluginInterface* pluginHost() const { return plugins_.get(); }
    const Project& project() const { return project_; }
    const SettingsValues& settings() const { return settings_; }
    TipDialog* tipDialog() const { return tipDialog_; }
    // The capture code, when the window made its own (not with a given capture control).
    MainFrmCapture* captureCode() const { return captureCode_; }
    QAbstractButton* buildButton() const;

    // A menu or menu item of the window by its control name, matched without
    // regard to case; nullptr when no item bears that name.
    QAction* menuByName(const QString& name) const override;
    // Element itemIndex of plug-in menu pluginIndex's item array; null when
    // either does not exist.
    QAction* pluginMenuItem(short pluginIndex, short itemIndex) const;
    // The element a new item of plug-in menu pluginIndex goes into: element 0
    // while it is the designed "DUMMY", else a new last element. Null when
    // the menu does not exist.
    QAction* newPluginMenuItem(short pluginIndex);

    // ---- Start-up and shut-down
    // The deferred start-up; runs once (the start timer calls it).
    void StartUp();
    bool HasWME() const { return hasWME_; }
    bool AllowH264() const { return allowH264_; }

    // ---- Project lifecycle
    // Ask to save a modified project (Yes, No, Cancel), then the new-project
    // dialog. False when cancelled, when the save failed or the dialog was
    // cancelled.
    bool NewProject();
    // Opens a project file. An empty path first asks to save a modified
    // project, then asks for the file and hands it back through `path`.
    bool OpenProject(QString& path);
    bool OpenProject(const QString& path);
    // Creates the next free "Untitled-<n>" project under the media root.
    bool NewDefaultProject();
    // Saves to the project file, or asks for one (DoSaveAs) when there is
    // none. False when the user cancelled or the file could not be written
    // (the user has been told why).
    bool DoSave();
    bool SaveProject() { return DoSave(); }
    bool DoSaveAs();
    QString GetSaveProjectFileName(const QString& suggestedName);
    QString GetOpenProjectFileName() override;
    // Creates every missing folder along the path; false with *error set.
    static bool MakeDirectories(const QString& path, QString* error = nullptr);
    static bool ProjectFolderExists(const QString& path);
    void SetModified(bool modified);

    // ---- Edition UI and menus by name
    void ApplyProjectUI();
    void LayoutWindow();
    void LoadButtonImages();
    void SetMenuCaption(const QString& name, const QString& caption) override;
    void SetMenuVisible(const QString& name, bool visible) override;
    void SetMenuEnabled(const QString& menuName, bool enabled) override;
    void MakeMenuHidden(const QString& name, bool hidden) override;
    void MakeMenuDisabled(const QString& name, bool disabled);

    // ---- The plug-ins' view of the project (forwarded by the host)
    Q_INVOKABLE QString GetMediaPath() const override { return project_.mediaPath; }
    Q_INVOKABLE QString GetSyncFile() const { return project_.syncFile; }
    Q_INVOKABLE QObject* GetSlideShow() const;
    // A new snapshot of the project, owned by `owner`.
    QObject* GetProjectSettings(QObject* owner) const;
    Q_INVOKABLE QString CreateVideo(
        double& duration, double& intro_duration, bool isPreview = false);
    Q_INVOKABLE QString CreateMultimedia(double& duration, double& intro_duration);
    Q_INVOKABLE QString GetSequenceXML(double introDuration = 0);
    Q_INVOKABLE bool IsVideoDirty() const { return project_.videoDirty; }
    Q_INVOKABLE bool IsSlidesDirty() const { return project_.slidesDirty; }
    Q_INVOKABLE void SetVideoDirty(bool val) { project_.videoDirty = val; }
    Q_INVOKABLE void SetSlidesDirty(bool val) { project_.slidesDirty = val; }
    Q_INVOKABLE QString GetProjectTitle() const { return project_.title; }
    Q_INVOKABLE QString GetPresenter() const { return project_.presenter; }
    Q_INVOKABLE QString GetDescription() const { return project_.description; }
    Q_INVOKABLE void SetProjectTitle(const QString& t) { project_.title = t; }
    Q_INVOKABLE void SetPresenter(const QString& p) { project_.presenter = p; }
    Q_INVOKABLE void SetDescription(const QString& desc) { project_.description = desc; }
    Q_INVOKABLE short GetMediaType() const override { return project_.mediaType; }
    Q_INVOKABLE short GetSyncType() const { return project_.syncType; }
    Q_INVOKABLE QString GetSyncFormat() const { return project_.syncFormat; }
    Q_INVOKABLE QString GetProjectName() const { return project_.projectName; }
    Q_INVOKABLE QString GetPost() const { return project_.post; }
    Q_INVOKABLE void SetPost(const QString& xml) { project_.SetPost(xml); }
    Q_INVOKABLE QString GetMultimedia() const { return project_.multimedia; }
    Q_INVOKABLE void SetMultimedia(const QString& xml) { project_.SetMultimedia(xml); }
    Q_INVOKABLE bool hasContent();
    Q_INVOKABLE void SetBuildState(bool val);
    Q_INVOKABLE void ShowUpgradeScreen();
    Q_INVOKABLE void ShowFAQ(const QString& faqID);
    void SetBuildButtonAction(short pluginIndex, short subItemIndex);

    // ---- Tips
    bool tipsOn() const { return tipsOn_; }
    void DisableTips();
    void menuViewShowTips_Click();

    // ---- Menu commands
    void menuToolsSkew_Click();
    void menuToolsSync_Click();
    void menuToolsMultimedia_Click();
    void menuFilePost_Click();
    void BuildButton_Click();

    // ---- BuildWindow
    bool isBuildButtonEnabled() const override;
    void setBuildButtonEnabled(bool enabled) override;
    bool buildButtonAction(short& pluginIndex, short& itemIndex) const override;
    void setPluginMenuItemEnabled(short pluginIndex, short itemIndex, bool enabled) override;
    void setPlayButtonEnabled(bool enabled) override;
    void hideMediaPlayer() override;
    bool isRecording() const override { return recording_; }
    void OnProjectUpdate(const QString& updateType, bool curVal) override;
    QString LoadGlobalSetting(
        const QString& settingPath, const QString& defaultValue) const override;

    // ---- ArchiveHost
    QWidget* archiveOwner() override { return this; }
    const Project& archiveProject() const override { return project_; }
    bool saveProjectForArchive() override { return DoSave(); }
    bool openArchivedProject(const QString& projectFile) override
    {
        return OpenProject(projectFile);
    }
    QString archiveMediaRoot() const override { return settings_.mediaRoot; }

    // ---- CaptureHost
    short captureIndex() const override { return project_.capIndex; }
    void setCaptureIndex(short index) override { project_.capIndex = index; }
    void SaveGlobalSetting(const QString& key, const QString& value) override;
    bool advancedCaptureOptions() const override { return settings_.advancedCaptureMenus; }
    QWidget* captureWindow() override { return this; }
    QStatusBar* captureStatusBar() override { return sbMain; }
    // Said once a run, before the recording starts.
    void recordingNotClaimed(const QString& reason) override;

    // ---- ProjectDlgHost
    bool HasAudioDevice() override;
    bool HasScreenDevice() override;
    QString GetVideoFilename() override;
    QString GetPowerpointFileName() override;

    // ---- Slide list (the slides of the project, one row each)
    QTreeWidget* slideIndexList() const { return SlideIndexList; }
    void LoadSlideIndex(short n);
    void UpdateSlideIndex(short n);
    void FormatSlideRow(QTreeWidgetItem* row);
    void AddClipSlide();
    void SlideIndexList_Click();
    // The right button on the list at (x, y) of its viewport.
    void SlideIndexList_RightClick(const QPoint& position);
    void menuPopupSlideIndexChangeLabel_Click();
    void slideRelabel_LostFocus();
    QLineEdit* relabelBox() const { return slideRelabel; }
    QMenu* slideIndexMenu() const;

    // ---- SlideView
    QSize pictureFrameSize() const override;
    void setPicture(const QImage& picture, const QPoint& topLeft) override;
    void clearPicture() override;
    void ShowSlideInfo(short currentIndex, const QString& label_str, const QString& text_str,
        const QString& speakerNotes_str, bool updateIndexLabel) override;
    // The picture shown in the image box; null when none.
    QImage shownPicture() const;

    // ---- Deck import
    // The first import: a new slide list of the deck's slides, their pictures
    // under `mediaFolder`; null with the reason when the deck gives none, or with
    // no reason when the user cancelled the import (and was told).
    std::shared_ptr<SlideShow> ImportSlides(const QString& file, const QString& mediaFolder, QString* error);
    void ReloadPPT(const QString& file);
    void LoadSlidesClicked();
    void ClearPPT();

    // ---- Slide timing and navigation
    void SetSlideStartTime(double& t);
    void SetSlideEndTime(double& t);
    void NextPPT_Click();
    void PrevPPT_Click();
    Q_INVOKABLE void Next_Vid_Click() { NextPPT_Click(); }
    // Space, Ctrl+R and Escape, as the window hears them released.
    void HandleSlideKey(int key, Qt::KeyboardModifiers shift);
    // Starts a recording of the current slide, or stops the one running.
    void ToggleRecording();
    // The toggle of an imported-file project: times the slides against its playback.
    void FinishRecording();
    void ShowRecIndicator(bool show);
    bool isScreenCapturing() const { return screenCapturing_; }

    // ---- Screen recordings
    enum class ScreenCaptureKind { Window = 0, Application = 1, FullScreen = 2 };
    // The screen record button (Window), "Capture Application..." and "Capture Screen...".
    void startScreenCapture(ScreenCaptureKind kind);
    // Makes a finished screen recording of `duration` seconds the current slide's video.
    void AttachScreenCapture(double duration);
    // A new object of the screen capture library's class `progId`.
    static QObject* newScreenCapture(const QString& progId);

    // ---- Playback and preview
    bool isPlaying() const { return playing_; }
    void TogglePlayback();
    const QList<double>& slidePositions() const { return slidePositions_; }
    void PlaybackTimer_Timer();
    void menuViewPreview_Click();
    QString GetMediaFilename();

    // ---- Podcast export and build commands
    void menuFileExportToPodcastBuild_Click();
    void menuFileH264_Click();

    // ---- Slide media
    bool ConfirmRecordOver(bool& clear);
    void menuPopupSlideIndexImportVideo_Click();
    void menuPopupSlideIndexTrimVideo_Click();
    void menuPopupSlideIndexClearSlide_Click();

    // ---- Speaker notes
    void UpdateSpeakerNotes();
    QPlainTextEdit* speakerNotesBox() const { return SpeakerNotes; }
    QSlider* fontSizeSlider() const { return FontSizeSlider; }
    SpeakerNotesFrm* speakerNotesWindow() const { return speakerNotesFrm_; }
    // The floating notes window, made when first needed.
    SpeakerNotesFrm& speakerNotesFrm();
    void ExpandSpeakerNotes_Click();

signals:
    // The shut-down has run: the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- SettingsWindow
    DialogOutcome ShowSettingsDialog() override;
    void ReadSettings() override;
    void SetSettingsReset() override { settingsReset_ = true; }
    QString MediaFolder() const override { return project_.mediaPath; }
    void UnloadWindow() override;
    void ShowCaptureOptionMenus() override;

private:
    // Asks before the current slide's content is replaced; `clear` empties it after OK.
    bool confirmReplacingContent(const QString& question, bool clear);
    // Load and shut-down
    void Form_Load();
    void Form_Unload();
    void createWidgets();
    void createMenus();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption);
    QMenu* addMenu(QMenu* parent, const char* name, const QString& caption);
    void startTimer_Timer();
    void DetectWME();
    void keepCutShortRecordingsSaying();

    // Project lifecycle
    bool askToSaveBeforeLeaving(const QString& question);
    bool LoadProject();
    bool InitProject(Project fresh);
    bool OpenProjectFile(const QString& path);
    void clearProject();
    void attachSlides();
    void showSlidePane(bool shown);
    void SaveCaptureSettings(const QString& folder);
    void rememberProjectFile(const QString& path);
    void setWindowCaption();

    // Plug-in menus and the Build button
    void pluginMenuItem_Click(QAction* item);

    // Slides
    void createSlideWidgets(QWidget* central, QLayout* leftColumn);
    void connectSlideMenus();
    void setDurationCell(QTreeWidgetItem* row, short n);
    // True when the project has a slide; otherwise says that there is none to
    // `action` ("record", "play") and how to get some.
    bool slidesToWorkOn(const QString& action);
    // The kind picture of the row that shows slide n.
    void formatSlideRow(QTreeWidgetItem* row, short n);
    void showLoadingMessage(bool shown);
    // Imports the deck's slides into `target`; false with the reason, or with none when
    // the user declined or cancelled (then told that `keptOnCancel`).
    bool importDeck(const QString& file, const QString& ext, const QString& mediaFolder, SlideShow& target,
        bool overWrite, QString* error, const QString& keptOnCancel);
    double currentRecordingTime() const;
    MediaPlayer& mediaPlayer();
    MediaPlayer& importPlayer();
    void PlayPreview();
    // The command console, made hidden when first needed.
    FFMPEG& commandConsole();
    // A script builder for a command that needs a timed slide (`command` as in "nothing to
    // preview yet"); null after telling the user why not.
    std::unique_ptr<ClipBuilder> builderForRecording(const QString& command, const QString& failure);
    void stopPlayback();
    void EnablePlay();
    void seekToCurrentSlide();
    void SpeakerNotes_Change();
    void setFloatingNotes(const QString& text);
    void applyNotesFontSize();
    void markSlidesChanged();

    // Recording
    struct TakeSnapshot {
        struct Media {
            QString video;
            bool relative = false;
            short type = 0;
            double start = 0, end = 0, startOffset = 0, endOffset = 0;
        };
        std::vector<Media> slides;
        short current = 1;
        short capIndex = 1;
        bool modified = false;
        bool videoDirty = false;
    };
    TakeSnapshot snapshotSlides() const;
    void restoreSlides(const TakeSnapshot& snapshot);
    void setRecordingControls(bool recording);
    // Gives the notes window's Next the focus when that window is shown.
    void focusNotesNext();
    void stopTake();
    void captureEnded(bool aborted);
    void screenCaptureAborted();
    void showAfterScreenCapture();
    // The window back from a screen recording, whether it was attached or not.
    void endScreenCapture();
    TakeSnapshot takeSnapshot_;
    QPointer<QObject> screenCaptureObject_;
    ScreenCaptureKind screenCaptureKind_ = ScreenCaptureKind::Window;
    QLabel* recIndicator_ = nullptr;
    QLabel* scrcapMessage = nullptr;

    // The played video's size where no preview gives it a place (4800 by 3600 twips).
    static constexpr QSize PlayerSize {320, 240};
    QList<double> slidePositions_;
    // The key event that a control was left to handle, so that its parents do not act on it.
    struct {
        const QEvent* event = nullptr;
        QPointer<QWidget> control;
    } passedOnKey_;
    bool playing_ = false;
    bool screenCapturing_ = false;
    // The level meter was open when the screen recording closed it.
    bool meterClosedForScreenCapture_ = false;
    // The presenter was told that recordings cannot be noted as they are written.
    bool toldNotClaimed_ = false;
    bool showingSlideInfo_ = false;
    short relabelIndex_ = 0;
    short conversionFormat_ = 0; // the deck picture format chosen last: 0 JPEG, 1 GIF, 2 PNG
    std::unique_ptr<MediaPlayer> mediaPlayer_;
    std::unique_ptr<MediaPlayer> importPlayer_;
    QTimer* PlaybackTimer = nullptr;
    QVideoWidget* MediaPlayer1 = nullptr;
    QWidget* slidePane_ = nullptr;
    QFrame* PictureFrame = nullptr;
    QLabel* SlideShowImage = nullptr;
    QLabel* Label = nullptr;
    QLabel* LoadingSlidesMsg = nullptr;
    QPlainTextEdit* SpeakerNotes = nullptr;
    QSlider* FontSizeSlider = nullptr;
    QPushButton* ExpandSpeakerNotes = nullptr;
    QPushButton* NextPPT = nullptr;
    QPushButton* PrevPPT = nullptr;
    QPushButton* Command1 = nullptr;
    QLineEdit* slideRelabel = nullptr;
    QPointer<SpeakerNotesFrm> speakerNotesFrm_;


    // Tips
    void UpdateTipsCaption();
    void ShowTipsWindow();
    // Where the tips window goes: clear of the bars, the buttons and the floating windows,
    // then of the preview, the slide list and the slide (a frame rectangle).
    QRect tipsPlace();
    void WriteTipsSetting();

    // Menus by name
    static bool remembered(const QHash<QString, bool>& list, const QString& name);
    void setItemVisible(const char* name, bool visible);
    void updateScreenRecordButton();

    MainFrmServices services_;
    MainFrmCapture* captureCode_ = nullptr;
    std::unique_ptr<PluginInterface> plugins_;
    std::unique_ptr<BuildRequests> build_;
    Project project_;
    SettingsValues settings_;

    QTimer* startTimer_ = nullptr;
    bool startRefused_ = false;
    bool startUpDone_ = false;
    bool unloadDone_ = false;
    bool settingsReset_ = false;
    bool allowH264_ = true;
    bool showEncoderSettings_ = true;
    bool tipsOn_ = true;
    bool hasWME_ = false;
    bool recording_ = false;
    bool projectOpen_ = false;
    bool clipBuilderRegistered_ = false;
    short buildPluginIndex_ = -1;
    short buildItemIndex_ = -1;

    // Keys in lower case: names are matched without regard to case.
    QHash<QString, bool> rememberedHidden_;
    QHash<QString, bool> rememberedDisabled_;

    std::array<QList<QAction*>, 5> pluginItems_;
    std::array<QMenu*, 5> pluginMenus_ {};

    QTreeWidget* SlideIndexList = nullptr;
    QLabel* AudioOnlyPic = nullptr;
    // The capture control's preview in the window, when it has one.
    QWidget* capturePreview_ = nullptr;
    QStatusBar* sbMain = nullptr;
    TriStateButton* BuildButton = nullptr;
    TriStateButton* recButton = nullptr;
    TriStateButton* stopButton = nullptr;
    TriStateButton* playButton = nullptr;
    TriStateButton* stopPlayButton = nullptr;
    TriStateButton* scRecButton = nullptr;
    TriStateButton* nextButton = nullptr;
    QPushButton* helpButton = nullptr;
    QWidget* controlBar_ = nullptr;
    QPointer<TipDialog> tipDialog_;
};

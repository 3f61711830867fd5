#pragma once

// The publish window "Halvora Publish Progress". Once shown it checks that the
// project's templates are still open to the account and that its slide deck
// is where it was, then (half a second later) runs the publish: the project's
// asset folder is emptied, the render script is encoded into every output the
// data record asks for, the outputs are uploaded as the video asset, the
// podcasts, the mobile output and the slides (when asked for) become assets
// of their own, linked from the data record, the data record and its timing
// documents are registered, the project is deployed and
// the presentation's link is stored in "hv.xml" and shown. Three bars show
// the overall progress, the current task and its current sub-step; the run
// ends in a failure panel with the reason, in the link with OK, or, after
// Cancel, by closing and telling the user whether the presentation on the
// service is as it was or incomplete until the next publish ("hv.xml" and
// the encoded outputs with their record are then as before the run).
//
// The run happens on the window thread; every wait (folder clean-up,
// encoding, upload, deployment) keeps the windows painted and the timers
// running, so the encoder's progress timer and the upload's progress reach the
// window meanwhile. The user's input waits for the run, except a click on this
// window's Cancel, Escape and its close box, which stop it (Return and Space do
// not). Every wait has a time limit, and Cancel ends each of them.

#include "hvProject.h"

#include "HVEmailLink.h"
#include "HVService.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>

class Collection;
class DataRecordEntry;
class Encoder;
class EncoderTask;
class ProcessWait;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Settings;
class plugin;

class HVBuild : public QDialog {
    Q_OBJECT
public:
    // The ten task names, numbered from 1.
    static constexpr int kTaskCount = 10;
    // The anchor of the help page about the missing Windows Media encoder.
    static const QString kWindowsMediaFaq;

    explicit HVBuild(QWidget* parent = nullptr);
    ~HVBuild() override;

    // Keeps the inputs; the caller keeps the service object (the window
    // follows its upload progress) and shows the window modally.
    void Init(plugin* host, HVService* hvs, Settings* settings, const QString& scriptPath,
              const QString& videoPath, double duration, const QString& sequenceXml,
              const QString& mediaPath);

    // 1 after a publish, -1 when a template of the project is not open to the
    // account (the caller sets the project up again), 0 otherwise.
    short result = 0;

    // The checks before the run (runs when the window is first shown). False
    // when the window closed because a check failed; true when the start
    // timer now runs.
    bool Form_Load();
    // The publish (the start timer calls it; tests may call it directly).
    void DoBuild();

    // The encoder outputs that the project's switches ask for, for a video of
    // width x height.
    QList<EncoderTask*> BuildEncoderTasks(int width, int height);
    struct TaskRow {
        QString format, codec, acodec;
        int bandwidth = 0, width = 0, height = 0, frameRate = 0;
        int videoBandwidth = 0, audioBandwidth = 0, audioChannels = 0, audioRate = 0;
        QString ext, extraParams, fileName;
        bool isScreenCap = false;
    };
    // A new task from the row, with the project's presenter, title and
    // description; H.264 sizes are cut to multiples of 16. The list owns it.
    void AddEncoderTask(QList<EncoderTask*>& tasks, const TaskRow& row);
    void SetTaskProgress(const QString& name, int percent);
    void SetSubTaskProgress(const QString& name, int percent);
    void Timer1_Timer();

    // Where the run is and what it has shown.
    enum class Outcome { NotRun, Running, Published, Failed, Cancelled };
    Outcome outcome() const { return outcome_; }
    QString failureReason() const;
    QString faqId() const { return faqId_; }
    QString link() const;
    int currentTask() const { return currentTask_; }
    QString taskName(int task) const { return taskNames_.value(task - 1); }
    bool screenCapture() const { return screenCapture_; }
    bool audioOnly() const { return audioOnly_; }
    void setScreenCapture(bool on) { screenCapture_ = on; }
    void setAudioOnly(bool on) { audioOnly_ = on; }
    const hvProject& project() const { return proj_; }
    // The mobile output, when the data record asks for it: encoded from the
    // host's slides-and-video render, registered in the run's folder with the
    // presentation video's size and linked from "MOBILE WMV".
    void CreateMobileMedia(int folderId, int width, int height);
    // Sets the download link of the entry to the asset and adds the asset to
    // the entry's dependencies; an entry without a value is left alone.
    static void SetDownloadLink(DataRecordEntry* entry, const QString& assetGuid);
    // Writes the one-item podcast feed of the asset, whose preview address
    // the service gave as `previewUrl`, into the entry; the enclosure's size
    // and type are those of the uploaded file `file`.
    void WriteFeedField(DataRecordEntry* entry, const QString& assetGuid,
                        const QString& previewUrl, const QString& file);
    // Deletes every asset called `name` in the asset folder `folderId`, in the
    // order the service lists them. The publish run itself does not use it.
    void DeleteAssetsByName(const QString& name, int folderId);
    // The slides' labels, texts or speaker notes, each URL-encoded, joined by ",".
    QString GetSlideLabels(QObject* slides);
    QString GetSlideTexts(QObject* slides);
    QString GetSlideNotes(QObject* slides);

    // Time limits of the waits and the pause of the deployment poll (tests
    // shorten them).
    void setFolderClearLimitMs(qint64 ms) { folderClearLimitMs_ = ms; }
    void setFolderPollIntervalMs(int ms) { folderPollIntervalMs_ = ms; }
    void setDeploymentLimitMs(qint64 ms) { deploymentLimitMs_ = ms; }
    void setDeploymentPollStepMs(int ms) { deploymentPollStepMs_ = ms; }
    void setStartDelayMs(int ms) { startTimer_.setInterval(ms); }
    // How "Email Link" shows the invitation window (tests replace it).
    void setShowEmailLink(HVEmailLink::ShowWindow show) { showEmailLink_ = std::move(show); }

    // The controls, for tests.
    QProgressBar* overallProgress() const { return overallProgress_; }
    QProgressBar* taskProgress() const { return taskProgress_; }
    QProgressBar* subtaskProgress() const { return subtaskProgress_; }
    QLabel* taskLabel() const { return taskLabel_; }
    QLabel* subtaskLabel() const { return subtaskLabel_; }
    QGroupBox* buildTasksFrame() const { return buildTasksFrame_; }
    QGroupBox* buildFailureFrame() const { return buildFailureFrame_; }
    QLabel* failMsg() const { return failMsg_; }
    QPushButton* faqButton() const { return faqButton_; }
    QLineEdit* urlText() const { return urlText_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* emailLink() const { return emailLink_; }

    void cmdCancel_Click();
    void cmdOK_Click();
    void urlLink_Click();
    // Opens the invitation window for the published link.
    void emailLink_Click();

    // The portal addresses that announce a published presentation, from the
    // settings file's SETTINGS/PORTALS (only http and https addresses).
    static QStringList portalAddresses(const QString& settingsPath, const QString& title,
                                       const QString& link, bool* loaded = nullptr);

signals:
    // Each task of the run as it ends, with its wall time.
    void stepFinished(const QString& step, double seconds);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    // Thrown inside the run to leave it; the panel has been shown.
    struct Stop {};

    void hvs_CreateAssetProgress(int percentComplete);
    void hvs_CreateAssetFileProgress(int percentComplete, const QString& filename);
    void faqButton_Click();
    void startTimer_Timer();

    // The steps of the run.
    void prepare();
    void createAssetFolder();
    void encodeVideo();
    void nameScreenCaptureOutputs();
    void createVideoAsset();
    void createAudioPodcast();
    void createVideoPodcast();
    void createSlideAssets();
    void createDataRecord();
    void deployProject();
    void finalizeBuild();

    // Leaves the run through the failure panel.
    [[noreturn]] void fail(const QString& reason);
    // Leaves the run when Cancel was pressed.
    void cancelTest();
    // Tells the user, once the window has closed after their Cancel, what it left.
    void tellCancelled();
    // What a Cancel or a failure now leaves of the media folder's outputs: "" when no
    // encoding is under way.
    QString outputsLeft() const;
    // Runs the prepared encoder with its outputs held (Encoder::SetHoldOutputs) and leaves
    // the run at a Cancel, every earlier output as it was. encodingOutputs_ names the files
    // of the tasks it writes until, every task made, they take their names; returns whether
    // they did (a task whose file could not be renamed is marked failed).
    bool encodeHeld(Encoder& encoder, const QList<EncoderTask*>& tasks);
    void beginTask(int task);
    void finishStep(const QString& step);
    void setOverall(int percent);
    // Repaints the windows (the user's input waits; see above).
    void letMessagesRun();
    // Waits `ms`, the windows painted meanwhile.
    void pause(int ms);
    void log(const QString& text);
    void ShowFailure(const QString& reason);
    void ShowSuccess();
    bool entryIsSet(const QString& label) const;
    void setEntry(const QString& label, const QString& value);
    bool TryDeploy(const QStringList& drGuidList, const QStringList& templateGuidList,
                   QStringList& deploymentGuids);
    void NotifyPortals(const QString& link);
    QString templateGuid(const std::shared_ptr<TemplateInfo>& record) const;

    // The extra outputs (HVBuildExtras.cpp).
    bool hasEntry(const QString& label) const;
    // Whether the project asks for the audio or the video podcast (tasks 5 and 6).
    bool wantsPodcast(const QString& kind) const;
    // The GUID of the registered asset; leaves the run when nothing was registered.
    QString registerAsset(const QString& name, const QString& description, const QString& type,
                          Collection* reps, Collection* metadata, const QString& parentGuid);
    // Points the entries labelled `downloadLabel` and `feedLabel` to the asset,
    // uploaded from `file`.
    void linkEntries(const QString& downloadLabel, const QString& feedLabel,
                     const QString& assetGuid, const QString& file = QString());
    EncoderTask* CreateAudioPodcast(QList<EncoderTask*>& tasks);
    void runEncoder(const QString& source, QList<EncoderTask*>& tasks, double duration,
                    bool overwrite, bool autoHint);
    // Encodes the host's slides-and-video render into the tasks.
    void encodeMultimedia(QList<EncoderTask*>& tasks);
    void checkEncoded(const EncoderTask* task);
    QString CreatePPTAsset(int folderId, int width, int height);
    QString CreateZoomPPTAsset(int folderId, int width, int height, const QString& parentGuid);
    QString ExportToPath(const QString& deck, const QString& target, const QString& slideFormat,
                         int width, int height);
    QString slideList(QObject* slides, const char* member);
    static void addMetadata(Collection& list, const QString& label, const QString& data);

    QPointer<plugin> plugin_;
    QPointer<HVService> hvs_;
    Settings* settings_ = nullptr;
    QString scriptPath_;
    QString videoPath_;
    double duration_ = 0;
    QString sequenceXml_;
    QString mediaPath_;
    hvProject proj_;
    QPointer<Encoder> encoder_;
    QPointer<ProcessWait> wait_;
    bool cancelRequested_ = false;
    // Whether the run has asked the service for a change that the presentation shows (the
    // asset folder emptied, assets, the data record, a deployment): from then on a Cancel
    // leaves the presentation incomplete until the next publish.
    bool serviceChanged_ = false;
    // The files in the media folder that the running encoding is to replace or make, until
    // its outputs have taken their names: a Cancel or a failure before then leaves each as
    // it was, which the user is told.
    QStringList encodingOutputs_;
    bool loaded_ = false;
    int currentTask_ = 0;
    QStringList taskNames_;
    bool screenCapture_ = false;
    bool audioOnly_ = false;
    QString logPath_;
    QString faqId_;
    Outcome outcome_ = Outcome::NotRun;
    HVEmailLink::ShowWindow showEmailLink_ = HVEmailLink::defaultShow();

    // Between the steps of one run.
    bool videoDirty_ = false;
    int folderId_ = 0;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    QString videoTypeGuid_;
    QString syncXml_;
    QString mediaFileBase_;
    QList<EncoderTask*> tasks_;
    QElapsedTimer stepClock_;

    qint64 folderClearLimitMs_ = 30 * 60 * 1000;
    int folderPollIntervalMs_ = 1000;
    qint64 deploymentLimitMs_ = 30 * 60 * 1000;
    int deploymentPollStepMs_ = 100;

    QProgressBar* overallProgress_;
    QGroupBox* buildTasksFrame_;
    QLabel* taskLabel_;
    QProgressBar* taskProgress_;
    QLabel* subtaskLabel_;
    QProgressBar* subtaskProgress_;
    QGroupBox* buildFailureFrame_;
    QLabel* failMsg_;
    QPushButton* faqButton_;
    QLineEdit* urlText_;
    QLabel* urlLink_;
    QPushButton* emailLink_;
    QPushButton* cmdCancel_;
    QPushButton* cmdOK_;
    QTimer startTimer_;
    QTimer Timer1_;
};

// The publish window: its controls, the checks before the run, the buttons,
// the progress shown, and the failure and success panels. The run itself is
// in HVBuildPipeline.cpp, the encoder outputs in HVBuildEncoding.cpp, the
// deployment and the portals in HVBuildDeploy.cpp.
#include "HVBuild.h"

#include "Automation.h"
#include "Cancelling.h"
#include "DataRecord.h"
#include "Encoder.h"
#include "PluginModule1.h"
#include "ProcessWait.h"
#include "Prompter.h"
#include "PublishDocuments.h"
#include "Settings.h"
#include "Wait.h"
#include "plugin.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <initializer_list>

const QString HVBuild::kWindowsMediaFaq = QStringLiteral(
    "#I_received_an_error_message_saying_I_need_to_install_Windows_Media_Encoder._What_should_"
    "I_do.3F");

namespace {

const QString kPublishTitle = QStringLiteral("Publish");

// The theme's hidden entries of these labels overrule the project's choice.
const char* const kThemeOverrides[] = {
    "Has WM 28",   "Has WM 56",   "Has WM 100",        "Has WM 300",
    "Has H264 28", "Has H264 56", "Has H264 100",      "Has H264 300",
    "Has PODCAST Audio", "Has PODCAST Video", "Has MOBILE WMV"};

QProgressBar* newBar(QWidget* parent, const char* name)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

}  // namespace

HVBuild::HVBuild(QWidget* parent)
    : QDialog(parent),
      overallProgress_(nullptr),
      buildTasksFrame_(new QGroupBox(tr("Build Tasks"), this)),
      taskLabel_(new QLabel(buildTasksFrame_)),
      taskProgress_(newBar(buildTasksFrame_, "taskProgress")),
      subtaskLabel_(new QLabel(buildTasksFrame_)),
      subtaskProgress_(newBar(buildTasksFrame_, "subtaskProgress")),
      buildFailureFrame_(new QGroupBox(tr("Build Failure"), this)),
      failMsg_(new QLabel(buildFailureFrame_)),
      faqButton_(new QPushButton(buildFailureFrame_)),
      urlText_(new QLineEdit(this)),
      urlLink_(new QLabel(this)),
      emailLink_(new QPushButton(tr("Email Link"), this)),
      cmdCancel_(new QPushButton(tr("Cancel"), this)),
      cmdOK_(new QPushButton(tr("OK"), this))
{
    setObjectName(QStringLiteral("HVBuild"));
    setWindowTitle(tr("Halvora Publish Progress"));
    setModal(true);

    auto* frame1 = new QGroupBox(tr("Overall Progress"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    overallProgress_ = newBar(frame1, "overallProgress");
    auto* frame1Layout = new QVBoxLayout(frame1);
    frame1Layout->addWidget(overallProgress_);

    buildTasksFrame_->setObjectName(QStringLiteral("buildTasksFrame"));
    taskLabel_->setObjectName(QStringLiteral("taskLabel"));
    subtaskLabel_->setObjectName(QStringLiteral("subtaskLabel"));
    for (QLabel* label : {taskLabel_, subtaskLabel_, failMsg_})
        label->setTextFormat(Qt::PlainText);
    auto* tasksLayout = new QVBoxLayout(buildTasksFrame_);
    tasksLayout->addWidget(taskLabel_);
    tasksLayout->addWidget(taskProgress_);
    tasksLayout->addWidget(subtaskLabel_);
    tasksLayout->addWidget(subtaskProgress_);
    tasksLayout->addStretch();
    taskLabel_->hide();
    taskProgress_->hide();
    subtaskLabel_->hide();
    subtaskProgress_->hide();
    buildTasksFrame_->hide();

    buildFailureFrame_->setObjectName(QStringLiteral("buildFailureFrame"));
    auto* label3 = new QLabel(
        tr("The Halvora publish process has failed for the following reasons:"), buildFailureFrame_);
    label3->setObjectName(QStringLiteral("Label3"));
    failMsg_->setObjectName(QStringLiteral("failMsg"));
    failMsg_->setWordWrap(true);
    faqButton_->setObjectName(QStringLiteral("faqButton"));
    faqButton_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    faqButton_->setToolTip(tr("Help on this problem"));
    faqButton_->hide();
    auto* failureLayout = new QGridLayout(buildFailureFrame_);
    failureLayout->addWidget(label3, 0, 0, 1, 2);
    failureLayout->addWidget(failMsg_, 1, 0);
    failureLayout->addWidget(faqButton_, 1, 1, Qt::AlignTop);
    failureLayout->setColumnStretch(0, 1);
    buildFailureFrame_->hide();

    urlText_->setObjectName(QStringLiteral("urlText"));
    urlText_->setReadOnly(true);
    urlLink_->setObjectName(QStringLiteral("urlLink"));
    urlLink_->setTextFormat(Qt::RichText);
    urlLink_->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(tr("View the Presentation")));
    emailLink_->setObjectName(QStringLiteral("emailLink"));
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    // The window comes up while the user may still be typing into the one below.
    cancelling::clickOnly(cmdCancel_);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->hide();
    // The link row stays out of sight until the publish has given a link.
    for (QWidget* w : std::initializer_list<QWidget*>{urlText_, urlLink_, emailLink_})
        w->hide();

    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(urlText_, 1);
    linkRow->addWidget(urlLink_);
    linkRow->addWidget(emailLink_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel_);
    buttons->addWidget(cmdOK_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame1);
    layout->addWidget(buildTasksFrame_);
    layout->addWidget(buildFailureFrame_);
    layout->addLayout(linkRow);
    layout->addLayout(buttons);
    resize(520, 300);

    startTimer_.setObjectName(QStringLiteral("startTimer"));
    startTimer_.setSingleShot(true);
    startTimer_.setInterval(500);
    Timer1_.setObjectName(QStringLiteral("Timer1"));
    Timer1_.setInterval(1000);
    connect(&startTimer_, &QTimer::timeout, this, &HVBuild::startTimer_Timer);
    connect(&Timer1_, &QTimer::timeout, this, &HVBuild::Timer1_Timer);
    connect(cmdCancel_, &QPushButton::clicked, this, &HVBuild::cmdCancel_Click);
    connect(cmdOK_, &QPushButton::clicked, this, &HVBuild::cmdOK_Click);
    connect(emailLink_, &QPushButton::clicked, this, &HVBuild::emailLink_Click);
    connect(faqButton_, &QPushButton::clicked, this, &HVBuild::faqButton_Click);
    connect(urlLink_, &QLabel::linkActivated, this, [this] { urlLink_Click(); });
}

HVBuild::~HVBuild()
{
    qDeleteAll(tasks_);
}

void HVBuild::Init(plugin* host, HVService* hvs, Settings* settings, const QString& scriptPath,
                   const QString& videoPath, double duration, const QString& sequenceXml,
                   const QString& mediaPath)
{
    if (hvs_)
        disconnect(hvs_, nullptr, this, nullptr);
    plugin_ = host;
    hvs_ = hvs;
    settings_ = settings;
    scriptPath_ = scriptPath;
    videoPath_ = videoPath;
    duration_ = duration;
    sequenceXml_ = sequenceXml;
    mediaPath_ = mediaPath;
    cancelRequested_ = false;
    screenCapture_ = false;
    loaded_ = false;
    if (hvs_) {
        connect(hvs_, &HVService::CreateAssetProgress, this, &HVBuild::hvs_CreateAssetProgress);
        connect(hvs_, &HVService::CreateAssetFileProgress, this,
                &HVBuild::hvs_CreateAssetFileProgress);
    }
    logPath_ = settings_ && settings_->UseLogging()
                   ? settings_->GetAppPath() + QStringLiteral("/debug.txt")
                   : QString();
}

void HVBuild::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (loaded_)
        return;
    loaded_ = true;
    // After the modal loop has started, so that a failed check can close the window.
    QMetaObject::invokeMethod(this, [this] { Form_Load(); }, Qt::QueuedConnection);
}

bool HVBuild::Form_Load()
{
    loaded_ = true;
    result = 0;
    if (!plugin_ || !hvs_) {
        done(QDialog::Rejected);
        return false;
    }
    proj_ = hvProject();
    proj_.Load(mediaPath_ + QStringLiteral("/hv.xml"));

    for (const std::shared_ptr<TemplateInfo>& record : *proj_.templateList()) {
        if (record && !hvs_->hasTemplateAccess(record->guid(), QStringLiteral("R"))) {
            Prompter::instance().message(
                this,
                QStringLiteral("A required template is missing from your project. Please "
                               "reselect your theme and try again"),
                kPublishTitle);
            result = -1;
            done(QDialog::Rejected);
            return false;
        }
    }

    if (plugin_->GetSyncType() == 1 && !Module1::FileExists(plugin_->GetSyncFile())) {
        Prompter::instance().message(
            this,
            QStringLiteral("The PowerPoint file which you originally selected for this project "
                           "can not be located.\r\nPlease restore the PowerPoint file to its "
                           "original location or choose 'File|Load Slides...'\r\nto select an "
                           "alternate PowerPoint file."),
            kPublishTitle);
        done(QDialog::Rejected);
        return false;
    }

    // A theme forces an encoding on or off with a hidden entry of its own.
    const QString themeGuid = proj_.theme() ? proj_.theme()->guid() : QString();
    std::unique_ptr<DataRecord> themeRecord(
        themeGuid.isEmpty() ? nullptr : hvs_->getThemeDataRecord(themeGuid));
    if (themeRecord && themeRecord->entries()) {
        Collection* entries = themeRecord->entries();
        for (int i = 1; i <= entries->Count(); ++i) {
            const DataRecordEntry* entry = entries->itemAs<DataRecordEntry>(i);
            if (!entry || !entry->hidden())
                continue;
            for (const char* label : kThemeOverrides)
                if (entry->label() == QLatin1String(label))
                    setEntry(entry->label(), entry->value() ? entry->value()->value() : QString());
        }
    }

    buildTasksFrame_->show();
    taskNames_ = {tr("Generating Video"),       tr("Creating Asset Folder"),
                  tr("Encoding Video"),         tr("Creating Video Asset"),
                  tr("Creating Audio Podcast"), tr("Creating Video Podcast"),
                  tr("Creating PPT Asset"),     tr("Creating Datarecord"),
                  tr("Deploying Project"),      tr("Finalizing Build")};
    startTimer_.start();
    return true;
}

void HVBuild::startTimer_Timer()
{
    startTimer_.stop();
    DoBuild();
}

// ---- buttons and events ------------------------------------------------------------

void HVBuild::cmdCancel_Click()
{
    cancelRequested_ = true;
    if (encoder_)
        encoder_->Abort();
    if (hvs_)
        hvs_->Cancel();
    if (wait_)
        wait_->cancel();
}

void HVBuild::reject()
{
    // The close box during the run is Cancel; the run closes the window itself.
    if (outcome_ == Outcome::Running) {
        cmdCancel_Click();
        return;
    }
    startTimer_.stop();
    // Before the run has started, Escape and the close box cancel it: it never starts.
    const bool beforeTheRun = outcome_ == Outcome::NotRun;
    QDialog::reject();
    if (beforeTheRun) {
        outcome_ = Outcome::Cancelled;
        tellCancelled();
    }
}

void HVBuild::tellCancelled()
{
    QString kept = serviceChanged_
                       ? tr("The presentation on Halvora is incomplete: the next Build completes "
                            "it.")
                       : tr("The presentation on Halvora is unchanged.");
    const QString outputs = outputsLeft();
    if (!outputs.isEmpty())
        kept += QLatin1Char('\n') + outputs;
    cancelling::tell(parentWidget(), tr("Publishing"), kept, windowTitle());
}

QString HVBuild::outputsLeft() const
{
    return encodingOutputs_.isEmpty()
               ? QString()
               : cancelling::filesAsTheyWere(encodingOutputs_, tr("the media folder"));
}

void HVBuild::cmdOK_Click()
{
    done(QDialog::Accepted);
    waiting::pump();
}

void HVBuild::emailLink_Click()
{
    QString title;
    QString presenter;
    try {
        if (plugin_) {
            title = plugin_->GetProjectTitle();
            presenter = plugin_->GetPresenter();
        }
    } catch (const automation::Error&) {
        // The host could not be asked; the user can still type the subject.
    }
    HVEmailLink window(this);
    window.Init(hvs_, urlText_->text(), settings_ ? settings_->GetAppPath() : QString(), title,
                presenter);
    showEmailLink_(window);
}

void HVBuild::faqButton_Click()
{
    try {
        plugin_->ShowFAQ(faqId_);
    } catch (const automation::Error&) {
        // The help page is a convenience; the reason stays on the panel.
    }
}

void HVBuild::urlLink_Click()
{
    PublishDocuments::OpenWebAddress(urlText_->text());
}

void HVBuild::hvs_CreateAssetFileProgress(int percentComplete, const QString& filename)
{
    QString text;
    switch (currentTask_) {
    case 4: text = QStringLiteral("Uploading Video "); break;
    case 5: text = QStringLiteral("Uploading Audio Podcast "); break;
    case 6: text = QStringLiteral("Uploading Video Podcast "); break;
    case 7: text = QStringLiteral("Uploading PPT "); break;
    default: return;
    }
    SetSubTaskProgress(text + filename, percentComplete);
}

void HVBuild::hvs_CreateAssetProgress(int percentComplete)
{
    if (currentTask_ == 5 || currentTask_ == 6)
        return;
    if (currentTask_ == 7)
        SetTaskProgress(taskName(7), percentComplete);
    else
        SetTaskProgress(QStringLiteral("Creating Video Asset"), percentComplete);
}

// ---- progress ------------------------------------------------------------------------

void HVBuild::SetTaskProgress(const QString& name, int percent)
{
    taskProgress_->show();
    taskLabel_->show();
    taskProgress_->setValue(qBound(0, percent, 100));
    taskLabel_->setText(name + QStringLiteral(" (") + QString::number(percent) +
                        QStringLiteral("%)"));
    subtaskProgress_->hide();
    subtaskLabel_->hide();
}

void HVBuild::SetSubTaskProgress(const QString& name, int percent)
{
    subtaskProgress_->show();
    subtaskLabel_->show();
    subtaskProgress_->setValue(qBound(0, percent, 100));
    subtaskLabel_->setText(name);
}

void HVBuild::Timer1_Timer()
{
    Timer1_.stop();
    switch (currentTask_) {
    case 1:
    case 3:
        if (encoder_)
            SetTaskProgress(taskName(currentTask_), encoder_->GetPercentComplete());
        break;
    case 5:
    case 6:
        if (encoder_) {
            SetSubTaskProgress(currentTask_ == 5 ? QStringLiteral("Encoding Audio Podcast")
                                                 : QStringLiteral("Encoding Video Podcast"),
                               encoder_->GetPercentComplete());
            // Banker's rounding, as the task bar always had it.
            const int p = int(std::nearbyint(encoder_->GetPercentComplete() * 80.0 / 100.0));
            taskProgress_->setValue(p);
            taskLabel_->setText(taskName(currentTask_) + QStringLiteral(" (") +
                                QString::number(p) + QStringLiteral("%)"));
        }
        break;
    default:
        break;
    }
    Timer1_.start();
}

// ---- panels ------------------------------------------------------------------------

void HVBuild::ShowFailure(const QString& reason)
{
    buildFailureFrame_->show();
    buildTasksFrame_->hide();
    taskProgress_->hide();
    taskLabel_->hide();
    cmdCancel_->hide();
    cmdOK_->show();
    failMsg_->setText(reason);
    faqButton_->setVisible(!faqId_.isEmpty());
}

void HVBuild::ShowSuccess()
{
    overallProgress_->setValue(100);
    buildTasksFrame_->hide();
    taskProgress_->hide();
    taskLabel_->hide();
    cmdCancel_->hide();
    cmdOK_->show();
    for (QWidget* w : std::initializer_list<QWidget*>{urlText_, urlLink_, emailLink_})
        w->show();
    result = 1;
}

QString HVBuild::failureReason() const
{
    return outcome_ == Outcome::Failed ? failMsg_->text() : QString();
}

QString HVBuild::link() const { return urlText_->text(); }

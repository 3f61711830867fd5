#include "TranscodeDialog.h"

#include "Cancelling.h"
#include "ImportTranscoder.h"
#include "MediaInput.h"
#include "Prompter.h"
#include "Wait.h"
#include "WaitWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The steps of the bar while the source is read.
constexpr int kReadingSteps = 1000;
// How long the storage of the file being written may take to tell its size.
constexpr int kSizeAnswerSeconds = 1;

} // namespace

TranscodeDialog::TranscodeDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TranscodeDialog"));
    setWindowTitle(QStringLiteral("Transcoder"));
    auto* layout = new QVBoxLayout(this);
    auto* label1 = new QLabel(QStringLiteral("Converting file to a format that Orbette can read"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(label1);
    auto* row = new QHBoxLayout;
    auto* label2 = new QLabel(QStringLiteral("Bytes Converted"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    bytesText = new QLineEdit(QStringLiteral("0"), this);
    bytesText->setObjectName(QStringLiteral("bytesText"));
    bytesText->setReadOnly(true);
    row->addWidget(label2);
    row->addWidget(bytesText, 1);
    layout->addLayout(row);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    layout->addWidget(progress_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelCmd"));
    cancelling::clickOnly(cancel_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &TranscodeDialog::reject);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TranscodeDialog::DoTranscode);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TranscodeDialog::Timer2_Timer);
    resize(420, 150);
}

void TranscodeDialog::Init(const QString& sourceFile, const QString& mediaFolder)
{
    source_ = sourceFile;
    mediaFolder_ = mediaFolder;
}

void TranscodeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_)
        Timer1->start();
}

void TranscodeDialog::reject()
{
    // While ffmpeg runs, Cancel and the close box stop it; the window closes when it ends.
    if (running_) {
        cancelRequested_ = true;
        cancel_->setEnabled(false);
        return;
    }
    // Before the conversion has started: it does not start.
    Timer1->stop();
    started_ = true;
    cancelled_ = true;
    QDialog::reject();
}

void TranscodeDialog::Timer2_Timer()
{
    // The size is asked of the media folder's storage by a call that ends after a moment
    // without an answer, and is not asked again once the storage kept silent: a folder on a
    // share that stopped answering must not hold the window, whose conversion then ends with
    // that reason.
    if (sizeUnanswered_)
        return;
    std::vector<std::string> names;
    if (!writing_.isEmpty())
        names.push_back(QFile::encodeName(writing_).toStdString());
    names.push_back(QFile::encodeName(output_).toStdString());
    std::vector<avs::StatResult> found;
    if (!avs::statSourceFiles(names, found, kSizeAnswerSeconds)) {
        sizeUnanswered_ = true;
        return;
    }
    // The file being written, else the finished one; before ffmpeg has made the file there is
    // nothing written yet.
    const auto made = std::find_if(found.cbegin(), found.cend(), [](const avs::StatResult& r) { return r.result == 0; });
    const qint64 bytes = made != found.cend() ? qint64(made->info.st_size) : 0;
    bytesText->setText(QString::number(bytes));
}

void TranscodeDialog::DoTranscode()
{
    if (started_)
        return;
    started_ = true;
    Timer1->stop();
    output_ = ImportTranscoder::outputPath(source_, mediaFolder_);
    transcodedFile.clear();
    running_ = true;
    // First the source is read (its length and streams): the bar shows how much of it.
    progress_->setRange(0, kReadingSteps);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("Reading the file: %p%"));
    Timer2->start();
    writing_.clear();
    // This window takes the user's input while the conversion waits: Cancel and the close box.
    std::optional<waiting::LetThrough> letThrough(this);
    const ImportTranscoder::Result result = ImportTranscoder::run(
        source_, output_, [this] { return cancelRequested_; },
        [this](const QString& path) {
            // ffmpeg converts: how far it has come shows in the bytes written.
            writing_ = path;
            progress_->setFormat(QStringLiteral("%p%"));
            progress_->setRange(0, 0);
        },
        [this](qint64 bytesRead, qint64 fileSize) {
            if (fileSize > 0)
                progress_->setValue(int(qMin(bytesRead, fileSize) * kReadingSteps / fileSize));
        });
    letThrough.reset();
    Timer2->stop();
    running_ = false;
    Timer2_Timer();
    progress_->setFormat(QStringLiteral("%p%"));
    progress_->setRange(0, 100);
    progress_->setValue(result.ok() ? 100 : 0);
    if (result.ok()) {
        transcodedFile = result.file;
        accept();
        return;
    }
    cancelled_ = result.cancelled;
    if (!result.cancelled)
        Prompter::instance().message(this,
            QStringLiteral("%1 could not be converted: %2")
                .arg(QDir::toNativeSeparators(QFileInfo(source_).fileName()), result.errorText),
            {}, QMessageBox::Ok, Prompter::Icon::Warning);
    QDialog::reject();
}

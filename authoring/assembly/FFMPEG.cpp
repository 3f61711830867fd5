#include "FFMPEG.h"

#include "DosCall.h"

#include "Automation.h"
#include "Prompter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

const QString encodeCaption = QStringLiteral("Encode");

} // namespace

FFMPEG::FFMPEG(QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , cmdBox_(new QLineEdit(this))
    , command1_(new QPushButton(encodeCaption, this))
    , outputBox_(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("FFMPEG"));
    setWindowTitle(QStringLiteral("Form1"));
    cmdBox_->setObjectName(QStringLiteral("cmdBox"));
    command1_->setObjectName(QStringLiteral("Command1"));
    outputBox_->setObjectName(QStringLiteral("outputBox"));
    outputBox_->setReadOnly(true);
    outputBox_->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cmdBox_);
    layout->addWidget(command1_);
    layout->addWidget(outputBox_, 1);
    resize(560, 320);

    connect(command1_, &QPushButton::clicked, this, &FFMPEG::Command1_Click);
    connect(cmdBox_, &QLineEdit::returnPressed, this, &FFMPEG::Command1_Click);
}

void FFMPEG::append(const QString& text)
{
    outputBox_->moveCursor(QTextCursor::End);
    outputBox_->insertPlainText(text);
    outputBox_->moveCursor(QTextCursor::End);
}

void FFMPEG::Command1_Click()
{
    if (running_) {
        stopRequested_ = true;
        return;
    }

    const QStringList commandLine = QProcess::splitCommand(cmdBox_->text());
    if (commandLine.isEmpty()) {
        Prompter::instance().message(this, QStringLiteral("Done"));
        return;
    }

    running_ = true;
    stopRequested_ = false;
    command1_->setText(QStringLiteral("Stop"));
    cmdBox_->setReadOnly(true);
    const auto restore = qScopeGuard([this] {
        running_ = false;
        command1_->setText(encodeCaption);
        cmdBox_->setReadOnly(false);
    });

    outputBox_->clear();
    RunCommandOptions options;
    options.cancelRequested = [this] { return stopRequested_; };
    // Stateful, so that a character split between two chunks still decodes.
    QStringDecoder decoder(QStringDecoder::System);
    options.onOutput = [this, &decoder](const QByteArray& chunk) { append(decoder.decode(chunk)); };
    try {
        const int exitCode = RunCommandAndWait(commandLine, options);
        append(QStringLiteral("\n[exit code %1]\n").arg(exitCode));
    } catch (const automation::Error& error) {
        append(QLatin1Char('\n') + error.description() + QLatin1Char('\n'));
        Prompter::instance().message(
            this, error.description(), {}, QMessageBox::Ok, Prompter::Icon::Warning);
        return;
    }
    Prompter::instance().message(this, QStringLiteral("Done"));
}

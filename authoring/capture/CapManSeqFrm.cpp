#include "CapManSeqFrm.h"

#include "CaptureEngine.h"
#include "Prompter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CapManSeqFrm::CapManSeqFrm(CaptureEngine& engine, std::function<void()> writeStatus, QWidget* parent)
    : QDialog(parent)
    , engine_(engine)
    , writeStatus_(std::move(writeStatus))
{
    setObjectName(QStringLiteral("CapManSeqFrm"));
    setWindowTitle(QStringLiteral("Capture Manual Frame Sequence"));
    setMinimumWidth(360); // room for the caption
    // One line: a wrapped text can be given too little height.
    auto* text = new QLabel(QStringLiteral("Press \"Capture Frame\" to add a video frame to the sequence."), this);
    edtFrameCount = new QLineEdit(this);
    edtFrameCount->setObjectName(QStringLiteral("edtFrameCount"));
    edtFrameCount->setReadOnly(true);
    auto* lblCount = new QLabel(QStringLiteral("Video frames captured:"), this);
    lblCount->setBuddy(edtFrameCount);
    btnCapture = new QPushButton(QStringLiteral("&Capture Frame"), this);
    btnCapture->setObjectName(QStringLiteral("btnCapture"));
    btnCapture->setDefault(true);
    btnStop = new QPushButton(QStringLiteral("&Stop Capture"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));

    auto* count = new QHBoxLayout;
    count->addWidget(lblCount);
    count->addWidget(edtFrameCount);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCapture);
    buttons->addWidget(btnStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(count);
    layout->addLayout(buttons);
    // Never smaller than what it holds, whatever the window manager makes of it.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(btnCapture, &QPushButton::clicked, this, &CapManSeqFrm::btnCapture_Click);
    connect(btnStop, &QPushButton::clicked, this, &CapManSeqFrm::btnStop_Click);
}

void CapManSeqFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
}

void CapManSeqFrm::Form_Load()
{
    engine_.setUseTimeLimit(false);
    const bool begun = engine_.BeginCapture(CaptureMode);
    edtFrameCount->setText(QStringLiteral("0"));
    if (!begun) {
        // Nothing is captured: say why and close, rather than offer a button that does nothing.
        btnCapture->setEnabled(false);
        const QString reason = engine_.lastError();
        QTimer::singleShot(0, this, [this, reason] {
            Prompter::instance().message(this, reason, {}, QMessageBox::Ok);
            reject();
        });
    }
}

void CapManSeqFrm::btnCapture_Click()
{
    // A press before the first picture, or any other refusal, leaves count and status as they are.
    if (!engine_.CaptureFrame())
        return;
    edtFrameCount->setText(QString::number(engine_.CapturedFrames()));
    if (writeStatus_)
        writeStatus_();
}

void CapManSeqFrm::btnStop_Click()
{
    engine_.StopCapture();
    if (writeStatus_)
        writeStatus_();
    close();
}

void CapManSeqFrm::done(int result)
{
    engine_.StopCapture();
    if (writeStatus_)
        writeStatus_();
    QDialog::done(result);
}

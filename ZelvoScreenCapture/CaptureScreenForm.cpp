#include "CaptureScreenForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CaptureScreenForm::CaptureScreenForm(QWidget* parent)
    : CaptureFormBase(parent)
    , Label1(new QLabel(QStringLiteral("Screen capture will begin when you press 'OK'. To stop screen "
                                       "capture press Ctrl-Shift-Q"),
                        this))
    , okCmd(new QPushButton(QStringLiteral("OK"), this))
    , cancelCmd(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Orbette Screen Capture"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    okCmd->setObjectName(QStringLiteral("okCmd"));
    cancelCmd->setObjectName(QStringLiteral("cancelCmd"));
    okCmd->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(okCmd, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancelCmd, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1, 1);
    layout->addWidget(buttons);
    connect(okCmd, &QPushButton::clicked, this, &CaptureScreenForm::okCmd_Click);
    connect(cancelCmd, &QPushButton::clicked, this, &CaptureScreenForm::cancelCmd_Click);
    resize(380, 130);
}

bool CaptureScreenForm::Init()
{
    if (!initRecorder())
        return false;
    SetHotkey();
    return true;
}

void CaptureScreenForm::okCmd_Click()
{
    const auto mode = ScreenRecorder::VideoAndAudio;
    ltmmCapture->setSourceWindow(0);
    runStart(
        [&]() -> QString {
            if (QString error = ltmmCapture->prepare(mode); !error.isEmpty())
                return error;
            minimiseForRecording();
            setWindowTitle(QStringLiteral("Click to Stop Screen Capture"));
            emit ScreenCaptureStart();
            processPendingMessages();
            return startRecording(mode);
        },
        false);
}

void CaptureScreenForm::cancelCmd_Click()
{
    abortOnUnload = true;
    processPendingMessages();
    unload();
}

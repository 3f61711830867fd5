#include "CaptureClass.h"

#include "CaptureFormBase.h"
#include "Prompter.h"

void startCaptureWith(CaptureFormBase* capForm, const QString& mediaFile, const QString& audioDeviceStr)
{
    bool ready = false;
    if (capForm && !capForm->isUnloaded()) {
        capForm->SetMediaFile(mediaFile);
        capForm->SetAudioDevice(audioDeviceStr);
        ready = capForm->Init();
    }
    if (ready) {
        capForm->show();
        return;
    }
    Prompter::instance().message(nullptr, QStringLiteral("Screen capture Initialization failed"),
                                 QStringLiteral("ZelvoScreenCapture"), QMessageBox::Ok);
}

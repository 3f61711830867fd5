#include "FullScreenCapture.h"

#include "CaptureScreenForm.h"
#include "Automation.h"
#include "CaptureClass.h"

ORBETTE_REGISTER_CLASS("ZelvoScreenCapture.FullScreenCapture", FullScreenCapture);

FullScreenCapture::FullScreenCapture(QObject* parent)
    : QObject(parent)
    , capForm(new CaptureScreenForm)
{
    connect(capForm, &CaptureFormBase::ScreenCaptureComplete, this, &FullScreenCapture::ScreenCaptureComplete);
    connect(capForm, &CaptureFormBase::ScreenCaptureStart, this, &FullScreenCapture::ScreenCaptureStart);
    connect(capForm, &CaptureFormBase::ScreenCaptureAbort, this, &FullScreenCapture::ScreenCaptureAbort);
}

FullScreenCapture::~FullScreenCapture()
{
    // A window that was never readied has nothing to finish; any other one
    // unloads itself.
    if (capForm && !capForm->wasInitialised())
        delete capForm;
}

void FullScreenCapture::StartCapture(QString& mediaFile, QString& audioDeviceStr)
{
    startCaptureWith(capForm, mediaFile, audioDeviceStr);
}

void FullScreenCapture::StartCapture(QString& mediaFile)
{
    QString none;
    StartCapture(mediaFile, none);
}

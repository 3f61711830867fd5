#include "ScreenCapture.h"

#include "CaptureFrm.h"
#include "Automation.h"
#include "CaptureClass.h"

ORBETTE_REGISTER_CLASS("ZelvoScreenCapture.ScreenCapture", ScreenCapture);

ScreenCapture::ScreenCapture(QObject* parent)
    : QObject(parent)
    , capForm(new CaptureFrm)
{
    connect(capForm, &CaptureFormBase::ScreenCaptureComplete, this, &ScreenCapture::ScreenCaptureComplete);
    connect(capForm, &CaptureFormBase::ScreenCaptureStart, this, &ScreenCapture::ScreenCaptureStart);
    connect(capForm, &CaptureFormBase::FullScreenCaptureStart, this, &ScreenCapture::FullScreenCaptureStart);
    connect(capForm, &CaptureFormBase::ScreenCaptureAbort, this, &ScreenCapture::ScreenCaptureAbort);
}

ScreenCapture::~ScreenCapture()
{
    // A window that was never readied has nothing to finish; any other one
    // unloads itself.
    if (capForm && !capForm->wasInitialised())
        delete capForm;
}

void ScreenCapture::StartCapture(QString& mediaFile, QString& audioDeviceStr)
{
    startCaptureWith(capForm, mediaFile, audioDeviceStr);
}

void ScreenCapture::StartCapture(QString& mediaFile)
{
    QString none;
    StartCapture(mediaFile, none);
}

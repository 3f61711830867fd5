#include "ScreenCapture_old.h"

#include "captureForm.h"
#include "Automation.h"
#include "CaptureClass.h"

ORBETTE_REGISTER_CLASS("ZelvoScreenCapture.ScreenCapture_old", ScreenCapture_old);

ScreenCapture_old::ScreenCapture_old(QObject* parent)
    : QObject(parent)
    , capForm(new captureForm)
{
    connect(capForm, &CaptureFormBase::ScreenCaptureComplete, this, &ScreenCapture_old::ScreenCaptureComplete);
    connect(capForm, &CaptureFormBase::ScreenCaptureStart, this, &ScreenCapture_old::ScreenCaptureStart);
    connect(capForm, &CaptureFormBase::ScreenCaptureAbort, this, &ScreenCapture_old::ScreenCaptureAbort);
}

ScreenCapture_old::~ScreenCapture_old()
{
    // A window that was never readied has nothing to finish; any other one
    // unloads itself.
    if (capForm && !capForm->wasInitialised())
        delete capForm;
}

void ScreenCapture_old::StartCapture(QString& mediaFile, QString& audioDeviceStr)
{
    startCaptureWith(capForm, mediaFile, audioDeviceStr);
}

void ScreenCapture_old::StartCapture(QString& mediaFile)
{
    QString none;
    StartCapture(mediaFile, none);
}

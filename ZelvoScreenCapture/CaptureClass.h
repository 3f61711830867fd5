#pragma once

#include <QString>

class CaptureFormBase;

// StartCapture of every capture class: hands the file and sound device to the
// window, readies it, and shows it without waiting; when readying fails (the
// window has then unloaded itself and reported the abort) it says so.
void startCaptureWith(CaptureFormBase* capForm, const QString& mediaFile,
                      const QString& audioDeviceStr);

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class CaptureFrm;

// Records window capture or full screen, chosen in its window into a media file, with sound from the
// named device, and reports the start, the completion (with the duration in
// seconds) and the abandonment of the recording as its events.
class ScreenCapture : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit ScreenCapture(QObject* parent = nullptr);
    ~ScreenCapture() override;

    Q_INVOKABLE void StartCapture(QString& mediaFile, QString& audioDeviceStr);
    Q_INVOKABLE void StartCapture(QString& mediaFile);

    // The window behind this instance; null once it has unloaded.
    CaptureFrm* window() const { return capForm; }

signals:
    void ScreenCaptureComplete(double duration);
    void ScreenCaptureStart();
    void FullScreenCaptureStart();
    void ScreenCaptureAbort();

private:
    // The window lives on after this object ends, until it unloads itself.
    QPointer<CaptureFrm> capForm;
};

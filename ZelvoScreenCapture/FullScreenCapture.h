#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class CaptureScreenForm;

// Records the whole screen into a media file, with sound from the
// named device, and reports the start, the completion (with the duration in
// seconds) and the abandonment of the recording as its events.
class FullScreenCapture : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit FullScreenCapture(QObject* parent = nullptr);
    ~FullScreenCapture() override;

    Q_INVOKABLE void StartCapture(QString& mediaFile, QString& audioDeviceStr);
    Q_INVOKABLE void StartCapture(QString& mediaFile);

    // The window behind this instance; null once it has unloaded.
    CaptureScreenForm* window() const { return capForm; }

signals:
    void ScreenCaptureComplete(double duration);
    void ScreenCaptureStart();
    void ScreenCaptureAbort();

private:
    // The window lives on after this object ends, until it unloads itself.
    QPointer<CaptureScreenForm> capForm;
};

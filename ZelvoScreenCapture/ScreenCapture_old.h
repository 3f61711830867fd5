#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class captureForm;

// Records one application window chosen from a list into a media file, with sound from the
// named device, and reports the start, the completion (with the duration in
// seconds) and the abandonment of the recording as its events.
class ScreenCapture_old : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit ScreenCapture_old(QObject* parent = nullptr);
    ~ScreenCapture_old() override;

    Q_INVOKABLE void StartCapture(QString& mediaFile, QString& audioDeviceStr);
    Q_INVOKABLE void StartCapture(QString& mediaFile);

    // The window behind this instance; null once it has unloaded.
    captureForm* window() const { return capForm; }

signals:
    void ScreenCaptureComplete(double duration);
    void ScreenCaptureStart();
    void ScreenCaptureAbort();

private:
    // The window lives on after this object ends, until it unloads itself.
    QPointer<captureForm> capForm;
};

#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVideoFrame>

class QVideoSink;

// Takes a player's pictures on a thread of its own and shows the newest one on a sink of
// the thread that made the relay, whenever that thread is free.
//
// Qt 6.4's GStreamer player hands each picture to the thread its video sink belongs to and
// waits at most 300 ms for it; a picture that is not taken in that time fails, and the
// whole pipeline stops with "Internal data stream error". The window thread is busy that
// long now and then (on X11 the first picture it converts sets up OpenGL, which takes more
// than half a second, longer on a loaded machine), so the pipeline is given a sink on a
// thread that does nothing else.
class FrameRelay : public QObject {
    Q_OBJECT
public:
    explicit FrameRelay(QObject* parent = nullptr);
    // Whatever uses sink() must have let it go.
    ~FrameRelay() override;

    // The sink to give the player; it lives on the relay's thread.
    QVideoSink* sink() const { return m_sink; }
    // Where the pictures are shown; nullptr drops them. The relay does not own it.
    void setTarget(QVideoSink* target);

private:
    // On the relay's thread.
    void receive(const QVideoFrame& frame);
    // On the relay owner's thread.
    void deliver();

    QThread m_thread;
    QVideoSink* m_sink = nullptr;
    QPointer<QVideoSink> m_target;
    QMutex m_mutex;
    QVideoFrame m_frame;
    bool m_deliveryQueued = false;
};

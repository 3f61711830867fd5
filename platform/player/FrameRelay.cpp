#include "FrameRelay.h"

#include <QMutexLocker>
#include <QVideoSink>

FrameRelay::FrameRelay(QObject* parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("FrameRelay"));
    m_thread.start();
    // The sink must be made on its thread: GStreamer's renderer joins the thread of the
    // sink it is made for, and moving the sink later would leave the renderer behind.
    auto* maker = new QObject;
    maker->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        maker,
        [this, maker] {
            m_sink = new QVideoSink;
            connect(m_sink, &QVideoSink::videoFrameChanged, m_sink,
                    [this](const QVideoFrame& frame) { receive(frame); }, Qt::DirectConnection);
            delete maker;
        },
        Qt::BlockingQueuedConnection);
}

FrameRelay::~FrameRelay()
{
    QVideoSink* sink = m_sink;
    QMetaObject::invokeMethod(sink, [sink] { delete sink; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void FrameRelay::setTarget(QVideoSink* target)
{
    m_target = target;
}

void FrameRelay::receive(const QVideoFrame& frame)
{
    QMutexLocker lock(&m_mutex);
    // Only the newest picture waits: a busy window thread skips pictures instead of
    // holding the decoder's buffers.
    m_frame = frame;
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(this, &FrameRelay::deliver, Qt::QueuedConnection);
}

void FrameRelay::deliver()
{
    QVideoFrame frame;
    {
        QMutexLocker lock(&m_mutex);
        frame = m_frame;
        m_frame = QVideoFrame();
        m_deliveryQueued = false;
    }
    if (m_target)
        m_target->setVideoFrame(frame);
}

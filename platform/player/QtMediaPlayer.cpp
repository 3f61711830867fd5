#include "QtMediaPlayer.h"

#include "FrameRelay.h"
#include "MediaProbe.h"
#include "StorageCall.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>

QtMediaPlayer::QtMediaPlayer(QObject* parent)
    : MediaPlayer(parent)
    , m_frames(new FrameRelay(this))
{
    replacePlayer();
}

QtMediaPlayer::~QtMediaPlayer()
{
    // The pipeline holds the relay's sink; let it go before the relay goes.
    m_player->stop();
    m_player->setVideoOutput(nullptr);
}

void QtMediaPlayer::replacePlayer()
{
    if (m_player) {
        // It may be the sender of the signal being handled: delete it later, and hear
        // nothing more from it.
        m_player->disconnect(this);
        m_player->stop();
        m_player->setVideoOutput(nullptr);
        m_player->deleteLater();
    }
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(new QAudioOutput(m_player));
    if (m_videoWidget || m_videoSink)
        m_player->setVideoSink(m_frames->sink());
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::onStatusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &QtMediaPlayer::onError);
    connect(m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 milliseconds) { emit positionChanged(milliseconds / 1000.0); });
}

void QtMediaPlayer::setVideoWidget(QVideoWidget* widget)
{
    m_videoSink = nullptr;
    m_videoWidget = widget;
    m_frames->setTarget(widget ? widget->videoSink() : nullptr);
    m_player->setVideoSink(widget ? m_frames->sink() : nullptr);
}

void QtMediaPlayer::setVideoSink(QVideoSink* sink)
{
    m_videoWidget = nullptr;
    m_videoSink = sink;
    m_frames->setTarget(sink);
    m_player->setVideoSink(sink ? m_frames->sink() : nullptr);
}

void QtMediaPlayer::open(const QString& path)
{
    m_path = path;
    m_error.clear();
    m_loaded = false;
    m_retried = false;
    m_retryPending = false;
    m_announced = false;
    m_wantPlaying = false;
    replacePlayer();
    // A pipe or a device is refused before the player opens it and waits on it; the storage
    // is asked by a call of its own, so that a share that stopped answering holds up no
    // window: it is refused once it has not answered for the stall limit.
    const QString unreadable = storage::whyUnreadable(path);
    if (!unreadable.isEmpty()) {
        fail(unreadable);
        return;
    }
    m_player->setSource(sourceFor(path, 0));
}

QUrl QtMediaPlayer::sourceFor(const QString& path, int) const
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

void QtMediaPlayer::play()
{
    m_wantPlaying = true;
    m_player->play();
}

void QtMediaPlayer::pause()
{
    m_wantPlaying = false;
    m_player->pause();
}

void QtMediaPlayer::stop()
{
    m_wantPlaying = false;
    m_player->stop();
    // At the end of the media the player is stopped already and stop() leaves the position
    // at the end.
    if (m_loaded && m_player->position() != 0)
        m_player->setPosition(0);
}

double QtMediaPlayer::position() const
{
    return m_player->position() / 1000.0;
}

void QtMediaPlayer::setPosition(double seconds)
{
    m_player->setPosition(qRound64(seconds * 1000.0));
}

double QtMediaPlayer::duration() const
{
    return m_loaded ? m_player->duration() / 1000.0 : 0.0;
}

bool QtMediaPlayer::hasVideo() const
{
    return m_loaded && m_player->hasVideo();
}

bool QtMediaPlayer::isPlaying() const
{
    // A failed file plays nothing; while a retry is on its way, playing is what was asked for.
    if (!m_error.isEmpty())
        return false;
    return m_retryPending ? m_wantPlaying : m_player->playbackState() == QMediaPlayer::PlayingState;
}

bool QtMediaPlayer::retry(const QString& failure)
{
    if (m_retried || m_path.isEmpty())
        return false;
    m_retried = true;
    m_retryPending = true;
    // Not from inside the failing player's signal: its pipeline is still unwinding.
    const QString path = m_path;
    QTimer::singleShot(0, this, [this, path, failure] {
        if (!m_retryPending || path != m_path)
            return;
        // The storage is asked by a call of its own, which holds up no window while a share
        // that stopped answering keeps silent; another file may be opened meanwhile.
        const avs::MediaProbe::Look there = storage::look(path);
        if (!m_retryPending || path != m_path)
            return;
        m_retryPending = false;
        if (there.answer == avs::MediaProbe::Look::Answer::Stalled) {
            fail(tr("%1 cannot be read: %2").arg(path, there.reason));
            return;
        }
        if (!there.isFile) {
            fail(failure);
            return;
        }
        const double resumeAt = m_loaded ? m_player->position() / 1000.0 : 0.0;
        m_loaded = false;
        replacePlayer();
        m_player->setSource(sourceFor(path, 1));
        if (resumeAt > 0)
            m_player->setPosition(qRound64(resumeAt * 1000.0));
        if (m_wantPlaying)
            m_player->play();
    });
    return true;
}

void QtMediaPlayer::onStatusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        if (m_loaded || !m_error.isEmpty() || m_retryPending)
            break;
        // GStreamer leaves out a stream it has no decoder for and only logs it; a file
        // with nothing left would play as silence and nothing, so say why instead.
        if (!m_player->hasVideo() && !m_player->hasAudio()) {
            fail(tr("%1 has no pictures or sound that can be decoded here.").arg(m_path));
            break;
        }
        m_loaded = true;
        if (!m_announced) {
            m_announced = true;
            emit loaded(duration());
        }
        break;
    case QMediaPlayer::EndOfMedia:
        emit finished();
        break;
    case QMediaPlayer::InvalidMedia:
        // Normally errorOccurred has given the reason already.
        if (m_error.isEmpty() && !m_retryPending) {
            const QString failure = tr("%1 cannot be played: %2").arg(m_path, m_player->errorString());
            if (!retry(failure))
                fail(failure);
        }
        break;
    default:
        break;
    }
}

void QtMediaPlayer::onError(QMediaPlayer::Error error, const QString& text)
{
    if (error == QMediaPlayer::NoError || !m_error.isEmpty() || m_retryPending)
        return;
    const QString failure = tr("%1 cannot be played: %2").arg(m_path, text);
    if (!retry(failure))
        fail(failure);
}

void QtMediaPlayer::fail(const QString& text)
{
    m_error = text;
    m_loaded = false;
    emit errorOccurred(text);
}

#include "QtMediaPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QUrl>
#include <QVideoWidget>

QtMediaPlayer::QtMediaPlayer(QObject* parent)
    : MediaPlayer(parent)
    , m_audio(new QAudioOutput(this))
{
    m_player.setAudioOutput(m_audio);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaPlayer::onStatusChanged);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &QtMediaPlayer::onDurationChanged);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, &QtMediaPlayer::onError);
    connect(&m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 milliseconds) { emit positionChanged(milliseconds / 1000.0); });
}

QtMediaPlayer::~QtMediaPlayer()
{
    // The pipeline still holds the outputs; let it go before they are destroyed.
    m_player.stop();
    m_player.setVideoOutput(nullptr);
    m_player.setSource(QUrl());
}

void QtMediaPlayer::setVideoWidget(QVideoWidget* widget)
{
    m_player.setVideoOutput(widget);
}

void QtMediaPlayer::open(const QString& path)
{
    m_path = path;
    m_error.clear();
    m_statusLoaded = false;
    m_loaded = false;
    m_player.stop();
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        m_player.setSource(QUrl());
        fail(tr("The media file %1 does not exist or cannot be read.").arg(path));
        return;
    }
    m_player.setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void QtMediaPlayer::play()
{
    m_player.play();
}

void QtMediaPlayer::pause()
{
    m_player.pause();
}

void QtMediaPlayer::stop()
{
    m_player.stop();
}

double QtMediaPlayer::position() const
{
    return m_player.position() / 1000.0;
}

void QtMediaPlayer::setPosition(double seconds)
{
    m_player.setPosition(qRound64(seconds * 1000.0));
}

double QtMediaPlayer::duration() const
{
    return m_loaded ? m_player.duration() / 1000.0 : 0.0;
}

bool QtMediaPlayer::isPlaying() const
{
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

void QtMediaPlayer::onStatusChanged(QMediaPlayer::MediaStatus status)
{
    qDebug("status %d duration %lld v%d a%d", int(status), m_player.duration(), m_player.hasVideo(), m_player.hasAudio());
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        m_statusLoaded = true;
        announceLoadedWhenKnown();
        break;
    case QMediaPlayer::EndOfMedia:
        emit finished();
        break;
    case QMediaPlayer::InvalidMedia:
        // The player reports the reason through errorOccurred as well; this covers a backend
        // that only marks the media invalid.
        if (m_error.isEmpty())
            fail(tr("%1 cannot be played: %2").arg(m_path, m_player.errorString()));
        break;
    default:
        break;
    }
}

void QtMediaPlayer::onDurationChanged(qint64 milliseconds)
{
    qDebug("duration %lld", milliseconds);
    announceLoadedWhenKnown();
}

void QtMediaPlayer::announceLoadedWhenKnown()
{
    if (m_loaded || !m_statusLoaded || !m_error.isEmpty())
        return;
    m_loaded = true;
    emit loaded(duration());
}

void QtMediaPlayer::onError(QMediaPlayer::Error error, const QString& text)
{
    if (error == QMediaPlayer::NoError)
        return;
    fail(tr("%1 cannot be played: %2").arg(m_path, text.isEmpty() ? m_player.errorString() : text));
}

void QtMediaPlayer::fail(const QString& text)
{
    m_error = text;
    m_loaded = false;
    emit errorOccurred(text);
}

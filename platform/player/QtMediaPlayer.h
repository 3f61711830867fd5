#pragma once

#include "MediaPlayer.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

class FrameRelay;
class QVideoSink;
class QVideoWidget;

// The media player over QtMultimedia. Sound goes to the system's default output (or
// nowhere, without one); a player without a video widget decodes the pictures and shows
// them nowhere. The pictures reach the widget or sink through a thread of their own
// (FrameRelay), so that a busy window thread drops pictures instead of stopping the file.
class QtMediaPlayer : public MediaPlayer {
    Q_OBJECT
public:
    explicit QtMediaPlayer(QObject* parent = nullptr);
    ~QtMediaPlayer() override;

    // Where the pictures are shown; nullptr shows them nowhere. The widget must outlive
    // the player or be unset first.
    void setVideoWidget(QVideoWidget* widget);
    // Or where the pictures go as frames, for a widget that draws them itself; the sink
    // must outlive the player or be unset first. Setting one unsets the other.
    void setVideoSink(QVideoSink* sink);

    void open(const QString& path) override;
    void play() override;
    void pause() override;
    void stop() override;

    double position() const override;
    void setPosition(double seconds) override;
    double duration() const override;

    bool isLoaded() const override { return m_loaded; }
    bool hasVideo() const override;
    bool isPlaying() const override;
    QString errorText() const override { return m_error; }

protected:
    // The source given to the pipeline for a file on a try (0 first, 1 the retry).
    virtual QUrl sourceFor(const QString& path, int attempt) const;

private:
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString& text);
    void fail(const QString& text);
    // The first failure of a file is tried once more with a fresh pipeline (GStreamer's first
    // pipeline of a window can fail to start where the next one plays) when the file is still
    // there; false when that try has been made, and the failure stands. `failure` is told when
    // the file is gone by then.
    bool retry(const QString& failure);
    void replacePlayer();

    // A new one for every file: Qt 6.4's GStreamer player delivers a failed file's late
    // errors to the next file it opens, which then fails too.
    QMediaPlayer* m_player = nullptr;
    FrameRelay* m_frames = nullptr;
    QPointer<QVideoWidget> m_videoWidget;
    QPointer<QVideoSink> m_videoSink;
    QString m_path;
    QString m_error;
    bool m_loaded = false;
    bool m_retried = false;
    bool m_retryPending = false;
    // Whether loaded() has been told for the file: a retry does not tell it again.
    bool m_announced = false;
    // What the caller asked for last, which a retry restores.
    bool m_wantPlaying = false;
};

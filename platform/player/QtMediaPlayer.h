#pragma once

#include "MediaPlayer.h"

#include <QMediaPlayer>
#include <QPointer>

class QVideoSink;
class QVideoWidget;

// The media player over QtMultimedia. Sound goes to the system's default output (or
// nowhere, without one); a player without a video widget decodes the pictures and shows
// them nowhere.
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

private:
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error, const QString& text);
    void fail(const QString& text);
    void replacePlayer();

    // A new one for every file: Qt 6.4's GStreamer player delivers a failed file's late
    // errors to the next file it opens, which then fails too.
    QMediaPlayer* m_player = nullptr;
    QPointer<QVideoWidget> m_videoWidget;
    QPointer<QVideoSink> m_videoSink;
    QString m_path;
    QString m_error;
    bool m_loaded = false;
};

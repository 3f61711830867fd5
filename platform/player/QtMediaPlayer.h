#pragma once

#include "MediaPlayer.h"

#include <QMediaPlayer>

class QAudioOutput;
class QVideoWidget;

// The media player over QtMultimedia. Sound goes to the system's default output; a player
// without a video widget decodes the pictures and shows them nowhere.
class QtMediaPlayer : public MediaPlayer {
    Q_OBJECT
public:
    explicit QtMediaPlayer(QObject* parent = nullptr);
    ~QtMediaPlayer() override;

    // Where the pictures are shown; nullptr shows them nowhere. The widget must outlive
    // its use here or be unset first.
    void setVideoWidget(QVideoWidget* widget);

    void open(const QString& path) override;
    void play() override;
    void pause() override;
    void stop() override;

    double position() const override;
    void setPosition(double seconds) override;
    double duration() const override;

    bool isLoaded() const override { return m_loaded; }
    bool isPlaying() const override;
    QString errorText() const override { return m_error; }

private:
    void onStatusChanged(QMediaPlayer::MediaStatus status);
    void onDurationChanged(qint64 milliseconds);
    void onError(QMediaPlayer::Error error, const QString& text);
    void announceLoadedWhenKnown();
    void fail(const QString& text);

    QMediaPlayer m_player;
    QAudioOutput* m_audio = nullptr;
    QString m_path;
    QString m_error;
    bool m_statusLoaded = false;
    bool m_loaded = false;
};

#pragma once

#include <QObject>
#include <QString>

// What the preview needs from a media player: open a file, play, pause, stop and seek it,
// and hear about loading, the position, its end and errors. Times are in seconds.
//
// open() starts loading; loaded() or errorOccurred() follows, possibly before open()
// returns (a file that is not there fails at once). Opening again drops the previous file.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void open(const QString& path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops playing and goes back to the start.
    virtual void stop() = 0;

    virtual double position() const = 0;
    virtual void setPosition(double seconds) = 0;
    // 0 until loaded.
    virtual double duration() const = 0;

    virtual bool isLoaded() const = 0;
    // Whether the loaded file shows pictures (a sound-only preview shows none).
    virtual bool hasVideo() const = 0;
    virtual bool isPlaying() const = 0;
    // The last error's reason; empty after a successful open.
    virtual QString errorText() const = 0;

signals:
    void loaded(double duration);
    void positionChanged(double seconds);
    // Playing reached the end of the media.
    void finished();
    void errorOccurred(const QString& text);
};

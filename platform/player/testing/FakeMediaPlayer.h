#pragma once

// A media player for tests of its callers: nothing is decoded and time passes only when
// the test says so. It keeps the real player's rules: loaded() or errorOccurred() after
// open(), position moves only while playing, the end stops playing where it is and emits
// finished(), stop() goes back to the start.

#include "MediaPlayer.h"

#include <QStringList>

#include <algorithm>

class FakeMediaPlayer : public MediaPlayer {
public:
    // How open() ends: with errorOnOpen set it fails with that text, else the file loads
    // with durationOnOpen and videoOnOpen. loadsAtOnce false leaves it loading until the
    // test calls finishLoading() or failLoading().
    double durationOnOpen = 10.0;
    bool videoOnOpen = true;
    QString errorOnOpen;
    bool loadsAtOnce = true;

    // Every call in order: "open <path>", "play", "pause", "stop", "seek <seconds>".
    QStringList calls;

    const QString& openedPath() const { return m_path; }

    void finishLoading(double duration, bool video = true)
    {
        m_duration = duration;
        m_video = video;
        m_loaded = true;
        emit loaded(duration);
    }
    void failLoading(const QString& text)
    {
        m_loaded = false;
        m_playing = false;
        m_error = text;
        emit errorOccurred(text);
    }
    // Playing moves on by this much; nothing happens while not playing.
    void advance(double seconds)
    {
        if (!m_playing || !m_loaded)
            return;
        moveTo(std::min(m_position + seconds, m_duration));
        if (m_position >= m_duration) {
            m_playing = false;
            emit finished();
        }
    }

    void open(const QString& path) override
    {
        calls << QStringLiteral("open ") + path;
        m_path = path;
        m_error.clear();
        m_loaded = false;
        m_playing = false;
        m_position = 0;
        m_duration = 0;
        if (!loadsAtOnce)
            return;
        if (!errorOnOpen.isEmpty())
            failLoading(errorOnOpen);
        else
            finishLoading(durationOnOpen, videoOnOpen);
    }
    // As the real player, a play() while loading starts once loaded.
    void play() override
    {
        calls << QStringLiteral("play");
        m_playing = m_error.isEmpty() && !m_path.isEmpty();
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        m_playing = false;
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        m_playing = false;
        moveTo(0);
    }

    double position() const override { return m_position; }
    void setPosition(double seconds) override
    {
        calls << QStringLiteral("seek %1").arg(seconds);
        moveTo(std::clamp(seconds, 0.0, m_duration));
    }
    double duration() const override { return m_loaded ? m_duration : 0.0; }

    bool isLoaded() const override { return m_loaded; }
    bool hasVideo() const override { return m_loaded && m_video; }
    bool isPlaying() const override { return m_playing; }
    QString errorText() const override { return m_error; }

private:
    void moveTo(double seconds)
    {
        if (seconds == m_position)
            return;
        m_position = seconds;
        emit positionChanged(seconds);
    }

    QString m_path;
    QString m_error;
    double m_duration = 0;
    double m_position = 0;
    bool m_video = true;
    bool m_loaded = false;
    bool m_playing = false;
};

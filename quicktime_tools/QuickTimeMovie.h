#pragma once

#include "TextTrackData.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A QuickTime (or MP4) movie file opened for adding a track. Only the movie header
// ("moov") is read into memory; the media data are copied when the movie is saved.
// Saving writes a complete new file beside the movie and renames it over the movie, so a
// reader sees either the old or the new movie, never a half-written one.
class QuickTimeMovie {
public:
    struct TextTrack {
        QList<TextTrackSample> samples;
        qint64 visibleDuration = 0; // the track shows media time 0 to this
        QByteArray name;            // the track's "name" user data; empty: none
        bool referenceFromSound = false; // the first enabled sound track names it its chapters
    };

    bool open(const QString& path);
    QString errorText() const { return m_error; }

    qint64 timeScale() const { return m_timeScale; }
    qint64 duration() const { return m_duration; }
    bool hasEnabledSoundTrack() const;

    // Adds a disabled text track of 160 × 48 (white text centred on black) whose media
    // time scale is the movie's.
    bool addTextTrack(const TextTrack& track);
    bool save();

    struct Atom {
        quint32 type = 0;
        QByteArray data; // a leaf's contents
        QList<Atom> children;
        QByteArray tail; // bytes after a container's last child
        bool container = false;
        Atom* child(quint32 childType);
        const Atom* child(quint32 childType) const;
    };

private:
    struct TopLevel {
        qint64 start = 0, size = 0;
        int headerSize = 8;
        bool toEndOfFile = false;
        quint32 type = 0;
    };
    bool fail(const QString& text);
    const Atom* firstEnabledSoundTrack() const;
    Atom* firstEnabledSoundTrack();

    QString m_path;
    QString m_error;
    QList<TopLevel> m_atoms;
    qsizetype m_moovIndex = -1;
    Atom m_moov;
    qint64 m_timeScale = 0;
    qint64 m_duration = 0;
    QByteArray m_newMedia; // the samples of the added track, written after the movie's data
    qsizetype m_newTrackIndex = -1; // among the children of "moov"
};

#pragma once

#include <QString>
#include <QStringList>

// The lines of a script as the builder writes them: each ended by CR LF.
inline QString scriptLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Small media files made with ffmpeg when a test first asks for one, shared by the
// test processes of a run (SharedMedia), in a folder whose name holds a blank. Tests
// must not change these files. dir() also points the application folder at the build's:
//   clip one.avi  160x120, 25 fps, 13 s, mpeg4 + PCM 44100 Hz stereo
//   talk.wmv      176x144, 15 fps, 21 s, wmv2 + wmav2 22050 Hz mono
//   short.avi     160x120, 25 fps, 1 s, mpeg4 + PCM 44100 Hz stereo
//   voice.wav     4 s of PCM 44100 Hz mono
class AssemblyMedia {
public:
    static QString dir();
    static QString path(const QString& name);
};

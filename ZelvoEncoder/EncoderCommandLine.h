#pragma once

#include <QString>
#include <QStringList>

class EncoderTask;

// ffmpeg argument lists for encoder tasks, in today's option grammar. Pure functions of
// the task's fields, so that every choice can be read off a table.
class EncoderCommandLine {
public:
    // No video codec and either not Flash video or no video bit rate: the task carries
    // sound only (a Flash task with a video bit rate takes the format's default codec).
    static bool isAudioOnly(const EncoderTask& task);

    // The ffmpeg encoder for the codec names the suite's callers use ("h264", "xvid",
    // "mp3", "aac" ...); a name ffmpeg knows already is returned as it is.
    static QString videoEncoder(const QString& codec);
    static QString audioEncoder(const QString& acodec);
    // "15", "30000/1001", "12.5"; empty for a rate of 0 or less.
    static QString frameRate(double framesPerSecond);
    // The extension a format gets when the task names none.
    static QString defaultExtension(const QString& format);

    // Options before the first input: quiet, no questions, replace existing files.
    static QStringList leadingArguments();
    // A stream served by the script renderer on standard input.
    static QStringList servedInputArguments();
    // One output: metadata, video options (or -vn), audio options, the task's extra
    // parameters, the format and the path. Every value is a single argument.
    static QStringList outputArguments(const EncoderTask& task, bool audioOnly, const QString& outputPath);

    // A generated output name: the folder of outName, the file-name part of outName up to
    // its last ".", then "_" and the bandwidth when it is not 0, then ext. Empty with
    // *error set when the result would not be a plain file in that folder.
    static QString outputFileName(const QString& outName, int bandwidth, const QString& ext,
                                  QString* error);
    // A Windows Media output name: outName whole, "_", the bandwidth, "." and the codec.
    static QString windowsMediaFileName(const QString& outName, int bandwidth, const QString& codec,
                                        QString* error);
};

/*
 * Turns the fields of an EncoderTask into ffmpeg argument lists and output file names.
 * outputArguments asks videoEncoder, audioEncoder and frameRate for translated values and leaves
 * out the options of zero numbers and of empty codecs or aspects. ffmpeg applies output options to
 * the next file it reads, so the path has to come last. Both file-name functions split off the
 * folder first and leave the checks to composeName. The only shared data are two constant lookup
 * tables, so the calls need no order.
 */
#include "EncoderCommandLine.h"

#include "EncoderTask.h"

#include <QHash>
#include <QProcess>

#include <cmath>

namespace {

QString kbits(int value)
{
    return QString::number(value) + QLatin1Char('k');
}

// Splits a path after its last "/" so that nothing from the name part can reach the folder.
void splitPath(const QString& path, QString* folder, QString* name)
{
    // Without a "/" lastIndexOf gives -1, so the folder is empty and the whole path becomes the
    // name.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    *folder = path.left(slash + 1);
    *name = path.mid(slash + 1);
}

QString composeName(const QString& folder, const QString& base, int bandwidth, const QString& ext,
                    QString* error)
{
    // The base has already lost its slashes in splitPath, but the extension has not:
    // "/../../etc/x" would lead out of the folder.
    if (ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('\\'))) {
        *error = QStringLiteral("the extension \"%1\" holds a path separator").arg(ext);
        return {};
    }
    QString name = base;
    if (bandwidth != 0)
        name += QLatin1Char('_') + QString::number(bandwidth);
    name += ext;
    // Checked after joining, because parts that look harmless can add up to a special name: an
    // empty base with the extension "." gives ".".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        *error = QStringLiteral("no file name can be made from \"%1\"").arg(folder + base);
        return {};
    }
    // Clears any text from an earlier call, so an empty error means success even when the caller
    // reuses the string.
    error->clear();
    return folder + name;
}

} // namespace

bool EncoderCommandLine::isAudioOnly(const EncoderTask& task)
{
    return task.codec.isEmpty()
        && (task.format.toUpper() != QLatin1String("FLV") || task.video_bandwidth == 0);
}

QString EncoderCommandLine::videoEncoder(const QString& codec)
{
    // The suite's callers name codecs as older ffmpeg builds did.
    static const QHash<QString, QString> names = {
        {QStringLiteral("h264"), QStringLiteral("libx264")},
        {QStringLiteral("x264"), QStringLiteral("libx264")},
        {QStringLiteral("xvid"), QStringLiteral("libxvid")},
        {QStringLiteral("flv1"), QStringLiteral("flv")},
    };
    // Only the lookup ignores case; an unlisted name comes back in its own spelling. An empty
    // codec stays empty, and outputArguments then writes no -c:v.
    return names.value(codec.toLower(), codec);
}

QString EncoderCommandLine::audioEncoder(const QString& acodec)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("mp3"), QStringLiteral("libmp3lame")},
        {QStringLiteral("libfaac"), QStringLiteral("aac")},
        {QStringLiteral("faac"), QStringLiteral("aac")},
    };
    return names.value(acodec.toLower(), acodec);
}

QString EncoderCommandLine::frameRate(double fps)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(fps > 0))
        return {};
    const double whole = std::round(fps);
    if (std::abs(fps - whole) < 1e-9)
        return QString::number(qint64(whole));
    // 29.97, 23.976 and their kin are n*1000/1001; a decimal would drift against the source.
    const double ntsc = std::round(fps * 1001.0 / 1000.0);
    // For 29.97, ntsc is 30, and 30000/1001 lies about 0.00003 away, so the fraction is used. For
    // 12.5, ntsc is 13, and 12.987 is too far off, so the decimal stays.
    if (std::abs(fps - ntsc * 1000.0 / 1001.0) < 0.001)
        return QStringLiteral("%1/1001").arg(qint64(ntsc) * 1000);
    return QString::number(fps, 'g', 10);
}

QString EncoderCommandLine::defaultExtension(const QString& format)
{
    if (format == QLatin1String("psp") || format == QLatin1String("ipod") || format == QLatin1String("mp4"))
        return QStringLiteral(".mp4");
    if (format == QLatin1String("mov"))
        return QStringLiteral(".mov");
    if (format == QLatin1String("avi"))
        return QStringLiteral(".avi");
    return QLatin1Char('.') + format;
}

QStringList EncoderCommandLine::leadingArguments()
{
    // With -nostdin ffmpeg cannot ask about an existing file and would give up; -y answers
    // beforehand. Reading media from pipe:0 still works.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
}

QStringList EncoderCommandLine::servedInputArguments()
{
    // -f applies to the input here because it stands before -i.
    return {QStringLiteral("-f"), QStringLiteral("nut"), QStringLiteral("-i"), QStringLiteral("pipe:0")};
}

QStringList EncoderCommandLine::outputArguments(const EncoderTask& task, bool audioOnly,
                                                const QString& outputPath)
{
    QStringList args;
    // "key=value" is one argument, so quotes or dashes in a title stay inside the title.
    const QString metadata = QStringLiteral("-metadata");
    // Written even when the fields are empty, so the list begins with the same six arguments for
    // each task.
    args << metadata << QStringLiteral("title=") + task.Title << metadata
         << QStringLiteral("author=") + task.author << metadata
         << QStringLiteral("comment=") + task.description;

    if (audioOnly) {
        args << QStringLiteral("-vn");
    } else {
        const QString encoder = videoEncoder(task.codec);
        // Empty for a Flash task without a codec: ffmpeg then picks the format's own encoder,
        // while the options below still apply.
        if (!encoder.isEmpty())
            args << QStringLiteral("-c:v") << encoder;
        // Served scripts deliver RGB; players and devices want 4:2:0 pictures.
        if (encoder != QLatin1String("copy"))
            args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        if (task.format == QLatin1String("psp"))
            args << QStringLiteral("-coder") << QStringLiteral("1") << QStringLiteral("-g") << QStringLiteral("10");
        // One side alone gives no usable size, so both must be set.
        if (task.video_width != 0 && task.video_height != 0)
            args << QStringLiteral("-s") << QStringLiteral("%1x%2").arg(task.video_width).arg(task.video_height);
        if (task.video_bandwidth != 0)
            args << QStringLiteral("-b:v") << kbits(task.video_bandwidth);
        // The fps filter drops and repeats frames against the source's time stamps, so the
        // output keeps the source's length to the frame; -r alone pads the end.
        const QString rate = frameRate(task.framerate);
        if (!rate.isEmpty())
            args << QStringLiteral("-filter:v") << QStringLiteral("fps=") + rate;
        if (!task.aspect.isEmpty())
            args << QStringLiteral("-aspect") << task.aspect;
        // A profile that players and browsers decode; the PSP takes Main only.
        if (encoder == QLatin1String("libx264"))
            args << QStringLiteral("-profile:v")
                 << (task.format == QLatin1String("psp") ? QStringLiteral("main") : QStringLiteral("high"));
    }

    // Audio options stand outside the branch above, since outputs with pictures carry sound as
    // well.
    if (!task.acodec.isEmpty())
        args << QStringLiteral("-c:a") << audioEncoder(task.acodec);
    if (task.audio_channels != 0)
        args << QStringLiteral("-ac") << QString::number(task.audio_channels);
    if (task.audio_rate != 0)
        args << QStringLiteral("-ar") << QString::number(task.audio_rate);
    if (task.audio_bandwidth != 0)
        args << QStringLiteral("-b:a") << kbits(task.audio_bandwidth);

    // Placed after the generated options, so that a repeated option such as -g takes the task's
    // value, and before the path, so that it belongs to this output.
    args << QProcess::splitCommand(task.extraParams);
    // The format is named because the path's suffix need not tell it. "file:" keeps a colon in the
    // path from being read as a protocol.
    args << QStringLiteral("-f") << task.format << QStringLiteral("file:") + outputPath;
    return args;
}

QString EncoderCommandLine::outputFileName(const QString& outName, int bandwidth, const QString& ext,
                                           QString* error)
{
    QString folder, name;
    splitPath(outName, &folder, &name);
    // Searched in the name only, so a dot in a folder such as "my.dir" cuts nothing.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return composeName(folder, dot < 0 ? name : name.left(dot), bandwidth, ext, error);
}

QString EncoderCommandLine::windowsMediaFileName(const QString& outName, int bandwidth,
                                                 const QString& codec, QString* error)
{
    QString folder, name;
    splitPath(outName, &folder, &name);
    // The codec passes through the extension check, so one with a slash in it is refused.
    return composeName(folder, name, bandwidth, QLatin1Char('.') + codec, error);
}

#include "TestMedia.h"

#include "Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

QString ffmpeg()
{
    return QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
}

struct Item {
    const char* name;
    QStringList args;
    bool small;
};

const std::vector<Item>& items()
{
    const QString lavfi = QStringLiteral("lavfi");
    static const std::vector<Item> list = {
        {"a.avi", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i", "sine=sample_rate=44100",
                   "-t", "2", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}, true},
        {"silent.avi", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-t", "1", "-c:v", "mpeg4"}, true},
        {"b.wmv", {"-f", lavfi, "-i", "testsrc=size=176x144:rate=30000/1001", "-f", lavfi, "-i",
                   "sine=sample_rate=22050", "-t", "1.5", "-c:v", "wmv2", "-c:a", "wmav2"}, true},
        {"w.wav", {"-f", lavfi, "-i", "sine=sample_rate=48000", "-t", "1", "-c:a", "pcm_s16le"}, true},
        {"p.png", {"-f", lavfi, "-i", "testsrc=size=100x80", "-frames:v", "1"}, true},
        {"long.avi", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i",
                      "sine=sample_rate=44100", "-t", "13", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}, false},
        {"long.wmv", {"-f", lavfi, "-i", "testsrc=size=160x120:rate=15", "-f", lavfi, "-i",
                      "sine=sample_rate=22050", "-t", "21", "-c:v", "wmv2", "-c:a", "wmav2"}, false},
    };
    return list;
}

void ensure(const QString& dir, const Item& item)
{
    const QString target = dir + QLatin1Char('/') + QLatin1String(item.name);
    if (QFileInfo::exists(target))
        return;
    const QString part = dir + QStringLiteral("/part-%1-").arg(QCoreApplication::applicationPid()) + QLatin1String(item.name);
    QString error;
    if (!TestMedia::runFfmpeg(item.args + QStringList{part}, &error)) {
        ADD_FAILURE() << "making " << item.name << ": " << error.toStdString();
        return;
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
        ADD_FAILURE() << "cannot move " << part.toStdString() << " into place";
}

} // namespace

QString TestMedia::dir()
{
    static const QString folder = [] {
        qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
        const QString d = QDir::tempPath() + QStringLiteral("/orbette-avs-test-media-1");
        QDir().mkpath(d);
        for (const Item& item : items())
            if (item.small)
                ensure(d, item);
        return d;
    }();
    return folder;
}

QString TestMedia::path(const QString& name)
{
    const QString d = dir();
    for (const Item& item : items())
        if (name == QLatin1String(item.name))
            ensure(d, item);
    return d + QLatin1Char('/') + name;
}

bool TestMedia::runFfmpeg(const QStringList& arguments, QString* error)
{
    process::RunOptions options;
    options.program = ffmpeg();
    options.arguments = QStringList{"-v", "error", "-nostdin", "-y"} + arguments;
    options.captureOutput = true;
    options.timeoutMs = 120000;
    const process::RunResult r = process::runAndWait(options);
    if (!r.succeeded() && error)
        *error = r.errorText + QStringLiteral(": ") + QString::fromUtf8(r.standardError);
    return r.succeeded();
}

TestMedia::Counts TestMedia::count(const QString& file, int channels)
{
    // framecrc lists every decoded frame and sound packet: "stream, dts, pts, duration, size, crc".
    process::RunOptions options;
    options.program = ffmpeg();
    options.arguments = {"-v", "error", "-nostdin", "-i", file, "-map", "0", "-c:v", "rawvideo", "-c:a",
                         "pcm_s16le", "-f", "framecrc", "-"};
    options.captureOutput = true;
    const process::RunResult r = process::runAndWait(options);
    Counts counts;
    if (!r.succeeded())
        return counts;
    counts.frames = 0;
    qint64 bytes = 0;
    QList<QByteArray> soundStreams;
    for (const QByteArray& line : r.standardOutput.split('\n')) {
        if (line.startsWith("#media_type ") && line.trimmed().endsWith("audio"))
            soundStreams << line.mid(12, line.indexOf(':') - 12).trimmed();
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() < 5)
            continue;
        if (soundStreams.contains(fields[0].trimmed()))
            bytes += fields[4].trimmed().toLongLong();
        else
            ++counts.frames;
    }
    counts.samples = channels > 0 ? bytes / (2 * channels) : 0;
    return counts;
}

QString TestMedia::mainScript()
{
    return QStringLiteral(
               "Import (\"C:\\Orbette\\scripts\\shared.avsi\")\r\n\r\n"
               "Import (\"C:\\Orbette\\scripts\\jdl-util.avsi\")\r\n\r\n\r\n"
               "c0 = BilinearResize(AVISource(\"%1\").ConvertToRGB32(),320,240)\r\n"
               "c1 = ConvertToFormat(DirectShowSource(\"%2\"),c0).ConvertToRGB32()\r\n"
               "\r\nc0 = Audiochannels(c0)==0?AudioDub(c0,BlankClip(stereo=true)):c0\r\n\r\n\r\n"
               "out = Dissolve(Trim2(c0, Round(Framerate(c0)*0), Round(Framerate(c0)*12.5)) , "
               "ConvertToFormat(Trim2(c1, Round(Framerate(c1)*3), Round(Framerate(c1)*20)),c0), 10)\r\n"
               "out = DelayAudio(out,-0.4)\r\n"
               "return ChangeFPS(out,15.0,true)\r\n")
        .arg(path(QStringLiteral("long.avi")), path(QStringLiteral("long.wmv")));
}

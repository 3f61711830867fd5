#include "ImportTranscoder.h"

#include "AppPath.h"
#include "Automation.h"
#include "Encoder.h"
#include "MediaProbe.h"
#include "ScriptError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

QString ImportTranscoder::outputPath(const QString& source, const QString& mediaFolder)
{
    const QString name = QFileInfo(source).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot > 0 ? name.left(dot) : name;
    if (base.isEmpty())
        base = QStringLiteral("imported");
    static const QRegularExpression takeName(QStringLiteral("^\\d+$"));
    const QDir folder(mediaFolder);
    const QString sourcePath = QFileInfo(source).absoluteFilePath();
    const auto usable = [&](const QString& candidate) {
        const QString path = folder.filePath(candidate);
        return !QFileInfo::exists(path) && QFileInfo(path).absoluteFilePath() != sourcePath;
    };
    if (!takeName.match(base).hasMatch() && usable(base + QStringLiteral(".avi")))
        return folder.filePath(base + QStringLiteral(".avi"));
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? QStringLiteral("%1 (imported).avi").arg(base)
                                         : QStringLiteral("%1 (imported %2).avi").arg(base).arg(n);
        if (usable(candidate))
            return folder.filePath(candidate);
    }
}

ImportTranscoder::Result ImportTranscoder::run(const QString& source, const QString& output,
                                               std::function<bool()> cancelRequested,
                                               std::function<void(const QString&)> writingTo)
{
    Result result;
    double seconds = 0;
    try {
        const avs::MediaFacts facts = avs::MediaProbe::facts(QFileInfo(source).absoluteFilePath());
        if (!facts.hasVideo && !facts.hasAudio) {
            result.errorText = QStringLiteral("%1 holds neither pictures nor sound").arg(QDir::toNativeSeparators(source));
            return result;
        }
        if (facts.hasVideo && facts.fps.num > 0)
            seconds = double(facts.frameCount) * double(facts.fps.den) / double(facts.fps.num);
        else if (facts.audioRate > 0)
            seconds = double(facts.audioSamples) / facts.audioRate;
    } catch (const avs::ScriptError& e) {
        result.errorText = e.message();
        return result;
    }

    EncoderTask task;
    task.video_width = 320;
    task.video_height = 240;
    task.video_bandwidth = 3000;
    task.audio_bandwidth = 320;
    task.framerate = 15.0;
    task.format = QStringLiteral("avi");
    task.codec = QStringLiteral("msmpeg4v2");
    task.acodec = QStringLiteral("copy");
    task.filename = output;

    Encoder encoder;
    encoder.Init(GetAppPath());
    try {
        // Never overwrite: an existing output would be kept and the task skipped.
        encoder.PrepareEncode(source, QString(), QList<EncoderTask*> {&task}, seconds > 0 ? seconds : 1.0, false);
    } catch (const automation::Error& e) {
        result.errorText = e.description();
        return result;
    }
    if (writingTo)
        writingTo(encoder.writingPath(&task));
    QTimer poll;
    poll.setInterval(100);
    bool cancelled = false;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (!cancelled && cancelRequested && cancelRequested()) {
            cancelled = true;
            encoder.Abort();
        }
    });
    poll.start();
    encoder.Encode();
    poll.stop();

    if (cancelled) {
        result.cancelled = true;
        return result;
    }
    if (task.failed || task.skipped || !QFileInfo(output).isFile()) {
        result.errorText = task.errorText.isEmpty() ? QStringLiteral("ffmpeg did not write %1").arg(output)
                                                    : task.errorText;
        return result;
    }
    // The output must open and hold what the source holds.
    try {
        const avs::MediaFacts made = avs::MediaProbe::facts(QFileInfo(output).absoluteFilePath());
        if (!made.hasVideo && !made.hasAudio)
            throw avs::ScriptError(QStringLiteral("the converted file holds neither pictures nor sound"));
    } catch (const avs::ScriptError& e) {
        QFile::remove(output);
        result.errorText = e.message();
        return result;
    }
    result.file = output;
    return result;
}

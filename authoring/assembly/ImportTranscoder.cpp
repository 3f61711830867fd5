#include "ImportTranscoder.h"

#include "AppPath.h"
#include "Automation.h"
#include "Encoder.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "Process.h"
#include "ScriptError.h"
#include "StorageCall.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Sound that an AVI file holds as players read it: the codecs with a sound format of their
// own there. ffmpeg refuses to put others into AVI (Opus, ALAC, PCM in big-endian order), or
// puts them in under tags of its own that other players do not know (Vorbis, E-AC-3) and that
// it cannot always decode again itself (FLAC, Speex).
bool aviHoldsSound(const QString& codec)
{
    static const QSet<QString> held = {
        QStringLiteral("pcm_u8"),   QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s24le"),
        QStringLiteral("pcm_s32le"), QStringLiteral("pcm_f32le"), QStringLiteral("pcm_f64le"),
        QStringLiteral("pcm_alaw"), QStringLiteral("pcm_mulaw"), QStringLiteral("adpcm_ms"),
        QStringLiteral("adpcm_ima_wav"), QStringLiteral("gsm_ms"), QStringLiteral("mp2"),
        QStringLiteral("mp3"),      QStringLiteral("aac"),      QStringLiteral("ac3"),
        QStringLiteral("dts"),      QStringLiteral("wmav1"),    QStringLiteral("wmav2"),
    };
    return held.contains(codec);
}

// The codecs of the sound streams of the file that `facts` describe, as ffprobe names them;
// nothing when ffprobe cannot tell. *cancelled when `cancelRequested` stopped it. ffprobe
// reads the file as `source` keeps it (as the reading of its facts opened it): a pipe or a
// playlist put in its place meanwhile is never reached.
std::optional<QStringList> soundCodecs(const avs::MediaFacts& facts, avs::SourceFiles& source,
                                       const std::function<bool()>& cancelRequested, bool* cancelled)
{
    process::RunOptions probe;
    probe.program = AppFile(QStringLiteral("apps/ffprobe"));
    probe.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                  QStringLiteral("a"), QStringLiteral("-show_entries"),
                                  QStringLiteral("stream=codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0")}
                      + facts.inputOptions + QStringList{QStringLiteral("-i"), source.url(facts.path)};
    probe.inheritedDescriptors = source.descriptors();
    probe.captureOutput = true;
    // Only the file's head is read, however slowly its storage hands it over; ffprobe is
    // stopped once it gets nowhere for as long as a reading of the file would be.
    probe.stallMs = avs::MediaReadLimits{}.stallSeconds * 1000;
    probe.cancelRequested = cancelRequested;
    const process::RunResult result = process::runAndWait(probe);
    *cancelled = result.outcome == process::Outcome::Cancelled;
    if (!result.succeeded())
        return std::nullopt;
    QStringList codecs;
    for (const QByteArray& line : result.standardOutput.split('\n')) {
        const QString codec = QString::fromLatin1(line.trimmed());
        if (!codec.isEmpty())
            codecs << codec;
    }
    return codecs;
}

} // namespace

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
    // A name is looked at by a call of its own: the media folder may be a share that stopped
    // answering, whose silence the conversion then meets and names.
    const auto usable = [&](const QString& candidate) {
        const QString path = folder.filePath(candidate);
        return !storage::look(path).found() && QFileInfo(path).absoluteFilePath() != sourcePath;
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
                                               std::function<void(const QString&)> writingTo,
                                               const FactsReading::Progress& reading)
{
    Result result;
    double seconds = 0;
    // Sound that AVI holds is copied; the rest becomes MP3, which it holds.
    QString soundCodec = QStringLiteral("copy");
    // The file as the reading of its facts opened it, which ffprobe and the conversion read:
    // whatever its name leads to meanwhile (another file, a pipe), the file checked is the
    // file converted.
    const auto opened = std::make_shared<avs::SourceFiles>();
    avs::MediaFacts facts;
    try {
        facts = FactsReading::read(QFileInfo(source).absoluteFilePath(), cancelRequested, reading, opened.get());
        if (!facts.hasVideo && !facts.hasAudio) {
            result.errorText = QStringLiteral("%1 holds neither pictures nor sound").arg(QDir::toNativeSeparators(source));
            return result;
        }
        if (facts.hasVideo && facts.fps.num > 0)
            seconds = double(facts.frameCount) * double(facts.fps.den) / double(facts.fps.num);
        else if (facts.audioRate > 0)
            seconds = double(facts.audioSamples) / facts.audioRate;
        if (facts.hasAudio) {
            bool cancelled = false;
            const std::optional<QStringList> codecs = soundCodecs(facts, *opened, cancelRequested, &cancelled);
            if (cancelled) {
                result.cancelled = true;
                return result;
            }
            if (!codecs || codecs->isEmpty() || !std::all_of(codecs->cbegin(), codecs->cend(), aviHoldsSound))
                soundCodec = QStringLiteral("mp3");
        }
    } catch (const avs::MediaReadingCancelled&) {
        result.cancelled = true;
        return result;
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
    task.acodec = soundCodec;
    task.filename = output;
    // The streams the facts were read of, and only those: the first pictures that are no
    // cover and the first sound (the one a render plays). A file of sound alone (an MP3
    // with its cover picture) becomes an AVI of sound alone; its cover is neither decoded
    // nor written.
    QStringList streams;
    if (facts.hasVideo)
        streams << QStringLiteral("-map 0:V:0");
    else
        task.codec.clear();
    if (facts.hasAudio)
        streams << QStringLiteral("-map 0:a:0");
    task.extraParams = streams.join(QLatin1Char(' '));

    Encoder encoder;
    encoder.Init(GetAppPath());
    try {
        // Never overwrite: an existing output would be kept and the task skipped.
        encoder.PrepareEncode(facts, opened, QString(), QList<EncoderTask*>{&task}, seconds > 0 ? seconds : 1.0,
                              false);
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
    const avs::MediaProbe::Look written = task.failed || task.skipped ? avs::MediaProbe::Look{} : storage::look(output);
    if (!written.isFile) {
        result.errorText = !task.errorText.isEmpty() ? task.errorText
            : written.answer == avs::MediaProbe::Look::Answer::Stalled ? avs::MediaProbe::stalledText(output)
                                                                       : QStringLiteral("ffmpeg did not write %1").arg(output);
        return result;
    }
    // The output must open and hold what the source holds.
    try {
        const avs::MediaFacts made = FactsReading::read(QFileInfo(output).absoluteFilePath(), cancelRequested);
        if (!made.hasVideo && !made.hasAudio)
            throw avs::ScriptError(QStringLiteral("the converted file holds neither pictures nor sound"));
    } catch (const avs::MediaReadingCancelled&) {
        storage::remove(output);
        result.cancelled = true;
        return result;
    } catch (const avs::ScriptError& e) {
        storage::remove(output);
        result.errorText = e.message();
        return result;
    }
    result.file = output;
    return result;
}

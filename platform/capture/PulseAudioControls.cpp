/*
 * Reads and changes the volume and mute of a PulseAudio source or sink by running pactl and
 * picking words and numbers out of its text. controls() makes two queries and turns the answers
 * into DeviceControl entries; setControl() turns an entry's id and a new value back into a pactl
 * command. Both go through run(), which calls the runner and puts a failure into words. The runner
 * is the only state kept, so each call asks PulseAudio afresh.
 */
#include "PulseAudioControls.h"

#include <QRegularExpression>

namespace {

// Applies to a single pactl run; controls() makes up to two in a row, and its caller waits for
// both.
constexpr int kPactlTimeoutMs = 5000;

} // namespace

PulseAudioControls::PulseAudioControls(Runner runner)
    : runner_(std::move(runner))
{
    if (!runner_)
        runner_ = [](const QStringList& arguments) {
            process::RunOptions options;
            options.program = QStringLiteral("pactl");
            options.arguments = arguments;
            // Its answers are read as words, so they must not be translated.
            options.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
            options.captureOutput = true;
            options.timeoutMs = kPactlTimeoutMs;
            return process::runAndWait(options);
        };
}

// Leaves *error alone on success. When pactl ran but failed, its own message is preferred; the
// runner's errorText stands in when it printed nothing.
process::RunResult PulseAudioControls::run(const QStringList& arguments, QString* error)
{
    process::RunResult result = runner_(arguments);
    if (!result.succeeded() && error) {
        const QString said = QString::fromUtf8(result.standardError).trimmed();
        if (result.outcome == process::Outcome::StartFailed)
            *error = QStringLiteral("PulseAudio's pactl could not be run: %1").arg(result.errorText);
        else
            *error = QStringLiteral("PulseAudio refused \"%1\": %2")
                         .arg(arguments.value(0), said.isEmpty() ? result.errorText : said);
    }
    return result;
}

// For "Volume: front-left: 65536 / 100% / 0.00 dB, front-right: 32768 / 50% / -18.06 dB" the
// matches are 100 and 50, so the result is 100.
int PulseAudioControls::parseVolume(const QString& text)
{
    static const QRegularExpression percent(QStringLiteral(R"(/\s*(\d+)%\s*/)"));
    const qsizetype start = text.indexOf(QLatin1String("Volume:"));
    if (start < 0)
        return -1;
    // Cut at the line's end, so that percentages further down in the text do not count.
    const QString line = text.mid(start).section(QLatin1Char('\n'), 0, 0);
    int loudest = -1;
    for (auto it = percent.globalMatch(line); it.hasNext();)
        loudest = std::max(loudest, it.next().captured(1).toInt());
    return loudest;
}

int PulseAudioControls::parseMute(const QString& text)
{
    static const QRegularExpression mute(QStringLiteral(R"(Mute:\s*(yes|no)\b)"));
    const QRegularExpressionMatch m = mute.match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1) == QLatin1String("yes") ? 1 : 0;
}

QList<DeviceControl> PulseAudioControls::controls(const QString& name, bool sink, QString* error)
{
    const QString kind = sink ? QStringLiteral("sink") : QStringLiteral("source");
    const process::RunResult volume = run({ QStringLiteral("get-%1-volume").arg(kind), name }, error);
    if (!volume.succeeded())
        return {};
    const process::RunResult mute = run({ QStringLiteral("get-%1-mute").arg(kind), name }, error);
    if (!mute.succeeded())
        return {};
    const int percent = parseVolume(QString::fromUtf8(volume.standardOutput));
    const int muted = parseMute(QString::fromUtf8(mute.standardOutput));
    // Both runs succeeded here, so run() has given no reason yet. One unreadable answer is enough
    // to offer neither control.
    if (percent < 0 || muted < 0) {
        if (error)
            *error = QStringLiteral("PulseAudio's answer about %1 could not be read").arg(name);
        return {};
    }
    DeviceControl v;
    v.id = kVolume;
    v.name = QStringLiteral("Volume");
    v.type = DeviceControl::Type::Integer;
    v.minimum = 0;
    // setControl() checks against the same 0 to 150, so the two limits must change together.
    v.maximum = 150;
    v.step = 1;
    v.defaultValue = 100;
    v.value = percent;
    v.unit = QStringLiteral("%");
    DeviceControl m;
    m.id = kMute;
    m.name = QStringLiteral("Mute");
    m.type = DeviceControl::Type::Boolean;
    m.minimum = 0;
    m.maximum = 1;
    m.defaultValue = 0;
    m.value = muted;
    return { v, m };
}

bool PulseAudioControls::setControl(const QString& name, bool sink, quint32 id, int value, QString* error)
{
    const QString kind = sink ? QStringLiteral("sink") : QStringLiteral("source");
    QStringList arguments;
    // Checked before pactl is run: 150 becomes "150%", while 151 matches neither branch and ends
    // in the error below.
    if (id == kVolume && value >= 0 && value <= 150)
        arguments = { QStringLiteral("set-%1-volume").arg(kind), name, QStringLiteral("%1%").arg(value) };
    else if (id == kMute && (value == 0 || value == 1))
        arguments = { QStringLiteral("set-%1-mute").arg(kind), name, QString::number(value) };
    else {
        if (error)
            *error = QStringLiteral("PulseAudio has no setting %1 with the value %2").arg(id).arg(value);
        return false;
    }
    return run(arguments, error).succeeded();
}

#pragma once

#include "CaptureTypes.h"
#include "Process.h"

#include <functional>

// The volume and mute of a PulseAudio source or sink, asked of and set
// through pactl. A source or sink is named as PulseAudio names it; the
// default sink is "@DEFAULT_SINK@".
class PulseAudioControls {
public:
    // Runs pactl with these arguments and returns what it did.
    using Runner = std::function<process::RunResult(const QStringList& arguments)>;

    static constexpr quint32 kVolume = 1;
    static constexpr quint32 kMute = 2;

    // Without a runner pactl is run from PATH, in the C locale, with a time-out.
    explicit PulseAudioControls(Runner runner = {});

    // "Volume" (percent, 0 to 150) and "Mute"; empty with the reason in *error
    // when PulseAudio does not answer for it.
    QList<DeviceControl> controls(const QString& name, bool sink, QString* error);
    bool setControl(const QString& name, bool sink, quint32 id, int value, QString* error);

    // The loudest channel's percentage of pactl's "Volume: front-left: 65536 /
    // 100% / 0.00 dB, ..." line; -1 when the text holds none.
    static int parseVolume(const QString& text);
    // 1 for "Mute: yes", 0 for "Mute: no", -1 otherwise.
    static int parseMute(const QString& text);

private:
    process::RunResult run(const QStringList& arguments, QString* error);

    Runner runner_;
};

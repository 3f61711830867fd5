#pragma once

#include "CaptureCatalogue.h"

#include <QHash>
#include <QSet>

// Devices and compressors set by a test; devices named in `unusable` cannot
// be opened, as when another program holds them. A device's settings are
// kept by its unique name (outputs: by input, so that the default output
// "@DEFAULT_SINK@" or "default" can have some too); a value in `refusedValues`
// is refused as a device refuses one out of range, and a setting whose
// `switchesOff` id is on is inactive, as exposure is while it is automatic.
class FakeCaptureCatalogue : public CaptureCatalogue {
public:
    QList<CaptureDevice> video;
    QList<CaptureDevice> audio;
    QList<CaptureDevice> outputs;
    QList<Compressor> videoCodecs;
    QList<Compressor> audioCodecs;
    QSet<QString> unusable;
    QHash<QString, QList<DeviceControl>> settings;
    QSet<int> refusedValues;
    // Setting id -> the id of the switch that makes it inactive while on.
    QHash<quint32, quint32> switchesOff;
    // "name id value" of every change, in order.
    QStringList changes;

    QList<CaptureDevice> audioOutputs() override { return outputs; }
    QList<DeviceControl> controls(const CaptureDevice& device) override
    {
        QList<DeviceControl> list = settings.value(keyOf(device));
        for (DeviceControl& c : list)
            if (switchesOff.contains(c.id))
                for (const DeviceControl& s : list)
                    if (s.id == switchesOff.value(c.id))
                        c.inactive = s.value != 0;
        return list;
    }
    bool setControl(const CaptureDevice& device, quint32 id, int value, QString* error) override
    {
        QList<DeviceControl>& list = settings[keyOf(device)];
        for (DeviceControl& c : list) {
            if (c.id != id)
                continue;
            if (refusedValues.contains(value) || value < c.minimum || value > c.maximum) {
                if (error)
                    *error = QStringLiteral("%1 does not take %2").arg(c.name).arg(value);
                return false;
            }
            c.value = value;
            changes << QStringLiteral("%1 %2 %3").arg(keyOf(device)).arg(id).arg(value);
            return true;
        }
        if (error)
            *error = QStringLiteral("no setting %1").arg(id);
        return false;
    }
    static QString keyOf(const CaptureDevice& device)
    {
        const bool output = device.kind == CaptureDevice::Kind::PulseSink || device.kind == CaptureDevice::Kind::AlsaSink;
        return output ? device.input : device.uniqueName;
    }

    QList<CaptureDevice> videoDevices() override { return video; }
    QList<CaptureDevice> audioDevices() override { return audio; }
    QList<Compressor> videoCompressors() override { return videoCodecs; }
    QList<Compressor> audioCompressors() override { return audioCodecs; }
    bool canOpen(const CaptureDevice& device, QString* error) override
    {
        if (!unusable.contains(device.uniqueName))
            return true;
        if (error)
            *error = device.name + QStringLiteral(" is in use by another program");
        return false;
    }

    static CaptureDevice camera(const QString& name, const QString& unique,
        QList<VideoSize> sizes = { { 320, 240 }, { 640, 480 } })
    {
        CaptureDevice d;
        d.kind = CaptureDevice::Kind::Camera;
        d.name = name;
        d.uniqueName = unique;
        d.input = QStringLiteral("/dev/null");
        d.subTypes = { { QStringLiteral("YUY2"), QStringLiteral("yuyv422"), sizes, int(sizes.size()) - 1 },
            { QStringLiteral("MJPG"), QStringLiteral("mjpeg"), { { 1280, 720 } }, 0 } };
        return d;
    }
    static DeviceControl control(quint32 id, const QString& name, DeviceControl::Type type, int minimum,
        int maximum, int standard, int value)
    {
        DeviceControl c;
        c.id = id;
        c.name = name;
        c.type = type;
        c.minimum = minimum;
        c.maximum = maximum;
        c.defaultValue = standard;
        c.value = value;
        return c;
    }
    static CaptureDevice sink(const QString& name, const QString& input, bool pulse = true)
    {
        CaptureDevice d;
        d.kind = pulse ? CaptureDevice::Kind::PulseSink : CaptureDevice::Kind::AlsaSink;
        d.name = name;
        d.uniqueName = (pulse ? QStringLiteral("pulse:") : QStringLiteral("alsa-out:")) + input;
        d.input = input;
        return d;
    }
    static CaptureDevice microphone(const QString& name, const QString& unique)
    {
        CaptureDevice d;
        d.kind = CaptureDevice::Kind::PulseSource;
        d.name = name;
        d.uniqueName = unique;
        d.input = unique;
        d.formats = { { 22050, 8, 1 }, { 44100, 16, 2 }, { 48000, 16, 6 } };
        d.defaultFormat = 1;
        return d;
    }
};

#pragma once

#include "CaptureCatalogue.h"

#include <QSet>

// Devices and compressors set by a test; devices named in `unusable` cannot
// be opened, as when another program holds them.
class FakeCaptureCatalogue : public CaptureCatalogue {
public:
    QList<CaptureDevice> video;
    QList<CaptureDevice> audio;
    QList<Compressor> videoCodecs;
    QList<Compressor> audioCodecs;
    QSet<QString> unusable;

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

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The podcast export: one encoder run reads a rendered script once and writes a PSP video
// ("MAQ10001.mp4") and an iPod video ("ipod.mp4") into the media folder. The script
// renderer serves the script's pictures and sound to that ffmpeg run.
//
// The outputs are written under temporary names and renamed into place only when the
// encoder finished without error; a failed or cancelled run leaves no new file behind and
// the previous outputs as they were.
class PodcastExport {
public:
    struct Options {
        // Polled while the encoder runs; true stops it.
        std::function<bool()> cancelRequested;
        int timeoutMs = -1;
    };
    struct Result {
        QString pspFile;
        QString ipodFile;
        QString errorText; // the reason, when it failed
        bool cancelled = false; // it failed because cancelRequested asked it to stop
        bool ok() const { return errorText.isEmpty(); }
    };

    static constexpr const char* PspName = "MAQ10001.mp4";
    static constexpr const char* IpodName = "ipod.mp4";

    // The encoder's arguments: the served script on its standard input, then both outputs
    // (320 x 240 at 15 frames a second, 384 kbit/s video with a key frame every 300, AAC
    // stereo at 48 kHz and 128 kbit/s raised to 400/256 of its volume; H.264 for the PSP
    // file, MPEG-4 part 2 through Xvid for the iPod file), each titled with the project
    // and its presenter.
    static QStringList arguments(const QString& title, const QString& author, const QString& pspPath,
                                 const QString& ipodPath);

    static Result run(const QString& scriptPath, const QString& mediaFolder, const QString& title,
                      const QString& author, const Options& options);
};

#include "AssemblyTestSupport.h"

#include "Process.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void make(const QString& dir)
{
    const QString lavfi = QStringLiteral("lavfi");
    struct Item {
        const char* name;
        QStringList args;
    };
    const std::vector<Item> items = {
        { "clip one.avi",
            { "-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i",
                "sine=sample_rate=44100", "-t", "13", "-ac", "2", "-c:v", "mpeg4", "-c:a",
                "pcm_s16le" } },
        { "talk.wmv",
            { "-f", lavfi, "-i", "testsrc=size=176x144:rate=15", "-f", lavfi, "-i",
                "sine=sample_rate=22050", "-t", "21", "-c:v", "wmv2", "-c:a", "wmav2" } },
        { "short.avi",
            { "-f", lavfi, "-i", "testsrc=size=160x120:rate=25", "-f", lavfi, "-i",
                "sine=sample_rate=44100", "-t", "1", "-ac", "2", "-c:v", "mpeg4", "-c:a",
                "pcm_s16le" } },
        { "voice.wav",
            { "-f", lavfi, "-i", "sine=sample_rate=44100", "-t", "4", "-c:a", "pcm_s16le" } },
    };
    for (const Item& item : items) {
        process::RunOptions options;
        options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
        options.arguments = QStringList { "-v", "error", "-nostdin", "-y" } + item.args
            + QStringList { dir + QLatin1Char('/') + QLatin1String(item.name) };
        options.captureOutput = true;
        options.timeoutMs = 120000;
        const process::RunResult r = process::runAndWait(options);
        if (!r.succeeded()) {
            ADD_FAILURE() << "making " << item.name << ": " << r.errorText.toStdString() << " "
                          << r.standardError.toStdString();
        }
    }
}

} // namespace

QString AssemblyMedia::dir()
{
    static QTemporaryDir* parent = [] {
        qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
        auto* d = new QTemporaryDir();
        QDir(d->path()).mkdir(QStringLiteral("media files"));
        make(d->path() + QStringLiteral("/media files"));
        return d;
    }();
    return parent->path() + QStringLiteral("/media files");
}

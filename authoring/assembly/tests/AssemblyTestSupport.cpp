#include "AssemblyTestSupport.h"

#include "Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Item {
    const char* name;
    QStringList args;
};

const std::vector<Item>& items()
{
    const QString lavfi = QStringLiteral("lavfi");
    static const std::vector<Item> all = {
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
    return all;
}

// Makes the named file of the list in `dir` unless it is there already. It is
// written under a name of this process's own and renamed into place, so that
// test processes running side by side never see half a file.
void make(const QString& dir, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        return;
    for (const Item& item : items()) {
        if (name != QLatin1String(item.name))
            continue;
        const QString part = dir + QStringLiteral("/part-%1-").arg(QCoreApplication::applicationPid()) + name;
        process::RunOptions options;
        options.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
        options.arguments = QStringList { "-v", "error", "-nostdin", "-y" } + item.args + QStringList { part };
        options.captureOutput = true;
        options.timeoutMs = 120000;
        const process::RunResult r = process::runAndWait(options);
        if (!r.succeeded()) {
            ADD_FAILURE() << "making " << item.name << ": " << r.errorText.toStdString() << " "
                          << r.standardError.toStdString();
            QFile::remove(part);
        } else if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
            ADD_FAILURE() << "cannot move " << part.toStdString() << " into place";
        }
    }
}

} // namespace

QString AssemblyMedia::dir()
{
    static const QString folder = [] {
        qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
        // The number goes up whenever the list of files changes.
        const QString d = QDir::tempPath() + QStringLiteral("/orbette-assembly-test-media-1/media files");
        QDir().mkpath(d);
        return d;
    }();
    return folder;
}

QString AssemblyMedia::path(const QString& name)
{
    make(dir(), name);
    return dir() + QLatin1Char('/') + name;
}

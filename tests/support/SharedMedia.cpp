#include "SharedMedia.h"

#include "Process.h"
#include "ChildLimits.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace {

// The recipes and the ffmpeg program that follows them (its real file, its size and its
// time), each field ended by a zero byte.
QString digestOf(const std::vector<SharedMedia::Recipe>& recipes)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const auto add = [&](const QString& field) {
        hash.addData(field.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    };
    const QFileInfo program(SharedMedia::ffmpeg());
    add(program.canonicalFilePath());
    add(QString::number(program.size()));
    add(QString::number(program.lastModified().toMSecsSinceEpoch()));
    for (const SharedMedia::Recipe& recipe : recipes) {
        add(recipe.name);
        for (const QString& argument : recipe.arguments)
            add(argument);
        add(QStringLiteral("/"));
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

} // namespace

SharedMedia::SharedMedia(const QString& folderName, std::vector<Recipe> recipes)
    : m_folder(QDir::tempPath() + QLatin1Char('/') + folderName.arg(digestOf(recipes)))
    , m_recipes(std::move(recipes))
{
    QDir().mkpath(m_folder);
}

QString SharedMedia::ffmpeg()
{
    return QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/ffmpeg");
}

QString SharedMedia::path(const QString& name) const
{
    const QString target = m_folder + QLatin1Char('/') + name;
    const auto recipe = std::find_if(m_recipes.begin(), m_recipes.end(), [&](const Recipe& r) { return r.name == name; });
    if (recipe == m_recipes.end() || QFileInfo::exists(target))
        return target;
    QStringList arguments = recipe->arguments;
    for (QString& a : arguments)
        if (a.startsWith(QLatin1Char('@')))
            a = path(a.mid(1));
    const QString part = m_folder + QStringLiteral("/part-%1-").arg(QCoreApplication::applicationPid()) + name;
    process::RunOptions options;
    options.program = ffmpeg();
    options.arguments = QStringList{"-v", "error", "-nostdin", "-y"} + arguments + QStringList{part};
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    const process::RunResult r = process::runAndWait(options);
    // A file that ffmpeg could not write whole (a full disk) ends well all the same: put in
    // place, it would be every later test's file, cut short, for the rest of the run.
    const QString unwritten = r.succeeded() ? process::ffmpegWriteFailure(r.standardError) : QString();
    if (!r.succeeded() || !unwritten.isEmpty()) {
        ADD_FAILURE() << "making " << name.toStdString() << ": "
                      << (unwritten.isEmpty() ? r.errorText.toStdString() : "ffmpeg could not write it whole:") << " "
                      << r.standardError.toStdString();
        QFile::remove(part);
        return target;
    }
    // Linked into place, never over a file another process made meanwhile: a file replaced
    // under a test that already read it would be another file to it (another inode).
    if (::link(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0 && errno != EEXIST)
        ADD_FAILURE() << "cannot move " << part.toStdString() << " into place";
    ::unlink(QFile::encodeName(part).constData());
    return target;
}

QString SharedMedia::copy(const QString& name, const QString& to) const
{
    QFile made(path(name));
    if (made.copy(to))
        return QString();
    return QStringLiteral("cannot copy %1 to %2: %3").arg(made.fileName(), to, made.errorString());
}

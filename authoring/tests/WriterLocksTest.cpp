#include "ChildProcesses.h"
#include "Deadline.h"
#include "Leftover.h"
#include "PartialFile.h"
#include "Process.h"
#include "ChildLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/prctl.h>

namespace {

const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

bool runFfmpeg(const QStringList& arguments)
{
    process::RunOptions run;
    run.program = kApp + QStringLiteral("/apps/ffmpeg");
    run.arguments = QStringList{"-v", "error", "-y"} + arguments;
    testsupport::boundByProgress(run);
    return process::runAndWait(run).succeeded();
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Whether the process `pid` is stopped (by a signal).
bool stopped(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold blanks, so the state follows its closing bracket.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "T";
}

QStringList locksIn(const QString& folder)
{
    return hiddenNames(folder).filter(QRegularExpression(QStringLiteral("^\\.orbette-[0-9a-z]{12}\\.lock$")));
}

// An application folder whose ffmpeg stops where it would write into the folder
// that ORBETTE_STALL_IN names, as if that disk had stalled: it starts a process of
// its own, which holds whatever its writer handed it, writes its process id into the
// file ORBETTE_STALLED and stops, and waits for it. That process is no child of the
// writer's and so outlives a writer that is killed (as the office process of
// LibreOffice's launcher does), while the writer's own child ends with the writer.
// Every other run is ffmpeg's own. With ORBETTE_FAIL_FIRST, the first such run fails
// instead (and makes that file), and the next one stops.
class StallingApp {
public:
    StallingApp()
    {
        const QString apps = dir_.filePath(QStringLiteral("apps"));
        EXPECT_TRUE(QDir().mkpath(apps));
        for (const char* name : {"ffprobe", "avsrender", "ZelvoQTHintMovie"})
            EXPECT_TRUE(QFile::link(kApp + "/apps/" + name, apps + '/' + name));
        EXPECT_TRUE(QFile::link(kApp + QStringLiteral("/profiles"), dir_.filePath(QStringLiteral("profiles"))));
        const QByteArray ffmpeg = QFile::encodeName(QFile::symLinkTarget(kApp + "/apps/ffmpeg"));
        EXPECT_TRUE(put(apps + QStringLiteral("/ffmpeg"),
                        "#!/bin/sh\n"
                        "for a in \"$@\"; do\n"
                        "  case \"$a\" in\n"
                        "    *\"$ORBETTE_STALL_IN\"/*)\n"
                        "      if [ -n \"$ORBETTE_FAIL_FIRST\" ] && [ ! -e \"$ORBETTE_FAIL_FIRST\" ]; then\n"
                        "        : > \"$ORBETTE_FAIL_FIRST\"; exit 1\n"
                        "      fi\n"
                        "      sh -c 'echo $$ > \"$1\"; kill -STOP $$; exit 1' sh \"$ORBETTE_STALLED\" & wait; exit 1;;\n"
                        "  esac\n"
                        "done\n"
                        "exec '" + ffmpeg + "' \"$@\"\n"));
        EXPECT_TRUE(QFile::setPermissions(apps + QStringLiteral("/ffmpeg"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// The inputs every writer reads (see LockedWriterTool).
class Inputs {
public:
    Inputs()
    {
        const QString clip = filePath(QStringLiteral("clip.avi"));
        ok_ = runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15", "-f", "lavfi", "-i",
                         "sine=sample_rate=22050", "-t", "1", "-c:v", "mpeg4", "-c:a", "pcm_s16le", clip})
            && runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15", "-f", "lavfi", "-i",
                          "sine=sample_rate=22050", "-t", "1", "-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf",
                          filePath(QStringLiteral("talk.wmv"))})
            && runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15", "-f", "lavfi", "-i",
                          "sine=sample_rate=22050", "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                          filePath(QStringLiteral("talk.mp4"))});
        QString join = QStringLiteral("c = AVISource(\"%1\")\nreturn c").arg(clip);
        for (int i = 1; i < 70; ++i)
            join += QStringLiteral(" ++ c");
        ok_ = ok_
            && put(filePath(QStringLiteral("short.avs")),
                   "BlankClip(length=30, width=160, height=120, fps=15, audio_rate=22050)\n")
            && put(filePath(QStringLiteral("long.avs")), join.toUtf8() + '\n')
            && put(filePath(QStringLiteral("markers.txt")), "start_marker_table\n0:00:00.5 Middle\nend_marker_table\n");
    }
    bool ok() const { return ok_ && dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

} // namespace

// Every writer whose work a child process writes (ffmpeg) hands that child the
// locks of its partial files: a writer killed while what its child started still
// writes leaves them locked, so that a cleaner leaves them (that process could
// still write); once it has ended too, the next cleaner takes them away. A
// writer that kept its locks to itself would have them freed at its death,
// and the file taken away from under what writes it.
TEST(WriterLocks, AKilledWritersChildKeepsItsFilesLockedUntilItEnds)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Deadline deadline;
    deadline.step("making the inputs", 120);
    const StallingApp app;
    const Inputs inputs;
    ASSERT_TRUE(inputs.ok());
    deadline.done();

    const struct {
        const char* name;
        const char* writer; // LockedWriterTool's
        bool failFirst;     // the writer's first run fails
    } cases[] = {
        {"render", "render", false},
        {"render in parts", "render in parts", false},
        {"encode", "encode", false},
        {"served encode", "served encode", false},
        {"Windows Media encode", "Windows Media encode", false},
        {"Windows Media session, once the joint run failed", "Windows Media encode", true},
        {"markers", "markers", false},
        {"podcast export", "podcast export", false},
        {"hinting", "hinting", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        for (const char* name : {"talk.wmv", "talk.mp4"})
            ASSERT_TRUE(QFile::copy(inputs.filePath(QLatin1String(name)), out.filePath(QLatin1String(name))));
        const QString stalled = inputs.filePath(QStringLiteral("stalled-%1").arg(QLatin1String(c.name)));

        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORBETTE_APP_DIR"), app.path());
        environment.insert(QStringLiteral("ORBETTE_STALL_IN"), out.path());
        environment.insert(QStringLiteral("ORBETTE_STALLED"), stalled);
        if (c.failFirst)
            environment.insert(QStringLiteral("ORBETTE_FAIL_FIRST"), stalled + QStringLiteral(".failed"));
        tool.setProcessEnvironment(environment);
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/LockedWriterTool"),
                   {QLatin1String(c.writer), inputs.path(), out.path()});
        deadline.step(std::string(c.name) + ": its child starting to write and stopping", 120);
        ASSERT_TRUE(tool.waitForStarted(30000));
        pid_t child = 0;
        while (child == 0 && tool.state() == QProcess::Running) {
            QFile said(stalled);
            const QByteArray line = said.open(QIODevice::ReadOnly) ? said.readAll() : QByteArray();
            if (line.endsWith('\n') && stopped(pid_t(line.trimmed().toInt())))
                child = pid_t(line.trimmed().toInt());
            else
                tool.waitForFinished(20);
        }
        deadline.done();
        ASSERT_NE(child, 0) << "the writer ended before its child wrote: exit code " << tool.exitCode();
        const QStringList locks = locksIn(out.path());
        ASSERT_FALSE(locks.isEmpty()) << "the writer holds no partial file";

        ASSERT_EQ(::kill(pid_t(tool.processId()), SIGKILL), 0);
        ASSERT_TRUE(tool.waitForFinished(10000));
        PartialFile::removeLeftovers(out.path());
        EXPECT_EQ(locksIn(out.path()), locks) << "the locks went with the writer while its child still wrote";

        ASSERT_EQ(::kill(child, SIGCONT), 0);
        EXPECT_TRUE(endsWithin(child, 10000)) << "the stopped process did not end once it went on";
        PartialFile::removeLeftovers(out.path());
        EXPECT_EQ(hiddenNames(out.path()), QStringList()) << "what the writer left stayed once its child ended";
    }
}

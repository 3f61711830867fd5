// Reads media files as the programs do, runs a program, and exits in the way its first
// argument names. At the end of the exit handlers (the one it registers first runs last, just
// before the libraries' destructors) it prints the threads that are still alive besides the
// one that exits, by name, one a line, then "end".
//
//   ThreadsAtExitProbe return FILE         returns from main
//   ThreadsAtExitProbe exit-thread FILE    another thread calls exit(0)
//   ThreadsAtExitProbe stalled FILE OTHER  as return, after a reading of OTHER whose storage
//                                          stopped answering was cancelled
//
// The main thread is named "probe main".
#include "MediaProbe.h"
#include "Process.h"
#include "ScriptError.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void printThreadsLeft()
{
    const long self = ::syscall(SYS_gettid);
    std::string text;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self)
                continue;
            char name[64] = "?";
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
            if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
                const ssize_t n = ::read(fd, name, sizeof name - 1);
                name[n > 0 ? n : 0] = 0;
                ::close(fd);
            }
            text += name; // ends with a newline
        }
        ::closedir(tasks);
    }
    text += "end\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

void fail(const char* what)
{
    std::fprintf(stderr, "ThreadsAtExitProbe: %s\n", what);
    std::_Exit(3);
}

} // namespace

int main(int argc, char** argv)
{
    std::atexit(printThreadsLeft);
    pthread_setname_np(pthread_self(), "probe main");
    if (argc < 3)
        fail("usage: ThreadsAtExitProbe return|exit-thread|stalled FILE [OTHER]");
    const std::string mode = argv[1];
    QCoreApplication app(argc, argv);
    const QString file = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();

    try {
        avs::MediaProbe::facts(file);
    } catch (const avs::ScriptError& e) {
        fail(e.text().toLocal8Bit().constData());
    }
    if (!process::runAndWait(QStringLiteral("/bin/true"), {}, 20000).succeeded())
        fail("/bin/true did not run");

    if (mode == "stalled" && argc > 3) {
        // A storage that never answers once asked: the pool's thread stays in the call. What
        // it waits on is never destroyed.
        struct Held {
            std::mutex mutex;
            std::condition_variable asked;
            bool held = false;
        };
        static Held* const storage = new Held;
        avs::MediaReading reading;
        reading.setStorage([](int, unsigned char*, qint64, qint64) -> qint64 {
            std::unique_lock<std::mutex> lock(storage->mutex);
            storage->held = true;
            storage->asked.notify_all();
            for (;;)
                storage->asked.wait(lock);
        });
        std::thread reader([&] {
            try {
                avs::MediaProbe::facts(QDir(QString::fromLocal8Bit(argv[3])).absolutePath(), &reading);
            } catch (const avs::ScriptError&) {
            }
        });
        {
            std::unique_lock<std::mutex> lock(storage->mutex);
            storage->asked.wait(lock, [] { return storage->held; });
        }
        reading.cancel();
        reader.join();
        return 0;
    }
    if (mode == "exit-thread") {
        std::thread([] { std::exit(0); }).join();
        fail("exit() returned");
    }
    if (mode != "return")
        fail("unknown way to exit");
    return 0;
}

// Stands in for ffmpeg in the screen recorder's tests: it shows the work of its choosing
// before its first picture and after it is told to stop, and records nothing real.
//
//   FfmpegStandIn <start> <finish> <ffmpeg's arguments>
//
// <start>, until the first picture:
//   picture       the picture comes at once
//   writes:<ms>   a line on the error output every 200 ms for <ms>, then the picture
//   works:<ms>    20 ms of processor time every 200 ms for <ms>, without a word, then the picture
//   still         nothing, ever
//   busy          every processor it is given, and progress without a picture, ever
//   fails         ends at once with exit code 1, without a word
// The picture is reported as -progress reports it on the standard output ("frame=1"), and
// "recorded" is written to its file (the last argument). Progress follows every 100 ms until
// "q" or the end of its input; then <finish>:
//   finishes      "finished" in the file, and it ends with exit code 0
//   writes:<ms>   a line added to the file every 200 ms for <ms>, then it finishes
//   works:<ms>    20 ms of processor time every 200 ms for <ms>, then it finishes
//   still         nothing, ever
//   busy-deaf     every processor it is given, ever, and SIGTERM is ignored
// SIGTERM adds "terminated" to the file and ends it with exit code 255; with busy-deaf it
// adds "SIGTERM ignored" instead.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int g_file = -1;
volatile std::sig_atomic_t g_deaf = 0;

void append(const char* text)
{
    if (g_file >= 0 && ::write(g_file, text, std::strlen(text)) < 0)
        std::_Exit(3);
}

void onTerm(int)
{
    // Only calls that are safe in a signal handler.
    const char* text = g_deaf ? "SIGTERM ignored\n" : "terminated\n";
    if (g_file >= 0 && ::write(g_file, text, std::strlen(text)) < 0)
        _exit(3);
    if (!g_deaf)
        _exit(255);
}

struct Mode {
    std::string name;
    long ms = 0;
};

Mode parse(const char* text)
{
    Mode mode;
    const char* colon = std::strchr(text, ':');
    mode.name = colon ? std::string(text, colon) : std::string(text);
    if (colon)
        mode.ms = std::atol(colon + 1);
    return mode;
}

long nowMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void sleepMs(long ms)
{
    const timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Every 200 ms for `ms`: a line on the error output, a line added to the file, or 20 ms of
// processor time.
void showWork(const Mode& mode, bool toFile)
{
    const long end = nowMs(CLOCK_MONOTONIC) + mode.ms;
    while (nowMs(CLOCK_MONOTONIC) < end) {
        if (mode.name == "writes") {
            if (toFile)
                append("finishing\n");
            else
                std::fputs("starting slowly\n", stderr);
        } else {
            const long until = nowMs(CLOCK_THREAD_CPUTIME_ID) + 20;
            while (nowMs(CLOCK_THREAD_CPUTIME_ID) < until) {
            }
        }
        sleepMs(200);
    }
}

[[noreturn]] void useEveryProcessor(bool reportProgress)
{
    static std::atomic<unsigned long> counted{0};
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        std::thread([] {
            for (;;)
                counted.fetch_add(1, std::memory_order_relaxed);
        }).detach();
    for (;;) {
        if (reportProgress) {
            std::printf("frame=0\nout_time_us=0\nprogress=continue\n");
            std::fflush(stdout);
        }
        sleepMs(100);
    }
}

[[noreturn]] void stayStill()
{
    for (;;)
        pause();
}

// Reports progress every 100 ms until "q" or the end of the standard input.
void recordUntilQ()
{
    for (long frame = 1;; ++frame) {
        std::printf("frame=%ld\nout_time_us=%ld\nprogress=continue\n", frame, frame * 66666);
        std::fflush(stdout);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 100) > 0) {
            char buffer[64];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0 || std::memchr(buffer, 'q', size_t(got)))
                return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: FfmpegStandIn <start> <finish> <ffmpeg's arguments>\n", stderr);
        return 2;
    }
    const Mode start = parse(argv[1]), finish = parse(argv[2]);
    const char* file = argv[argc - 1];
    std::signal(SIGTERM, onTerm);

    if (start.name == "fails")
        return 1;
    if (start.name == "still")
        stayStill();
    if (start.name == "busy")
        useEveryProcessor(true);
    if (start.name == "writes" || start.name == "works")
        showWork(start, false);

    g_file = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (g_file < 0) {
        std::fprintf(stderr, "%s: %s\n", file, std::strerror(errno));
        return 1;
    }
    append("recorded\n");
    recordUntilQ();

    if (finish.name == "still")
        stayStill();
    if (finish.name == "busy-deaf") {
        g_deaf = 1;
        useEveryProcessor(false);
    }
    if (finish.name == "writes" || finish.name == "works")
        showWork(finish, true);
    append("finished\n");
    return 0;
}

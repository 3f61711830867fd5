#pragma once

// Runs the authoring program's external command-line tools (ffmpeg above
// all) and waits for them while the windows stay alive.

#include <QByteArray>
#include <QStringList>

#include <functional>

struct RunCommandOptions {
    // -1: no time-out. Whoever can, should bound the wait or offer a cancel.
    int timeoutMs = -1;
    // Polled while waiting; true stops the program, reported as an error.
    std::function<bool()> cancelRequested;
    // The program's output, standard error merged in, as it arrives. Without
    // it the output is discarded.
    std::function<void(const QByteArray&)> onOutput;
};

// Runs commandLine.first() with the remaining entries as its arguments, each
// reaching the program unchanged: there is no shell, so quotes, blanks and
// shell characters in an argument are plain text. Waits until the program
// ends, processing window events meanwhile, and returns its exit code.
//
// Throws automation::Error with the reason when the command line is empty or
// the program cannot be started, crashes, times out or is cancelled: none of
// these looks like an exit code.
int RunCommandAndWait(const QStringList& commandLine, const RunCommandOptions& options = {});

// The routine may also be named through its module, as DosCall::RunCommandAndWait.
namespace DosCall {
using ::RunCommandAndWait;
} // namespace DosCall

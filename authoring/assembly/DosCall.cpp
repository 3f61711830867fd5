#include "DosCall.h"

#include "Automation.h"
#include "Process.h"

int RunCommandAndWait(const QStringList& commandLine, const RunCommandOptions& options)
{
    if (commandLine.isEmpty() || commandLine.first().isEmpty())
        throw automation::Error(QStringLiteral("No program to run: the command line is empty"));

    process::RunOptions run;
    run.program = commandLine.first();
    run.arguments = commandLine.mid(1);
    run.timeoutMs = options.timeoutMs;
    run.cancelRequested = options.cancelRequested;
    run.onOutput = options.onOutput;
    run.mergeOutput = bool(options.onOutput);

    const process::RunResult result = process::runAndWait(run);
    switch (result.outcome) {
    case process::Outcome::Finished:
        return result.exitCode;
    case process::Outcome::Cancelled:
        throw automation::Error(
            QStringLiteral("%1 was stopped: %2").arg(run.program, result.errorText));
    default:
        throw automation::Error(result.errorText.isEmpty()
                ? QStringLiteral("%1 did not finish").arg(run.program)
                : result.errorText);
    }
}

#pragma once

// How long a test waits for a program it runs to its end (ffmpeg making a file, a render, an
// encode, ffprobe decoding a file): as long as the program gets on. On a loaded machine a run
// may take many times its usual time, so the whole run gets only a guard against a hang, far
// above any machine's time; a program that does nothing at all for a minute (it neither reads
// nor writes nor runs, nor waits for a processor or for the program at the other end of a pipe:
// RunOptions::stallMs) is stopped as stalled.

namespace testsupport {

constexpr int kChildHangGuardMs = 20 * 60 * 1000;
constexpr int kChildStallMs = 60 * 1000;

// For process::RunOptions (a template, so that a test that only needs the limits does not
// need the process library).
template <class RunOptions>
void boundByProgress(RunOptions& options)
{
    options.timeoutMs = kChildHangGuardMs;
    options.stallMs = kChildStallMs;
}

}  // namespace testsupport

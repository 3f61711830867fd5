#pragma once

// The warden: what a program started does not outlive it.
//
// A program that is killed (SIGKILL) or crashes runs nothing of its own at its end, so what
// it started is ended by a small program of ours, the warden (apps/orbette-warden), which the
// process library starts with the first child, and again in place of one that has ended
// (killed from outside), telling the new one of the children that run. It holds one end of a
// socket whose other end only the program holds, says through it once that it runs, and
// learns through it of each child as it starts, with a pidfd of it. Each child leads a process
// group of its own, which what it starts joins (LibreOffice's launcher and its office
// process); a child tells it itself as it starts, before it runs its program, so that none is
// missed. Once the socket's other end closes (the program has ended, however it ended) or the
// program's ending path asks it to, the warden asks every process of those groups to end
// (SIGTERM, once: a recorder then finishes its file), waits up to kTerminateGraceMs, kills
// what is left, and ends. (A parent-death signal would not do: a child of a program of many
// threads may get it more than once as they end.) It acts only on what it can show is ours: a
// group while a process of ours is alive in it (the child it holds a pidfd of, or one it found
// in the group before), and each process of such a group through a pidfd opened while it was
// seen there.
//
// It is a program of its own, with nothing but the C++ library: it starts with every program
// that starts a child, tests included, and loading the program's own libraries for it would
// cost more than most children do.

#include <sys/types.h>

namespace process::warden {

// How long a program may take to exit after being asked to end before it is killed.
constexpr int kTerminateGraceMs = 2000;

// The warden's descriptor of its end of the socket.
constexpr int kDescriptor = 3;

// What the program tells the warden, one message each; kStarted carries the child's pidfd.
// The warden's one message to the program, kRuns with its own pid, comes as it starts.
struct Note {
    int kind;
    pid_t pid;
};
constexpr int kStarted = 1;
constexpr int kGone = 2;
constexpr int kEndAll = 3;
constexpr int kRuns = 4;

// The most descriptors a note carries: a pidfd.
constexpr int kMaxNoteDescriptors = 1;

// The warden's work, on the socket at kDescriptor, until the program has ended and what it
// started with it; then the process exits.
[[noreturn]] void run();

} // namespace process::warden

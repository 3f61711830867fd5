#pragma once

#include "PartialFile.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Calls on storage that may not answer, made so that their caller is never held longer than
// it chooses. A share whose server went away holds a program in a call on it until it answers
// (for ever, when it never does), and a window whose thread is held answers nothing. Each call
// here is made by a thread of its own, while the caller waits as every wait does
// (platform/wait: the windows repaint and their timers run, the user's input waits for the
// end), until the call has returned or its storage has left it without an answer for the
// caller's limit: its thread has neither got on nor waited to get on for that long, as every
// answer of its storage would have woken it. The caller then goes on, and the call goes on by
// itself and ends once its storage answers: what it does then (a file removed, renamed or
// written) is done then. The program joins those threads as it exits (it could not end before
// that storage lets their calls go anyway). A call that is answered at once costs the start of
// a thread, and no wait. StorageCall.h makes these calls within the stall limit of readings.
namespace storage {

// Makes `call` as above: true once it has returned (what it threw is thrown here), false when
// its storage kept silent for `limit`. `call` must own what it touches (captures by value), as
// it may outlive the caller's wait.
bool callWithin(std::function<void()> call, std::chrono::milliseconds limit);

// The same for a call with a result: none when its storage kept silent.
template <typename T>
std::optional<T> askWithin(std::function<T()> work, std::chrono::milliseconds limit)
{
    auto result = std::make_shared<std::optional<T>>();
    if (!callWithin([result, work = std::move(work)] { *result = work(); }, limit))
        return std::nullopt;
    return std::move(*result);
}

// Gives `partial` its target's name (PartialFile::commit) by a call as above: "" once done, else
// why not, the partial file then taken away; none when its storage kept silent for `limit` (the
// commit goes on by itself, and the partial file goes once that fails).
std::optional<QString> commitWithin(PartialFile partial, std::chrono::milliseconds limit);
// Takes `partial` away (PartialFile::discard) by a call as above; false when its storage kept
// silent for `limit` (the removal goes on by itself).
bool discardWithin(PartialFile partial, std::chrono::milliseconds limit);

// How many calls have not returned yet, those whose callers went on included: tests wait for
// the calls that a share they hold kept silent.
int underWay();

} // namespace storage

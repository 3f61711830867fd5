#pragma once

#include "MediaProbe.h"
#include "Script.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Calls on a presenter's files that a window would otherwise make on its own thread. A share
// whose server went away holds a program in a call on it until it answers (for ever, when it
// never does), and a window whose thread is held answers nothing. Each call here is made by a
// thread of its own, while the caller waits as every wait does (platform/wait: the windows
// repaint and their timers run, the user's input waits for the end), until the call has
// returned or its storage has left it without an answer for the stall limit
// (avs::MediaProbe::stallSeconds): its thread has neither got on nor waited to get on for that
// long, as every answer of its storage would have woken it. The caller then goes on with that reason
// (avs::MediaProbe::stalledReason), and the call goes on by itself and ends once its storage
// answers: what it does then (a file removed, renamed or written) is done then. The program
// joins those threads as it exits (it could not end before that storage lets their calls go
// anyway). A call that is answered at once costs the start of a thread, and no wait.
namespace storage {

// Makes `call` as above: true once it has returned (what it threw is thrown here), false when
// its storage kept silent for the stall limit. `call` must own what it touches (captures by
// value), as it may outlive the caller's wait.
bool call(std::function<void()> call);

// The same for a call with a result: none when its storage kept silent.
template <typename T>
std::optional<T> ask(std::function<T()> work)
{
    auto result = std::make_shared<std::optional<T>>();
    if (!call([result, work = std::move(work)] { *result = work(); }))
        return std::nullopt;
    return std::move(*result);
}

// How many calls have not returned yet, those whose callers went on included: tests wait for
// the calls that a share they hold kept silent.
int underWay();

// What the storage says of a path, as avs::MediaProbe::look says it (Stalled when it kept
// silent), asked as above.
avs::MediaProbe::Look look(const QString& path);

// Why the file at `path` cannot be opened for reading, as avs::MediaProbe::whyUnreadable says
// it ("" when it can), asked as above.
QString whyUnreadable(const QString& path);

// The script at `path`, read with the sources it names as avs::Script::fromFile reads it, asked
// as above: none when its storage kept silent.
std::optional<avs::Script> script(const QString& path);

// Each of these gives "" once done, else why not, the reason alone ("Permission denied",
// avs::MediaProbe::stalledReason()).
// Takes the file at `path` away; nothing by that name is no failure.
QString remove(const QString& path);
// Takes the folder at `path` away with everything in it; no folder by that name is no failure.
QString removeFolder(const QString& path);
// Gives the file or folder at `from` the name `to`, replacing a file of that name.
QString rename(const QString& from, const QString& to);
// Makes the folder at `path` and those above it that are missing.
QString makeFolder(const QString& path);
// Replaces the file at `path` by `bytes` as SafeFile::writeWhole does (the old file stays
// whole when it fails).
QString writeWhole(const QString& path, const QByteArray& bytes);

} // namespace storage

#pragma once

#include "BoundedCall.h"
#include "MediaProbe.h"
#include "Script.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Calls on a presenter's files that a window would otherwise make on its own thread, each made
// as BoundedCall.h makes a call, within the stall limit of readings
// (avs::MediaProbe::stallSeconds): when its storage kept silent that long, the caller goes on
// with that reason (avs::MediaProbe::stalledReason).
namespace storage {

// Makes `call` as callWithin does, within the stall limit.
bool call(std::function<void()> call);

// The same for a call with a result: none when its storage kept silent.
template <typename T>
std::optional<T> ask(std::function<T()> work)
{
    return askWithin<T>(std::move(work), std::chrono::seconds(avs::MediaProbe::stallSeconds()));
}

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

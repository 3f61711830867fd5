#pragma once

#include <QString>

// What is written under a temporary name beside its final place (a file being
// saved, encoded or rendered; a folder being unpacked) is named after its
// target and the process that writes it:
//
//     .<target's file name>.partial-<pid>-<start>[-<tag>][.<suffix>]
//
// where <start> tells that process apart from a later one given the same id.
// A process killed while writing leaves such a name behind. Every writer calls
// removeLeftovers() on the folder it writes into, which takes away what a
// process that no longer runs left there and leaves alone what a running
// process is still writing.
class PartialFile {
public:
    // The path under which this process writes `target` until it is complete.
    // `tag` ([0-9a-z]) tells apart several such paths of one target in one
    // process; `suffix` ("mp4", no dot) ends the name, for programs that
    // choose what they write by the name's suffix.
    static QString pathFor(const QString& target, const QString& tag = {}, const QString& suffix = {});

    // Whether a file or folder name is one that pathFor() gives.
    static bool isPartial(const QString& fileName);

    // Removes from `folder` (not from its sub-folders) each partial file or
    // folder whose writer no longer runs. Returns how many were removed;
    // whatever cannot be removed stays for a later writer.
    static int removeLeftovers(const QString& folder);
};

#pragma once

// The file a media reading reads (MediaReport.h's MediaInput), and its opening: every call
// that may wait for the file's storage (looking at its name, opening it, reading it) is made
// by a thread of the reading pool, so that a reading ends soon after it is cancelled or after
// its storage stopped answering, even while such a call never returns (a network share that
// went away): the caller stops waiting, and the thread ends on its own once the storage
// answers. A file is read as it was when it was opened (bytes it grows by later are not
// read), reads that follow one another are read ahead of the reading, and each request of
// the storage asks no more than it hands over in a quarter of the stall limit, and as much as
// it last answered in full, so that slow storage is never taken for storage that stopped and
// is read in as few requests as quick storage; nothing read is asked for again. A read that
// the storage answers with "try again" (EINTR, EAGAIN) is made again after a growing pause
// within the stall limit. Once an input that was not given up (cancelled, stalled, or told
// "try again" all along) is destroyed, no call of its storage is under way: the read ahead in
// flight is waited for.

#include "MediaReport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace avs {

// What a caller shares with a reading (MediaProbe's MediaReading): the request to end it, and
// how far it has come. Thread-safe.
struct MediaReadingState {
    // Reads up to `size` bytes from `offset` of the file open on `fd`: how many, 0 at its end,
    // or minus an errno. pread() unless a test stands in slow, stalled or failing storage.
    using Storage = std::function<int64_t(int fd, uint8_t* buffer, int64_t size, int64_t offset)>;
    // Answers the opening of the file at `path` (its name looked at, then the file opened)
    // before the file system does: 0 to go on, or minus an errno that the opening ends with.
    // Nothing unless a test stands in storage that does not answer.
    using Opening = std::function<int(const char* path)>;

    std::atomic<bool> cancelled{false};
    std::atomic<int64_t> bytesRead{0}; // the bytes read from the storage (at most the file's size)
    std::atomic<int64_t> fileSize{0};

    void setStorage(Storage s)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        storage = std::move(s);
    }
    Storage currentStorage() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return storage;
    }
    void setOpening(Opening o)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        opening = std::move(o);
    }
    Opening currentOpening() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return opening;
    }

private:
    mutable std::mutex mutex;
    Storage storage;
    Opening opening;
};

// A file opened as a source, or why it was not.
struct OpenedFile {
    enum class Outcome {
        Opened,
        Missing,    // nothing by that name
        NotRegular, // a folder, a pipe, a socket or a device: never opened for reading
        Failed,     // `error` says why (no permission, an I/O error ...)
        Stalled,    // the storage did not answer within the stall limit
        Cancelled,
    };
    Outcome outcome = Outcome::Failed;
    int error = 0;
    int fd = -1; // when opened: the caller's to close (close-on-exec)
    struct stat info {};
};

// Opens the file at `path` (in the file system's encoding) as a source: its name is looked
// at first, so that a device is never opened, and the file opened without waiting (a pipe
// put in its place meanwhile is refused as well) and looked at once more. Each step must be
// answered within `stallSeconds`; a cancel of `state` ends the wait at once.
OpenedFile openSourceFile(const std::string& path, int stallSeconds,
                          const std::shared_ptr<MediaReadingState>& state = nullptr);

// stat() of each file of `paths`, one after the other, each answered within `stallSeconds`:
// for each, 0 and what stat() gives, or minus an errno. False, with nothing, when the
// storage did not answer, with `stalledAt` (when given) the index of the name it did not answer
// for.
struct StatResult {
    int result = 0;
    struct stat info {};
};
bool statSourceFiles(const std::vector<std::string>& paths, std::vector<StatResult>& results, int stallSeconds,
                     size_t* stalledAt = nullptr);

// How long a thread of the reading pool, its job done, waits for the next one before it ends
// (10 s). Tests shorten it to see threads end.
void setReadingThreadsIdleTime(std::chrono::milliseconds time);

// Closes the files `fds` on a thread of the reading pool, as a close asks the storage too (to
// write back what was written), and waits for it when it stopped answering; here when the
// pool has no thread to give.
void closeInTheBackground(std::vector<int> fds);

class FileInput final : public MediaInput {
public:
    // Reads the file open on `fd` (which stays the caller's: the input reads a duplicate),
    // as it was when this was made. `state`, when given, is told the progress and asked
    // whether to cancel.
    FileInput(int fd, int stallSeconds, std::shared_ptr<MediaReadingState> state);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    int64_t readAt(int64_t offset, uint8_t* buffer, int64_t size) override;
    int64_t size() override;
    bool cancelled() const override;
    // Whether the reading ended because the storage stopped answering.
    bool stalled() const { return m_failure == -ETIMEDOUT; }
    // Whether the reading ended on its storage: stalled, or answered with nothing but "try
    // again" for the stall limit.
    bool endedOnItsStorage() const { return stalled() || (m_gaveUp && m_failure != -ECANCELED); }

    struct Shared;

private:
    // Reads what the page cache holds of `size` bytes at `offset` straight into `buffer`,
    // where the file is on a disk of this machine and the thread neither read nor reads it:
    // the count, 0 for nothing (the thread's reading then reads it).
    int64_t readCached(int64_t offset, uint8_t* buffer, int64_t size);

    std::shared_ptr<MediaReadingState> m_state;
    std::shared_ptr<Shared> m_shared;
    int m_stallSeconds;
    int64_t m_size = -1;
    int64_t m_failure = 0; // once the storage stalled or the reading was cancelled: for every later read
    bool m_gaveUp = false;  // on the storage (stalled, or saying "try again" all along) or cancelled
    int m_cachedFd = -1;    // the file, for reads of its page cache (readCached); -1: none are made
};

} // namespace avs

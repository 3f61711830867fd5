#pragma once

// The file a media reading reads (MediaReport.h's MediaInput), over the descriptor that was
// checked as a regular file: read by a thread of its own, so that a reading ends soon after
// it is cancelled or after its storage stopped handing over bytes, even when a read of that
// storage never returns (a network share that went away). Reads that follow one another are
// served from a window read ahead of them.

#include "MediaReport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace avs {

// What a caller shares with a reading (MediaProbe's MediaReading): the request to end it, and
// how far it has come. Thread-safe.
struct MediaReadingState {
    // Reads up to `size` bytes from `offset` of the file open on `fd`: how many, 0 at its end,
    // or minus an errno. pread() unless a test stands in slow or stalled storage.
    using Storage = std::function<int64_t(int fd, uint8_t* buffer, int64_t size, int64_t offset)>;

    std::atomic<bool> cancelled{false};
    std::atomic<int64_t> bytesRead{0}; // the furthest byte of the file read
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

private:
    mutable std::mutex mutex;
    Storage storage;
};

class FileInput final : public MediaInput {
public:
    // `fd` stays the caller's (it is neither moved nor closed); `state`, when given, is told
    // the progress and asked whether to cancel.
    FileInput(int fd, int stallSeconds, std::shared_ptr<MediaReadingState> state);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    int64_t readAt(int64_t offset, uint8_t* buffer, int64_t size) override;
    int64_t size() override;
    bool cancelled() const override;

private:
    struct Worker;
    // The worker's answer to one request: the bytes it read into the window, or the failure.
    int64_t fetch(int64_t offset, int64_t size);

    std::shared_ptr<MediaReadingState> m_state;
    std::shared_ptr<Worker> m_worker;
    int m_stallSeconds;
    int64_t m_size = -1;
    int64_t m_windowStart = 0;
    int64_t m_windowLength = 0;
    int64_t m_nextSequential = -1;
    int64_t m_failure = 0; // once a read was abandoned: its failure, for every later one
};

} // namespace avs

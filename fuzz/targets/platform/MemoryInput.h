#pragma once
// A media file held in memory, read as a source's storage would hand it over: the input of
// the fuzz targets that read media files.
#include "MediaReport.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class MemoryInput final : public avs::MediaInput {
public:
    MemoryInput(const uint8_t* data, size_t size) : m_data(data), m_size(int64_t(size)) { }
    int64_t readAt(int64_t offset, uint8_t* buffer, int64_t size) override
    {
        if (offset < 0 || size < 0)
            return -EINVAL;
        if (offset >= m_size)
            return 0;
        const int64_t n = std::min(size, m_size - offset);
        std::memcpy(buffer, m_data + offset, size_t(n));
        return n;
    }
    int64_t size() override { return m_size; }
    bool cancelled() const override { return false; }

private:
    const uint8_t* m_data;
    int64_t m_size;
};

} // namespace fuzz

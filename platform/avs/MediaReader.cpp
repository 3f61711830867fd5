// The module that reads media files through ffmpeg's libraries (see MediaReport.h).
#include "MediaReport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The containers read here, by the names of ffmpeg's demuxers: each reads the streams it
// holds itself from the bytes it is given. Playlists (hls, dash), lists of files (concat),
// session descriptions (sdp), image sequences by pattern (image2, which only a picture is
// opened with, as one file) and whatever else would reach other files or addresses are not
// among them. A demuxer named by several names ("mov,mp4,m4a,3gp,3g2,mj2") is matched by
// any of them.
constexpr const char* kContainers = "avi,mov,asf,mpeg,mpegts,mpegvideo,m4v,matroska,flv,ogg,wav,mp3,flac,gif,"
                                    "bmp_pipe,gif_pipe,jpeg_pipe,png_pipe,tiff_pipe,webp_pipe";
constexpr const char* kPictureContainer = "image2";

// ffmpeg's defaults, stated: at most this many bytes of packets are read to find the
// streams' parameters. (How much of the streams' time is read for them is left to
// ffmpeg's default for each container: 5 seconds, 7 for MPEG, 90 for FLV.)
constexpr const char* kProbeSize = "5000000";

// The AVIO buffer of ffmpeg's own file protocol.
constexpr int kBufferSize = 32768;

// The one file read: the checked descriptor, and the time limits of the reading. Once a
// limit is reached every further read, seek and wait is refused, so that whatever ffmpeg is
// doing ends soon; the reading is then refused with the limit's reason, whatever ffmpeg made
// of the refusals.
class Reading {
public:
    Reading(int fd, std::string url, const avs::MediaReadLimits& limits)
        : m_fd(fd), m_url(std::move(url)), m_limits(limits)
    {
    }

    int fd() const { return m_fd; }
    const std::string& url() const { return m_url; }

    void startOpening() { setLimit(m_limits.openSeconds, "it was not opened within %d seconds"); }
    void startReadingPackets()
    {
        m_overall = Clock::now() + std::chrono::seconds(m_limits.totalSeconds);
        m_countBytes = true;
        packetArrived();
    }
    void packetArrived()
    {
        setLimit(m_limits.quietSeconds, "no picture or sound was found in it for %d seconds");
        m_quietBytes = 0;
    }
    void bytesRead(int64_t bytes) { m_quietBytes += bytes; }
    bool overdue()
    {
        if (m_overdue)
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= m_overall) {
            m_why = "reading it took more than " + std::to_string(m_limits.totalSeconds) + " seconds";
            m_overdue = true;
        } else if (now >= m_limit) {
            m_why = m_limitWhy;
            m_overdue = true;
        } else if (m_countBytes && m_quietBytes > m_limits.quietBytes) {
            m_why = "no picture or sound was found in " + amount(m_limits.quietBytes) + " of it";
            m_overdue = true;
        }
        return m_overdue;
    }
    const std::string& why() const { return m_why; }

    static int interrupted(void* opaque) { return static_cast<Reading*>(opaque)->overdue() ? 1 : 0; }

private:
    static std::string amount(int64_t bytes)
    {
        return bytes % 1048576 == 0 ? std::to_string(bytes / 1048576) + " MB" : std::to_string(bytes) + " bytes";
    }
    void setLimit(int seconds, const char* why)
    {
        m_limit = Clock::now() + std::chrono::seconds(seconds);
        char text[160];
        std::snprintf(text, sizeof text, why, seconds);
        m_limitWhy = text;
    }

    int m_fd;
    std::string m_url;
    avs::MediaReadLimits m_limits;
    Clock::time_point m_limit = Clock::time_point::max();
    Clock::time_point m_overall = Clock::time_point::max();
    bool m_countBytes = false;
    int64_t m_quietBytes = 0;
    std::string m_limitWhy;
    std::string m_why;
    bool m_overdue = false;
};

// An AVIO context over the reading's descriptor, at a position of its own (the caller's
// handle is never moved): reads, seeks and the size (AVSEEK_SIZE) as ffmpeg's file protocol
// gives them, with its buffer size.
class Cursor {
public:
    static AVIOContext* open(Reading& reading)
    {
        auto* cursor = new Cursor(reading);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, cursor, read, nullptr, seek) : nullptr;
        if (!io) {
            av_free(buffer);
            delete cursor;
        }
        return io;
    }
    static void close(AVIOContext** io)
    {
        if (!*io)
            return;
        delete static_cast<Cursor*>((*io)->opaque);
        av_freep(&(*io)->buffer);
        avio_context_free(io);
    }

private:
    explicit Cursor(Reading& reading) : m_reading(reading) { }

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* c = static_cast<Cursor*>(opaque);
        if (c->m_reading.overdue())
            return AVERROR_EXIT;
        ssize_t got = -1;
        do
            got = ::pread(c->m_reading.fd(), buffer, size_t(size), c->m_position);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        c->m_position += got;
        c->m_reading.bytesRead(got);
        return int(got);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* c = static_cast<Cursor*>(opaque);
        if (c->m_reading.overdue())
            return AVERROR_EXIT;
        struct stat info {};
        if (whence & AVSEEK_SIZE)
            return ::fstat(c->m_reading.fd(), &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = c->m_position; break;
        case SEEK_END:
            if (::fstat(c->m_reading.fd(), &info) != 0)
                return AVERROR(errno);
            base = info.st_size;
            break;
        default: return AVERROR(EINVAL);
        }
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
            return AVERROR(EINVAL);
        c->m_position = base + offset;
        return c->m_position;
    }

    Reading& m_reading;
    int64_t m_position = 0;
};

// What ffmpeg opens besides the context it was given: only the file itself, by the name it
// was given (a picture's image2 demuxer reads its one file so), through the descriptor.
// Every other file (a playlist's entries, a list's files, a sequence's pictures) is refused.
int openOwnFile(AVFormatContext* context, AVIOContext** io, const char* url, int flags, AVDictionary**)
{
    auto* reading = static_cast<Reading*>(context->opaque);
    if (!reading || !url || reading->url() != url || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    *io = Cursor::open(*reading);
    return *io ? 0 : AVERROR(ENOMEM);
}

int closeOwnFile(AVFormatContext*, AVIOContext* io)
{
    Cursor::close(&io);
    return 0;
}

struct Input {
    AVFormatContext* context = nullptr;
    AVIOContext* io = nullptr; // the container's, when it reads one (all but image2)
    ~Input()
    {
        avformat_close_input(&context);
        Cursor::close(&io);
    }
};

struct DictionaryFree {
    AVDictionary* dictionary = nullptr;
    ~DictionaryFree() { av_dict_free(&dictionary); }
};

struct PacketFree {
    AVPacket* packet = av_packet_alloc();
    ~PacketFree() { av_packet_free(&packet); }
};

// The packets read for their keyframe flags where none are counted: the first picture of an
// AVI file comes within its first few chunks.
constexpr int kFirstPackets = 40;

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "error %d", code);
    return text;
}

// A length in seconds to the microsecond: the facts have always been taken from lengths
// stated to six decimals, and they stay exactly what they were (and what is kept on disk).
double microseconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", seconds);
    return std::strtod(text, nullptr);
}

// The demuxer ffmpeg would choose for the file, for the message that refuses it: its
// first bytes probed as an opening does. Empty when none would be.
std::string probedKind(Reading& reading)
{
    AVIOContext* io = Cursor::open(reading);
    const AVInputFormat* format = nullptr;
    std::string kind;
    if (io && av_probe_input_buffer2(io, &format, reading.url().c_str(), nullptr, 0, 0) >= 0 && format && format->name)
        kind = format->name;
    Cursor::close(&io);
    return kind;
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool orbetteReadMedia(int fd, const char* path, bool picture,
                                                                        bool countPackets,
                                                                        const avs::MediaReadLimits* limits,
                                                                        avs::MediaReport* report,
                                                                        std::string* error)
{
    // ffmpeg's own messages would only repeat the reason given back here.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    // The name as a render gives it to ffmpeg, which guesses from its type.
    Reading reading(fd, std::string("file:") + path, *limits);
    const auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    // The reason for a failed step: a limit reached (whatever ffmpeg made of the refused
    // reads), tables that no memory holds, or ffmpeg's reason.
    const auto failWith = [&](int code) {
        if (reading.overdue())
            return fail(reading.why());
        if (code == AVERROR(ENOMEM))
            return fail("the file claims more than can be read");
        return fail(errorText(code));
    };

    Input input;
    input.context = avformat_alloc_context();
    // A picture is opened as a render opens it, by the image2 demuxer, which reads its file
    // itself (openOwnFile); other files through a context given to the container.
    if (input.context && !picture)
        input.context->pb = input.io = Cursor::open(reading);
    if (!input.context || (!picture && !input.io))
        return failWith(AVERROR(ENOMEM));
    input.context->opaque = &reading;
    input.context->io_open = openOwnFile;
    input.context->io_close2 = closeOwnFile;
    input.context->interrupt_callback = AVIOInterruptCB{Reading::interrupted, &reading};

    DictionaryFree options;
    // No protocol at all: what is read comes through the descriptor.
    av_dict_set(&options.dictionary, "protocol_whitelist", "", 0);
    av_dict_set(&options.dictionary, "format_whitelist", picture ? kPictureContainer : kContainers, 0);
    av_dict_set(&options.dictionary, "probesize", kProbeSize, 0);
    av_dict_set(&options.dictionary, "scan_all_pmts", "1", 0);
    const AVInputFormat* format = nullptr;
    if (picture) {
        format = av_find_input_format(kPictureContainer);
        av_dict_set(&options.dictionary, "pattern_type", "none", 0);
    }
    reading.startOpening();
    int code = avformat_open_input(&input.context, reading.url().c_str(), format, &options.dictionary);
    if (code >= 0)
        code = avformat_find_stream_info(input.context, nullptr);
    if (code < 0 || reading.overdue()) {
        // A kind of file that is not read here is named as such.
        if (code == AVERROR(EINVAL) && !picture && !reading.overdue()) {
            const std::string kind = probedKind(reading);
            if (!kind.empty() && !av_match_list(kind.c_str(), kContainers, ','))
                return fail("its kind (\"" + kind + "\") is not among the media files read here");
        }
        return failWith(code);
    }
    AVFormatContext* context = input.context;
    const unsigned streamCount = context->nb_streams;

    // Containers that do not state their frame count: every packet is read (nothing is
    // decoded) and counted, before the streams' numbers are taken, which reading may refine.
    // Otherwise the first packets are read for the keyframe flag of each stream's first.
    std::vector<uint64_t> packets(streamCount, 0);
    std::vector<int> firstFlags(streamCount, -1);
    if (!picture) {
        PacketFree packet;
        if (!packet.packet)
            return failWith(AVERROR(ENOMEM));
        reading.startReadingPackets();
        for (int read = 0; countPackets || read < kFirstPackets; ++read) {
            code = av_read_frame(context, packet.packet);
            if (code < 0)
                break;
            reading.packetArrived();
            const unsigned index = unsigned(packet.packet->stream_index);
            if (index < streamCount) {
                ++packets[index];
                if (firstFlags[index] < 0)
                    firstFlags[index] = packet.packet->flags;
            }
            av_packet_unref(packet.packet);
        }
        // The end of the file, or a damaged part that ends the reading, as ever; but not a
        // limit reached, nor tables that no memory holds.
        if (reading.overdue() || code == AVERROR(ENOMEM))
            return failWith(code);
        if (!countPackets)
            std::fill(packets.begin(), packets.end(), 0);
    }

    report->streams.clear();
    report->streams.reserve(streamCount);
    for (unsigned i = 0; i < streamCount; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        avs::StreamReport s;
        switch (parameters->codec_type) {
        case AVMEDIA_TYPE_VIDEO: s.kind = avs::StreamReport::Kind::Video; break;
        case AVMEDIA_TYPE_AUDIO: s.kind = avs::StreamReport::Kind::Audio; break;
        default: break;
        }
        s.attachedPicture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (s.kind == avs::StreamReport::Kind::Video) {
            s.width = parameters->width;
            s.height = parameters->height;
            if (const char* name = av_get_pix_fmt_name(AVPixelFormat(parameters->format)))
                s.pixelFormat = name;
        }
        if (s.kind == avs::StreamReport::Kind::Audio) {
            s.sampleRate = parameters->sample_rate;
            s.channels = parameters->ch_layout.nb_channels;
        }
        s.baseRateNum = stream->r_frame_rate.num;
        s.baseRateDen = stream->r_frame_rate.den;
        s.averageRateNum = stream->avg_frame_rate.num;
        s.averageRateDen = stream->avg_frame_rate.den;
        s.timeBaseNum = stream->time_base.num;
        s.timeBaseDen = stream->time_base.den;
        if (stream->nb_frames != 0)
            s.frames = double(stream->nb_frames);
        if (packets[i] != 0)
            s.readPackets = double(packets[i]);
        if (stream->duration != AV_NOPTS_VALUE) {
            s.durationTicks = double(stream->duration);
            s.durationSeconds = microseconds(double(stream->duration) * av_q2d(stream->time_base));
        }
        s.codecName = avcodec_get_name(parameters->codec_id);
        s.reorderDelay = parameters->video_delay;
        if (stream->start_time != AV_NOPTS_VALUE)
            s.startTicks = stream->start_time;
        s.firstPacketKey = firstFlags[i] >= 0 && (firstFlags[i] & AV_PKT_FLAG_KEY) != 0;
        report->streams.push_back(std::move(s));
    }
    report->formatDuration = context->duration != AV_NOPTS_VALUE
        ? microseconds(double(context->duration) * av_q2d(AVRational{1, AV_TIME_BASE}))
        : 0.0;
    report->formatName = context->iformat && context->iformat->name ? context->iformat->name : "";
    if (context->start_time != AV_NOPTS_VALUE)
        report->formatStartMicroseconds = context->start_time;
    return true;
}

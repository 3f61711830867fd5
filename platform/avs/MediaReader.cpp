// The module that reads media files through ffmpeg's libraries (see MediaReport.h).
#include "MediaReport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct InputCloser {
    AVFormatContext* context = nullptr;
    ~InputCloser() { avformat_close_input(&context); }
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

} // namespace

extern "C" __attribute__((visibility("default"))) bool orbetteReadMedia(const char* path, bool picture,
                                                                        bool countPackets, avs::MediaReport* report,
                                                                        std::string* error)
{
    // ffmpeg's own messages would only repeat the reason given back here.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    DictionaryFree options;
    av_dict_set(&options.dictionary, "protocol_whitelist", "file", 0);
    av_dict_set(&options.dictionary, "scan_all_pmts", "1", 0);
    const AVInputFormat* format = nullptr;
    if (picture) {
        format = av_find_input_format("image2");
        av_dict_set(&options.dictionary, "pattern_type", "none", 0);
    }
    const std::string url = std::string("file:") + path;
    InputCloser input;
    int code = avformat_open_input(&input.context, url.c_str(), format, &options.dictionary);
    if (code >= 0)
        code = avformat_find_stream_info(input.context, nullptr);
    if (code < 0) {
        *error = errorText(code);
        return false;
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
        if (!packet.packet) {
            *error = errorText(AVERROR(ENOMEM));
            return false;
        }
        for (int read = 0; (countPackets || read < kFirstPackets) && av_read_frame(context, packet.packet) >= 0; ++read) {
            const unsigned index = unsigned(packet.packet->stream_index);
            if (index < streamCount) {
                ++packets[index];
                if (firstFlags[index] < 0)
                    firstFlags[index] = packet.packet->flags;
            }
            av_packet_unref(packet.packet);
        }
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

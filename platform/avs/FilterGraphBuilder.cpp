#include "FilterGraphBuilder.h"

#include "ScriptError.h"

#include <QHash>

namespace avs {

namespace {

enum Stream { Video = 0, Audio = 1 };

struct Dep {
    const ClipNode* node;
    Stream stream;
};

QString channelLayout(int channels)
{
    switch (channels) {
    case 1: return QStringLiteral("mono");
    case 2: return QStringLiteral("stereo");
    default: return QStringLiteral("%1c").arg(channels);
    }
}

QString seconds(qint64 frames, const Rational& fps)
{
    // Microseconds are what ffmpeg's durations hold; the filters round them to the frame
    // time base again.
    const double s = double(frames) * double(fps.den) / double(fps.num);
    return QString::number(s, 'f', 6);
}

bool hasContent(const ClipNode* n, Stream s)
{
    return s == Video ? n->info.hasVideo && n->info.frameCount > 0 : n->info.hasAudio && n->info.audioSamples > 0;
}

class Builder {
public:
    FilterGraph run(const ClipPtr& root)
    {
        FilterGraph graph;
        if (root->info.hasVideo && root->info.frameCount <= 0)
            throw ScriptError(QStringLiteral("the script's clip has no frames"));
        const bool video = hasContent(root.get(), Video);
        const bool audio = hasContent(root.get(), Audio);
        if (!video && !audio)
            throw ScriptError(QStringLiteral("the script's clip has neither pictures nor sound to render"));
        if (video)
            demand(root.get(), Video);
        if (audio)
            demand(root.get(), Audio);
        if (video)
            graph.videoOutput = outputOf(root.get(), Video);
        if (audio)
            graph.audioOutput = outputOf(root.get(), Audio);
        graph.inputArguments = m_inputs;
        graph.filterComplex = m_chains.join(QLatin1Char(';'));
        return graph;
    }

private:
    struct State {
        int demand[2] = {0, 0};
        QStringList labels[2];
        int next[2] = {0, 0};
        bool built[2] = {false, false};
        int inputIndex = -1;
    };

    // The node whose output this node's stream is, unchanged.
    static const ClipNode* passThrough(const ClipNode* n, Stream s)
    {
        using Op = ClipNode::Op;
        switch (n->op) {
        case Op::AudioDub: return n->inputs[s == Video ? 0 : 1].get();
        case Op::Format:
        case Op::Resize:
        case Op::Letterbox:
        case Op::Crop:
        case Op::ChangeFps: return s == Audio ? n->inputs[0].get() : nullptr;
        case Op::DelayAudio: return s == Video ? n->inputs[0].get() : nullptr;
        default: return nullptr;
        }
    }

    static std::vector<Dep> deps(const ClipNode* n, Stream s)
    {
        using Op = ClipNode::Op;
        std::vector<Dep> out;
        switch (n->op) {
        case Op::MediaSource:
        case Op::Picture:
        case Op::Blank:
        case Op::ColorBars: break;
        case Op::Conform:
            if (!(s == Audio && n->silentAudio))
                out.push_back({n->inputs[0].get(), s});
            break;
        case Op::Splice:
        case Op::Dissolve:
            for (const ClipPtr& in : n->inputs)
                if (hasContent(in.get(), s) || (s == Audio && n->aligned && in == n->inputs[0] && hasContent(in.get(), Video)))
                    out.push_back({in.get(), s});
            break;
        default: out.push_back({n->inputs[0].get(), s}); break;
        }
        return out;
    }

    void demand(const ClipNode* n, Stream s)
    {
        if (const ClipNode* through = passThrough(n, s)) {
            demand(through, s);
            return;
        }
        State& st = m_states[n];
        if (++st.demand[s] > 1)
            return;
        for (const Dep& d : deps(n, s)) {
            if (d.stream == Audio && !d.node->info.hasAudio)
                continue; // the first clip of an aligned splice without sound: silence is made
            demand(d.node, d.stream);
        }
    }

    QString outputOf(const ClipNode* n, Stream s)
    {
        if (const ClipNode* through = passThrough(n, s))
            return outputOf(through, s);
        State& st = m_states[n];
        if (!st.built[s]) {
            st.built[s] = true;
            const QString out = QStringLiteral("[%1%2]").arg(s == Video ? QLatin1Char('v') : QLatin1Char('a')).arg(++m_counter);
            m_chains << (s == Video ? videoChain(n) : audioChain(n)) + out;
            if (st.demand[s] > 1) {
                QString split = out + (s == Video ? QStringLiteral("split=") : QStringLiteral("asplit=")) + QString::number(st.demand[s]);
                for (int k = 0; k < st.demand[s]; ++k) {
                    const QString label = QStringLiteral("%1s%2]").arg(out.chopped(1)).arg(k);
                    split += label;
                    st.labels[s] << label;
                }
                m_chains << split;
            } else {
                st.labels[s] << out;
            }
        }
        if (st.next[s] >= st.labels[s].size())
            throw ScriptError(QStringLiteral("internal error: a clip's output is used more often than counted"));
        return st.labels[s][st.next[s]++];
    }

    int inputFor(const ClipNode* n, const QStringList& extraOptions)
    {
        State& st = m_states[n];
        if (st.inputIndex < 0) {
            st.inputIndex = m_inputCount++;
            m_inputs << n->inputOptions << extraOptions << QStringLiteral("-i") << QStringLiteral("file:") + n->path;
        }
        return st.inputIndex;
    }

    static QString exactVideo(const ClipInfo& info)
    {
        // Filters such as xfade work in other pixel formats: each node hands on its own.
        return QStringLiteral("format=%4,tpad=stop_mode=clone:stop=-1,trim=end_frame=%1,settb=%2/%3,setpts=N")
            .arg(info.frameCount)
            .arg(info.fps.den)
            .arg(info.fps.num)
            .arg(ffmpegPixelFormat(info.pixelType));
    }

    static QString exactAudio(const ClipInfo& info)
    {
        return QStringLiteral("aformat=sample_fmts=s16:sample_rates=%1:channel_layouts=%2,"
                              "apad=whole_len=%3,atrim=end_sample=%3,asettb=1/%1,asetpts=N")
            .arg(info.audioRate)
            .arg(channelLayout(info.audioChannels))
            .arg(info.audioSamples);
    }

    static QString pixelFormat(const ClipInfo& info)
    {
        return QStringLiteral("format=") + ffmpegPixelFormat(info.pixelType);
    }

    // The first input's sound padded or cut to the length of its pictures.
    QString alignedSound(const ClipNode* first)
    {
        const qint64 samples = first->info.samplesForFrames(first->info.frameCount);
        if (!first->info.hasAudio)
            return QString(); // handled by the caller
        const QString in = outputOf(first, Audio);
        const QString out = QStringLiteral("[t%1]").arg(++m_counter);
        m_chains << in + QStringLiteral("apad=whole_len=%1,atrim=end_sample=%1").arg(samples) + out;
        return out;
    }

    QString silence(const ClipInfo& info, qint64 samples)
    {
        const QString out = QStringLiteral("[t%1]").arg(++m_counter);
        m_chains << QStringLiteral("anullsrc=r=%1:cl=%2,atrim=end_sample=%3")
                        .arg(info.audioRate)
                        .arg(channelLayout(info.audioChannels))
                        .arg(samples)
                 + out;
        return out;
    }

    QString videoChain(const ClipNode* n)
    {
        using Op = ClipNode::Op;
        const ClipInfo& info = n->info;
        const QString exact = QLatin1Char(',') + exactVideo(info);
        const QString fmt = pixelFormat(info);
        switch (n->op) {
        case Op::MediaSource: {
            const int k = inputFor(n, {});
            return QStringLiteral("[%1:v:0]setpts=PTS-STARTPTS,fps=%2/%3,%4").arg(k).arg(info.fps.num).arg(info.fps.den).arg(fmt)
                + exact;
        }
        case Op::Picture: {
            const int k = inputFor(n, {QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-framerate"),
                                      info.fps.toString()});
            return QStringLiteral("[%1:v:0]%2").arg(k).arg(fmt) + exact;
        }
        case Op::Blank: {
            // The top byte of $AARRGGBB is the alpha channel, as RGB32 clips carry it.
            const quint32 c = n->color;
            const QString rgba = QStringLiteral("%1%2").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0')).arg((c >> 24) & 0xFF, 2, 16, QLatin1Char('0'));
            return QStringLiteral("color=c=0x%1:s=%2x%3:r=%4/%5,%6")
                       .arg(rgba)
                       .arg(info.width)
                       .arg(info.height)
                       .arg(info.fps.num)
                       .arg(info.fps.den)
                       .arg(fmt)
                + exact;
        }
        case Op::ColorBars:
            return QStringLiteral("smptebars=s=%1x%2:r=%3/%4,%5")
                       .arg(info.width)
                       .arg(info.height)
                       .arg(info.fps.num)
                       .arg(info.fps.den)
                       .arg(fmt)
                + exact;
        case Op::Format: return outputOf(n->inputs[0].get(), Video) + fmt + exact;
        case Op::Resize: {
            QString chain = outputOf(n->inputs[0].get(), Video);
            if (n->cropBeforeScale)
                chain += QStringLiteral("crop=%1:%2:%3:%4:exact=1,").arg(n->cropWidth).arg(n->cropHeight).arg(n->cropLeft).arg(n->cropTop);
            chain += QStringLiteral("scale=%1:%2:flags=%3").arg(info.width).arg(info.height).arg(n->scaleFlags);
            if (n->scaleFlags == QLatin1String("bicubic"))
                chain += QStringLiteral(":param0=%1:param1=%2").arg(n->bicubicB, 0, 'f', 6).arg(n->bicubicC, 0, 'f', 6);
            return chain + QStringLiteral(",setsar=1,") + fmt + exact;
        }
        case Op::Letterbox:
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease:flags=bicubic,"
                                 "pad=%1:%2:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,")
                      .arg(info.width)
                      .arg(info.height)
                + fmt + exact;
        case Op::Crop:
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("crop=%1:%2:%3:%4:exact=1,").arg(n->cropWidth).arg(n->cropHeight).arg(n->cropLeft).arg(n->cropTop)
                + fmt + exact;
        case Op::Trim:
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS")
                      .arg(n->firstFrame)
                      .arg(n->firstFrame + info.frameCount)
                + exact;
        case Op::ChangeFps:
            return outputOf(n->inputs[0].get(), Video) + QStringLiteral("fps=%1/%2").arg(info.fps.num).arg(info.fps.den) + exact;
        case Op::Conform: {
            const ClipInfo& from = n->inputs[0]->info;
            QString chain = outputOf(n->inputs[0].get(), Video);
            if (from.fps != info.fps)
                chain += QStringLiteral("fps=%1/%2,").arg(info.fps.num).arg(info.fps.den);
            if (from.width != info.width || from.height != info.height)
                chain += QStringLiteral("scale=%1:%2:flags=bicubic,setsar=1,").arg(info.width).arg(info.height);
            return chain + fmt + exact;
        }
        case Op::Splice: {
            const std::vector<Dep> parts = deps(n, Video);
            QString chain;
            for (const Dep& d : parts)
                chain += outputOf(d.node, Video);
            if (parts.size() > 1)
                chain += QStringLiteral("concat=n=%1:v=1:a=0,").arg(parts.size());
            return chain + exactVideo(info);
        }
        case Op::Dissolve: {
            const ClipNode* first = n->inputs[0].get();
            const QString a = outputOf(first, Video);
            const QString b = outputOf(n->inputs[1].get(), Video);
            return a + b
                + QStringLiteral("xfade=transition=fade:duration=%1:offset=%2")
                      .arg(seconds(n->overlapFrames, info.fps), seconds(first->info.frameCount - n->overlapFrames, info.fps))
                + exact;
        }
        case Op::Fade: {
            QString chain = outputOf(n->inputs[0].get(), Video);
            QStringList fades;
            if (n->fadeInFrames > 0)
                fades << QStringLiteral("fade=t=in:s=0:n=%1").arg(n->fadeInFrames);
            if (n->fadeOutFrames > 0)
                fades << QStringLiteral("fade=t=out:s=%1:n=%2").arg(info.frameCount - n->fadeOutFrames).arg(n->fadeOutFrames);
            fades << exactVideo(info);
            return chain + fades.join(QLatin1Char(','));
        }
        case Op::AudioDub:
        case Op::DelayAudio: break;
        }
        throw ScriptError(QStringLiteral("internal error: no picture chain for this clip"));
    }

    QString audioChain(const ClipNode* n)
    {
        using Op = ClipNode::Op;
        const ClipInfo& info = n->info;
        const QString exact = exactAudio(info);
        switch (n->op) {
        case Op::MediaSource: {
            const int k = inputFor(n, {});
            return QStringLiteral("[%1:a:0]asetpts=PTS-STARTPTS,").arg(k) + exact;
        }
        case Op::Blank:
        case Op::Conform:
            if (n->op == Op::Blank || n->silentAudio)
                return QStringLiteral("anullsrc=r=%1:cl=%2,").arg(info.audioRate).arg(channelLayout(info.audioChannels)) + exact;
            return outputOf(n->inputs[0].get(), Audio) + exact;
        case Op::ColorBars:
            return QStringLiteral("sine=f=440:r=%1,").arg(info.audioRate) + exact;
        case Op::Trim:
            return outputOf(n->inputs[0].get(), Audio)
                + QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS,")
                      .arg(n->firstSample)
                      .arg(n->firstSample + info.audioSamples)
                + exact;
        case Op::Splice: {
            const std::vector<Dep> parts = deps(n, Audio);
            QStringList labels;
            for (const Dep& d : parts) {
                const bool alignFirst = n->aligned && d.node == n->inputs[0].get() && d.node->info.hasVideo;
                if (alignFirst && !d.node->info.hasAudio)
                    labels << silence(info, d.node->info.samplesForFrames(d.node->info.frameCount));
                else if (alignFirst)
                    labels << alignedSound(d.node);
                else
                    labels << outputOf(d.node, Audio);
            }
            QString chain = labels.join(QString());
            if (labels.size() > 1)
                chain += QStringLiteral("concat=n=%1:v=0:a=1,").arg(labels.size());
            return chain + exact;
        }
        case Op::Dissolve: {
            const QString a = alignedSound(n->inputs[0].get());
            const QString b = outputOf(n->inputs[1].get(), Audio);
            if (n->overlapSamples <= 0)
                return a + b + QStringLiteral("concat=n=2:v=0:a=1,") + exact;
            return a + b + QStringLiteral("acrossfade=ns=%1:c1=tri:c2=tri,").arg(n->overlapSamples) + exact;
        }
        case Op::DelayAudio: {
            const QString in = outputOf(n->inputs[0].get(), Audio);
            if (n->delaySamples > 0)
                return in + QStringLiteral("adelay=delays=%1S:all=1,").arg(n->delaySamples) + exact;
            return in + QStringLiteral("atrim=start_sample=%1,asetpts=PTS-STARTPTS,").arg(-n->delaySamples) + exact;
        }
        case Op::Fade: {
            QString chain = outputOf(n->inputs[0].get(), Audio);
            const ClipInfo& v = n->info;
            const qint64 in = v.samplesForFrames(n->fadeInFrames);
            const qint64 out = qMin(v.audioSamples, v.samplesForFrames(n->fadeOutFrames));
            if (in > 0)
                chain += QStringLiteral("afade=t=in:ss=0:ns=%1,").arg(in);
            if (out > 0)
                chain += QStringLiteral("afade=t=out:ss=%1:ns=%2,").arg(v.audioSamples - out).arg(out);
            return chain + exact;
        }
        default: break;
        }
        throw ScriptError(QStringLiteral("internal error: no sound chain for this clip"));
    }

    QHash<const ClipNode*, State> m_states;
    QStringList m_inputs;
    QStringList m_chains;
    int m_inputCount = 0;
    int m_counter = 0;
};

} // namespace

QStringList FilterGraph::mapArguments() const
{
    QStringList args;
    if (!videoOutput.isEmpty())
        args << QStringLiteral("-map") << videoOutput;
    if (!audioOutput.isEmpty())
        args << QStringLiteral("-map") << audioOutput;
    return args;
}

FilterGraph FilterGraphBuilder::build(const ClipPtr& root)
{
    Builder builder;
    return builder.run(root);
}

} // namespace avs

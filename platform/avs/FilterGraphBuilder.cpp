#include "FilterGraphBuilder.h"

#include "MediaProbe.h"
#include "ScriptError.h"
#include "SideFolder.h"
#include "TextLayer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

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

// Sources that decode in two threads at least (Builder::finish).
constexpr qsizetype kFewInputs = 4;

class Builder {
public:
    Builder(SideFolder* sideFolder, GraphForm form, const QString& outputFormat, const PartOptions& parts = {})
        : m_sideFolder(sideFolder)
        , m_flatten(form != GraphForm::Nested)
        , m_lean(form == GraphForm::Lean)
        , m_outputFormat(outputFormat)
        , m_yuvOverlays(outputFormat == QLatin1String("yuv420p"))
        , m_partOptions(parts)
    {
    }

    FilterGraph run(const ClipPtr& given)
    {
        // Into yuv420p, texts that a join and pictures laid over separate are drawn in one pass
        // where that gives the same frames (textsInOnePass). The joined texts' subtitle file is
        // written into the side folder: the steps made for them end with the build.
        const ClipPtr root = m_lean && m_yuvOverlays && m_sideFolder ? textsInOnePass(given) : given;
        FilterGraph graph;
        if (root->info.hasVideo && root->info.frameCount <= 0)
            throw ScriptError(QStringLiteral("the script's clip has no frames"));
        const bool video = hasContent(root.get(), Video);
        const bool audio = hasContent(root.get(), Audio);
        if (!video && !audio)
            throw ScriptError(QStringLiteral("the script's clip has neither pictures nor sound to render"));
        if (video) {
            markAlpha(root.get(), m_outputFormat.isEmpty() ? root->info.pixelType == PixelType::RGB32
                                                           : FilterGraphBuilder::formatHasAlpha(m_outputFormat));
            demand(root.get(), Video);
        }
        if (audio)
            demand(root.get(), Audio);
        if (m_flatten && m_sideFolder && m_partOptions.clipsPerPart > 0) {
            QSet<const ClipNode*> seen[2];
            if (video)
                findParts(root.get(), Video, seen);
            if (audio)
                findParts(root.get(), Audio, seen);
            if (!m_partInputs.isEmpty()) {
                // Counted again: what the parts render is no longer used in this graph.
                m_states.clear();
                if (video)
                    demand(root.get(), Video);
                if (audio)
                    demand(root.get(), Audio);
            }
        }
        if (video) {
            graph.videoOutput = outputOf(root.get(), Video);
            const ClipNode* shown = root.get();
            while (const ClipNode* through = passThrough(shown, Video))
                shown = through;
            if (looseFormat(shown))
                graph.videoFormat = ffmpegPixelFormat(root->info.pixelType);
        }
        if (audio)
            graph.audioOutput = outputOf(root.get(), Audio);
        finish(graph);
        return graph;
    }

private:
    // Texts drawn in one pass. The post-production form draws a title, lays a picture over the
    // frames it shows, dissolves into the credits' black and draws the credits over that:
    // Text_B(Join(Logo(Text_A(Y)), Z)). The title and the picture lie within the frames the
    // join hands on from its first clip unchanged, at their numbers; the picture's frames are
    // none of the credits'. The picture then goes over the whole, and both texts are one pass
    // over the join of Y and Z: Logo(Text_AB(Join(Y, Z))). Each text and picture draws on the
    // same frames at the same times as before, each frame is drawn on by the picture or by the
    // texts alone, and the texts of one pass are drawn in their order (all are placed, so none
    // moves another). Only into yuv420p, where the picture blends without converting the
    // frames it leaves alone, and where no alpha is read.
    ClipPtr textsInOnePass(const ClipPtr& root)
    {
        markAlpha(root.get(), false);
        countUses(root.get());
        QHash<const ClipNode*, ClipPtr> made;
        const ClipPtr result = withTextsJoined(root, made);
        m_alphaRead.clear();
        m_uses.clear();
        return result;
    }

    void countUses(const ClipNode* n)
    {
        if (m_uses[n]++ > 0)
            return;
        for (const ClipPtr& in : n->inputs)
            countUses(in.get());
    }

    // The frames an event of a text shows on, widened by a hundredth of a second each way (the
    // subtitle file holds its times in hundredths).
    static std::pair<qint64, qint64> eventFrames(const TextLayer::Event& e, const Rational& fps)
    {
        const double rate = double(fps.num) / double(fps.den);
        return {qint64(std::floor((e.start - 0.01) * rate)), qint64(std::ceil((e.end + 0.01) * rate)) + 1};
    }

    ClipPtr withTextsJoined(const ClipPtr& n, QHash<const ClipNode*, ClipPtr>& made)
    {
        using Op = ClipNode::Op;
        if (const auto done = made.constFind(n.get()); done != made.constEnd())
            return *done;
        ClipPtr result;
        const ClipNode* join = n->op == Op::Text && !n->inputs.empty() ? n->inputs[0].get() : nullptr;
        if (join && (join->op == Op::Dissolve || join->op == Op::Splice) && join->inputs.size() == 2 && m_uses.value(join) == 1
            && !alphaRead(n.get()) && n->text) {
            // The frames the join hands on from its first clip unchanged, at their numbers.
            const qint64 prefix = join->info.frameCount - join->inputs[1]->info.frameCount;
            const Rational fps = join->info.fps;
            std::vector<std::pair<qint64, qint64>> later; // the frames the upper text draws on
            for (const TextLayer::Event& e : n->text->events())
                later.push_back(eventFrames(e, fps));
            std::vector<const ClipNode*> logos; // from the join down
            const ClipNode* below = join->inputs[0].get();
            while (below->op == Op::Logo && m_uses.value(below) == 1 && below->spanFirst + below->spanLength <= prefix
                   && below->info.pixelType == n->info.pixelType
                   && std::none_of(later.begin(), later.end(), [below](const std::pair<qint64, qint64>& f) {
                          return f.first < below->spanFirst + below->spanLength && below->spanFirst < f.second;
                      })) {
                logos.push_back(below);
                below = below->inputs[0].get();
            }
            const ClipNode* first = below;
            bool within = first->op == Op::Text && first->text && m_uses.value(first) == 1 && first->info.fps == fps
                && first->info.width == n->info.width && first->info.height == n->info.height;
            for (const TextLayer::Event& e : within ? first->text->events() : std::vector<TextLayer::Event>{})
                within = within && eventFrames(e, fps).second <= prefix;
            if (within) {
                auto joined = std::make_shared<ClipNode>(*join);
                joined->inputs = {withTextsJoined(first->inputs[0], made), withTextsJoined(join->inputs[1], made)};
                auto texts = std::make_shared<ClipNode>(*n);
                texts->text = first->text->copy();
                for (const TextLayer::Event& e : n->text->events())
                    texts->text->add(e);
                texts->inputs = {joined};
                ClipPtr top = texts;
                for (auto logo = logos.rbegin(); logo != logos.rend(); ++logo) {
                    auto placed = std::make_shared<ClipNode>(**logo);
                    placed->info = n->info;
                    placed->inputs = {top};
                    top = placed;
                }
                result = top;
            }
        }
        if (!result) {
            std::vector<ClipPtr> inputs;
            bool changed = false;
            for (const ClipPtr& in : n->inputs) {
                inputs.push_back(withTextsJoined(in, made));
                changed = changed || inputs.back() != in;
            }
            if (changed) {
                auto copy = std::make_shared<ClipNode>(*n);
                copy->inputs = std::move(inputs);
                result = copy;
            } else {
                result = n;
            }
        }
        made.insert(n.get(), result);
        return result;
    }

    struct State {
        int demand[2] = {0, 0};
        QStringList labels[2];
        int next[2] = {0, 0};
        bool built[2] = {false, false};
        int inputIndex = -1;
    };

    void finish(FilterGraph& graph)
    {
        // Decoders share the processors: many sources decode one thread each (a thread pool
        // a source would cost memory and time out of all proportion). A few sources decode in
        // two threads at least: their decoding then leaves ffmpeg's main thread, which filters
        // and feeds the encoder and so sets the pace (a main script of three takes on two
        // processors: some 6 % less time on that thread), for about a megabyte a source.
        const qsizetype count = m_inputs.size();
        const int share = count > 1 ? QThread::idealThreadCount() / int(count) : 0;
        const int threads = count > 1 ? qMax(count <= kFewInputs ? 2 : 1, share) : 0;
        for (qsizetype k = 0; k < m_inputs.size(); ++k) {
            if (threads > 0)
                graph.inputArguments << QStringLiteral("-threads") << QString::number(threads);
            if (const ClipNode* source = m_inputNodes.value(k))
                graph.inputArguments << seekOptions(source);
            graph.inputArguments << m_inputs[k];
        }
        // A clip whose uses were counted and some of them then made otherwise (a piece of a
        // sequence or a layer made from the source of its own, a join of parts) leaves outputs
        // of its split that nothing reads: they end in sinks, so that ffmpeg accepts the graph.
        QStringList sinks;
        for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
            for (const Stream s : {Video, Audio}) {
                for (qsizetype k = it->next[s]; k < it->labels[s].size(); ++k)
                    sinks << it->labels[s][k] + (s == Video ? QStringLiteral("nullsink") : QStringLiteral("anullsink"));
            }
        }
        sinks.sort();
        m_chains << sinks;
        graph.filterComplex = m_chains.join(QLatin1Char(';'));
        graph.parts = std::move(m_parts);
    }

    // The node whose output this node's stream is, unchanged.
    const ClipNode* passThrough(const ClipNode* n, Stream s)
    {
        using Op = ClipNode::Op;
        // A change of pixel type left to the steps that need one, and a conform to the facts
        // the clip has already, change nothing.
        if (n->op == Op::Format && s == Video && looseFormat(n))
            return n->inputs[0].get();
        if (n->op == Op::Conform) {
            const ClipInfo& from = n->inputs[0]->info;
            if (s == Video && from.fps == n->info.fps && from.width == n->info.width && from.height == n->info.height
                && from.frameCount == n->info.frameCount && looseFormat(n))
                return n->inputs[0].get();
            if (s == Audio && !n->silentAudio && from.hasAudio && from.audioRate == n->info.audioRate
                && from.audioChannels == n->info.audioChannels && from.audioSamples == n->info.audioSamples)
                return n->inputs[0].get();
        }
        switch (n->op) {
        case Op::AudioDub: return n->inputs[s == Video ? 0 : 1].get();
        case Op::Format:
        case Op::Resize:
        case Op::Letterbox:
        case Op::Crop:
        case Op::ChangeFps: return s == Audio ? n->inputs[0].get() : nullptr;
        case Op::DelayAudio: return s == Video ? n->inputs[0].get() : nullptr;
        case Op::Overlay:
        case Op::ShowAlpha:
        case Op::ResetMask:
        case Op::ColorKey:
        case Op::Blur:
        case Op::ShowChannel:
        case Op::MergeRgb:
        case Op::AlphaMask:
        case Op::Text:
        case Op::Logo: return s == Audio ? n->inputs[0].get() : nullptr;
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
        case Op::Overlay:
        case Op::MergeRgb:
            for (const ClipPtr& in : n->inputs)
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
        if (++st.demand[s] > 1 || m_partInputs.contains(n))
            return;
        for (const Dep& d : deps(n, s)) {
            if (d.stream == Audio && !d.node->info.hasAudio)
                continue; // the first clip of an aligned splice without sound: silence is made
            if (s == Video && ownAlphaMask(n) && d.node == n->inputs[2].get())
                continue; // the overlay's own alpha is its mask: the mask is never built
            demand(d.node, d.stream);
        }
    }

    // The chain without the filters that would change nothing: every filter counts, as ffmpeg
    // looks through all of them at each step.
    static QString cleaned(QString chain)
    {
        // A step that leaves the pixel format as it is.
        chain.replace(QLatin1String(",null,"), QLatin1String(","));
        chain.replace(QLatin1String("]null,"), QLatin1String("]"));
        // A conversion into the format the step before converted into.
        for (const char* format : {"bgra", "yuv420p", "bgr24", "yuyv422"}) {
            const QString twice = QStringLiteral("format=%1,format=%1,").arg(QLatin1String(format));
            chain.replace(twice, twice.left(twice.size() / 2));
            // The same at the chain's end.
            if (chain.endsWith(twice.chopped(1)))
                chain.chop(twice.size() / 2);
        }
        // A step that changes nothing at the chain's end.
        if (chain.endsWith(QLatin1String(",null")))
            chain.chop(5);
        return chain;
    }

    QString outputOf(const ClipNode* n, Stream s)
    {
        if (const ClipNode* through = passThrough(n, s))
            return outputOf(through, s);
        State& st = m_states[n];
        if (st.demand[s] > 1 && n->op == ClipNode::Op::Blank) {
            // A plain colour used several times (the black between the interleave layout's
            // slides) is made anew for each use that is built (a piece of a sequence makes its
            // own). Split, each of its frames would go to every use at once, and everything
            // waiting on them downstream would be computed long before its turn and held.
            const QString out = QStringLiteral("[%1%2]").arg(s == Video ? QLatin1Char('v') : QLatin1Char('a')).arg(++m_counter);
            m_chains << cleaned(s == Video ? videoChain(n) : audioChain(n)) + out;
            return out;
        }
        if (!st.built[s]) {
            st.built[s] = true;
            const QString out = QStringLiteral("[%1%2]").arg(s == Video ? QLatin1Char('v') : QLatin1Char('a')).arg(++m_counter);
            m_chains << cleaned(s == Video ? videoChain(n) : audioChain(n)) + out;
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
            m_inputs.append(MediaProbe::sourceArguments(n->path, n->inputOptions + extraOptions));
            m_inputNodes.append(n);
        }
        return st.inputIndex;
    }

    // Where decoding of a source may start: at the keyframe before the earliest time its trims
    // read (-ss), the time stamps kept those of a decode from the start (-itsoffset), when the
    // file allows it exactly and every stream read of it is read through such a trim. The
    // options that go before the input's file, or none.
    QStringList seekOptions(const ClipNode* n) const
    {
        const auto from = m_readFrom.constFind(n);
        if (from == m_readFrom.constEnd())
            return {};
        qint64 start = -1;
        for (const Stream s : {Video, Audio}) {
            if (m_states.value(n).demand[s] <= 0)
                continue;
            if ((*from)[s] < 0)
                return {}; // read from its start
            start = start < 0 ? (*from)[s] : qMin(start, (*from)[s]);
        }
        // Unless the keyframe found decodes on its own (an index may flag any picture as one).
        if (start <= 0 || !MediaProbe::seekStartsOnItsOwn(n->path, start))
            return {};
        const QString at = QStringLiteral("%1.%2").arg(start / 1000000).arg(start % 1000000, 6, 10, QLatin1Char('0'));
        return {QStringLiteral("-ss"), at, QStringLiteral("-noaccurate_seek"), QStringLiteral("-itsoffset"), at};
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

    // exactVideo without the pixel format, for a node that leaves the format to ffmpeg.
    static QString exactTiming(const ClipInfo& info)
    {
        return QStringLiteral("tpad=stop_mode=clone:stop=-1,trim=end_frame=%1,settb=%2/%3,setpts=N")
            .arg(info.frameCount)
            .arg(info.fps.den)
            .arg(info.fps.num);
    }

    // Whether the node's picture is opaque throughout, so that its alpha channel, if its pixel
    // type has one, holds nothing.
    bool opaque(const ClipNode* n)
    {
        using Op = ClipNode::Op;
        if (!n->info.hasVideo)
            return true;
        const auto known = m_opaque.constFind(n);
        if (known != m_opaque.constEnd())
            return *known;
        bool result = false;
        const bool withAlpha = n->info.pixelType == PixelType::RGB32;
        switch (n->op) {
        case Op::MediaSource:
        case Op::Picture: result = !withAlpha; break;
        case Op::Blank: result = !withAlpha || (n->color >> 24) == 0xFF; break;
        case Op::ColorBars:
        case Op::ResetMask: result = true; break;
        case Op::Format: result = !withAlpha || opaque(n->inputs[0].get()); break;
        case Op::Resize:
        case Op::Letterbox:
        case Op::Crop:
        case Op::Conform: result = !withAlpha || opaque(n->inputs[0].get()); break;
        case Op::Trim:
        case Op::ChangeFps:
        case Op::Fade:
        case Op::AudioDub:
        case Op::DelayAudio:
        case Op::Text: result = opaque(n->inputs[0].get()); break;
        // The base is blended as an opaque picture, and so is the result.
        case Op::Overlay:
        case Op::Logo: result = true; break;
        case Op::Splice:
        case Op::Dissolve:
            result = true;
            for (const Dep& d : deps(n, Video))
                result = result && opaque(d.node);
            break;
        default: result = false; break;
        }
        m_opaque.insert(n, result);
        return result;
    }

    // Whether the node may hand its picture on in whatever pixel format ffmpeg chose for it:
    // steps that only place, time or mix pictures give the same result in any format, so the
    // conversion into the clip's pixel type is left to the steps that need it (alpha for
    // overlays and masks) and to the graph's output.
    bool looseFormat(const ClipNode* n)
    {
        using Op = ClipNode::Op;
        switch (n->op) {
        // Into a type without alpha, the conversion clears the input's alpha.
        case Op::Format: return opaque(n->inputs[0].get()) || !alphaRead(n);
        case Op::MediaSource:
        case Op::Resize:
        case Op::Letterbox:
        case Op::Crop:
        case Op::Trim:
        case Op::ChangeFps:
        case Op::Conform:
        case Op::Splice:
        case Op::Fade:
        case Op::Text: return opaque(n) || !alphaRead(n);
        // Colours, bars and pictures whose alpha nothing reads are made in the format the
        // steps after them take.
        case Op::Blank:
        case Op::ColorBars:
        case Op::Picture: return !alphaRead(n);
        // A custom transition is drawn per plane, where subsampled planes would shift it.
        case Op::Dissolve: return n->transitionExpression.isEmpty() && (opaque(n) || !alphaRead(n));
        // Blended in the output's format.
        case Op::Overlay:
        case Op::Logo: return m_yuvOverlays;
        default: return false;
        }
    }

    // Which clips' alpha channel anything reads: the output's, when its pixel format has one,
    // and that of the inputs of the steps that use it (masks, keys, blurs; not the base or
    // the picture of an overlay, nor a conversion into a type without alpha). A clip whose
    // alpha nothing reads may hand on any alpha, so it leaves its pixel format to ffmpeg as
    // an opaque one does: the credits' dissolve into transparent black need not be drawn in
    // RGB32 for an encode.
    void markAlpha(const ClipNode* n, bool read)
    {
        using Op = ClipNode::Op;
        if (!n->info.hasVideo)
            return;
        const auto seen = m_alphaRead.constFind(n);
        if (seen != m_alphaRead.constEnd() && (*seen || !read))
            return;
        m_alphaRead.insert(n, read);
        for (size_t k = 0; k < n->inputs.size(); ++k) {
            const ClipNode* in = n->inputs[k].get();
            bool inputRead = read;
            switch (n->op) {
            case Op::AudioDub:
                if (k > 0)
                    continue; // only its sound is used
                break;
            case Op::Overlay:
            case Op::Logo:
            case Op::ResetMask:
            case Op::ShowChannel:
            case Op::AlphaMask: inputRead = false; break;
            case Op::ShowAlpha: inputRead = true; break;
            case Op::MergeRgb: inputRead = read && k == 0; break;
            case Op::Format:
            case Op::Conform: inputRead = read && n->info.pixelType == PixelType::RGB32; break;
            default: break;
            }
            markAlpha(in, inputRead);
        }
    }

    bool alphaRead(const ClipNode* n) const { return m_alphaRead.value(n, true); }

    // An overlay whose mask is its own picture's alpha (the interleave layout's
    // Overlay(out, layer, mask=ShowAlpha(layer))): ffmpeg blends by that alpha directly.
    bool ownAlphaMask(const ClipNode* n)
    {
        if (n->op != ClipNode::Op::Overlay || !n->hasMask || n->opacity < 1.0)
            return false;
        const ClipNode* mask = resolved(n->inputs[2].get(), Video);
        return mask->op == ClipNode::Op::ShowAlpha
            && resolved(mask->inputs[0].get(), Video) == resolved(n->inputs[1].get(), Video);
    }

    // The frames (samples) first .. first + count - 1 of an exact input, time stamps counted
    // from 0 again. The input's time stamps start at 0: a cut from there needs them no
    // further (the lean form leaves that out).
    QString cutOf(Stream s, qint64 first, qint64 count) const
    {
        if (m_lean && first == 0)
            return (s == Video ? QStringLiteral("trim=end_frame=%1") : QStringLiteral("atrim=end_sample=%1")).arg(count);
        return (s == Video ? QStringLiteral("trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS")
                           : QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS"))
            .arg(first)
            .arg(first + count);
    }

    // The sound's sample format, rate and channels, up to its comma.
    static QString audioFormat(const ClipInfo& info)
    {
        return QStringLiteral("aformat=sample_fmts=s16:sample_rates=%1:channel_layouts=%2")
            .arg(info.audioRate)
            .arg(channelLayout(info.audioChannels));
    }

    static QString exactAudio(const ClipInfo& info)
    {
        return audioFormat(info)
            + QStringLiteral(",apad=whole_len=%2,atrim=end_sample=%2,asettb=1/%1,asetpts=N")
                  .arg(info.audioRate)
                  .arg(info.audioSamples);
    }

    static QString pixelFormat(const ClipInfo& info)
    {
        return QStringLiteral("format=") + ffmpegPixelFormat(info.pixelType);
    }

    // What follows a step of a loose format whose output format ffmpeg would choose freely (a
    // transition, a scale), when the pictures go into a format without alpha: that format.
    // Otherwise ffmpeg may choose one the step prefers (xfade works only without subsampled
    // planes) and carry it through the joins after the step, converting every frame of every
    // clip there and back; settled at once, only the step's own frames are converted.
    QString settledFormat() const
    {
        if (m_outputFormat.isEmpty() || FilterGraphBuilder::formatHasAlpha(m_outputFormat))
            return QString();
        return QStringLiteral("format=") + m_outputFormat + QLatin1Char(',');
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

    // The base of an overlay is blended as an opaque picture, whatever its alpha: ffmpeg
    // would otherwise composite over a transparent base as over nothing.
    QString opaqueBase(const QString& input, const ClipInfo& info)
    {
        if (info.pixelType != PixelType::RGB32)
            return input;
        const QString label = QStringLiteral("[t%1]").arg(++m_counter);
        m_chains << input + QStringLiteral("format=rgb24") + label;
        return label;
    }

    // The overlay's picture (opaque, or with the mask's green channel as alpha, times the
    // opacity) laid over the base for every frame of the base.
    QString overlayChain(const ClipNode* n)
    {
        const ClipInfo& info = n->info;
        const ClipNode* over = n->inputs[1].get();
        ClipInfo layer = info;
        layer.width = over->info.width;
        layer.height = over->info.height;
        layer.pixelType = PixelType::RGB32;
        // In yuv420p the base loses any alpha on its way in, as opaqueBase would take it.
        const QString base = m_yuvOverlays ? outputOf(n->inputs[0].get(), Video)
                                           : opaqueBase(outputOf(n->inputs[0].get(), Video), info);
        const QString blend = m_yuvOverlays ? QStringLiteral("format=yuv420") : QStringLiteral("format=auto");
        if (over->info.fps == info.fps && (ownAlphaMask(n) || (!n->hasMask && n->opacity >= 1.0 && opaque(over)))) {
            // The picture blends by its own alpha (opaque when it has none); a shorter one
            // repeats its last frame. Into yuv420p, a layer of stills that only this overlay
            // reads comes in yuva420p already (stillsLayer), so that no frame of it is
            // converted.
            const ClipNode* picture = resolved(over, Video);
            if (m_yuvOverlays && m_states.value(picture).demand[Video] == 1)
                m_yuvaLayers.insert(picture);
            QString overLabel = outputOf(over, Video);
            if (!m_yuvOverlays) {
                const QString label = QStringLiteral("[t%1]").arg(++m_counter);
                m_chains << overLabel + QStringLiteral("format=rgba") + label;
                overLabel = label;
            }
            // Both inputs hold their exact frames at one rate, time stamps 0, 1, 2 ...: the
            // blend hands on the base's frames one for one, unless the picture lasts longer (its
            // frames past the base's end would come out over the base's last frame). The lean
            // form then leaves out the padding and cut.
            const bool exact = m_lean && over->info.frameCount <= n->inputs[0]->info.frameCount;
            return base + overLabel
                + QStringLiteral("overlay=x=%1:y=%2:%3:eof_action=repeat,").arg(n->left).arg(n->top).arg(blend)
                + (m_yuvOverlays ? QStringLiteral("format=yuv420p") + (exact ? QString() : QLatin1Char(',') + exactTiming(info))
                                 : pixelFormat(info) + (exact ? QString() : QLatin1Char(',') + exactVideo(info)));
        }
        QString overChain = outputOf(over, Video) + QStringLiteral("format=rgba,");
        if (!n->hasMask)
            overChain += QStringLiteral("format=rgb24,format=rgba,"); // the overlay's own alpha is not used
        QString overLabel = QStringLiteral("[t%1]").arg(++m_counter);
        m_chains << overChain + exactVideo(layer) + overLabel;
        if (n->hasMask) {
            const ClipNode* mask = n->inputs[2].get();
            QString maskChain = outputOf(mask, Video) + QStringLiteral("format=rgba,");
            if (mask->info.width != layer.width || mask->info.height != layer.height)
                maskChain += QStringLiteral("scale=%1:%2:flags=bicubic,setsar=1,").arg(layer.width).arg(layer.height);
            const QString maskLabel = QStringLiteral("[t%1]").arg(++m_counter);
            // The masks are grey pictures: their green channel is their value.
            m_chains << maskChain + exactVideo(layer) + QStringLiteral(",extractplanes=g") + maskLabel;
            const QString merged = QStringLiteral("[t%1]").arg(++m_counter);
            m_chains << overLabel + maskLabel + QStringLiteral("alphamerge,format=rgba") + merged;
            overLabel = merged;
        }
        if (n->opacity < 1.0) {
            const QString faded = QStringLiteral("[t%1]").arg(++m_counter);
            m_chains << overLabel + QStringLiteral("colorchannelmixer=aa=%1").arg(n->opacity, 0, 'f', 6) + faded;
            overLabel = faded;
        }
        return base + overLabel
            + QStringLiteral("overlay=x=%1:y=%2:%3:eof_action=repeat,").arg(n->left).arg(n->top).arg(blend)
            + (m_yuvOverlays ? QStringLiteral("format=yuv420p,") + exactTiming(info) : pixelFormat(info) + QLatin1Char(',') + exactVideo(info));
    }

    // The picture file, keyed and faded, over frames spanFirst .. spanFirst + spanLength - 1:
    // decoded and keyed once, held for the span's frames, which start at the span's first
    // frame; the base passes unchanged before and after them.
    QString logoChain(const ClipNode* n)
    {
        const ClipInfo& info = n->info;
        const int k = inputFor(n, {QStringLiteral("-framerate"), info.fps.toString()});
        QString picture = QStringLiteral("[%1:v:0]").arg(k)
            + (n->firstPictureOnly ? QStringLiteral("trim=end_frame=1,") : QString());
        if (n->keyColor >= 0) {
            picture += QStringLiteral("format=gbrap,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lte(abs(r(X,Y)-%1),%4)*"
                                      "lte(abs(g(X,Y)-%2),%4)*lte(abs(b(X,Y)-%3),%4),0,alpha(X,Y))',")
                           .arg((n->keyColor >> 16) & 0xFF)
                           .arg((n->keyColor >> 8) & 0xFF)
                           .arg(n->keyColor & 0xFF)
                           .arg(n->tolerance);
        }
        picture += QStringLiteral("format=rgba,tpad=stop_mode=clone:stop=%1,trim=end_frame=%2")
                       .arg(n->spanLength - 1)
                       .arg(n->spanLength);
        if (n->fadeInFrames > 0)
            picture += QStringLiteral(",fade=t=in:s=0:n=%1:alpha=1").arg(n->fadeInFrames);
        if (n->fadeOutFrames > 0)
            picture += QStringLiteral(",fade=t=out:s=%1:n=%2:alpha=1")
                           .arg(n->spanLength - n->fadeOutFrames)
                           .arg(n->fadeOutFrames);
        picture += QStringLiteral(",settb=%1/%2,setpts=N+%3").arg(info.fps.den).arg(info.fps.num).arg(n->spanFirst);
        const QString label = QStringLiteral("[t%1]").arg(++m_counter);
        m_chains << picture + label;
        const QString base = outputOf(n->inputs[0].get(), Video);
        // The picture ends (eof_action=pass) without making frames of its own: the blend hands
        // on the base's frames one for one, which the lean form leaves without padding and cut.
        if (m_yuvOverlays)
            return base + label + QStringLiteral("overlay=x=%1:y=%2:format=yuv420:eof_action=pass,format=yuv420p").arg(n->left).arg(n->top)
                + (m_lean ? QString() : QLatin1Char(',') + exactTiming(info));
        return opaqueBase(base, info) + label
            + QStringLiteral("overlay=x=%1:y=%2:format=auto:eof_action=pass,").arg(n->left).arg(n->top)
            + pixelFormat(info) + (m_lean ? QString() : QLatin1Char(',') + exactVideo(info));
    }

    // Joins of joins (a long main script is a dissolve of a dissolve of ... a thousand deep;
    // a slide show a splice of splices) become one sequence: pieces of the joined clips and
    // the cross-fades between them, in one concat. Nested, every frame of the first clip
    // would pass through every later join, and ffmpeg looks through the whole graph at each
    // step of each filter, so the time grew with the cube of the script.
    struct Range {
        int leaf = -1; // -1: silence
        qint64 first = 0;
        qint64 count = 0;
        // A cross-fade's range of a clip whose frames were selected (selectedJoin): the time
        // stamp, in the clip's frames, of the range's first frame before the selection; -1 for
        // anything else.
        qint64 stamp = -1;
    };
    struct Piece {
        Range a;
        Range b;                         // cross: the clip faded into
        const ClipNode* cross = nullptr; // the dissolve whose transition joins a and b
        // Cross of sound: samples of silence after a that the fade takes too (the first clip's
        // sound was padded to its pictures by less than the overlap).
        qint64 pad = 0;
        // A cross-fade that a part shows only in part: its frames (samples) keepFirst ..
        // keepFirst + keepCount - 1; keepCount -1: all of it.
        qint64 keepFirst = 0;
        qint64 keepCount = -1;
        // A cross-fade whose frames were selected: its length before the selection, and how many
        // of its frames come before the first one kept.
        qint64 span = 0;
        qint64 skipped = 0;
    };
    // The frames of a sequence that a rate change after it keeps (selectedJoin): each leaf's
    // filter that drops the others (with its comma), and how many it keeps.
    struct Selection {
        std::vector<QString> drops;
        std::vector<qint64> lengths;
    };
    // The frames fps keeps of a join brought to a lower rate: frame p when q(p + 1) > q(p),
    // q(p) = p × b / c rounded half up (b / c = new rate / old rate, in lowest terms).
    struct KeptRate {
        qint64 b = 1, c = 1;
        qint64 place(qint64 p) const { return (2 * p * b + c) / (2 * c); }
        bool kept(qint64 p) const { return place(p + 1) > place(p); }
    };
    struct Sequence {
        std::vector<const ClipNode*> leaves; // each use of a clip that is not flattened
        std::vector<Piece> pieces;
        int joins = 0;
    };

    const ClipNode* resolved(const ClipNode* n, Stream s)
    {
        while (const ClipNode* through = passThrough(n, s))
            n = through;
        return n;
    }

    static qint64 lengthOf(const ClipNode* n, Stream s)
    {
        return s == Video ? n->info.frameCount : n->info.audioSamples;
    }

    static qint64 pieceLength(const Piece& p) { return p.keepCount >= 0 ? p.keepCount : p.a.count + p.pad; }

    void addLeaf(const ClipNode* n, Stream s, Sequence& seq)
    {
        const qint64 length = lengthOf(n, s);
        if (length <= 0)
            return;
        seq.leaves.push_back(n);
        seq.pieces.push_back({Range{int(seq.leaves.size()) - 1, 0, length}, {}, nullptr});
    }

    // Pads the pieces from index `from` on with silence, or cuts them, to `target` samples.
    static bool alignSound(Sequence& seq, size_t from, qint64 target)
    {
        qint64 total = 0;
        for (size_t i = from; i < seq.pieces.size(); ++i)
            total += pieceLength(seq.pieces[i]);
        if (total < target) {
            seq.pieces.push_back({Range{-1, 0, target - total}, {}, nullptr});
            return true;
        }
        qint64 excess = total - target;
        while (excess > 0) {
            if (seq.pieces.size() <= from)
                return false;
            Piece& last = seq.pieces.back();
            if (last.cross)
                return false;
            if (last.a.count <= excess) {
                excess -= last.a.count;
                seq.pieces.pop_back();
            } else {
                last.a.count -= excess;
                excess = 0;
            }
        }
        return true;
    }

    // Adds the node's stream to the sequence, flattening it when it is a join used once
    // (or the node being built, top). A join that cannot be flattened (its cross-fade
    // would reach into another one) is added whole.
    void collect(const ClipNode* n, Stream s, Sequence& seq, bool top)
    {
        using Op = ClipNode::Op;
        const bool join = n->op == Op::Splice || n->op == Op::Dissolve;
        if (!join || (!top && (m_states.value(n).demand[s] != 1 || m_partInputs.contains(n)))) {
            addLeaf(n, s, seq);
            return;
        }
        const size_t leaves = seq.leaves.size();
        const size_t pieces = seq.pieces.size();
        const int joins = seq.joins;
        if (!collectJoin(n, s, seq)) {
            seq.leaves.resize(leaves);
            seq.pieces.resize(pieces);
            seq.joins = joins;
            addLeaf(n, s, seq);
        }
    }

    bool collectJoin(const ClipNode* n, Stream s, Sequence& seq)
    {
        using Op = ClipNode::Op;
        ++seq.joins;
        const ClipNode* first = n->inputs[0].get();
        const bool alignFirst = s == Audio && (n->op == Op::Dissolve || n->aligned) && first->info.hasVideo;
        if (n->op == Op::Splice) {
            for (const Dep& d : deps(n, s)) {
                if (alignFirst && d.node == first) {
                    const size_t from = seq.pieces.size();
                    const qint64 target = first->info.samplesForFrames(first->info.frameCount);
                    if (first->info.hasAudio)
                        collect(resolved(first, s), s, seq, false);
                    if (!alignSound(seq, from, target))
                        return false;
                } else if (d.node->info.hasAudio || s == Video) {
                    collect(resolved(d.node, s), s, seq, false);
                }
            }
            return true;
        }
        const size_t from = seq.pieces.size();
        if (s == Video || first->info.hasAudio)
            collect(resolved(first, s), s, seq, false);
        if (alignFirst && !alignSound(seq, from, first->info.samplesForFrames(first->info.frameCount)))
            return false;
        const qint64 overlap = s == Video ? n->overlapFrames : n->overlapSamples;
        const size_t second = seq.pieces.size();
        collect(resolved(n->inputs[1].get(), s), s, seq, false);
        if (overlap <= 0)
            return true;
        // The overlap's frames (or samples) must each lie within one piece on either side; on
        // the first side, a pad of silence shorter than the overlap (the first clip's sound
        // made as long as its pictures, at a rate where a frame holds no whole number of
        // samples) goes into the fade with the end of the piece before it.
        if (second == from || second >= seq.pieces.size())
            return false;
        size_t tailIndex = second - 1;
        qint64 pad = 0;
        const Piece& last = seq.pieces[tailIndex];
        if (s == Audio && !last.cross && last.a.leaf < 0 && last.a.count < overlap && tailIndex > from) {
            pad = last.a.count;
            --tailIndex;
        }
        Piece& tail = seq.pieces[tailIndex];
        Piece& head = seq.pieces[second];
        if (tail.cross || head.cross || tail.a.count < overlap - pad || head.a.count < overlap)
            return false;
        Piece fade{Range{tail.a.leaf, tail.a.first + tail.a.count - (overlap - pad), overlap - pad},
                   Range{head.a.leaf, head.a.first, overlap}, n};
        fade.pad = pad;
        tail.a.count -= overlap - pad;
        head.a.first += overlap;
        head.a.count -= overlap;
        const bool dropTail = tail.a.count == 0;
        const bool dropHead = head.a.count == 0;
        seq.pieces.insert(seq.pieces.begin() + qsizetype(second), fade);
        if (dropHead)
            seq.pieces.erase(seq.pieces.begin() + qsizetype(second) + 1);
        if (pad > 0)
            seq.pieces.erase(seq.pieces.begin() + qsizetype(second) - 1);
        if (dropTail)
            seq.pieces.erase(seq.pieces.begin() + qsizetype(tailIndex));
        return true;
    }

    // The join's stream as one sequence; false when the join is better built on its own (a
    // single dissolve is one xfade, except into a format without alpha where its format is
    // loose: xfade would then take every frame of both clips into its own format and back,
    // where the sequence converts only the cross-fade's frames).
    bool flatSequence(const ClipNode* n, Stream s, Sequence& seq)
    {
        if (!m_flatten)
            return false;
        collect(n, s, seq, true);
        const bool single = s == Video && n->op == ClipNode::Op::Dissolve && looseFormat(n) && !settledFormat().isEmpty();
        if (seq.joins < (single ? 1 : 2) || seq.pieces.empty())
            return false;
        qint64 total = 0;
        for (const Piece& p : seq.pieces)
            total += pieceLength(p);
        return total == lengthOf(n, s);
    }

    // The chain of a join built as one sequence (up to, not including, its output label);
    // empty when the join is better built on its own.
    QString flattened(const ClipNode* n, Stream s)
    {
        Sequence seq;
        if (!flatSequence(n, s, seq))
            return {};
        const QString chain = sequenceChain(seq, s, n->info);
        // Every piece holds its exact frames (samples), and they add up to the join's: the concat
        // hands on that many, so the lean form only puts the time stamps back onto the rate's grid.
        const ClipInfo& info = n->info;
        if (s == Audio)
            return chain
                + (m_lean ? audioFormat(info) + QStringLiteral(",asettb=1/%1,asetpts=N").arg(info.audioRate) : exactAudio(info));
        if (m_lean)
            return chain + (looseFormat(n) ? QString() : pixelFormat(info) + QLatin1Char(','))
                + QStringLiteral("settb=%1/%2,setpts=N").arg(info.fps.den).arg(info.fps.num);
        return chain + (looseFormat(n) ? exactTiming(info) : exactVideo(info));
    }

    // What follows the xfade of a cross-fade piece of n frames (part): its format, and the cut
    // that a part's edge makes. Its two inputs hold exactly those n frames, time stamps 0, 1,
    // 2 ..., so that xfade hands on n frames stamped the same: the lean form leaves out the
    // padding and cut that would change nothing.
    QString crossEnd(const Piece& p, const ClipInfo& part)
    {
        QString end;
        if (!m_lean)
            end = QLatin1Char(',') + (looseFormat(p.cross) ? settledFormat() + exactTiming(part) : exactVideo(part));
        else if (looseFormat(p.cross))
            end = settledFormat().isEmpty() ? QString() : QLatin1Char(',') + settledFormat().chopped(1);
        else
            end = QLatin1Char(',') + pixelFormat(part);
        if (p.keepCount >= 0)
            end += QStringLiteral(",trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS")
                       .arg(p.keepFirst)
                       .arg(p.keepFirst + p.keepCount);
        return end;
    }

    // Which cross-fades of a sequence in RGB32 (info) are between a clip and transparent black
    // (Blackness), and so the clip's own frames faded in place: 1 where the colour is the
    // second clip (a fade out), 0 where it is the first (a fade in), -1 for anything else.
    std::vector<int> fadesInPlace(const Sequence& seq, const ClipInfo& info)
    {
        std::vector<int> colourSide(seq.pieces.size(), -1);
        for (size_t i = 0; info.pixelType == PixelType::RGB32 && i < seq.pieces.size(); ++i) {
            const Piece& p = seq.pieces[i];
            if (!p.cross || p.cross->transition != QLatin1String("fade") || !p.cross->transitionExpression.isEmpty()
                || looseFormat(p.cross) || p.a.leaf < 0 || p.b.leaf < 0)
                continue;
            const ClipNode* ca = transparentColour(seq.leaves[size_t(p.a.leaf)]);
            const ClipNode* cb = transparentColour(seq.leaves[size_t(p.b.leaf)]);
            if (cb && !ca)
                colourSide[i] = 1;
            else if (ca && !cb)
                colourSide[i] = 0;
        }
        return colourSide;
    }

    // The pieces of a sequence in one concat: the chain up to its last filter's comma (or the
    // one piece's label). info: the sequence's format.
    QString sequenceChain(Sequence& seq, Stream s, const ClipInfo& info, const Selection* selection = nullptr)
    {
        // Cross-fades in RGB32 between a clip and transparent black (the interleave layout's
        // slides coming out of and going into it) fade the clip's own frames, colour and
        // alpha, in place: the same pixels as the blend, and no second stream whose frames
        // would be made long before their turn and held.
        const std::vector<int> colourSide = s == Video ? fadesInPlace(seq, info) : std::vector<int>(seq.pieces.size(), -1);
        // Each leaf's output, split into the ranges its pieces take.
        std::vector<std::vector<Range*>> uses(seq.leaves.size());
        for (size_t i = 0; i < seq.pieces.size(); ++i) {
            Piece& p = seq.pieces[i];
            if (p.a.leaf >= 0 && colourSide[i] != 0)
                uses[size_t(p.a.leaf)].push_back(&p.a);
            if (p.cross && p.b.leaf >= 0 && colourSide[i] != 1)
                uses[size_t(p.b.leaf)].push_back(&p.b);
        }
        QHash<const Range*, QString> labels;
        for (size_t i = 0; i < seq.leaves.size(); ++i) {
            const ClipNode* leaf = seq.leaves[i];
            const std::vector<Range*>& ranges = uses[i];
            if (const ClipNode* colour = s == Video ? plainColour(leaf) : nullptr) {
                // A plain colour's pieces are colour sources of their own length: no split,
                // no padding, a few filters each (ffmpeg looks through all of them at each
                // step, and a slide show has hundreds of such pieces).
                for (Range* r : ranges) {
                    const QString label = QStringLiteral("[t%1]").arg(++m_counter);
                    m_chains << colourSource(colour) + (looseFormat(leaf) ? QString() : pixelFormat(leaf->info) + QLatin1Char(','))
                            + QStringLiteral("trim=end_frame=%1").arg(r->count) + label;
                    labels.insert(r, label);
                }
                continue;
            }
            const QString out = selection ? selectedLeaf(leaf, selection->drops[i]) : outputOf(leaf, s);
            if (ranges.empty()) {
                m_chains << out + (s == Video ? QStringLiteral("nullsink") : QStringLiteral("anullsink"));
                continue;
            }
            const qint64 length = selection ? selection->lengths[i] : lengthOf(leaf, s);
            if (ranges.size() == 1 && ranges[0]->first == 0 && ranges[0]->count == length) {
                labels.insert(ranges[0], out);
                continue;
            }
            QStringList branches;
            if (ranges.size() == 1) {
                branches << out;
            } else {
                QString split = out + (s == Video ? QStringLiteral("split=") : QStringLiteral("asplit="))
                    + QString::number(ranges.size());
                for (size_t k = 0; k < ranges.size(); ++k) {
                    const QString b = QStringLiteral("[t%1]").arg(++m_counter);
                    split += b;
                    branches << b;
                }
                m_chains << split;
            }
            for (size_t k = 0; k < ranges.size(); ++k) {
                const Range& r = *ranges[k];
                const QString label = QStringLiteral("[t%1]").arg(++m_counter);
                // A cross-fade's selected frames keep their time stamps from the range's first
                // frame, kept or not: the transition's progress is counted from there (a range
                // from the clip's first frame has those time stamps already).
                const QString cut = r.stamp <= 0 ? cutOf(s, r.first, r.count)
                                                : QStringLiteral("trim=start_frame=%1:end_frame=%2,setpts=PTS-%3")
                                                      .arg(r.first)
                                                      .arg(r.first + r.count)
                                                      .arg(r.stamp);
                m_chains << branches[qsizetype(k)] + cut + label;
                labels.insert(&r, label);
            }
        }
        QString chain;
        for (size_t i = 0; i < seq.pieces.size(); ++i) {
            const Piece& p = seq.pieces[i];
            if (colourSide[i] >= 0) {
                // In bgra, fade takes colour and alpha together towards transparent black.
                const bool out = colourSide[i] == 1;
                const Range& clip = out ? p.a : p.b;
                const QString label = QStringLiteral("[t%1]").arg(++m_counter);
                // The piece holds its frames exactly already; a clip that leaves its format
                // loose is brought into bgra first.
                const bool loose = looseFormat(seq.leaves[size_t(clip.leaf)]);
                m_chains << labels.value(&clip) + (loose ? pixelFormat(info) + QLatin1Char(',') : QString())
                        + QStringLiteral("fade=t=%1:s=0:n=%2").arg(out ? QLatin1String("out") : QLatin1String("in")).arg(p.a.count)
                        + (p.keepCount < 0 ? QString()
                                           : QStringLiteral(",trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS")
                                                 .arg(p.keepFirst)
                                                 .arg(p.keepFirst + p.keepCount))
                        + label;
                chain += label;
                continue;
            }
            if (!p.cross && p.a.leaf < 0) {
                chain += silence(info, p.a.count);
                continue;
            }
            if (!p.cross) {
                chain += labels.value(&p.a);
                continue;
            }
            const QString label = QStringLiteral("[t%1]").arg(++m_counter);
            const QString a = p.a.leaf < 0 ? silence(info, p.a.count) : labels.value(&p.a);
            const QString b = p.b.leaf < 0 ? silence(info, p.b.count) : labels.value(&p.b);
            if (s == Video) {
                ClipInfo part = info;
                part.frameCount = p.a.count;
                // Selected frames: the first one kept is the transition's first frame, its
                // progress counted from `skipped` frames before it.
                const qint64 overlap = p.span > 0 ? p.span : p.a.count;
                m_chains << a + b
                        + QStringLiteral("xfade=transition=%1:duration=%2:offset=%3")
                              .arg(p.cross->transition, seconds(overlap, info.fps),
                                   p.skipped > 0 ? QLatin1Char('-') + seconds(p.skipped, info.fps) : QStringLiteral("0"))
                        + (p.cross->transitionExpression.isEmpty()
                               ? QString()
                               : QStringLiteral(":expr='%1'").arg(p.cross->transitionExpression))
                        + crossEnd(p, part) + label;
            } else {
                QString faded = a;
                if (p.pad > 0) {
                    faded = QStringLiteral("[t%1]").arg(++m_counter);
                    m_chains << a + QStringLiteral("apad=pad_len=%1").arg(p.pad) + faded;
                }
                m_chains << faded + b + QStringLiteral("acrossfade=ns=%1:c1=tri:c2=tri").arg(p.a.count + p.pad)
                        + (p.keepCount < 0 ? QString()
                                           : QStringLiteral(",atrim=start_sample=%1:end_sample=%2,asetpts=PTS-STARTPTS")
                                                 .arg(p.keepFirst)
                                                 .arg(p.keepFirst + p.keepCount))
                        + label;
            }
            chain += label;
        }
        if (seq.pieces.size() > 1)
            chain += QStringLiteral("concat=n=%1:v=%2:a=%3,")
                         .arg(seq.pieces.size())
                         .arg(s == Video ? 1 : 0)
                         .arg(s == Video ? 0 : 1);
        return chain;
    }

    // Parts. A join of many clips is cut, between its pieces, into parts of about
    // clipsPerPart clips; its sound is cut at the same moments (to the sample). Each part is
    // a graph of its own that renders the pieces it holds (a cross-fade cut by a part's edge is
    // made whole and cut afterwards, so every frame and sample is the one the whole join
    // gives); a clip whose pieces fall into two parts is rendered in both.

    // Marks the joins reached from n that are rendered in parts (and looks no further into
    // them).
    void findParts(const ClipNode* n, Stream s, QSet<const ClipNode*> (&seen)[2])
    {
        n = resolved(n, s);
        if (seen[s].contains(n))
            return;
        seen[s].insert(n);
        // A slide show's pictures are placed once each, from one list where they can be; so are
        // those of a layer of slides.
        if (Sequence stills; s == Video && placedSequence(n, stills))
            return;
        if (Layer layer; s == Video && planLayer(n, layer))
            return;
        if (s == Video && m_lean && (n->op == ClipNode::Op::ChangeFps || n->op == ClipNode::Op::Conform)) {
            // A join under a rate change that drops frames: its parts may hand on only the frames
            // kept (earlyRateChange, selectedJoin).
            std::vector<const ClipNode*> steps;
            const ClipNode* bottom = stepsDown(n->inputs[0].get(), steps);
            if (bottom->info.fps != n->info.fps && m_states.value(bottom).demand[Video] == 1)
                m_selectedRates.insert(bottom, n->info);
        }
        if ((n->op == ClipNode::Op::Splice || n->op == ClipNode::Op::Dissolve)
            && (m_partInputs.contains(n) || planParts(n)))
            return;
        for (const Dep& d : deps(n, s)) {
            if (d.stream == Audio && !d.node->info.hasAudio)
                continue;
            findParts(d.node, d.stream, seen);
        }
    }

    // Whether the clip's pictures or sound come from a file anywhere below it.
    bool readsFile(const ClipNode* n)
    {
        const auto known = m_readsFile.constFind(n);
        if (known != m_readsFile.constEnd())
            return *known;
        // Sources, pictures and logos name their file.
        bool result = !n->path.isEmpty();
        for (size_t k = 0; !result && k < n->inputs.size(); ++k)
            result = readsFile(n->inputs[k].get());
        m_readsFile.insert(n, result);
        return result;
    }

    // Plans the join's parts when it is long enough for them: their graphs, their pipes and
    // the concat list that reads them as one input of this graph.
    bool planParts(const ClipNode* n)
    {
        const State st = m_states.value(n);
        const bool video = st.demand[Video] > 0 && hasContent(n, Video);
        const bool audio = st.demand[Audio] > 0 && hasContent(n, Audio);
        Sequence v, a;
        if ((!video && !audio) || (video && !flatSequence(n, Video, v)) || (audio && !flatSequence(n, Audio, a)))
            return false;
        const Sequence& primary = video ? v : a;
        const int per = m_partOptions.clipsPerPart;
        // What a long graph costs is the clips read from files: colours made in the graph (the
        // gaps of a layer of slides) cost little, and each part run costs a program's memory.
        const auto read = std::count_if(primary.leaves.begin(), primary.leaves.end(),
                                        [this](const ClipNode* leaf) { return readsFile(leaf); });
        if (read <= 2 * qsizetype(per))
            return false;
        // Cuts of the leading stream where a clip or a cross-fade starts, after about `per`
        // clips; the sound is cut at the same moments.
        std::vector<qint64> cuts{0};
        qint64 at = 0;
        int clips = 0;
        int lastLeaf = -1;
        for (const Piece& p : primary.pieces) {
            if (clips >= per && (p.cross || p.a.leaf > lastLeaf)) {
                cuts.push_back(at);
                clips = 0;
            }
            for (const int leaf : {p.a.leaf, p.cross ? p.b.leaf : -1}) {
                if (leaf > lastLeaf) {
                    lastLeaf = leaf;
                    ++clips;
                }
            }
            at += pieceLength(p);
        }
        cuts.push_back(at);
        if (cuts.size() < 3)
            return false;
        std::vector<qint64> soundCuts;
        if (audio) {
            for (size_t k = 0; k < cuts.size(); ++k) {
                const qint64 sample = !video ? cuts[k]
                    : k + 1 == cuts.size()   ? n->info.audioSamples
                                             : qMin(n->info.audioSamples, n->info.samplesForFrames(cuts[k]));
                // Every part holds sound, so that each has the same streams.
                if (k > 0 && sample <= soundCuts.back())
                    return false;
                soundCuts.push_back(sample);
            }
        }

        // A rate change that drops frames reads the join alone: each part hands on only the frames
        // it keeps, at its rate (selectedJoin).
        std::optional<KeptRate> rate;
        Rational fps = n->info.fps;
        if (video && m_lean && m_selectedRates.contains(n) && m_states.value(n).demand[Video] == 1) {
            rate = keptRate(n, m_selectedRates.value(n));
            Sequence selected;
            Selection selection;
            if (rate && selectFrames(v, 0, *rate, n->info, selected, selection))
                fps = m_selectedRates.value(n).fps;
            else
                rate.reset();
        }
        const auto microseconds = [&](qint64 at) {
            if (rate)
                at = rate->place(at);
            return video ? scaledCount(at, 1000000 * fps.den, 1, fps.num) : scaledCount(at, 1000000, 1, n->info.audioRate);
        };
        const QString format = looseFormat(n) && !m_partOptions.pixelFormat.isEmpty() ? m_partOptions.pixelFormat
                                                                                      : ffmpegPixelFormat(n->info.pixelType);
        QString list = QStringLiteral("ffconcat version 1.0\n");
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            // The part's pictures are made as this graph's are: in the output's format where
            // the steps allow, with alpha only where something reads it.
            Builder part(m_sideFolder, m_lean ? GraphForm::Lean : GraphForm::Sequences, m_outputFormat);
            part.m_alphaRead = m_alphaRead;
            FilterGraph graph = part.runPart(n, video ? &v : nullptr, cuts[k], cuts[k + 1], audio ? &a : nullptr,
                                             audio ? soundCuts[k] : 0, audio ? soundCuts[k + 1] : 0, format,
                                             rate ? &*rate : nullptr, fps);
            graph.pipe = m_sideFolder->reserve(QStringLiteral("part"), QStringLiteral("nut"));
            QString url = MediaProbe::fileUrl(graph.pipe);
            url.replace(QLatin1Char('\''), QLatin1String("'\\''"));
            const qint64 length = microseconds(cuts[k + 1]) - microseconds(cuts[k]);
            list += QStringLiteral("file '%1'\nduration %2.%3\n")
                        .arg(url)
                        .arg(length / 1000000)
                        .arg(length % 1000000, 6, 10, QLatin1Char('0'));
            m_parts.push_back(std::move(graph));
        }
        const QString file = m_sideFolder->write(QStringLiteral("parts"), QStringLiteral("ffconcat"), list.toUtf8());
        m_partInputs.insert(n, m_inputCount++);
        if (rate)
            m_selectedParts.insert(n);
        m_inputs.append({QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-f"),
                         QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"), QStringLiteral("-i"),
                         MediaProbe::fileUrl(file)});
        m_inputNodes.append(nullptr);
        return true;
    }

    // The pieces of a sequence that lie within from .. to - 1 of its stream, cut to that span.
    static Sequence window(const Sequence& seq, qint64 from, qint64 to)
    {
        Sequence part;
        std::vector<int> index(seq.leaves.size(), -1);
        const auto leafIndex = [&](int leaf) {
            if (leaf < 0)
                return -1;
            if (index[size_t(leaf)] < 0) {
                index[size_t(leaf)] = int(part.leaves.size());
                part.leaves.push_back(seq.leaves[size_t(leaf)]);
            }
            return index[size_t(leaf)];
        };
        qint64 start = 0;
        for (const Piece& p : seq.pieces) {
            const qint64 length = pieceLength(p);
            const qint64 first = qMax(from, start) - start;
            const qint64 last = qMin(to, start + length) - start;
            start += length;
            if (first >= last)
                continue;
            Piece q = p;
            q.a.leaf = leafIndex(p.a.leaf);
            if (p.cross) {
                q.b.leaf = leafIndex(p.b.leaf);
                if (first > 0 || last < length) {
                    q.keepFirst = first;
                    q.keepCount = last - first;
                }
            } else {
                q.a.first += first;
                q.a.count = last - first;
            }
            part.pieces.push_back(q);
        }
        return part;
    }

    // The graph of one part of the join: frames from .. to - 1 of the video sequence in the
    // given pixel format and samples soundFrom .. soundTo - 1 of the audio sequence.
    // rate: the frames that a rate change to keptFps keeps of the join, the only ones the part
    // then hands on (at that rate); null for all of them.
    FilterGraph runPart(const ClipNode* join, const Sequence* video, qint64 from, qint64 to, const Sequence* audio,
                        qint64 soundFrom, qint64 soundTo, const QString& format, const KeptRate* rate = nullptr,
                        const Rational& keptFps = {})
    {
        FilterGraph graph;
        Sequence v, a;
        if (video)
            v = window(*video, from, to);
        if (audio)
            a = window(*audio, soundFrom, soundTo);
        for (const ClipNode* leaf : v.leaves)
            demand(leaf, Video);
        for (const ClipNode* leaf : a.leaves)
            demand(leaf, Audio);
        ClipInfo info = join->info;
        info.frameCount = to - from;
        info.audioSamples = soundTo - soundFrom;
        if (video) {
            QString chain;
            ClipInfo shown = info;
            if (rate) {
                Sequence selected;
                Selection selection;
                if (!selectFrames(v, from, *rate, join->info, selected, selection))
                    throw ScriptError(QStringLiteral("internal error: a part cannot select the frames of the whole"));
                chain = sequenceChain(selected, Video, info, &selection);
                shown.frameCount = rate->place(to) - rate->place(from);
                shown.fps = keptFps;
            } else {
                chain = sequenceChain(v, Video, info);
            }
            m_chains << chain
                    + (looseFormat(join) ? QStringLiteral("format=%1,").arg(format) + exactTiming(shown) : exactVideo(shown))
                    + QStringLiteral("[pv]");
            graph.videoOutput = QStringLiteral("[pv]");
        }
        if (audio) {
            m_chains << sequenceChain(a, Audio, info) + exactAudio(info) + QStringLiteral("[pa]");
            graph.audioOutput = QStringLiteral("[pa]");
        }
        finish(graph);
        return graph;
    }

    // The chain that reads the join from its parts; empty when it is not rendered in parts.
    QString fromParts(const ClipNode* n, Stream s)
    {
        const int input = m_partInputs.value(n, -1);
        if (input < 0)
            return {};
        if (s == Audio)
            return QStringLiteral("[%1:a:0]").arg(input) + exactAudio(n->info);
        return QStringLiteral("[%1:v:0]").arg(input) + exactTiming(n->info);
    }

    // The plain colour that the clip shows, through trims of it; null for anything else.
    const ClipNode* plainColour(const ClipNode* n)
    {
        while (n->op == ClipNode::Op::Trim)
            n = resolved(n->inputs[0].get(), Video);
        return n->op == ClipNode::Op::Blank ? n : nullptr;
    }

    // The colour source of a plain colour, time stamps 0, 1, 2 ... in 1/rate.
    static QString colourSource(const ClipNode* n)
    {
        // The top byte of $AARRGGBB is the alpha channel, as RGB32 clips carry it.
        const quint32 c = n->color;
        return QStringLiteral("color=c=0x%1%2:s=%3x%4:r=%5/%6,")
            .arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
            .arg((c >> 24) & 0xFF, 2, 16, QLatin1Char('0'))
            .arg(n->info.width)
            .arg(n->info.height)
            .arg(n->info.fps.num)
            .arg(n->info.fps.den);
    }

    // The transparent black (RGB32, $00000000: Blackness) that the clip shows, through trims
    // of it; null for anything else.
    const ClipNode* transparentColour(const ClipNode* n)
    {
        while (n->op == ClipNode::Op::Trim)
            n = resolved(n->inputs[0].get(), Video);
        return n->op == ClipNode::Op::Blank && n->info.pixelType == PixelType::RGB32 && n->color == 0 ? n : nullptr;
    }

    // A still picture is decoded once; the padding of its chain repeats the frame for the
    // clip's length.
    int pictureInput(const ClipNode* n)
    {
        return inputFor(n, {QStringLiteral("-framerate"), n->info.fps.toString()});
    }

    // The still picture's input as the start of a chain: its first picture only, where the
    // file holds several.
    QString stillInput(const ClipNode* n)
    {
        return QStringLiteral("[%1:v:0]").arg(pictureInput(n))
            + (n->firstPictureOnly ? QStringLiteral("trim=end_frame=1,") : QString());
    }

    // The filters of a step that scales, crops or frames a picture.
    static QString placing(const ClipNode* n)
    {
        using Op = ClipNode::Op;
        const ClipInfo& info = n->info;
        if (n->op == Op::Letterbox)
            return QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease:flags=bicubic,"
                                  "pad=%1:%2:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1")
                .arg(info.width)
                .arg(info.height);
        const QString crop =
            QStringLiteral("crop=%1:%2:%3:%4:exact=1").arg(n->cropWidth).arg(n->cropHeight).arg(n->cropLeft).arg(n->cropTop);
        if (n->op == Op::Crop)
            return crop;
        QString chain = n->cropBeforeScale ? crop + QLatin1Char(',') : QString();
        chain += QStringLiteral("scale=%1:%2:flags=%3").arg(info.width).arg(info.height).arg(n->scaleFlags);
        if (n->scaleFlags == QLatin1String("bicubic"))
            chain += QStringLiteral(":param0=%1:param1=%2").arg(n->bicubicB, 0, 'f', 6).arg(n->bicubicC, 0, 'f', 6);
        return chain + QStringLiteral(",setsar=1");
    }

    // A resize, crop or conform of a still picture used only there (the interleave layout's
    // slides): done on the one decoded frame, before the padding repeats it.
    QString placedStill(const ClipNode* n, const QString& steps)
    {
        const ClipNode* in = resolved(n->inputs[0].get(), Video);
        if (in->op != ClipNode::Op::Picture || m_states.value(in).demand[Video] != 1
            || in->info.frameCount != n->info.frameCount || in->info.fps != n->info.fps)
            return {};
        // A step that ends in its own pixel format converts the picture once, after placing
        // it (the picture is opaque or already decoded with its alpha, so the result is the
        // same, for a quarter of the pixels when it is scaled down).
        const QString format = looseFormat(in) || !looseFormat(n) ? QString() : pixelFormat(in->info) + QLatin1Char(',');
        return stillInput(in) + format + steps;
    }

    // The splice of whole still pictures that a resize, crop or frame places, as one sequence;
    // false when the step's input is something else.
    bool placedSequence(const ClipNode* n, Sequence& seq)
    {
        using Op = ClipNode::Op;
        if (!m_flatten || (n->op != Op::Resize && n->op != Op::Letterbox && n->op != Op::Crop))
            return false;
        const ClipNode* in = resolved(n->inputs[0].get(), Video);
        if (in->op != Op::Splice || m_states.value(in).demand[Video] != 1)
            return false;
        collect(in, Video, seq, true);
        if (seq.joins < 1 || seq.pieces.size() < 2)
            return false;
        for (const Piece& p : seq.pieces) {
            const ClipNode* leaf = seq.leaves[size_t(p.a.leaf)];
            if (p.cross || leaf->op != Op::Picture || p.a.first != 0 || p.a.count != leaf->info.frameCount
                || m_states.value(leaf).demand[Video] != 1)
                return false;
        }
        return true;
    }

    // A resize (crop, frame) of a splice of still pictures, as a slide show is: each picture
    // is resized once, before it is repeated, instead of every frame of the show.
    QString placedStills(const ClipNode* n)
    {
        Sequence seq;
        if (!placedSequence(n, seq))
            return {};
        const bool loose = looseFormat(n);
        const QString tail = loose ? exactTiming(n->info) : exactVideo(n->info);
        // Each picture is placed in the format it was decoded in, and converted once (into the
        // output's format, where that has no alpha), where its format is loose: not into RGB32
        // first and every frame of the show into the output's format after.
        const auto placed = [&](const ClipNode* picture) {
            return (loose ? QString() : pixelFormat(picture->info) + QLatin1Char(',')) + placing(n) + QLatin1Char(',')
                + (loose ? settledFormat() : QString());
        };
        if (const int list = stillsList(seq); list >= 0) {
            return QStringLiteral("[%1:v:0]").arg(list) + placed(seq.leaves.front())
                + QStringLiteral("fps=%1/%2,").arg(n->info.fps.num).arg(n->info.fps.den) + tail;
        }
        ClipInfo part = n->info;
        QString chain;
        for (const Piece& p : seq.pieces) {
            const ClipNode* leaf = seq.leaves[size_t(p.a.leaf)];
            part.frameCount = leaf->info.frameCount;
            const QString label = QStringLiteral("[t%1]").arg(++m_counter);
            m_chains << stillInput(leaf) + placed(leaf) + (loose ? exactTiming(part) : exactVideo(part)) + label;
            chain += label;
        }
        return chain + QStringLiteral("concat=n=%1:v=1:a=0,").arg(seq.pieces.size()) + tail;
    }

    // A picture shown for a number of frames.
    struct Shown {
        const ClipNode* picture;
        qint64 frames;
    };

    // A layer of still pictures that come out of transparent black and go back into it (the
    // interleave layout's slides laid over the recording): its frames are those of a concat list
    // of the pictures, each placed once and repeated, with the fades in place and the black
    // between them made by lookup tables, each enabled for its frames. One input
    // and a handful of filters at any number of slides, where its sequence took an input, a
    // split, three trims and two fades a slide. Each frame holds the bytes the sequence gives
    // it: fade multiplies colour and alpha alike by factor / 65536, rounded to nearest, and so
    // does a table of that factor; black is the factor 0.
    struct Layer {
        std::vector<Shown> shown;
        QString placed;              // the filters that place each picture, ending with a comma
        std::vector<qint64> factors; // each frame's fade factor; -1 for none
        std::map<qint64, int> tables; // each factor used and its table's number
        // The same fades as the pieces give them: each fade in or out of transparent black
        // (its frames first .. first + length - 1, of a fade of `frames` frames) and each run
        // of black (frames 0), for fade filters to make instead of the tables.
        struct Run {
            qint64 first = 0;
            qint64 length = 0;
            qint64 frames = 0;
            bool in = true;
        };
        std::vector<Run> runs;
        bool runsExact = true; // every fade lies within its own frames
    };

    // Runs of frames (first, end) that follow one another at a period, all of one length.
    struct RunGroup {
        qint64 first = 0;
        qint64 length = 0;
        qint64 period = 0;
        qint64 count = 0;
    };

    // The runs, in order, as groups of runs at a period: three runs or more of one length
    // whose starts lie a period apart; every other run a group of its own.
    static std::vector<RunGroup> periodicGroups(const std::vector<std::pair<qint64, qint64>>& runs)
    {
        std::vector<RunGroup> groups;
        for (size_t i = 0; i < runs.size();) {
            const qint64 length = runs[i].second - runs[i].first;
            size_t end = i + 1;
            if (i + 1 < runs.size()) {
                const qint64 period = runs[i + 1].first - runs[i].first;
                while (end < runs.size() && runs[end].second - runs[end].first == length
                       && runs[end].first - runs[end - 1].first == period)
                    ++end;
                if (end - i >= 3) {
                    groups.push_back({runs[i].first, length, period, qint64(end - i)});
                    i = end;
                    continue;
                }
            }
            groups.push_back({runs[i].first, length, 0, 1});
            ++i;
        }
        return groups;
    }

    bool planLayer(const ClipNode* n, Layer& layer)
    {
        using Op = ClipNode::Op;
        if (!m_lean || !m_sideFolder || (n->op != Op::Splice && n->op != Op::Dissolve) || looseFormat(n)
            || n->info.pixelType != PixelType::RGB32 || m_partInputs.contains(n))
            return false;
        Sequence seq;
        if (!flatSequence(n, Video, seq))
            return false;
        // Each leaf is transparent black, or a trim of a picture placed by one step that ends
        // in the layer's pixel format, as placedStill places it.
        std::vector<const ClipNode*> pictures(seq.leaves.size(), nullptr);
        std::vector<const ClipNode*> listed;
        for (size_t i = 0; i < seq.leaves.size(); ++i) {
            const ClipNode* leaf = seq.leaves[i];
            if (transparentColour(leaf))
                continue;
            const ClipNode* step = leaf;
            while (step->op == Op::Trim)
                step = resolved(step->inputs[0].get(), Video);
            if (step->op == Op::Picture || step->op == Op::Format || !keepsTiming(step, Video) || looseFormat(step))
                return false;
            const ClipNode* picture = resolved(step->inputs[0].get(), Video);
            if (picture->op != Op::Picture || m_states.value(picture).demand[Video] != 1
                || picture->info.frameCount != step->info.frameCount || picture->info.fps != step->info.fps)
                return false;
            const QString placed = frameSteps(step);
            if (!layer.placed.isEmpty() && placed != layer.placed)
                return false;
            layer.placed = placed;
            pictures[i] = picture;
            listed.push_back(picture);
        }
        // Pictures of one size: the list's frames changing size halfway would make ffmpeg
        // build the whole graph anew.
        if (listed.empty() || !listable(listed)
            || std::any_of(listed.begin(), listed.end(), [&listed](const ClipNode* p) {
                   return p->info.width != listed.front()->info.width || p->info.height != listed.front()->info.height;
               }))
            return false;
        const std::vector<int> sides = fadesInPlace(seq, n->info);
        std::vector<qint64> starts; // the frame each shown picture starts at
        for (size_t i = 0; i < seq.pieces.size(); ++i) {
            const Piece& p = seq.pieces[i];
            if (p.keepCount >= 0 || p.a.leaf < 0 || (p.cross && sides[i] < 0))
                return false;
            const int leaf = !p.cross ? p.a.leaf : sides[i] == 1 ? p.a.leaf : p.b.leaf;
            const ClipNode* picture = pictures[size_t(leaf)];
            if (picture && (layer.shown.empty() || layer.shown.back().picture != picture)) {
                // Black before the first picture shows that picture, faded to nothing.
                starts.push_back(layer.shown.empty() ? 0 : qint64(layer.factors.size()));
                layer.shown.push_back({picture, 0});
            }
            const qint64 length = pieceLength(p);
            if (p.cross)
                layer.runs.push_back({qint64(layer.factors.size()), length, p.a.count, sides[i] == 0});
            else if (!picture)
                layer.runs.push_back({qint64(layer.factors.size()), length, 0, true});
            layer.runsExact = layer.runsExact && (!p.cross || length <= p.a.count);
            // fade's factor for frame c of n: c × (65536 / n) fading in, 65535 less that fading
            // out; 65535 leaves the frame as it is.
            const qint64 step = p.cross ? 65536 / p.a.count : 0;
            for (qint64 c = 0; c < length; ++c) {
                const qint64 factor = !p.cross ? (picture ? 65535 : 0) : sides[i] == 0 ? c * step : 65535 - c * step;
                layer.factors.push_back(factor >= 65535 ? -1 : factor);
            }
        }
        for (size_t k = 0; k < layer.shown.size(); ++k)
            layer.shown[k].frames = (k + 1 < starts.size() ? starts[k + 1] : qint64(layer.factors.size())) - starts[k];
        for (const qint64 factor : layer.factors)
            if (factor >= 0)
                layer.tables.emplace(factor, 0);
        int next = 0;
        for (auto& [factor, index] : layer.tables)
            index = next++;
        // A table a factor: fades of a few lengths.
        return qint64(layer.factors.size()) == n->info.frameCount && layer.tables.size() <= 64;
    }

    // Whether a layer's fades cost less as fade filters, one a fade or a run of black, each
    // switched on for its frames, than as tables, one a fade factor. A table is set up before
    // the first frame, while nothing else runs: 4 × 65536 evaluations of its expressions, some
    // 10 ms, counted twice for the wait. A fade filter costs some 2 µs a frame it is handed,
    // switched on or not, and keeps the layer in RGB: into yuv420p its overlay then converts
    // every frame (some 9 ns a pixel), where the tables' layer converts each picture once.
    static bool fadeFilters(const Layer& layer, const ClipInfo& info, bool convertedOnce)
    {
        if (!layer.runsExact)
            return false;
        switch (FilterGraphBuilder::layerFades()) {
        case LayerFades::Tables: return false;
        case LayerFades::Filters: return true;
        case LayerFades::Cheaper: break;
        }
        const double frames = double(layer.factors.size());
        const double filters = 2.0 * double(layer.runs.size()) * frames;
        const double converted = convertedOnce ? 0.009 * frames * double(info.width) * double(info.height) : 0.0;
        return filters + converted < 2.0 * 10000.0 * double(layer.tables.size());
    }

    // The chain of a layer of stills (planLayer), up to its output label; empty for a join that
    // is no such layer.
    QString stillsLayer(const ClipNode* n)
    {
        Layer layer;
        if (!planLayer(n, layer))
            return {};
        // One table a factor, each enabled for the runs of frames that take it. A run is the
        // frames' times, from half a frame before its first to half a frame before the next, so
        // that no frame's time lies on a bound.
        const std::map<qint64, int>& tables = layer.tables;
        const Rational fps = n->info.fps;
        const auto time = [&fps](qint64 frame) {
            const qint64 us = frame > 0 ? scaledCount(2 * frame - 1, 1000000 * fps.den, 1, 2 * fps.num) : 0;
            return QStringLiteral("%1.%2").arg(us / 1000000).arg(us % 1000000, 6, 10, QLatin1Char('0'));
        };
        std::map<int, std::vector<std::pair<qint64, qint64>>> runs; // each table's runs, in order
        for (size_t f = 0; f < layer.factors.size();) {
            size_t end = f + 1;
            while (end < layer.factors.size() && layer.factors[end] == layer.factors[f])
                ++end;
            if (layer.factors[f] >= 0)
                runs[tables.at(layer.factors[f])].emplace_back(qint64(f), qint64(end));
            f = end;
        }
        // A table's runs as a search: each frame looks at a handful of bounds whatever the
        // number of slides (sendcmd, which switched the tables before, held every run of the
        // layer in memory many times over and looked through all of them at each frame). Runs
        // that repeat at a period (the slides of a layout, evenly spaced) are one term: ffmpeg
        // holds each expression's parsed tree, which grew with the slides by some 10 MB at 300.
        const auto enabled = [&time, &fps](const std::vector<std::pair<qint64, qint64>>& list) {
            const std::vector<RunGroup> groups = periodicGroups(list);
            const auto term = [&](const RunGroup& g) {
                const qint64 end = g.first + (g.count - 1) * g.period + g.length;
                const QString span = QStringLiteral("between(t,%1,%2)").arg(time(g.first), time(end));
                if (g.count == 1)
                    return span;
                // The frame's number (t × rate) counted from half a frame before the first run,
                // within the period, lies before the run's length: a frame's number is half a
                // frame away from either bound.
                return span
                    + QStringLiteral("*lt(mod(t*%1/%2+%3.5,%4),%5)")
                          .arg(fps.num)
                          .arg(fps.den)
                          .arg((g.period - g.first % g.period) % g.period)
                          .arg(g.period)
                          .arg(g.length);
            };
            const auto within = [&](const auto& self, size_t from, size_t to) -> QString {
                if (to - from == 1)
                    return term(groups[from]);
                const size_t middle = from + (to - from) / 2;
                return QStringLiteral("if(lt(t,%1),%2,%3)")
                    .arg(time(groups[middle].first), self(self, from, middle), self(self, middle, to));
            };
            return within(within, 0, groups.size());
        };
        // Into yuv420p, where only an overlay reads the layer (m_yuvaLayers), each picture is
        // converted into yuva420p once after it is placed (as the overlay would convert it),
        // instead of every frame by the overlay, and the tables fade towards video-range black
        // (16, 128, 128) and no alpha: the colours that converting the faded RGB would give, to
        // the rounding.
        const QString rgbFormat = pixelFormat(n->info) + QLatin1Char(',');
        const bool convertible = m_yuvaLayers.contains(n) && layer.placed.endsWith(rgbFormat);
        const bool filters = fadeFilters(layer, n->info, convertible);
        const bool yuva = convertible && !filters;
        const auto table = [yuva](qint64 factor, int index) {
            const QString scaled = QStringLiteral("(val*%1+32768)/65536").arg(factor);
            if (!yuva)
                return QStringLiteral("lutrgb@fade%1=r=%2:g=%2:b=%2:a=%2").arg(index).arg(scaled);
            const auto around = [factor](int centre) {
                return QStringLiteral("%1+floor(((val-%1)*%2+32768)/65536)").arg(centre).arg(factor);
            };
            return QStringLiteral("lutyuv@fade%1=y=%2:u=%3:v=%3:a=%4").arg(index).arg(around(16), around(128), scaled);
        };
        QString chain;
        if (filters) {
            // fade's factor at frame c of its fade is the table's; a run of black is a fade in
            // that never starts, and so leaves transparent black.
            for (const Layer::Run& r : layer.runs) {
                chain += r.frames > 0 ? QStringLiteral("fade=t=%1:s=%2:n=%3")
                                            .arg(r.in ? QLatin1String("in") : QLatin1String("out"))
                                            .arg(r.first)
                                            .arg(r.frames)
                                      : QStringLiteral("fade=t=in:s=%1:n=1").arg(layer.factors.size());
                chain += QStringLiteral(":enable='between(t,%1,%2)',").arg(time(r.first), time(r.first + r.length));
            }
        } else {
            for (const auto& [factor, index] : tables)
                chain += table(factor, index) + QStringLiteral(":enable='%1',").arg(enabled(runs.at(index)));
        }
        // The last picture is one frame that stands until the layer's end: it is repeated before
        // the tables see it.
        const int k = picturesList(layer.shown, fps);
        const QString placed = yuva ? layer.placed + QStringLiteral("format=yuva420p,") : layer.placed;
        return QStringLiteral("[%1:v:0]").arg(k) + placed
            + QStringLiteral("fps=%1/%2,tpad=stop_mode=clone:stop=-1,").arg(fps.num).arg(fps.den) + chain
            + (yuva ? exactTiming(n->info) : exactVideo(n->info));
    }

    // Pictures that follow one another as one input: a concat list in the side folder that
    // names each picture with the time it lasts. A slide show of hundreds of pictures then
    // opens one input, which decodes one picture at a time, instead of one input a picture.
    // Only for PNG pictures of one kind (one decoded pixel format, so that ffmpeg never has
    // to build the graph anew halfway) whose names the list can hold. The input's index, or
    // -1.
    int stillsList(const Sequence& seq)
    {
        if (!m_sideFolder || seq.leaves.size() < 2 || !listable(seq.leaves))
            return -1;
        std::vector<Shown> shown;
        for (const ClipNode* leaf : seq.leaves)
            shown.push_back({leaf, leaf->info.frameCount});
        return picturesList(shown, seq.leaves.front()->info.fps);
    }

    // Whether the pictures can be one concat list: PNG pictures of one kind, whose names the
    // list can hold and no reader takes for a pattern of names ("%d").
    static bool listable(const std::vector<const ClipNode*>& pictures)
    {
        QString kind;
        for (const ClipNode* picture : pictures) {
            MediaFacts facts;
            try {
                facts = MediaProbe::facts(picture->path);
            } catch (const ScriptError&) {
                return false;
            }
            if (facts.pictureKind.isEmpty() || (!kind.isEmpty() && facts.pictureKind != kind))
                return false;
            kind = facts.pictureKind;
            for (const QChar c : picture->path)
                if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('%'))
                    return false;
        }
        return true;
    }

    // The input of a concat list of pictures shown one after the other at the rate fps; its
    // index.
    int picturesList(const std::vector<Shown>& shown, const Rational& fps)
    {
        // Each picture starts at its first frame's time in whole microseconds, which ffmpeg
        // rounds back to that frame at the clip's rate.
        const auto microseconds = [&fps](qint64 frames) { return scaledCount(frames, 1000000 * fps.den, 1, fps.num); };
        QString list = QStringLiteral("ffconcat version 1.0\n");
        qint64 frames = 0;
        for (const Shown& s : shown) {
            const qint64 start = microseconds(frames);
            frames += s.frames;
            QString url = MediaProbe::sourceUrl(s.picture->path);
            url.replace(QLatin1Char('\''), QLatin1String("'\\''"));
            list += QStringLiteral("file '%1'\noption framerate %2\nduration %3.%4\n")
                        .arg(url, fps.toString())
                        .arg((microseconds(frames) - start) / 1000000)
                        .arg((microseconds(frames) - start) % 1000000, 6, 10, QLatin1Char('0'));
        }
        const QString file = m_sideFolder->write(QStringLiteral("pictures"), QStringLiteral("ffconcat"), list.toUtf8());
        const int k = m_inputCount++;
        // The list's pictures are read as the PNG pictures they were read as, and as nothing
        // else: a picture replaced by a playlist meanwhile is not followed.
        m_inputs.append({QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
                         QStringLiteral("concat,png_pipe"), QStringLiteral("-f"), QStringLiteral("concat"),
                         QStringLiteral("-safe"), QStringLiteral("0"), QStringLiteral("-i"), MediaProbe::fileUrl(file)});
        m_inputNodes.append(nullptr);
        return k;
    }

    // The filters of a step that changes each frame on its own (a resize, crop or frame, the
    // size and pixel type of a conform, a change of pixel type), without the padding and cut
    // that end its chain. Ends with a comma.
    QString frameSteps(const ClipNode* n)
    {
        using Op = ClipNode::Op;
        const bool loose = looseFormat(n);
        const QString fmt = (loose ? QStringLiteral("null") : pixelFormat(n->info)) + QLatin1Char(',');
        switch (n->op) {
        case Op::Resize:
        case Op::Letterbox:
        case Op::Crop: {
            const QString settled = n->op != Op::Crop && loose ? settledFormat() : QString();
            return placing(n) + QLatin1Char(',') + (settled.isEmpty() ? fmt : settled);
        }
        case Op::Conform: {
            const ClipInfo& from = n->inputs[0]->info;
            const bool scaled = from.width != n->info.width || from.height != n->info.height;
            const QString settled = scaled && loose ? settledFormat() : QString();
            return (scaled ? QStringLiteral("scale=%1:%2:flags=bicubic,setsar=1,").arg(n->info.width).arg(n->info.height)
                           : QString())
                + (settled.isEmpty() ? fmt : settled);
        }
        case Op::Format: return fmt;
        default: return {};
        }
    }

    // Whether the step changes each frame (or sample) of its input on its own, keeping their
    // number and times, so that it may work on the frames of a trim of its input instead.
    static bool keepsTiming(const ClipNode* n, Stream s)
    {
        using Op = ClipNode::Op;
        const ClipInfo& from = n->inputs.empty() ? n->info : n->inputs[0]->info;
        if (s == Audio)
            return n->op == Op::Conform && !n->silentAudio && from.hasAudio && from.audioRate == n->info.audioRate
                && from.audioSamples == n->info.audioSamples;
        switch (n->op) {
        case Op::Resize:
        case Op::Letterbox:
        case Op::Crop:
        case Op::Format: return true;
        case Op::Conform: return from.fps == n->info.fps && from.frameCount == n->info.frameCount;
        default: return false;
        }
    }

    // A trim of a source that nothing else reads, through steps that change each frame (or
    // sample) on their own: one chain from the input, cut first, so that no frame the trim
    // drops is converted or scaled and no filter is passed twice. Where the file allows it
    // (MediaFacts::seekExact), its frames and samples are cut by their time stamps, which stay
    // those of a decode from the start when decoding starts at a keyframe (seekOptions): a
    // frame's time counts from 0 at the file's start, and the fps filter gives each place
    // the frame a decode from the start gives it, however many frames before the keyframe it
    // never saw. rateChange (an fps filter and its comma) brings the cut frames to a lower
    // rate before the steps (earlyRateChange). Empty for anything else, and outside the lean
    // form.
    QString trimmedSource(const ClipNode* n, Stream s, const QString& rateChange = QString())
    {
        using Op = ClipNode::Op;
        if (!m_lean)
            return {};
        std::vector<const ClipNode*> steps; // from the trim's input down to the source
        const ClipNode* source = resolved(n->inputs[0].get(), s);
        while (source->op != Op::MediaSource) {
            if (m_states.value(source).demand[s] != 1 || !keepsTiming(source, s))
                return {};
            steps.push_back(source);
            source = resolved(source->inputs[0].get(), s);
        }
        if (m_states.value(source).demand[s] != 1)
            return {};
        bool exact = false;
        try {
            exact = MediaProbe::facts(source->path).seekExact;
        } catch (const ScriptError&) {
        }
        const ClipInfo& info = n->info;
        const ClipInfo& src = source->info;
        const int k = inputFor(source, {});
        auto from = m_readFrom.find(source);
        if (from == m_readFrom.end())
            from = m_readFrom.insert(source, std::array<qint64, 2>{-1, -1});
        QString chain;
        if (s == Video) {
            const qint64 first = n->firstFrame, end = n->firstFrame + info.frameCount;
            chain = QStringLiteral("[%1:v:0]").arg(k) + (exact ? QString() : QStringLiteral("setpts=PTS-STARTPTS,"))
                + QStringLiteral("fps=%1/%2,%3,tpad=stop_mode=clone:stop=-1,")
                      .arg(src.fps.num)
                      .arg(src.fps.den)
                      .arg(looseFormat(source) ? QStringLiteral("null") : pixelFormat(src))
                + (exact ? QStringLiteral("trim=start_pts=%1:end_pts=%2,") : QStringLiteral("trim=start_frame=%1:end_frame=%2,"))
                      .arg(first)
                      .arg(end)
                + QStringLiteral("setpts=PTS-STARTPTS,") + rateChange;
            for (auto step = steps.rbegin(); step != steps.rend(); ++step)
                chain += frameSteps(*step);
            // A frame before the one read first: the keyframe found is shown at or before it.
            if (exact)
                (*from)[Video] = first > 1 ? scaledCount(first - 1, 1000000 * src.fps.den, 1, src.fps.num) : 0;
        } else {
            const qint64 first = n->firstSample, end = n->firstSample + info.audioSamples;
            chain = QStringLiteral("[%1:a:0]").arg(k) + (exact ? QString() : QStringLiteral("asetpts=PTS-STARTPTS,"))
                + audioFormat(src) + QLatin1Char(',')
                + (exact ? QString() : QStringLiteral("apad=whole_len=%1,").arg(src.audioSamples));
            for (auto step = steps.rbegin(); step != steps.rend(); ++step)
                chain += audioFormat((*step)->info) + QLatin1Char(',');
            // Silence is added only where the span reaches past the source's sound.
            chain += (exact ? QStringLiteral("atrim=start_pts=%1:end_pts=%2,") : QStringLiteral("atrim=start_sample=%1:end_sample=%2,"))
                         .arg(first)
                         .arg(end)
                + (end > src.audioSamples ? QStringLiteral("apad=whole_len=%1,").arg(info.audioSamples) : QString());
            // The sound of a file that allows seeking exactly is counted in samples already.
            chain += (exact ? QStringLiteral("asetpts=N") : QStringLiteral("asettb=1/%1,asetpts=N").arg(info.audioRate));
            if (exact)
                (*from)[Audio] = first > 1 ? scaledCount(first - 1, 1000000, 1, src.audioRate) : 0;
        }
        if (chain.endsWith(QLatin1String(",null,")))
            chain.chop(5);
        if (chain.endsWith(QLatin1Char(',')))
            chain.chop(1);
        return chain;
    }

    // The steps under the clip that change each frame on its own and keep its time stamp, and
    // that nothing else reads (resizes, crops, frames, changes of pixel type, conforms that keep
    // the rate), from the clip down, into steps; the clip below them. Never past a step that
    // looks at time stamps, frame numbers or other frames, nor into a still picture's placing,
    // which is done on its one frame before it is repeated.
    const ClipNode* stepsDown(const ClipNode* from, std::vector<const ClipNode*>& steps)
    {
        using Op = ClipNode::Op;
        const ClipNode* bottom = resolved(from, Video);
        while (m_states.value(bottom).demand[Video] == 1 && keepsTiming(bottom, Video)
               && resolved(bottom->inputs[0].get(), Video)->op != Op::Picture && !isPlacedSequence(bottom)) {
            steps.push_back(bottom);
            bottom = resolved(bottom->inputs[0].get(), Video);
        }
        return bottom;
    }

    // A trim of a source that nothing else reads, cut in the source's own chain with `drop` (a
    // filter that drops frames, and its comma) right after the cut: the chain and a comma; empty
    // for anything else.
    QString cutDropping(const ClipNode* n, const QString& drop)
    {
        if (n->op != ClipNode::Op::Trim || m_states.value(n).demand[Video] != 1)
            return {};
        const QString chain = trimmedSource(n, Video, drop);
        return chain.isEmpty() ? chain : chain + QLatin1Char(',');
    }

    // The filters of the steps that stepsDown found, from the bottom up.
    QString stepsAfter(const std::vector<const ClipNode*>& steps)
    {
        QString chain;
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
            chain += frameSteps(*step);
        return chain;
    }

    // A rate change that drops frames, done before the steps under it that change each frame
    // on its own and keep its time stamp (stepsDown): fps picks frames by their time stamps
    // alone and hands each on unchanged, so the pictures are the same, and the steps work on the
    // frames it keeps only (the recording under a layout was scaled at its 30 fps and then
    // brought to 15). Over a join built as one sequence, each joined clip hands on only the
    // frames the rate change keeps (selectedJoin). ownSteps: the node's own steps after its rate
    // change (a conform's size and pixel type), ending with a comma; tail: the node's padding
    // and cut; fmt: its pixel format alone ("null" where it is loose). Empty where the rate is
    // not lowered, nothing under it is such a step, or outside the lean form.
    QString earlyRateChange(const ClipNode* n, const QString& ownSteps, const QString& tail, const QString& fmt)
    {
        const Rational from = resolved(n->inputs[0].get(), Video)->info.fps, to = n->info.fps;
        if (!m_lean || qint64(to.num) * from.den >= qint64(from.num) * to.den)
            return {};
        std::vector<const ClipNode*> steps; // from the rate change's input down
        const ClipNode* bottom = stepsDown(n->inputs[0].get(), steps);
        const QString rate = QStringLiteral("fps=%1/%2,").arg(to.num).arg(to.den);
        // A trim of a source cuts in the source's own chain, before the steps under the trim,
        // and its frames are brought to the new rate right after the cut (a take of a main script
        // of one take: its resize works at 15 fps).
        QString chain = cutDropping(bottom, rate);
        bool exact = false;
        if (chain.isEmpty()) {
            ClipInfo kept = n->info;
            kept.fps = to;
            chain = selectedJoin(bottom, kept);
            exact = !chain.isEmpty();
        }
        if (chain.isEmpty()) {
            if (steps.empty())
                return {};
            chain = outputOf(bottom, Video) + rate;
        }
        chain += stepsAfter(steps);
        // The selected frames are exactly the node's, at its rate: no padding or cut.
        return chain + ownSteps + (exact ? fmt : tail);
    }

    // A rate change that drops frames over a join built as one sequence (the main script's
    // ChangeFPS(15) over its dissolve of takes): each joined clip hands on only the frames that
    // fps would keep of the join, chosen by their places in the join right after the clip's cut
    // (selectedLeaf), so that no frame it drops is scaled, converted or faded. fps keeps, for
    // each frame of the new rate, the last frame whose time, rounded to the new rate's nearest
    // frame, is not later: frame p of the join when q(p + 1) > q(p), q(p) = p × new / old
    // rounded half up. Each piece takes the frames kept within its span; a cross-fade's frames
    // keep their time stamps within its span and its start is moved back by the frames before
    // the first one kept, so that each kept frame gets the progress it gets in the whole
    // cross-fade, and so the same pixels. The kept frames, one a frame of the new rate, then
    // only get their time stamps. `to`: the rate change's facts, the join's frames at its
    // rate. Empty where fps would repeat a frame (the join's end rounds below the last frame),
    // for joins rendered in parts or read elsewhere too, for fades in place and for cross-fades
    // out of a plain colour.
    QString selectedJoin(const ClipNode* join, const ClipInfo& to)
    {
        using Op = ClipNode::Op;
        if (!m_lean || (join->op != Op::Splice && join->op != Op::Dissolve) || m_states.value(join).demand[Video] != 1)
            return {};
        if (m_partInputs.contains(join)) {
            // Its parts hand on the kept frames already, at the new rate.
            if (!m_selectedParts.contains(join))
                return {};
            return QStringLiteral("[%1:v:0]").arg(m_partInputs.value(join)) + exactTiming(to)
                + QStringLiteral(",fps=%1/%2,").arg(to.fps.num).arg(to.fps.den);
        }
        if (Layer layer; planLayer(join, layer))
            return {};
        const std::optional<KeptRate> rate = keptRate(join, to);
        Sequence seq, selected;
        Selection selection;
        if (!rate || !flatSequence(join, Video, seq) || !selectFrames(seq, 0, *rate, join->info, selected, selection))
            return {};
        return sequenceChain(selected, Video, join->info, &selection)
            + (looseFormat(join) ? QString() : pixelFormat(join->info) + QLatin1Char(','))
            + QStringLiteral("settb=%1/%2,setpts=N,fps=%2/%1,").arg(to.fps.den).arg(to.fps.num);
    }

    // The join's frames kept by a rate change to `to`, where each is one frame of the new rate:
    // nothing where the rate is not lowered or fps would repeat a frame (the join's end rounds
    // below the last frame).
    static std::optional<KeptRate> keptRate(const ClipNode* join, const ClipInfo& to)
    {
        const Rational from = join->info.fps;
        KeptRate rate{qint64(from.den) * to.fps.num, qint64(to.fps.den) * from.num};
        const qint64 g = std::gcd(rate.b, rate.c);
        if (g <= 0 || join->info.frameCount <= 0)
            return std::nullopt;
        rate.b /= g;
        rate.c /= g;
        if (rate.b >= rate.c || rate.place(join->info.frameCount) != to.frameCount)
            return std::nullopt;
        return rate;
    }

    // The pieces of a sequence (whose first frame is frame `base` of the join) with only the
    // frames the rate keeps (selectedJoin), and the leaves' selections; false where the kept
    // frames cannot be made so (fades in place, cross-fades out of a plain colour, a clip whose
    // frames lie at two places of the join).
    bool selectFrames(const Sequence& seq, qint64 base, const KeptRate& rate, const ClipInfo& info, Sequence& selected,
                      Selection& selection)
    {
        const std::vector<int> sides = fadesInPlace(seq, info);
        if (std::any_of(sides.begin(), sides.end(), [](int side) { return side >= 0; }))
            return false;
        // xfade counts a cross-fade's progress by its first clip's time stamps: a colour made for
        // the piece has none of the frames dropped between those it keeps.
        if (std::any_of(seq.pieces.begin(), seq.pieces.end(), [&](const Piece& p) {
                return p.cross && p.a.leaf >= 0 && plainColour(seq.leaves[size_t(p.a.leaf)]);
            }))
            return false;
        // Each clip's frames lie at one place of the join: where its frame 0 would be.
        std::vector<std::optional<qint64>> offsets(seq.leaves.size());
        selected.leaves = seq.leaves;
        selected.joins = seq.joins;
        qint64 at = base;
        for (const Piece& p : seq.pieces) {
            const qint64 length = pieceLength(p);
            // A cross-fade that a part shows in part is made whole: where it starts.
            const qint64 start = p.cross && p.keepCount >= 0 ? at - p.keepFirst : at;
            const qint64 span = p.cross ? p.a.count : length;
            for (const Range* r : {&p.a, p.cross ? &p.b : nullptr}) {
                if (!r || r->leaf < 0)
                    continue;
                std::optional<qint64>& offset = offsets[size_t(r->leaf)];
                if (start < r->first || (offset && *offset != start - r->first))
                    return false;
                offset = start - r->first;
            }
            const qint64 count = rate.place(at + length) - rate.place(at);
            if (count > 0) {
                Piece q = p;
                for (Range* r : {&q.a, p.cross ? &q.b : nullptr}) {
                    if (!r || r->leaf < 0)
                        continue;
                    const qint64 offset = *offsets[size_t(r->leaf)];
                    if (p.cross)
                        r->stamp = r->first;
                    r->first = rate.place(offset + r->first) - rate.place(offset);
                    r->count = rate.place(start + span) - rate.place(start);
                }
                if (p.cross) {
                    q.span = span;
                    while (!rate.kept(start + q.skipped))
                        ++q.skipped;
                    if (p.keepCount >= 0) {
                        q.keepFirst = rate.place(at) - rate.place(start);
                        q.keepCount = count;
                    }
                }
                selected.pieces.push_back(q);
            }
            at += length;
        }
        for (size_t i = 0; i < seq.leaves.size(); ++i) {
            const qint64 offset = offsets[i].value_or(0);
            selection.lengths.push_back(rate.place(offset + lengthOf(seq.leaves[i], Video)) - rate.place(offset));
            // Frame n of the clip is frame n + offset of the join.
            selection.drops.push_back(QStringLiteral("select='gt(floor(((n+%1)*%2+%3)/%4),floor(((n+%5)*%2+%3)/%4))',")
                                          .arg(offset + 1)
                                          .arg(2 * rate.b)
                                          .arg(rate.c)
                                          .arg(2 * rate.c)
                                          .arg(offset));
        }
        return true;
    }

    // A clip of a sequence whose frames a rate change selects (selectedJoin), the selection made
    // as early as its frames allow (under a trim of a source, right after the cut): its label.
    QString selectedLeaf(const ClipNode* leaf, const QString& drop)
    {
        std::vector<const ClipNode*> steps;
        const ClipNode* bottom = stepsDown(leaf, steps);
        QString chain = cutDropping(bottom, drop);
        if (chain.isEmpty())
            chain = outputOf(bottom, Video) + drop;
        chain += stepsAfter(steps);
        const QString label = QStringLiteral("[t%1]").arg(++m_counter);
        m_chains << cleaned(chain.chopped(1)) + label;
        return label;
    }

    bool isPlacedSequence(const ClipNode* n)
    {
        Sequence seq;
        return placedSequence(n, seq);
    }

    QString videoChain(const ClipNode* n)
    {
        using Op = ClipNode::Op;
        const ClipInfo& info = n->info;
        const bool loose = looseFormat(n);
        const QString tail = loose ? exactTiming(info) : exactVideo(info);
        const QString exact = QLatin1Char(',') + tail;
        const QString fmt = loose ? QStringLiteral("null") : pixelFormat(info);
        // After a step that hands on each frame of its input one for one, with its time stamp
        // (texts, fades, scales, crops, changes of pixel format, the alpha and channel steps):
        // the input holds its exact frames already, so the lean form leaves out the padding and
        // cut, keeping only the pixel format (fmt) that comes before them.
        const QString kept = m_lean ? QString() : exact;
        switch (n->op) {
        case Op::MediaSource: {
            // fps hands on time stamps 0, 1, 2 ... in 1/rate already, and the padding keeps
            // counting them.
            const int k = inputFor(n, {});
            return QStringLiteral("[%1:v:0]setpts=PTS-STARTPTS,fps=%2/%3,%4,tpad=stop_mode=clone:stop=-1,trim=end_frame=%5")
                .arg(k)
                .arg(info.fps.num)
                .arg(info.fps.den)
                .arg(fmt)
                .arg(info.frameCount);
        }
        case Op::Picture: return stillInput(n) + fmt + exact;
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
        case Op::Format: return outputOf(n->inputs[0].get(), Video) + frameSteps(n) + (m_lean ? fmt : tail);
        case Op::Resize:
        case Op::Letterbox:
        case Op::Crop: {
            if (const QString stills = placedStills(n); !stills.isEmpty())
                return stills;
            // A still's one frame is repeated by the padding.
            if (const QString still = placedStill(n, frameSteps(n) + tail); !still.isEmpty())
                return still;
            return outputOf(n->inputs[0].get(), Video) + frameSteps(n) + (m_lean ? fmt : tail);
        }
        case Op::Trim:
            if (const QString cut = trimmedSource(n, Video); !cut.isEmpty())
                return cut;
            // The input holds every frame of the span (a trim is clamped to its clip), with
            // time stamps 0, 1, 2 ... in 1/rate and the format this step hands on.
            return outputOf(n->inputs[0].get(), Video) + cutOf(Video, n->firstFrame, info.frameCount);
        case Op::ChangeFps:
            if (const QString early = earlyRateChange(n, QString(), tail, fmt); !early.isEmpty())
                return early;
            return outputOf(n->inputs[0].get(), Video) + QStringLiteral("fps=%1/%2").arg(info.fps.num).arg(info.fps.den) + exact;
        case Op::Conform: {
            const ClipInfo& from = n->inputs[0]->info;
            QString steps;
            if (from.fps != info.fps)
                steps += QStringLiteral("fps=%1/%2,").arg(info.fps.num).arg(info.fps.den);
            steps += frameSteps(n) + tail;
            if (const QString still = placedStill(n, steps); !still.isEmpty())
                return still;
            if (from.fps != info.fps) {
                if (const QString early = earlyRateChange(n, frameSteps(n), tail, fmt); !early.isEmpty())
                    return early;
            }
            return outputOf(n->inputs[0].get(), Video) + steps;
        }
        case Op::Splice: {
            if (const QString parts = fromParts(n, Video); !parts.isEmpty())
                return parts;
            if (const QString layer = stillsLayer(n); !layer.isEmpty())
                return layer;
            if (const QString flat = flattened(n, Video); !flat.isEmpty())
                return flat;
            const std::vector<Dep> parts = deps(n, Video);
            QString chain;
            for (const Dep& d : parts)
                chain += outputOf(d.node, Video);
            if (parts.size() > 1)
                chain += QStringLiteral("concat=n=%1:v=1:a=0,").arg(parts.size());
            return chain + tail;
        }
        case Op::Dissolve: {
            if (const QString parts = fromParts(n, Video); !parts.isEmpty())
                return parts;
            if (const QString layer = stillsLayer(n); !layer.isEmpty())
                return layer;
            if (const QString flat = flattened(n, Video); !flat.isEmpty())
                return flat;
            const ClipNode* first = n->inputs[0].get();
            const QString a = outputOf(first, Video);
            const QString b = outputOf(n->inputs[1].get(), Video);
            return a + b
                + QStringLiteral("xfade=transition=%3:duration=%1:offset=%2")
                      .arg(seconds(n->overlapFrames, info.fps), seconds(first->info.frameCount - n->overlapFrames, info.fps),
                           n->transition)
                + (n->transitionExpression.isEmpty() ? QString() : QStringLiteral(":expr='%1'").arg(n->transitionExpression))
                + QLatin1Char(',') + (loose ? settledFormat() : QString()) + tail;
        }
        case Op::Fade: {
            QString chain = outputOf(n->inputs[0].get(), Video);
            QStringList fades;
            if (n->fadeInFrames > 0)
                fades << QStringLiteral("fade=t=in:s=0:n=%1").arg(n->fadeInFrames);
            if (n->fadeOutFrames > 0)
                fades << QStringLiteral("fade=t=out:s=%1:n=%2").arg(info.frameCount - n->fadeOutFrames).arg(n->fadeOutFrames);
            fades << fmt + kept;
            return chain + fades.join(QLatin1Char(','));
        }
        case Op::Overlay: return overlayChain(n);
        case Op::ShowAlpha:
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("format=rgba,colorchannelmixer=rr=0:rg=0:rb=0:ra=1:gr=0:gg=0:gb=0:ga=1:"
                                 "br=0:bg=0:bb=0:ba=1:aa=1,")
                + fmt + kept;
        case Op::ResetMask:
            // Through a format without alpha and back: every pixel becomes opaque.
            return outputOf(n->inputs[0].get(), Video) + QStringLiteral("format=rgb24,format=rgba,") + fmt + kept;
        case Op::ColorKey: {
            const int r = int((n->keyColor >> 16) & 0xFF), g = int((n->keyColor >> 8) & 0xFF), b = int(n->keyColor & 0xFF);
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("format=gbrap,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lte(abs(r(X,Y)-%1),%4)*"
                                 "lte(abs(g(X,Y)-%2),%4)*lte(abs(b(X,Y)-%3),%4),0,alpha(X,Y))',")
                      .arg(r)
                      .arg(g)
                      .arg(b)
                      .arg(n->tolerance)
                + fmt + kept;
        }
        case Op::Blur: {
            // The kernel (a/4, 1 - a/2, a/4) across and down, in 64ths.
            const int side = int(std::lround(16 * n->amount));
            const int centre = 64 - 2 * side;
            const QString m = QStringLiteral("%1 %2 %1 %2 %3 %2 %1 %2 %1").arg(side * side).arg(side * centre).arg(centre * centre);
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("format=gbrap,convolution=0m='%1':1m='%1':2m='%1':3m='%1':"
                                 "0rdiv=1/4096:1rdiv=1/4096:2rdiv=1/4096:3rdiv=1/4096,")
                      .arg(m)
                + fmt + kept;
        }
        case Op::ShowChannel: {
            const QString c = n->channel == 1 ? QStringLiteral("rr=0:rg=1:rb=0:gr=0:gg=1:gb=0:br=0:bg=1:bb=0")
                                              : QStringLiteral("rr=0:rg=0:rb=1:gr=0:gg=0:gb=1:br=0:bg=0:bb=1");
            return outputOf(n->inputs[0].get(), Video) + QStringLiteral("format=rgba,colorchannelmixer=") + c
                + QLatin1Char(',') + fmt + kept;
        }
        case Op::MergeRgb: {
            QString chain;
            for (int k = 0; k < 3; ++k) {
                const QString label = QStringLiteral("[t%1]").arg(++m_counter);
                m_chains << outputOf(n->inputs[k].get(), Video) + QStringLiteral("format=gbrap") + label;
                chain += label;
            }
            // gbrap planes: 0 green, 1 blue, 2 red, 3 alpha.
            return chain
                + QStringLiteral("mergeplanes=map0s=1:map0p=0:map1s=2:map1p=1:map2s=0:map2p=2:map3s=0:map3p=3:format=gbrap,")
                + exactVideo(info);
        }
        case Op::AlphaMask: {
            // Greenness 2G - R - B, ramped from low (shown) to high (keyed out), shaped by gamma.
            const QString ramp = QStringLiteral("clip((clip(2*g(X,Y)-r(X,Y)-b(X,Y),0,255)-%1)/%2,0,1)")
                                     .arg(n->low)
                                     .arg(n->high - n->low);
            const QString value = n->invert ? QStringLiteral("255*pow(%1,%2)").arg(ramp).arg(1.0 / n->gamma, 0, 'f', 6)
                                            : QStringLiteral("255*pow(1-%1,%2)").arg(ramp).arg(1.0 / n->gamma, 0, 'f', 6);
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("format=gbrap,geq=r='%1':g='%1':b='%1':a=255,").arg(value) + fmt + kept;
        }
        case Op::Text:
            return outputOf(n->inputs[0].get(), Video)
                + QStringLiteral("ass=filename=%1,").arg(m_sideFolder ? n->text->writeInto(*m_sideFolder) : n->text->path())
                + fmt + kept;
        case Op::Logo: return logoChain(n);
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
        case Op::Trim: {
            if (const QString fused = trimmedSource(n, Audio); !fused.isEmpty())
                return fused;
            const QString cut = outputOf(n->inputs[0].get(), Audio) + cutOf(Audio, n->firstSample, info.audioSamples);
            // Silence is added only where the span reaches past the input's sound.
            if (n->firstSample + info.audioSamples <= n->inputs[0]->info.audioSamples)
                return cut;
            return cut + QLatin1Char(',') + exact;
        }
        case Op::Splice: {
            if (const QString parts = fromParts(n, Audio); !parts.isEmpty())
                return parts;
            if (const QString flat = flattened(n, Audio); !flat.isEmpty())
                return flat;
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
            if (const QString parts = fromParts(n, Audio); !parts.isEmpty())
                return parts;
            if (const QString flat = flattened(n, Audio); !flat.isEmpty())
                return flat;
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
            // The fades hand on every sample of their input, which is exact already.
            if (!m_lean)
                return chain + exact;
            return chain.endsWith(QLatin1Char(',')) ? chain.chopped(1) : chain + QStringLiteral("anull");
        }
        default: break;
        }
        throw ScriptError(QStringLiteral("internal error: no sound chain for this clip"));
    }

    SideFolder* m_sideFolder;
    bool m_flatten = true;
    bool m_lean = true;
    QString m_outputFormat;
    bool m_yuvOverlays = false;
    QHash<const ClipNode*, bool> m_alphaRead;
    PartOptions m_partOptions;
    QHash<const ClipNode*, bool> m_readsFile;
    QHash<const ClipNode*, int> m_partInputs; // joins rendered in parts: the input that reads them
    // Joins that only a rate change dropping frames reads: its facts (findParts). Those whose parts
    // hand on only the frames it keeps, at its rate: m_selectedParts.
    QHash<const ClipNode*, ClipInfo> m_selectedRates;
    QSet<const ClipNode*> m_selectedParts;
    std::vector<FilterGraph> m_parts;
    QHash<const ClipNode*, State> m_states;
    QHash<const ClipNode*, bool> m_opaque;
    QHash<const ClipNode*, int> m_uses; // the steps that read each clip (textsInOnePass)
    // Layers of stills that only an overlay into yuv420p reads: made in yuva420p (stillsLayer).
    QSet<const ClipNode*> m_yuvaLayers;
    QList<QStringList> m_inputs; // the options and file of each input
    QList<const ClipNode*> m_inputNodes; // the source each input reads; null for lists
    // Sources read only through trims: the time (in microseconds) from which each stream is
    // read, -1 for a stream read from the start.
    QHash<const ClipNode*, std::array<qint64, 2>> m_readFrom;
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

FilterGraph FilterGraphBuilder::build(const ClipPtr& root, SideFolder* sideFolder, GraphForm form,
                                      const QString& outputFormat, const PartOptions& parts)
{
    Builder builder(sideFolder, form, outputFormat, parts);
    return builder.run(root);
}

namespace {
std::atomic<LayerFades> chosenLayerFades{LayerFades::Cheaper};
} // namespace

void FilterGraphBuilder::setLayerFades(LayerFades fades)
{
    chosenLayerFades = fades;
}

LayerFades FilterGraphBuilder::layerFades()
{
    return chosenLayerFades;
}

bool FilterGraphBuilder::formatHasAlpha(const QString& format)
{
    static const QStringList without = {QStringLiteral("yuv"),  QStringLiteral("nv"),   QStringLiteral("gray"),
                                        QStringLiteral("rgb24"), QStringLiteral("bgr24"), QStringLiteral("rgb0"),
                                        QStringLiteral("bgr0"), QStringLiteral("0rgb"), QStringLiteral("0bgr"),
                                        QStringLiteral("gbrp"), QStringLiteral("uyvy"), QStringLiteral("yuyv")};
    if (format.startsWith(QLatin1String("yuva")))
        return true;
    for (const QString& prefix : without)
        if (format.startsWith(prefix))
            return false;
    return true;
}

} // namespace avs

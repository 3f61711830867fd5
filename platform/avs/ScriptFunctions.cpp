#include "ScriptFunctions.h"

#include "MediaProbe.h"
#include "ScriptError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <functional>

namespace avs {

namespace {

// Parameter types: c clip, C one or more clips, i int, f float (ints widen), s string,
// b bool, . anything.
struct Param {
    const char* name;
    char type;
    bool required;
};

class Args {
public:
    QHash<QString, ScriptValue> values;
    std::vector<ClipPtr> clips; // the C parameter
    const CallContext* context = nullptr;

    bool has(const char* name) const { return values.contains(QLatin1String(name)); }
    ClipPtr clip(const char* name) const { return values.value(QLatin1String(name)).toClip(); }
    qint64 integer(const char* name, qint64 fallback = 0) const
    {
        return has(name) ? values.value(QLatin1String(name)).toInt() : fallback;
    }
    double real(const char* name, double fallback = 0) const
    {
        return has(name) ? values.value(QLatin1String(name)).toFloat() : fallback;
    }
    bool boolean(const char* name, bool fallback = false) const
    {
        return has(name) ? values.value(QLatin1String(name)).toBool() : fallback;
    }
    QString string(const char* name, const QString& fallback = {}) const
    {
        return has(name) ? values.value(QLatin1String(name)).toString() : fallback;
    }
};

[[noreturn]] void fail(const CallContext& c, const QString& message)
{
    throw ScriptError(QStringLiteral("%1: %2").arg(c.name, message), c.line, c.file);
}

using Handler = std::function<ScriptValue(const Args&)>;

struct Function {
    std::vector<Param> params;
    Handler handler;
};

bool accepts(char type, const ScriptValue& v)
{
    switch (type) {
    case 'c':
    case 'C': return v.isClip();
    case 'i': return v.isInt();
    case 'f': return v.isNumber();
    case 's': return v.isString();
    case 'b': return v.isBool();
    default: return !v.isVoid();
    }
}

QString typeWord(char type)
{
    switch (type) {
    case 'c':
    case 'C': return QStringLiteral("clip");
    case 'i': return QStringLiteral("int");
    case 'f': return QStringLiteral("float");
    case 's': return QStringLiteral("string");
    case 'b': return QStringLiteral("bool");
    default: return QStringLiteral("value");
    }
}

Args bindArguments(const Function& f, const std::vector<ScriptValue>& positional, const NamedArguments& named,
          const CallContext& ctx)
{
    Args args;
    args.context = &ctx;
    size_t p = 0;
    for (size_t k = 0; k < positional.size(); ++k) {
        if (p >= f.params.size())
            fail(ctx, QStringLiteral("too many arguments (%1 at most)").arg(f.params.size()));
        const Param& param = f.params[p];
        if (param.type == 'C') {
            if (positional[k].isClip()) {
                args.clips.push_back(positional[k].toClip());
                continue;
            }
            ++p;
            --k;
            continue;
        }
        if (!accepts(param.type, positional[k]))
            fail(ctx, QStringLiteral("argument %1 (%2) must be %3, not %4")
                          .arg(k + 1)
                          .arg(QLatin1String(param.name), typeWord(param.type), positional[k].typeName()));
        args.values.insert(QLatin1String(param.name), positional[k]);
        ++p;
    }
    for (const auto& [name, value] : named) {
        const auto it = std::find_if(f.params.begin(), f.params.end(), [&](const Param& param) {
            return name.compare(QLatin1String(param.name), Qt::CaseInsensitive) == 0 && param.type != 'C';
        });
        if (it == f.params.end())
            fail(ctx, QStringLiteral("has no argument named %1").arg(name));
        if (args.values.contains(QLatin1String(it->name)))
            fail(ctx, QStringLiteral("argument %1 is given twice").arg(QLatin1String(it->name)));
        if (!accepts(it->type, value))
            fail(ctx, QStringLiteral("argument %1 must be %2, not %3")
                          .arg(QLatin1String(it->name), typeWord(it->type), value.typeName()));
        args.values.insert(QLatin1String(it->name), value);
    }
    for (const Param& param : f.params) {
        if (param.type == 'C') {
            if (param.required && args.clips.empty())
                fail(ctx, QStringLiteral("needs at least one clip"));
        } else if (param.required && !args.values.contains(QLatin1String(param.name))) {
            fail(ctx, QStringLiteral("argument %1 is missing").arg(QLatin1String(param.name)));
        }
    }
    return args;
}

std::shared_ptr<ClipNode> node(ClipNode::Op op, const ClipInfo& info, std::vector<ClipPtr> inputs = {})
{
    auto n = std::make_shared<ClipNode>();
    n->op = op;
    n->info = info;
    n->inputs = std::move(inputs);
    return n;
}

ScriptValue clipValue(std::shared_ptr<ClipNode> n)
{
    return ScriptValue(ClipPtr(std::move(n)));
}

void needVideo(const Args& a, const ClipPtr& c)
{
    if (!c->info.hasVideo)
        fail(*a.context, QStringLiteral("the clip has no pictures"));
}

void needPositiveSize(const Args& a, qint64 w, qint64 h)
{
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        fail(*a.context, QStringLiteral("a picture of %1 x %2 is not possible").arg(w).arg(h));
}

PixelType parsePixelType(const Args& a, const QString& text, PixelType fallback)
{
    const QString t = text.toUpper();
    if (t.isEmpty() || t == QLatin1String("FULL") || t == QLatin1String("AUTO"))
        return fallback;
    if (t == QLatin1String("RGB32"))
        return PixelType::RGB32;
    if (t == QLatin1String("RGB24"))
        return PixelType::RGB24;
    if (t == QLatin1String("YUY2"))
        return PixelType::YUY2;
    if (t == QLatin1String("YV12"))
        return PixelType::YV12;
    fail(*a.context, QStringLiteral("unknown pixel_type \"%1\"").arg(text));
}

// The pixel type in which a decoder's pictures arrive.
PixelType pixelTypeOfFacts(const MediaFacts& facts)
{
    return facts.videoHasAlpha ? PixelType::RGB32 : PixelType::YV12;
}

Rational rateArgument(const Args& a, double value)
{
    const Rational r = Rational::fromDouble(value);
    if (!r.isValid())
        fail(*a.context, QStringLiteral("a frame rate of %1 is not possible").arg(value));
    return r;
}

qint64 framesAtRate(qint64 frames, const Rational& from, const Rational& to)
{
    // Every frame time of the old clip is covered: the count is rounded up.
    const qint64 num = frames * to.num * from.den;
    const qint64 den = to.den * from.num;
    return (num + den - 1) / den;
}

MediaFacts probeSource(const Args& a, const QString& pathArg)
{
    const QString path = ScriptFunctions::resolvePath(a.string(pathArg.toLatin1().constData()),
                                                      a.context->baseDirectory);
    try {
        return MediaProbe::facts(path);
    } catch (const ScriptError& e) {
        fail(*a.context, e.message());
    }
}

ScriptValue mediaSource(const Args& a, const MediaFacts& facts, bool wantAudio, bool wantVideo,
                        PixelType pixelType, const Rational& fpsOverride, qint64 frameCountOverride)
{
    ClipInfo info;
    info.hasVideo = facts.hasVideo && wantVideo;
    if (info.hasVideo) {
        info.width = facts.width;
        info.height = facts.height;
        info.fps = facts.fps;
        info.frameCount = facts.frameCount;
        if (fpsOverride.isValid() && fpsOverride != facts.fps) {
            info.frameCount = qint64(std::llround(double(facts.frameCount) * fpsOverride.toDouble()
                                                  / facts.fps.toDouble()));
            info.fps = fpsOverride;
        }
        if (frameCountOverride > 0)
            info.frameCount = frameCountOverride;
        info.pixelType = pixelType;
    }
    info.hasAudio = facts.hasAudio && wantAudio;
    if (info.hasAudio) {
        info.audioRate = facts.audioRate;
        info.audioChannels = facts.audioChannels;
        info.audioSamples = facts.audioSamples;
    }
    if (!info.hasVideo && !info.hasAudio)
        fail(*a.context, QStringLiteral("\"%1\" has nothing to read").arg(facts.path));
    auto n = node(ClipNode::Op::MediaSource, info);
    n->path = facts.path;
    n->inputOptions = facts.inputOptions;
    n->useVideo = info.hasVideo;
    n->useAudio = info.hasAudio;
    return clipValue(n);
}

ScriptValue blankClip(const Args& a)
{
    ClipInfo info;
    info.hasVideo = true;
    info.width = 640;
    info.height = 480;
    info.fps = {24, 1};
    info.frameCount = 240;
    info.pixelType = PixelType::RGB32;
    info.hasAudio = true;
    info.audioRate = 44100;
    info.audioChannels = 1;
    if (a.has("clip")) {
        const ClipInfo& t = a.clip("clip")->info;
        if (t.hasVideo) {
            info.width = t.width;
            info.height = t.height;
            info.fps = t.fps;
            info.frameCount = t.frameCount;
            info.pixelType = t.pixelType;
        }
        if (t.hasAudio) {
            info.audioRate = t.audioRate;
            info.audioChannels = t.audioChannels;
        }
    }
    info.frameCount = a.integer("length", info.frameCount);
    info.width = int(a.integer("width", info.width));
    info.height = int(a.integer("height", info.height));
    needPositiveSize(a, info.width, info.height);
    if (info.frameCount < 0)
        fail(*a.context, QStringLiteral("a length of %1 frames is not possible").arg(info.frameCount));
    info.pixelType = parsePixelType(a, a.string("pixel_type"), info.pixelType);
    if (a.has("fps_denominator")) {
        const qint64 den = a.integer("fps_denominator");
        info.fps = Rational::reduced(qint64(a.real("fps", double(info.fps.num) / info.fps.den)), den);
        if (!info.fps.isValid())
            fail(*a.context, QStringLiteral("fps_denominator %1 is not possible").arg(den));
    } else if (a.has("fps")) {
        info.fps = rateArgument(a, a.real("fps"));
    }
    info.audioRate = int(a.integer("audio_rate", info.audioRate));
    if (a.has("stereo"))
        info.audioChannels = a.boolean("stereo") ? 2 : 1;
    info.audioChannels = int(a.integer("channels", info.audioChannels));
    info.hasAudio = info.audioRate > 0 && info.audioChannels > 0;
    if (info.audioRate < 0 || info.audioChannels < 0 || info.audioChannels > 8)
        fail(*a.context, QStringLiteral("that sound format is not possible"));
    info.audioSamples = info.hasAudio ? info.samplesForFrames(info.frameCount) : 0;
    auto n = node(ClipNode::Op::Blank, info);
    n->color = quint32(a.integer("color", 0));
    return clipValue(n);
}

ScriptValue colorBars(const Args& a)
{
    ClipInfo info;
    info.hasVideo = true;
    info.width = int(a.integer("width", 640));
    info.height = int(a.integer("height", 480));
    needPositiveSize(a, info.width, info.height);
    info.pixelType = parsePixelType(a, a.string("pixel_type"), PixelType::RGB32);
    info.fps = {30000, 1001};
    info.frameCount = 107892; // one hour
    info.hasAudio = true;
    info.audioRate = 48000;
    info.audioChannels = 2;
    info.audioSamples = info.samplesForFrames(info.frameCount);
    return clipValue(node(ClipNode::Op::ColorBars, info));
}

ScriptValue imageSource(const Args& a)
{
    const QString path = ScriptFunctions::resolvePath(a.string("file"), a.context->baseDirectory);
    MediaFacts facts;
    try {
        facts = MediaProbe::facts(path);
    } catch (const ScriptError& e) {
        fail(*a.context, e.message());
    }
    if (!facts.hasVideo)
        fail(*a.context, QStringLiteral("\"%1\" is not a picture").arg(path));
    ClipInfo info;
    info.hasVideo = true;
    info.width = facts.width;
    info.height = facts.height;
    info.fps = rateArgument(a, a.real("fps", 24.0));
    const qint64 start = a.integer("start", 0);
    // Without an end the picture lasts one hour: the scripts use it as a still that later
    // calls cut to length (see NOTES.md).
    const qint64 end = a.has("end") ? a.integer("end") : start + framesAtRate(3600, {1, 1}, info.fps) - 1;
    if (start < 0 || end < start)
        fail(*a.context, QStringLiteral("frames %1 to %2 are not possible").arg(start).arg(end));
    info.frameCount = end - start + 1;
    info.pixelType = parsePixelType(a, a.string("pixel_type"), PixelType::RGB24);
    auto n = node(ClipNode::Op::Picture, info);
    n->path = facts.path;
    n->inputOptions = MediaProbe::fileInputOptions(facts.path, true);
    return clipValue(n);
}

ScriptValue withPixelType(const ClipPtr& c, PixelType type)
{
    if (c->info.pixelType == type)
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.pixelType = type;
    return clipValue(node(ClipNode::Op::Format, info, {c}));
}

ScriptValue resize(const Args& a, const QString& flags)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const qint64 w = a.integer("target_width");
    const qint64 h = a.integer("target_height");
    needPositiveSize(a, w, h);
    ClipInfo info = c->info;
    info.width = int(w);
    info.height = int(h);
    auto n = node(ClipNode::Op::Resize, info, {c});
    n->scaleFlags = flags;
    n->bicubicB = a.real("b", 1.0 / 3.0);
    n->bicubicC = a.real("c", 1.0 / 3.0);
    if (a.has("src_left") || a.has("src_top") || a.has("src_width") || a.has("src_height")) {
        const int left = int(std::lround(a.real("src_left", 0)));
        const int top = int(std::lround(a.real("src_top", 0)));
        int width = int(std::lround(a.real("src_width", 0)));
        int height = int(std::lround(a.real("src_height", 0)));
        if (width <= 0)
            width = c->info.width - left + width;
        if (height <= 0)
            height = c->info.height - top + height;
        if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > c->info.width
            || top + height > c->info.height)
            fail(*a.context, QStringLiteral("the source area lies outside the picture"));
        n->cropBeforeScale = true;
        n->cropLeft = left;
        n->cropTop = top;
        n->cropWidth = width;
        n->cropHeight = height;
    }
    return clipValue(n);
}

ScriptValue crop(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const qint64 left = a.integer("left");
    const qint64 top = a.integer("top");
    qint64 width = a.integer("width");
    qint64 height = a.integer("height");
    if (width <= 0)
        width = c->info.width - left + width;
    if (height <= 0)
        height = c->info.height - top + height;
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > c->info.width
        || top + height > c->info.height)
        fail(*a.context, QStringLiteral("the area lies outside the %1 x %2 picture")
                             .arg(c->info.width)
                             .arg(c->info.height));
    ClipInfo info = c->info;
    info.width = int(width);
    info.height = int(height);
    auto n = node(ClipNode::Op::Crop, info, {c});
    n->cropLeft = int(left);
    n->cropTop = int(top);
    n->cropWidth = int(width);
    n->cropHeight = int(height);
    return clipValue(n);
}

// Frames first .. first + count - 1 (already clamped to the clip) with the sound of the
// same time, so that the sound ends with the last frame.
ScriptValue trimFrames(const ClipPtr& c, qint64 first, qint64 count)
{
    if (first == 0 && count == c->info.frameCount && c->info.audioSamples == c->info.samplesForFrames(count))
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.frameCount = count;
    auto n = node(ClipNode::Op::Trim, info, {c});
    n->firstFrame = first;
    if (info.hasAudio) {
        n->firstSample = c->info.samplesForFrames(first);
        n->info.audioSamples = c->info.samplesForFrames(count);
    }
    return clipValue(n);
}

ScriptValue trim(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const qint64 frames = c->info.frameCount;
    qint64 first = qMax<qint64>(0, a.integer("first_frame"));
    qint64 last = a.integer("last_frame", 0);
    if (last < 0)
        last = first - last - 1; // a negative last frame is a length
    else if (last == 0)
        last = frames - 1;
    last = qMin(last, frames - 1);
    if (last < first)
        first = last + 1;
    return trimFrames(c, first, qMax<qint64>(0, last - first + 1));
}

ScriptValue trim2(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const qint64 frames = c->info.frameCount;
    const qint64 first = qBound<qint64>(0, a.integer("start"), frames);
    qint64 end = frames;
    if (a.has("end"))
        end = a.integer("end");
    else if (a.has("length"))
        end = first + a.integer("length");
    end = qBound(first, end, frames);
    return trimFrames(c, first, end - first);
}

ScriptValue changeFps(const ClipPtr& c, const Rational& rate)
{
    if (c->info.fps == rate)
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.fps = rate;
    info.frameCount = framesAtRate(c->info.frameCount, c->info.fps, rate);
    return clipValue(node(ClipNode::Op::ChangeFps, info, {c}));
}

ScriptValue changeFpsCall(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const ScriptValue rate = a.values.value(QStringLiteral("fps"));
    Rational r;
    if (rate.isClip()) {
        if (!rate.toClip()->info.hasVideo)
            fail(*a.context, QStringLiteral("the rate clip has no pictures"));
        r = rate.toClip()->info.fps;
    } else if (rate.isInt() && a.has("denominator")) {
        r = Rational::reduced(rate.toInt(), a.integer("denominator"));
    } else if (rate.isNumber()) {
        r = rateArgument(a, rate.toFloat());
    } else {
        fail(*a.context, QStringLiteral("the frame rate must be a number or a clip"));
    }
    if (!r.isValid())
        fail(*a.context, QStringLiteral("that frame rate is not possible"));
    return changeFps(c, r);
}

ScriptValue conform(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    const ClipPtr t = a.clip("template");
    needVideo(a, c);
    if (!t->info.hasVideo)
        fail(*a.context, QStringLiteral("the template clip has no pictures"));
    ClipInfo info = c->info;
    info.width = t->info.width;
    info.height = t->info.height;
    info.pixelType = t->info.pixelType;
    info.fps = t->info.fps;
    info.frameCount = c->info.fps == t->info.fps ? c->info.frameCount
                                                 : framesAtRate(c->info.frameCount, c->info.fps, t->info.fps);
    info.hasAudio = t->info.hasAudio;
    info.audioRate = t->info.audioRate;
    info.audioChannels = t->info.audioChannels;
    bool silent = false;
    if (!info.hasAudio) {
        info.audioSamples = 0;
    } else if (c->info.hasAudio) {
        info.audioSamples = c->info.audioRate == info.audioRate
                                ? c->info.audioSamples
                                : qint64(std::llround(double(c->info.audioSamples) * info.audioRate / c->info.audioRate));
    } else {
        silent = true;
        info.audioSamples = info.samplesForFrames(info.frameCount);
    }
    const ClipInfo& s = c->info;
    if (s.width == info.width && s.height == info.height && s.pixelType == info.pixelType && s.fps == info.fps
        && s.hasAudio == info.hasAudio && (!s.hasAudio || (s.audioRate == info.audioRate && s.audioChannels == info.audioChannels)))
        return ScriptValue(c);
    auto n = node(ClipNode::Op::Conform, info, {c});
    n->silentAudio = silent;
    return clipValue(n);
}

ScriptValue letterbox(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const qint64 w = a.integer("width");
    const qint64 h = a.integer("height");
    needPositiveSize(a, w, h);
    ClipInfo info = c->info;
    info.width = int(w);
    info.height = int(h);
    return clipValue(node(ClipNode::Op::Letterbox, info, {c}));
}

void needSameFormats(const CallContext& ctx, const ClipInfo& x, const ClipInfo& y)
{
    if (!x.sameVideoFormat(y))
        fail(ctx, QStringLiteral("the clips' pictures differ (%1 and %2)").arg(x.describe(), y.describe()));
    if (!x.sameAudioFormat(y))
        fail(ctx, QStringLiteral("the clips' sound differs (%1 and %2)").arg(x.describe(), y.describe()));
}

ClipPtr splice(const CallContext& ctx, const ClipPtr& x, const ClipPtr& y, bool aligned)
{
    needSameFormats(ctx, x->info, y->info);
    ClipInfo info = x->info;
    info.frameCount = x->info.frameCount + y->info.frameCount;
    if (info.hasAudio) {
        const qint64 firstSound =
            aligned && info.hasVideo ? x->info.samplesForFrames(x->info.frameCount) : x->info.audioSamples;
        info.audioSamples = firstSound + y->info.audioSamples;
    }
    auto n = node(ClipNode::Op::Splice, info, {x, y});
    n->aligned = aligned;
    return n;
}

ClipPtr dissolve(const CallContext& ctx, const ClipPtr& x, const ClipPtr& y, qint64 overlap)
{
    needSameFormats(ctx, x->info, y->info);
    if (!x->info.hasVideo)
        fail(ctx, QStringLiteral("the clips have no pictures"));
    // An overlap longer than a clip is cut to that clip (see NOTES.md).
    const qint64 frames = qMax<qint64>(0, qMin(overlap, qMin(x->info.frameCount, y->info.frameCount)));
    if (frames == 0)
        return splice(ctx, x, y, true);
    ClipInfo info = x->info;
    info.frameCount = x->info.frameCount + y->info.frameCount - frames;
    auto n = node(ClipNode::Op::Dissolve, info, {x, y});
    n->overlapFrames = frames;
    if (info.hasAudio) {
        const qint64 firstSound = x->info.samplesForFrames(x->info.frameCount);
        n->overlapSamples = qMin(firstSound - x->info.samplesForFrames(x->info.frameCount - frames),
                                 y->info.audioSamples);
        n->info.audioSamples = firstSound - n->overlapSamples + y->info.audioSamples;
    }
    return n;
}

ScriptValue audioDub(const Args& a, bool strict)
{
    const ClipPtr v = a.clip("video");
    const ClipPtr s = a.clip("audio");
    if (strict && !v->info.hasVideo)
        fail(*a.context, QStringLiteral("the first clip has no pictures"));
    if (strict && !s->info.hasAudio)
        fail(*a.context, QStringLiteral("the second clip has no sound"));
    const ClipPtr pictures = v->info.hasVideo ? v : s;
    const ClipPtr sound = s->info.hasAudio ? s : v;
    ClipInfo info = pictures->info;
    info.hasAudio = sound->info.hasAudio;
    info.audioRate = sound->info.audioRate;
    info.audioChannels = sound->info.audioChannels;
    info.audioSamples = sound->info.audioSamples;
    if (!info.hasAudio) {
        info.audioRate = 0;
        info.audioChannels = 0;
        info.audioSamples = 0;
    }
    return clipValue(node(ClipNode::Op::AudioDub, info, {pictures, sound}));
}

ScriptValue delayAudio(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    if (!c->info.hasAudio)
        return ScriptValue(c);
    const qint64 delay = qint64(std::llround(a.real("seconds") * c->info.audioRate));
    if (delay == 0)
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.audioSamples = qMax<qint64>(0, c->info.audioSamples + delay);
    auto n = node(ClipNode::Op::DelayAudio, info, {c});
    n->delaySamples = delay;
    return clipValue(n);
}

ScriptValue fadeIO(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const qint64 in = a.integer("num_frames");
    // FadeIO(n, m) in the scripts means n frames in and m frames out (see NOTES.md).
    const qint64 out = a.has("color") ? a.integer("color") : in;
    if (in < 0 || out < 0)
        fail(*a.context, QStringLiteral("a fade cannot be negative"));
    auto n = node(ClipNode::Op::Fade, c->info, {c});
    n->fadeInFrames = qMin(in, c->info.frameCount);
    n->fadeOutFrames = qMin(out, c->info.frameCount);
    return clipValue(n);
}

ScriptValue property(const Args& a, const std::function<ScriptValue(const ClipInfo&)>& get)
{
    return get(a.clip("clip")->info);
}

QHash<QString, Function> buildRegistry()
{
    QHash<QString, Function> r;
    auto add = [&r](const char* name, std::vector<Param> params, Handler h) {
        r.insert(QString::fromLatin1(name).toLower(), Function{std::move(params), std::move(h)});
    };

    add("AVISource", {{"file", 's', true}, {"audio", 'b', false}, {"pixel_type", 's', false}, {"fourCC", 's', false}},
        [](const Args& a) {
            const MediaFacts facts = probeSource(a, QStringLiteral("file"));
            return mediaSource(a, facts, a.boolean("audio", true), true,
                               parsePixelType(a, a.string("pixel_type"), pixelTypeOfFacts(facts)), {}, 0);
        });
    add("DirectShowSource",
        {{"file", 's', true}, {"fps", 'f', false}, {"seek", 'b', false}, {"audio", 'b', false},
         {"video", 'b', false}, {"convertfps", 'b', false}, {"seekzero", 'b', false}, {"timeout", 'i', false},
         {"pixel_type", 's', false}, {"framecount", 'i', false}},
        [](const Args& a) {
            const MediaFacts facts = probeSource(a, QStringLiteral("file"));
            const Rational fps = a.has("fps") ? rateArgument(a, a.real("fps")) : Rational{};
            return mediaSource(a, facts, a.boolean("audio", true), a.boolean("video", true),
                               parsePixelType(a, a.string("pixel_type"), pixelTypeOfFacts(facts)), fps,
                               a.integer("framecount", 0));
        });
    add("WAVSource", {{"file", 's', true}}, [](const Args& a) {
        const MediaFacts facts = probeSource(a, QStringLiteral("file"));
        if (!facts.hasAudio)
            fail(*a.context, QStringLiteral("\"%1\" has no sound").arg(facts.path));
        return mediaSource(a, facts, true, false, PixelType::RGB32, {}, 0);
    });
    add("ImageSource",
        {{"file", 's', true}, {"start", 'i', false}, {"end", 'i', false}, {"fps", 'f', false},
         {"use_DevIL", 'b', false}, {"info", 'b', false}, {"pixel_type", 's', false}},
        imageSource);
    const std::vector<Param> blank = {{"clip", 'c', false}, {"length", 'i', false}, {"width", 'i', false},
                                      {"height", 'i', false}, {"pixel_type", 's', false}, {"fps", 'f', false},
                                      {"fps_denominator", 'i', false}, {"audio_rate", 'i', false},
                                      {"stereo", 'b', false}, {"sixteen_bit", 'b', false}, {"color", 'i', false},
                                      {"color_yuv", 'i', false}, {"channels", 'i', false}};
    add("BlankClip", blank, blankClip);
    add("Blackness", blank, blankClip);
    add("ColorBars", {{"width", 'i', false}, {"height", 'i', false}, {"pixel_type", 's', false}}, colorBars);
    add("ConvertToRGB32", {{"clip", 'c', true}, {"matrix", 's', false}, {"interlaced", 'b', false}},
        [](const Args& a) {
            needVideo(a, a.clip("clip"));
            return withPixelType(a.clip("clip"), PixelType::RGB32);
        });
    const std::vector<Param> src = {{"src_left", 'f', false}, {"src_top", 'f', false},
                                    {"src_width", 'f', false}, {"src_height", 'f', false}};
    std::vector<Param> bilinear = {{"clip", 'c', true}, {"target_width", 'i', true}, {"target_height", 'i', true}};
    bilinear.insert(bilinear.end(), src.begin(), src.end());
    add("BilinearResize", bilinear, [](const Args& a) { return resize(a, QStringLiteral("bilinear")); });
    std::vector<Param> bicubic = {{"clip", 'c', true}, {"target_width", 'i', true}, {"target_height", 'i', true},
                                  {"b", 'f', false}, {"c", 'f', false}};
    bicubic.insert(bicubic.end(), src.begin(), src.end());
    add("BicubicResize", bicubic, [](const Args& a) { return resize(a, QStringLiteral("bicubic")); });
    add("Crop", {{"clip", 'c', true}, {"left", 'i', true}, {"top", 'i', true}, {"width", 'i', true},
                 {"height", 'i', true}, {"align", 'b', false}},
        crop);
    add("Trim", {{"clip", 'c', true}, {"first_frame", 'i', true}, {"last_frame", 'i', true}, {"pad", 'b', false}},
        trim);
    add("Trim2", {{"clip", 'c', true}, {"start", 'i', true}, {"end", 'i', false}, {"length", 'i', false}}, trim2);
    add("ConvertToFormat", {{"clip", 'c', true}, {"template", 'c', true}}, conform);
    add("ResizeMaintainAspectRatio", {{"clip", 'c', true}, {"width", 'i', true}, {"height", 'i', true}},
        letterbox);
    add("Dissolve", {{"clips", 'C', true}, {"overlap", 'i', true}, {"fps", 'f', false}}, [](const Args& a) {
        if (a.clips.size() < 2)
            fail(*a.context, QStringLiteral("needs two or more clips"));
        ClipPtr out = a.clips.front();
        for (size_t k = 1; k < a.clips.size(); ++k)
            out = dissolve(*a.context, out, a.clips[k], a.integer("overlap"));
        return ScriptValue(out);
    });
    auto spliceAll = [](bool aligned) {
        return [aligned](const Args& a) {
            ClipPtr out = a.clips.front();
            for (size_t k = 1; k < a.clips.size(); ++k)
                out = splice(*a.context, out, a.clips[k], aligned);
            return ScriptValue(out);
        };
    };
    add("AlignedSplice", {{"clips", 'C', true}}, spliceAll(true));
    add("UnalignedSplice", {{"clips", 'C', true}}, spliceAll(false));
    add("AudioDub", {{"video", 'c', true}, {"audio", 'c', true}}, [](const Args& a) { return audioDub(a, true); });
    add("AudioDubEx", {{"video", 'c', true}, {"audio", 'c', true}}, [](const Args& a) { return audioDub(a, false); });
    add("DelayAudio", {{"clip", 'c', true}, {"seconds", 'f', true}}, delayAudio);
    add("ChangeFPS", {{"clip", 'c', true}, {"fps", '.', true}, {"denominator", 'i', false}, {"linear", 'b', false}},
        changeFpsCall);
    add("FadeIO", {{"clip", 'c', true}, {"num_frames", 'i', true}, {"color", 'i', false}, {"fps", 'f', false}},
        fadeIO);

    const std::vector<Param> clipOnly = {{"clip", 'c', true}};
    add("Audiochannels", clipOnly, [](const Args& a) {
        return property(a, [](const ClipInfo& i) { return ScriptValue(qint64(i.hasAudio ? i.audioChannels : 0)); });
    });
    add("AudioLengthF", clipOnly, [](const Args& a) {
        return property(a, [](const ClipInfo& i) { return ScriptValue(double(i.audioSamples)); });
    });
    add("AudioRate", clipOnly, [](const Args& a) {
        return property(a, [](const ClipInfo& i) { return ScriptValue(qint64(i.audioRate)); });
    });
    add("FrameRate", clipOnly, [](const Args& a) {
        return property(a, [](const ClipInfo& i) { return ScriptValue(i.fps.toDouble()); });
    });
    add("FrameCount", clipOnly, [](const Args& a) {
        return property(a, [](const ClipInfo& i) { return ScriptValue(i.frameCount); });
    });
    add("Width", clipOnly, [](const Args& a) {
        return property(a, [](const ClipInfo& i) { return ScriptValue(qint64(i.width)); });
    });
    add("Height", clipOnly, [](const Args& a) {
        return property(a, [](const ClipInfo& i) { return ScriptValue(qint64(i.height)); });
    });
    add("Round", {{"value", 'f', true}}, [](const Args& a) {
        return ScriptValue(qint64(std::llround(a.real("value"))));
    });
    add("Int", {{"value", 'f', true}}, [](const Args& a) { return ScriptValue(qint64(std::trunc(a.real("value")))); });
    add("Float", {{"value", 'f', true}}, [](const Args& a) { return ScriptValue(a.real("value")); });
    return r;
}

const QHash<QString, Function>& registry()
{
    static const QHash<QString, Function> r = buildRegistry();
    return r;
}

// Functions of the post-production and multimedia scripts that are recognised but not
// rendered yet: text, pictures laid over video, masks and transitions.
bool isNotYetAvailable(const QString& lower)
{
    static const QStringList names = {
        QStringLiteral("overlay"), QStringLiteral("showalpha"), QStringLiteral("resetmask"),
        QStringLiteral("logo"), QStringLiteral("subtitleex"), QStringLiteral("getcreditlength"),
        QStringLiteral("addcredit"), QStringLiteral("getalphamask"), QStringLiteral("colorkeymask"),
        QStringLiteral("showgreen"), QStringLiteral("showblue"), QStringLiteral("mergergb"),
        QStringLiteral("blur")};
    static const QStringList transitions = {
        QStringLiteral("accord"), QStringLiteral("central"), QStringLiteral("crumple"), QStringLiteral("disco"),
        QStringLiteral("flippage"), QStringLiteral("flipturn"), QStringLiteral("funnel"), QStringLiteral("marbles"),
        QStringLiteral("paint"), QStringLiteral("peel"), QStringLiteral("ripple"), QStringLiteral("scratch"),
        QStringLiteral("shuffle"), QStringLiteral("slantrollin"), QStringLiteral("slantrollout"),
        QStringLiteral("slantwipe"), QStringLiteral("slidein"), QStringLiteral("slideout"), QStringLiteral("sprite"),
        QStringLiteral("swing"), QStringLiteral("swirl"), QStringLiteral("twindoors"),
        QStringLiteral("venetianblinds"), QStringLiteral("weave"), QStringLiteral("wipe"),
        QStringLiteral("bubbles"), QStringLiteral("push")};
    if (names.contains(lower))
        return true;
    return lower.startsWith(QLatin1String("trans")) && transitions.contains(lower.mid(5));
}

} // namespace

ScriptFunctions::Availability ScriptFunctions::availability(const QString& name)
{
    const QString lower = name.toLower();
    if (registry().contains(lower))
        return Availability::Available;
    return isNotYetAvailable(lower) ? Availability::NotYetAvailable : Availability::Unknown;
}

ScriptValue ScriptFunctions::call(const CallContext& context, std::vector<ScriptValue> positional,
                                  const NamedArguments& named)
{
    const QString lower = context.name.toLower();
    const auto it = registry().constFind(lower);
    if (it == registry().constEnd()) {
        if (isNotYetAvailable(lower))
            fail(context, QStringLiteral("not available yet: text, picture, mask and transition functions "
                                         "are not rendered by this version"));
        throw ScriptError(QStringLiteral("unknown function %1").arg(context.name), context.line, context.file);
    }
    const Function& f = *it;
    // A function whose first argument is a clip takes the script's last clip when the call
    // starts with something else.
    const bool clipFirst = !f.params.empty() && (f.params[0].type == 'c' || f.params[0].type == 'C')
                           && f.params[0].required;
    const bool clipNamed = std::any_of(named.begin(), named.end(), [&](const auto& n) {
        return n.first.compare(QLatin1String(f.params[0].name), Qt::CaseInsensitive) == 0;
    });
    if (clipFirst && !clipNamed && (positional.empty() || !positional.front().isClip()) && context.last.isClip())
        positional.insert(positional.begin(), context.last);
    // ChangeFPS(clip, 15.0, true): the third value is "linear", not a denominator.
    if (lower == QLatin1String("changefps") && positional.size() == 3 && positional[2].isBool()) {
        NamedArguments withLinear = named;
        withLinear.emplace_back(QStringLiteral("linear"), positional[2]);
        positional.pop_back();
        return f.handler(bindArguments(f, positional, withLinear, context));
    }
    return f.handler(bindArguments(f, positional, named, context));
}

QString ScriptFunctions::resolvePath(const QString& text, const QString& baseDirectory)
{
    const QDir base(baseDirectory.isEmpty() ? QDir::currentPath() : baseDirectory);
    const QString asWritten = QDir::cleanPath(base.absoluteFilePath(text));
    if (QFileInfo::exists(asWritten) || !text.contains(QLatin1Char('\\')))
        return asWritten;
    QString slashed = text;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(base.absoluteFilePath(slashed));
}

} // namespace avs

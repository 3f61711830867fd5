/*
 * Turns a script's function call into a value, which for most calls is a new node in a graph of
 * clips. A call is looked up by its lower-cased name in a table built once, its arguments are
 * bound to typed parameters, and the handler works out the new clip's size, rate and lengths
 * before it makes a node pointing at its input clips. No picture is rendered here, though the
 * calls that name media files probe them for their facts. Nodes and text are charged to the
 * evaluation's budget as they are made, and a resulting clip must pass the limits on counts and
 * graph depth before the script gets it. Failures leave as ScriptError with the function's name
 * and line.
 */
#include "ScriptFunctions.h"

#include "MediaProbe.h"
#include "ScriptError.h"
#include "TextLayer.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <limits>

namespace avs {

namespace {

// Parameter types: c clip, C one or more clips, i int, f float (ints widen), s string,
// b bool, . anything.
struct Param {
    // Serves twice: scripts may give the argument by this name in any case, and handlers look the
    // value up under exactly this spelling. A name changed in the table must be changed in the
    // handler as well, or the argument silently reads as not given.
    const char* name;
    char type;
    bool required;
};

// The arguments of one call after binding. The values keep the type the script gave, so an int
// given for a float parameter is still an int here and is widened by real(). An optional argument
// that was left out has no entry, which is how handlers tell it from a given zero or empty string.
class Args {
public:
    QHash<QString, ScriptValue> values;
    std::vector<ClipPtr> clips; // the C parameter
    // Points at the caller's context and is not owned: it is valid while the handler runs, so a
    // handler must not keep the Args for later.
    const CallContext* context = nullptr;

    bool has(const char* name) const { return values.contains(QLatin1String(name)); }
    // Has no fallback, unlike the getters below: handlers ask has() first when the clip parameter
    // is optional.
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

// Puts the function's name before the message and adds the line of the call.
// ScriptEvaluator::callByName passes on an error that already has a line, so the name is not put
// there twice.
[[noreturn]] void fail(const CallContext& c, const QString& message)
{
    throw ScriptError(QStringLiteral("%1: %2").arg(c.name, message), c.line, c.file);
}

using Handler = std::function<ScriptValue(const Args&)>;

struct Function {
    // In the order in which positional arguments fill them, so inserting a parameter in the middle
    // changes the meaning of existing scripts.
    std::vector<Param> params;
    Handler handler;
};

// Whether a value may fill a parameter of this type. Ints are taken for floats but not the
// reverse: 10.0 is refused where an int is wanted. The default branch, for '.', takes whatever has
// a value, and the handler sorts out the type itself.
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

// Binds in three passes: positional values in order, then named ones, then a check that the
// required parameters were filled. The last pass must come last, since a required parameter may be
// given by name. Failures are reported through fail() with the name and line of ctx.
Args bindArguments(const Function& f, const std::vector<ScriptValue>& positional, const NamedArguments& named,
          const CallContext& ctx)
{
    Args args;
    args.context = &ctx;
    size_t p = 0;
    // k walks the values and p the parameters. Where a parameter is passed over, p moves on and
    // --k undoes the loop's ++k, so the same value is tried against the next parameter. At k = 0
    // the unsigned --k wraps round and ++k brings it back to 0, which is well defined.
    for (size_t k = 0; k < positional.size(); ++k) {
        // Must stay ahead of the access to f.params[p]: a retry can also move p past the last
        // parameter. AlignedSplice(a, 5) takes a as a clip, passes over the clip list for 5 and
        // ends here.
        if (p >= f.params.size())
            fail(ctx, QStringLiteral("too many arguments (%1 at most)").arg(f.params.size()));
        const Param& param = f.params[p];
        // A clip list takes clips without moving p, until the first value that is no clip. In
        // Dissolve(a, b, c, 10) the three clips gather in args.clips, and 10 then goes to overlap.
        if (param.type == 'C') {
            if (positional[k].isClip()) {
                args.clips.push_back(positional[k].toClip());
                continue;
            }
            ++p;
            --k;
            continue;
        }
        // Optional arguments may be given by position in their order: a leading optional
        // clip that is not given is passed over (BlankClip(100, 320, 240)).
        if (!accepts(param.type, positional[k]) && param.type == 'c' && !param.required && !positional[k].isVoid()) {
            // The same happens in the middle of a list: in Overlay(a, b, 0, 0, 0.5) the value 0.5
            // is no clip, so mask is passed over and 0.5 becomes the opacity. Optional parameters
            // of other types are not passed over; a wrong type there is an error.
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
        // A clip list cannot be given by name, since its clips are kept in args.clips and not in
        // the values.
        const auto it = std::find_if(f.params.begin(), f.params.end(), [&name = name](const Param& param) {
            return name.compare(QLatin1String(param.name), Qt::CaseInsensitive) == 0 && param.type != 'C';
        });
        if (it == f.params.end())
            fail(ctx, QStringLiteral("has no argument named %1").arg(name));
        // Catches a name given twice as well as a name whose parameter a positional value has
        // already filled.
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

// Counts what a clip made by the call takes against the evaluation's budget.
void charge(const CallContext& ctx, qint64 bytes)
{
    // A context without a budget is not counted at all. With one, a refused amount ends the call
    // by an exception, so code after a charge can rely on its having been granted.
    if (ctx.budget && !ctx.budget->take(bytes))
        fail(ctx, ScriptBudget::exceeded(QStringLiteral("the clip")));
}

// Makes a node for one operation. The caller passes the finished info, then fills in the fields
// that belong to the operation before clipValue() wraps the node as a script value. The inputs
// must not be null, as their depth is read here.
std::shared_ptr<ClipNode> node(const CallContext& ctx, ClipNode::Op op, const ClipInfo& info,
                               std::vector<ClipPtr> inputs = {})
{
    // Charged before anything is allocated, and before inputs is moved from, since its size
    // counts.
    charge(ctx, qint64(sizeof(ClipNode) + inputs.size() * sizeof(ClipPtr)));
    auto n = std::make_shared<ClipNode>();
    n->op = op;
    n->info = info;
    n->inputs = std::move(inputs);
    // The depth is one more than that of the deepest input: joining clips of depth 3 and 1 gives
    // 4. A node without inputs keeps the depth a new ClipNode starts with. checkLimits() holds the
    // result against kMaxClipDepth.
    for (const ClipPtr& in : n->inputs)
        n->depth = qMax(n->depth, in->depth + 1);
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
    // Takes 64-bit values so that callers can check a script's numbers before narrowing them to
    // int; the bound on each side comes first, and pictureSizeProblem() then judges the two
    // together.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        fail(*a.context, QStringLiteral("a picture of %1 x %2 is not possible").arg(w).arg(h));
    const QString problem = pictureSizeProblem(w, h);
    if (!problem.isEmpty())
        fail(*a.context, problem);
}

// Reads a pixel_type argument. An empty text, which is also what an omitted argument gives, and
// the words FULL and AUTO leave the choice to fallback; the comparison ignores case. Other unknown
// words are an error instead of a silent fallback.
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

// Holds both terms of a rate within kMaxRateTerm, on which the exact products in framesAtRate()
// and framesOfRateChange() depend. Rates that come from a script's numbers have to pass here or
// through the same test in blankClip().
Rational checkedRate(const Args& a, const Rational& r)
{
    if (!r.isValid() || r.num > kMaxRateTerm || r.den > kMaxRateTerm)
        fail(*a.context, QStringLiteral("that frame rate is not possible"));
    return r;
}

// Turns a script's float into a fraction. The first test names the number itself when it has no
// valid fraction; the second refuses fractions whose terms are too large.
Rational rateArgument(const Args& a, double value)
{
    const Rational r = Rational::fromDouble(value);
    if (!r.isValid())
        fail(*a.context, QStringLiteral("a frame rate of %1 is not possible").arg(value));
    return checkedRate(a, r);
}

// Rates within kMaxRateTerm.
qint64 framesAtRate(qint64 frames, const Rational& from, const Rational& to)
{
    // Every frame time of the old clip is covered: the count is rounded up.
    return scaledCount(frames, to.num, from.den, to.den * from.num, true);
}

// The frames that ffmpeg's fps filter makes of `frames` at rate `from` brought to `to`, which
// a rate change renders: the clip's length at the new rate rounded to the nearest frame,
// halves up, as fps rounds each frame's time and its input's end. One more would repeat the
// frame before the clip's last. Rates within kMaxRateTerm, so that the products stay exact.
qint64 framesOfRateChange(qint64 frames, const Rational& from, const Rational& to)
{
    // Rounds down first and then decides on one more frame from the remainder. From 24 to 25
    // frames a second, 10 frames give 250/24: down is 10, rest is 10, and 20 < 24 leaves 10. With
    // 12 frames the result is 300/24 = 12.5: rest is 12, 24 >= 24 holds, and the count becomes 13.
    const qint64 down = scaledCount(frames, to.num, from.den, to.den * from.num);
    // 128 bits, because frames times two rate terms can exceed 64 bits.
    const __int128 old = __int128(to.den) * from.num;
    const __int128 rest = __int128(frames) * to.num * from.den - __int128(down) * old;
    // The comparison with the largest qint64 keeps down + 1 from overflowing.
    return rest * 2 >= old && down < std::numeric_limits<qint64>::max() ? down + 1 : down;
}

// The clip's counts must stay within the limits that keep its arithmetic exact, and its
// graph within the depth that rendering can walk.
void checkLimits(const CallContext& ctx, const ClipNode& clip)
{
    const QString problem = clip.info.limitProblem();
    if (!problem.isEmpty())
        fail(ctx, problem);
    if (clip.depth > kMaxClipDepth)
        fail(ctx, QStringLiteral("the clip is made in more than %1 steps one upon another").arg(kMaxClipDepth));
}

// pathArg is the name of the parameter that holds the path, not the path itself. Errors from
// resolving or probing carry no line of this script, so their bare message is raised again with
// this call's name and line.
MediaFacts probeSource(const Args& a, const QString& pathArg)
{
    try {
        return MediaProbe::facts(
            ScriptFunctions::resolvePath(a.string(pathArg.toLatin1().constData()), a.context->baseDirectory));
    } catch (const ScriptError& e) {
        fail(*a.context, e.message());
    }
}

// Builds a source node from what probing found, cut down to what the call wants. An invalid
// fpsOverride and a frameCountOverride of 0 mean that the file's own values stand. The sound keeps
// the file's length whatever is overridden for the pictures.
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
            // The new rate keeps the playing time: 240 frames at 24 a second opened with fps=30
            // become 240 * 30 / 24 = 300. An explicit frame count, applied afterwards, wins over
            // this result.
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
    // Reached not just for a file without streams but also when the call turns off the one it has,
    // as audio=false does for a file holding sound alone.
    if (!info.hasVideo && !info.hasAudio)
        fail(*a.context, QStringLiteral("\"%1\" has nothing to read").arg(facts.path));
    auto n = node(*a.context, ClipNode::Op::MediaSource, info);
    n->path = facts.path;
    n->inputOptions = facts.inputOptions;
    n->useVideo = info.hasVideo;
    n->useAudio = info.hasAudio;
    return clipValue(n);
}

// Settles the clip's properties in layers: built-in defaults, then those of a template clip, then
// the arguments given. Each layer uses the value so far as its fallback, so the order of these
// blocks decides which one wins.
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
        // Pictures and sound are taken over separately. A template without sound therefore leaves
        // the default sound of 44100 Hz with one channel in place.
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
    // Checked while still 64 bits wide; narrowing first could turn a huge width into a plausible
    // one.
    needPositiveSize(a, a.integer("width", info.width), a.integer("height", info.height));
    info.width = int(a.integer("width", info.width));
    info.height = int(a.integer("height", info.height));
    // A length of 0 is allowed and gives an empty clip.
    if (info.frameCount < 0)
        fail(*a.context, QStringLiteral("a length of %1 frames is not possible").arg(info.frameCount));
    info.pixelType = parsePixelType(a, a.string("pixel_type"), info.pixelType);
    if (a.has("fps_denominator")) {
        const qint64 den = a.integer("fps_denominator");
        // With a denominator, fps is the numerator and loses its fraction: fps=30000,
        // fps_denominator=1001 gives 30000/1001. Without fps the rate so far stands in, so a
        // denominator of 2 on the default 24 gives 24/2 = 12.
        const double num = a.real("fps", double(info.fps.num) / info.fps.den);
        // The range is tested before the conversion, because converting a double outside the range
        // of qint64, or NaN, is undefined. A number that fails becomes an invalid rate, which the
        // next test reports.
        info.fps = num >= 1 && num <= double(kMaxRateTerm) ? Rational::reduced(qint64(num), den) : Rational{};
        if (!info.fps.isValid() || info.fps.num > kMaxRateTerm || info.fps.den > kMaxRateTerm)
            fail(*a.context, QStringLiteral("fps_denominator %1 is not possible").arg(den));
    } else if (a.has("fps")) {
        info.fps = rateArgument(a, a.real("fps"));
    }
    // Must come before channels is read: the count set here is the fallback there, so an explicit
    // channels wins over stereo.
    if (a.has("stereo"))
        info.audioChannels = a.boolean("stereo") ? 2 : 1;
    const qint64 rate = a.integer("audio_rate", info.audioRate);
    const qint64 channels = a.integer("channels", info.audioChannels);
    if (rate < 0 || rate > std::numeric_limits<int>::max() || channels < 0 || channels > 8)
        fail(*a.context, QStringLiteral("that sound format is not possible"));
    info.audioRate = int(rate);
    info.audioChannels = int(channels);
    // A rate or channel count of 0 is how a script asks for a clip without sound.
    info.hasAudio = info.audioRate > 0 && info.audioChannels > 0;
    // Derived last, as it depends on the final length, frame rate and sample rate.
    info.audioSamples = info.hasAudio ? info.samplesForFrames(info.frameCount) : 0;
    auto n = node(*a.context, ClipNode::Op::Blank, info);
    n->color = quint32(a.integer("color", 0));
    return clipValue(n);
}

ScriptValue colorBars(const Args& a)
{
    ClipInfo info;
    info.hasVideo = true;
    needPositiveSize(a, a.integer("width", 640), a.integer("height", 480));
    info.width = int(a.integer("width", 640));
    info.height = int(a.integer("height", 480));
    info.pixelType = parsePixelType(a, a.string("pixel_type"), PixelType::RGB32);
    info.fps = {30000, 1001};
    // At 30000/1001 frames a second an hour holds 3600 * 30000 / 1001 = 107892.1 frames, cut to
    // whole frames.
    info.frameCount = 107892; // one hour
    info.hasAudio = true;
    info.audioRate = 48000;
    info.audioChannels = 2;
    info.audioSamples = info.samplesForFrames(info.frameCount);
    return clipValue(node(*a.context, ClipNode::Op::ColorBars, info));
}

// The facts of the picture file named by the "file" argument.
MediaFacts probePicture(const Args& a)
{
    // Declared outside the try so that the message below can still name the path.
    QString path;
    MediaFacts facts;
    try {
        path = ScriptFunctions::resolvePath(a.string("file"), a.context->baseDirectory);
        facts = MediaProbe::facts(path);
    } catch (const ScriptError& e) {
        fail(*a.context, e.message());
    }
    // Having pictures is not enough, since a film has them too: the demuxer tells a picture file
    // from a film.
    if (!facts.hasVideo || !MediaProbe::isPictureDemuxer(facts.demuxer))
        fail(*a.context, QStringLiteral("\"%1\" is not a picture").arg(path));
    return facts;
}

// Makes a clip that shows one picture for frames start to end, both included. The clip has no
// sound.
ScriptValue imageSource(const Args& a)
{
    const MediaFacts facts = probePicture(a);
    ClipInfo info;
    info.hasVideo = true;
    info.width = facts.width;
    info.height = facts.height;
    info.fps = rateArgument(a, a.real("fps", 24.0));
    const qint64 start = a.integer("start", 0);
    // Without an end the picture lasts one hour: the scripts use it as a still that later
    // calls cut to length (see NOTES.md).
    const qint64 end = a.has("end") ? a.integer("end") : countSum(start, framesAtRate(3600, {1, 1}, info.fps) - 1);
    // At 24 frames a second with start 0, an omitted end becomes 86400 - 1 = 86399, which makes
    // 86400 frames. The tests run in this order so that end - start is taken from two numbers that
    // are not negative and cannot overflow.
    if (start < 0 || end < start || end - start >= kMaxFrameCount)
        fail(*a.context, QStringLiteral("frames %1 to %2 are not possible").arg(start).arg(end));
    info.frameCount = end - start + 1;
    info.pixelType = parsePixelType(a, a.string("pixel_type"), PixelType::RGB24);
    auto n = node(*a.context, ClipNode::Op::Picture, info);
    n->path = facts.path;
    n->inputOptions = facts.inputOptions;
    // A file may hold several pictures, such as an animation; this clip is a still, so the
    // renderer is told to stop at the first.
    n->firstPictureOnly = facts.frameCount > 1;
    return clipValue(n);
}

// A clip that already has the type is returned as it is, which spares a conversion, a charge and a
// step of graph depth. Handlers can therefore ask for a type without checking first.
ScriptValue withPixelType(const CallContext& ctx, const ClipPtr& c, PixelType type)
{
    if (c->info.pixelType == type)
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.pixelType = type;
    return clipValue(node(ctx, ClipNode::Op::Format, info, {c}));
}

// Serves both resize functions; flags names the scaler. An optional source area is cut out first
// and becomes part of the same node.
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
    auto n = node(*a.context, ClipNode::Op::Resize, info, {c});
    n->scaleFlags = flags;
    // Parameters of BicubicResize alone. BilinearResize has none of these names, so its nodes get
    // the fallbacks.
    n->bicubicB = a.real("b", 1.0 / 3.0);
    n->bicubicC = a.real("c", 1.0 / 3.0);
    if (a.has("src_left") || a.has("src_top") || a.has("src_width") || a.has("src_height")) {
        // The negated test also refuses NaN, which fails every comparison. It has to come before
        // the rounding below, whose results must fit an int.
        for (const char* name : {"src_left", "src_top", "src_width", "src_height"})
            if (!(std::fabs(a.real(name, 0)) <= 16384))
                fail(*a.context, QStringLiteral("the source area lies outside the picture"));
        const int left = int(std::lround(a.real("src_left", 0)));
        const int top = int(std::lround(a.real("src_top", 0)));
        int width = int(std::lround(a.real("src_width", 0)));
        int height = int(std::lround(a.real("src_height", 0)));
        // Zero or less counts from the right edge, and an omitted width reads as 0. In a picture
        // 640 wide with src_left 10, a width of 0 gives 630 and one of -20 gives 610. The height
        // works alike from the bottom edge.
        if (width <= 0)
            width = c->info.width - left + width;
        if (height <= 0)
            height = c->info.height - top + height;
        // Run after the widths are made absolute, so it also catches a left edge or a negative
        // width that leaves nothing.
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
    const auto outside = [&a, &c]() {
        fail(*a.context, QStringLiteral("the area lies outside the %1 x %2 picture").arg(c->info.width).arg(c->info.height));
    };
    // Bounds the raw numbers first, so that the sums below cannot overflow and the later
    // conversions to int lose nothing.
    for (const qint64 v : {left, top, width, height})
        if (v < -16384 || v > 16384)
            outside();
    // Crop(8, 0, -8, 0) on a 720 x 576 picture takes 8 columns off either side: the width becomes
    // 720 - 8 - 8 = 704, and the height of 0 becomes 576.
    if (width <= 0)
        width = c->info.width - left + width;
    if (height <= 0)
        height = c->info.height - top + height;
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > c->info.width
        || top + height > c->info.height)
        outside();
    ClipInfo info = c->info;
    info.width = int(width);
    info.height = int(height);
    auto n = node(*a.context, ClipNode::Op::Crop, info, {c});
    n->cropLeft = int(left);
    n->cropTop = int(top);
    n->cropWidth = int(width);
    n->cropHeight = int(height);
    return clipValue(n);
}

// Frames first .. first + count - 1 (already clamped to the clip) with the sound of the
// same time, so that the sound ends with the last frame.
ScriptValue trimFrames(const CallContext& ctx, const ClipPtr& c, qint64 first, qint64 count)
{
    // Covering the whole length is not enough to return the clip itself: its sound must also end
    // with the last frame. Where it does not, a trim node is still made to bring the sound to that
    // length.
    if (first == 0 && count == c->info.frameCount && c->info.audioSamples == c->info.samplesForFrames(count))
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.frameCount = count;
    auto n = node(ctx, ClipNode::Op::Trim, info, {c});
    n->firstFrame = first;
    if (info.hasAudio) {
        // Both positions are computed from c's frame rate and sample rate. The sound's length
        // follows from the frame count, even where c's own sound is shorter or longer.
        n->firstSample = c->info.samplesForFrames(first);
        n->info.audioSamples = c->info.samplesForFrames(count);
    }
    return clipValue(n);
}

// Sorts out the three meanings of last_frame: above 0 it is the last frame kept, 0 means up to the
// end of the clip, and below 0 it is a length. Trim(10, -5) yields last = 10 + 4 = 14, which is
// five frames.
ScriptValue trim(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const qint64 frames = c->info.frameCount;
    // May equal frames, one past the last frame, which leads to an empty clip below rather than an
    // error.
    qint64 first = qBound<qint64>(0, a.integer("first_frame"), frames);
    qint64 last = a.integer("last_frame", 0);
    // Adding 1 before negating keeps the smallest qint64 from overflowing, and qMin keeps the sum
    // with first small.
    if (last < 0)
        last = first + qMin(frames, -(last + 1)); // a negative last frame is a length
    else if (last == 0)
        last = frames - 1;
    last = qMin(last, frames - 1);
    // Nothing is left to keep: first moves to last + 1 so that the count comes out as 0. On a clip
    // of 100 frames, Trim(200, 0) has first cut to 100 and last at 99, and gives an empty clip.
    if (last < first)
        first = last + 1;
    return trimFrames(*a.context, c, first, qMax<qint64>(0, last - first + 1));
}

// Unlike Trim, end is the first frame left out: Trim2(10, 20) keeps the ten frames 10 to 19. An
// end wins over a length, and without either the clip runs to its own end.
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
        end = countSum(first, a.integer("length"));
    // first is already at most frames, so the bounds are in order. An end before first becomes
    // first and gives an empty clip.
    end = qBound(first, end, frames);
    return trimFrames(*a.context, c, first, end - first);
}

// Changes the number of frames but keeps the playing time to the nearest frame; the sound passes
// through untouched. 240 frames at 24 a second become 250 at 25.
ScriptValue changeFps(const CallContext& ctx, const ClipPtr& c, const Rational& rate)
{
    if (c->info.fps == rate)
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.fps = rate;
    info.frameCount = framesOfRateChange(c->info.frameCount, c->info.fps, rate);
    return clipValue(node(ctx, ClipNode::Op::ChangeFps, info, {c}));
}

ScriptValue changeFpsCall(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    // The parameter is declared as '.', so the kinds it may take are told apart here: a clip lends
    // its own rate, an int with a denominator is an exact fraction, and another number is turned
    // into a fraction by rateArgument().
    const ScriptValue rate = a.values.value(QStringLiteral("fps"));
    Rational r;
    if (rate.isClip()) {
        if (!rate.toClip()->info.hasVideo)
            fail(*a.context, QStringLiteral("the rate clip has no pictures"));
        r = rate.toClip()->info.fps;
    } else if (rate.isInt() && a.has("denominator")) {
        r = checkedRate(a, Rational::reduced(rate.toInt(), a.integer("denominator")));
    } else if (rate.isNumber()) {
        r = rateArgument(a, rate.toFloat());
    } else {
        fail(*a.context, QStringLiteral("the frame rate must be a number or a clip"));
    }
    // Needed for the rate taken from a clip, which has not passed the checks that the numbers went
    // through.
    if (!r.isValid())
        fail(*a.context, QStringLiteral("that frame rate is not possible"));
    return changeFps(*a.context, c, r);
}

// Gives c the picture size, pixel type, frame rate and sound format of the template, while c's own
// content and playing time stay. Afterwards the two have the formats that splice() and dissolve()
// insist on.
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
                                                 : framesOfRateChange(c->info.frameCount, c->info.fps, t->info.fps);
    info.hasAudio = t->info.hasAudio;
    info.audioRate = t->info.audioRate;
    info.audioChannels = t->info.audioChannels;
    bool silent = false;
    // Three cases for the sound: the template has none, so c's is dropped; both have some, so it
    // is resampled where the rates differ (44100 samples at 44100 Hz become 48000 at 48000 Hz); or
    // the template alone has some, so silence as long as the pictures is made.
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
    // Nothing would change, so no node is made. Sound rate and channels are compared just when
    // there is sound, as they mean nothing without it.
    if (s.width == info.width && s.height == info.height && s.pixelType == info.pixelType && s.fps == info.fps
        && s.hasAudio == info.hasAudio && (!s.hasAudio || (s.audioRate == info.audioRate && s.audioChannels == info.audioChannels)))
        return ScriptValue(c);
    auto n = node(*a.context, ClipNode::Op::Conform, info, {c});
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
    return clipValue(node(*a.context, ClipNode::Op::Letterbox, info, {c}));
}

// Clips are not converted on the way into a join: a script has to bring them to one format itself,
// for instance with ConvertToFormat, before it splices or dissolves them.
void needSameFormats(const CallContext& ctx, const ClipInfo& x, const ClipInfo& y)
{
    if (!x.sameVideoFormat(y))
        fail(ctx, QStringLiteral("the clips' pictures differ (%1 and %2)").arg(x.describe(), y.describe()));
    if (!x.sameAudioFormat(y))
        fail(ctx, QStringLiteral("the clips' sound differs (%1 and %2)").arg(x.describe(), y.describe()));
}

// Puts y after x. The pictures follow frame upon frame in either mode; aligned decides where y's
// sound begins.
ClipPtr splice(const CallContext& ctx, const ClipPtr& x, const ClipPtr& y, bool aligned)
{
    needSameFormats(ctx, x->info, y->info);
    ClipInfo info = x->info;
    info.frameCount = x->info.frameCount + y->info.frameCount;
    if (info.hasAudio) {
        // Aligned, y's sound starts where x's pictures end; otherwise it follows x's last sample.
        // With 100 frames at 25 a second and 48000 Hz, x's pictures last 192000 samples: if x has
        // 190000, y starts at 192000 when aligned and at 190000 when not. Clips without pictures
        // have no frame end to align to.
        const qint64 firstSound =
            aligned && info.hasVideo ? x->info.samplesForFrames(x->info.frameCount) : x->info.audioSamples;
        info.audioSamples = firstSound + y->info.audioSamples;
    }
    auto n = node(ctx, ClipNode::Op::Splice, info, {x, y});
    n->aligned = aligned;
    // Checked at every join and not just on the call's result, since a call with many clips feeds
    // this result into the next join, which adds to the counts again.
    checkLimits(ctx, *n);
    return n;
}

// Joins x and y so that the end of x and the start of y share overlap frames. The result takes its
// format from x, which needSameFormats() has found to match y's.
ClipPtr dissolve(const CallContext& ctx, const ClipPtr& x, const ClipPtr& y, qint64 overlap)
{
    needSameFormats(ctx, x->info, y->info);
    if (!x->info.hasVideo)
        fail(ctx, QStringLiteral("the clips have no pictures"));
    // An overlap longer than a clip is cut to that clip (see NOTES.md).
    const qint64 frames = qMax<qint64>(0, qMin(overlap, qMin(x->info.frameCount, y->info.frameCount)));
    // Nothing overlaps, so the result is an aligned splice and not a dissolve node. transition()
    // recognises this case by the node's op.
    if (frames == 0)
        return splice(ctx, x, y, true);
    ClipInfo info = x->info;
    // The shared frames count once: 100 and 80 frames with an overlap of 20 give 160.
    info.frameCount = x->info.frameCount + y->info.frameCount - frames;
    auto n = node(ctx, ClipNode::Op::Dissolve, info, {x, y});
    n->overlapFrames = frames;
    if (info.hasAudio) {
        // The sound's overlap is the time of the shared frames, taken as a difference of two
        // positions so that it ends exactly with x's pictures. At 25 frames a second and 48000 Hz,
        // 20 frames shared at the end of 100 give 192000 - 153600 = 38400 samples. It is cut to
        // y's sound where that is shorter.
        const qint64 firstSound = x->info.samplesForFrames(x->info.frameCount);
        n->overlapSamples = qMin(firstSound - x->info.samplesForFrames(x->info.frameCount - frames),
                                 y->info.audioSamples);
        n->info.audioSamples = firstSound - n->overlapSamples + y->info.audioSamples;
    }
    checkLimits(ctx, *n);
    return n;
}

// Joins the pictures of one clip with the sound of the other. With strict, as AudioDub calls it, a
// clip lacking its part is an error; AudioDubEx passes false and falls back to the other clip.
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
    // Starts from the picture clip, so frame count and rate are its own, and then replaces the
    // whole sound format. The two lengths may differ; neither is cut to the other.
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
    return clipValue(node(*a.context, ClipNode::Op::AudioDub, info, {pictures, sound}));
}

// Shifts the sound against the pictures. At 48000 Hz, 0.5 seconds puts 24000 samples of delay
// before the sound and lengthens it by as many, while -0.5 shortens it by 24000, at the least to
// nothing.
ScriptValue delayAudio(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    if (!c->info.hasAudio)
        return ScriptValue(c);
    const double samples = std::round(a.real("seconds") * c->info.audioRate);
    // Written as a negation so that NaN is refused too, and placed before the conversion to
    // qint64, which is undefined for values out of range.
    if (!(std::fabs(samples) <= double(kMaxAudioSamples)))
        fail(*a.context, QStringLiteral("a delay of %1 seconds is not possible").arg(a.real("seconds")));
    const qint64 delay = qint64(samples);
    if (delay == 0)
        return ScriptValue(c);
    ClipInfo info = c->info;
    info.audioSamples = qMax<qint64>(0, c->info.audioSamples + delay);
    auto n = node(*a.context, ClipNode::Op::DelayAudio, info, {c});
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
    auto n = node(*a.context, ClipNode::Op::Fade, c->info, {c});
    // Either fade is cut to the clip's length, so a short clip can be given a longer fade without
    // an error.
    n->fadeInFrames = qMin(in, c->info.frameCount);
    n->fadeOutFrames = qMin(out, c->info.frameCount);
    return clipValue(n);
}

// An RGB32 clip made of c: the masks and keys work on the alpha channel.
ClipPtr asRgb32(const CallContext& ctx, const ClipPtr& c)
{
    return withPixelType(ctx, c, PixelType::RGB32).toClip();
}

// Shared by the functions that work on the alpha channel and need no settings. The input is
// brought to RGB32 first, so the result is RGB32 even when the clip came in another type.
ScriptValue alphaStep(const Args& a, ClipNode::Op op)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const ClipPtr in = asRgb32(*a.context, c);
    return clipValue(node(*a.context, op, in->info, {in}));
}

int colorChannelValue(const Args& a, qint64 value)
{
    if (value < 0 || value > 255)
        fail(*a.context, QStringLiteral("a value of %1 lies outside 0 to 255").arg(value));
    return int(value);
}

ScriptValue colorKeyMask(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const ClipPtr in = asRgb32(*a.context, c);
    auto n = node(*a.context, ClipNode::Op::ColorKey, in->info, {in});
    // Drops the top byte, so $FF00FF00 and $00FF00 name the same key colour.
    n->keyColor = a.integer("color") & 0xFFFFFF;
    n->tolerance = colorChannelValue(a, a.integer("tolerance", 10));
    return clipValue(n);
}

ScriptValue blur(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const double amount = a.real("amount");
    // The negated form also refuses NaN.
    if (!(amount >= -1.0 && amount <= 1.58))
        fail(*a.context, QStringLiteral("an amount of %1 lies outside -1 to 1.58").arg(amount));
    auto n = node(*a.context, ClipNode::Op::Blur, c->info, {c});
    n->amount = amount;
    return clipValue(n);
}

ScriptValue showChannel(const Args& a, int channel)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const ClipPtr in = asRgb32(*a.context, c);
    auto n = node(*a.context, ClipNode::Op::ShowChannel, in->info, {in});
    n->channel = channel;
    return clipValue(n);
}

// Takes one clip for each colour. Just the picture sizes have to agree: length, frame rate and
// sound come from r.
ScriptValue mergeRgb(const Args& a)
{
    const ClipPtr r = a.clip("r");
    const ClipPtr g = a.clip("g");
    const ClipPtr b = a.clip("b");
    for (const ClipPtr& c : {r, g, b}) {
        needVideo(a, c);
        if (c->info.width != r->info.width || c->info.height != r->info.height)
            fail(*a.context, QStringLiteral("the three clips must have the same picture size"));
    }
    ClipInfo info = r->info;
    info.pixelType = PixelType::RGB32;
    const CallContext& ctx = *a.context;
    return clipValue(node(ctx, ClipNode::Op::MergeRgb, info, {asRgb32(ctx, r), asRgb32(ctx, g), asRgb32(ctx, b)}));
}

ScriptValue getAlphaMask(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const ClipPtr in = asRgb32(*a.context, c);
    auto n = node(*a.context, ClipNode::Op::AlphaMask, in->info, {in});
    n->low = colorChannelValue(a, a.integer("low", 96));
    n->high = colorChannelValue(a, a.integer("high", 210));
    // Equal values are refused as well, so the range between low and high is not empty.
    if (n->high <= n->low)
        fail(*a.context, QStringLiteral("high (%1) must lie above low (%2)").arg(n->high).arg(n->low));
    n->gamma = a.real("gamma", 1.0);
    if (!(n->gamma > 0.0 && n->gamma <= 10.0))
        fail(*a.context, QStringLiteral("a gamma of %1 lies outside 0 to 10").arg(n->gamma));
    n->invert = a.boolean("invert", false);
    const QString mode = a.string("mode", QStringLiteral("Multiply"));
    if (mode.compare(QLatin1String("Multiply"), Qt::CaseInsensitive) != 0
        && mode.compare(QLatin1String("Add"), Qt::CaseInsensitive) != 0
        && mode.compare(QLatin1String("Blend"), Qt::CaseInsensitive) != 0)
        fail(*a.context, QStringLiteral("unknown mode \"%1\"").arg(mode));
    return clipValue(n);
}

ScriptValue overlay(const Args& a)
{
    const ClipPtr base = a.clip("clip");
    const ClipPtr over = a.clip("overlay");
    needVideo(a, base);
    needVideo(a, over);
    const double opacity = a.real("opacity", 1.0);
    if (!(opacity >= 0.0 && opacity <= 1.0))
        fail(*a.context, QStringLiteral("an opacity of %1 lies outside 0 to 1").arg(opacity));
    const QString mode = a.string("mode", QStringLiteral("Blend"));
    if (mode.compare(QLatin1String("Blend"), Qt::CaseInsensitive) != 0)
        fail(*a.context, QStringLiteral("only the mode \"Blend\" is offered, not \"%1\"").arg(mode));
    // The order of the inputs is fixed: base, overlay, then the mask if there is one, which
    // hasMask records. The result keeps the base clip's size, length and sound.
    std::vector<ClipPtr> inputs = {base, over};
    if (a.has("mask")) {
        needVideo(a, a.clip("mask"));
        inputs.push_back(a.clip("mask"));
    }
    auto n = node(*a.context, ClipNode::Op::Overlay, base->info, inputs);
    n->left = int(a.integer("x", 0));
    n->top = int(a.integer("y", 0));
    n->opacity = opacity;
    n->hasMask = a.has("mask");
    return clipValue(n);
}

// $AARRGGBB from a script value; colours are ints, and $FFFFFFFF is read as the unsigned number.
quint32 colorArgument(const Args& a, const char* name, quint32 fallback)
{
    if (!a.has(name))
        return fallback;
    // Accepts a colour with its top bit set in both spellings a script may produce: -1 and
    // 4294967295 both become 0xFFFFFFFF.
    const qint64 v = a.integer(name);
    if (v < -0x80000000LL || v > 0xFFFFFFFFLL)
        fail(*a.context, QStringLiteral("%1 is not a colour").arg(v));
    return quint32(v);
}

std::shared_ptr<ClipNode> textNode(const CallContext& ctx, const ClipPtr& base, std::shared_ptr<TextLayer> layer)
{
    auto n = node(ctx, ClipNode::Op::Text, base->info, {base});
    n->text = std::move(layer);
    return n;
}

// Lays one text over frames first_frame to last_frame. The text becomes an event in a TextLayer
// whose times are in seconds, so the frame numbers are converted with the clip's own rate.
ScriptValue subtitleEx(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const ClipInfo& info = c->info;
    const double fps = info.fps.toDouble();
    const qint64 first = a.integer("first_frame", 0);
    qint64 last = a.integer("last_frame", -1);
    // A negative last frame, which is also the default, means up to the end of the clip.
    if (last < 0)
        last = info.frameCount - 1;
    if (first < 0)
        fail(*a.context, QStringLiteral("a first frame of %1 is not possible").arg(first));
    const double size = a.real("size", 18);
    if (!(size > 0 && size <= 1000))
        fail(*a.context, QStringLiteral("a text size of %1 is not possible").arg(size));

    TextLayer::Event e;
    // Each frame's time lies half a frame inside the span, so rounding the times to the
    // subtitle file's hundredths of a second keeps exactly frames first to last.
    e.start = qMax(0.0, (double(first) - 0.5) / fps);
    // At 25 frames a second, frames 10 to 19 give the span 9.5/25 = 0.38 to 19.5/25 = 0.78
    // seconds, around frame times of 0.40 to 0.76. For first = 0 the start would be negative and
    // is raised to 0.
    e.end = (double(last) + 0.5) / fps;
    e.style.font = a.string("font", QStringLiteral("Arial"));
    e.style.size = size;
    e.style.textColor = colorArgument(a, "text_color", 0x00FFFF00);
    e.style.haloColor = colorArgument(a, "halo_color", 0x00000000);
    e.style.haloWidth = qMax(1.0, size / 10);
    QString text = a.string("text");
    // The order matters: real line breaks become spaces before '|' becomes a line break. Done the
    // other way round, the breaks a script asks for with '|' would be lost.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('|'), QLatin1Char('\n'));
    e.text = text;

    // Effects: letters c (centred on x), b, i, u, then f(in,out): fades in frames.
    const QString effects = a.string("effects");
    const int paren = effects.indexOf(QLatin1Char('('));
    // Letters count just up to the first parenthesis, so what stands inside it is not read as a
    // style. The f of a fade stays among them but matches no style letter.
    const QString flags = (paren < 0 ? effects : effects.left(paren)).toLower();
    const bool centred = flags.contains(QLatin1Char('c'));
    e.style.bold = flags.contains(QLatin1Char('b'));
    e.style.italic = flags.contains(QLatin1Char('i'));
    e.style.underline = flags.contains(QLatin1Char('u'));
    static const QRegularExpression fade(QStringLiteral("f\\((\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch m = fade.match(effects.toLower());
    if (m.hasMatch()) {
        // f(10,20) at 25 frames a second gives 400 and 800 milliseconds. The cap of one minute
        // also keeps a huge number within the range of int.
        e.fadeInMs = int(qMin(60000.0, std::round(m.captured(1).toDouble() * 1000.0 / fps)));
        e.fadeOutMs = int(qMin(60000.0, std::round(m.captured(2).toDouble() * 1000.0 / fps)));
    }
    // y is the baseline of the first line; the text's top lies one size above it.
    e.x = a.real("x", 0);
    e.y = a.real("y", 0) - size;
    // With 7, x is the left edge of the text; with 8, its centre.
    e.alignment = centred ? 8 : 7;
    // An empty span draws nothing, so the clip comes back without a text node; the arguments have
    // been checked by then all the same.
    if (last < first)
        return ScriptValue(c);

    auto layer = std::make_shared<TextLayer>(info.width, info.height);
    // add() returns what the event itself takes; the characters of the text and font name are
    // counted on top.
    charge(*a.context, layer->add(e) + ScriptBudget::stringBytes(e.text.size() + e.style.font.size()));
    return clipValue(textNode(*a.context, c, std::move(layer)));
}

double creditSeconds(const Args& a, qint64 count, double spacing, double size, double speed, double height,
                     double fps)
{
    // The conditions on doubles are negated so that NaN fails them. This guards the division
    // below, and addCredit() relies on it for divisions of its own.
    if (!(speed > 0) || !(fps > 0) || !(size > 0) || !(spacing > 0) || count < 0 || height <= 0)
        fail(*a.context, QStringLiteral("count, spacing, size, speed, height and frame rate must be positive"));
    // The roll moves speed pixels a frame; it ends when the last line has left the top.
    return (height + double(count) * size * spacing) / (speed * fps);
}

// Tells a script how many seconds a roll of count credits needs. With 20 credits of size 24 at
// spacing 1.5, a height of 480, a speed of 2 and 24 frames a second, it is (480 + 720) / 48 = 25.
ScriptValue getCreditLength(const Args& a)
{
    double height = double(a.integer("height", 0));
    double fps = a.real("fps", 0);
    // A clip wins over a height and fps given as numbers.
    if (a.has("c")) {
        height = a.clip("c")->info.height;
        fps = a.clip("c")->info.fps.toDouble();
    }
    return ScriptValue(creditSeconds(a, a.integer("count"), a.real("spacing"), a.real("size"), a.real("speed"),
                                     height, fps));
}

// Adds one line, a title and a name on either side of the middle, to a roll of credits. Scripts
// call it once for each credit, on the result of the call before.
ScriptValue addCredit(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const ClipInfo& info = c->info;
    const double fps = info.fps.toDouble();
    const double start = a.real("start");
    const double spacing = a.real("spacing");
    const double size = a.real("size");
    const double speed = a.real("speed");
    // Called for its checks; the length it returns is not needed here.
    creditSeconds(a, 1, spacing, size, speed, info.height, fps);

    // Credits added one after the other with the same start form one roll: the k-th enters
    // at the bottom k line pitches after the first.
    std::shared_ptr<TextLayer> layer;
    ClipPtr base = c;
    // When the clip is itself a text node whose roll has exactly this start, its layer is copied
    // and extended, and the new node is set on that node's input instead of on the node. A long
    // roll therefore stays one step deep. The copy is needed because a script may still use the
    // earlier clip.
    if (c->op == ClipNode::Op::Text && c->text && c->text->rollStart == start) {
        layer = c->text->copy();
        base = c->inputs[0];
    } else {
        layer = std::make_shared<TextLayer>(info.width, info.height);
        layer->rollStart = start;
    }
    // Each credit copies the roll so far: a roll far longer than any film's stays quick.
    constexpr int kMaxCreditsPerRoll = 1000;
    if (layer->rollCount >= kMaxCreditsPerRoll)
        fail(*a.context, QStringLiteral("a roll holds at most %1 credits").arg(kMaxCreditsPerRoll));
    const double pitch = size * spacing;
    const double pixelsPerSecond = speed * fps;
    // The number of credits so far is this credit's place in the roll. With size 20, spacing 1.5,
    // speed 2 and 25 frames a second, the pitch is 30 pixels and the roll moves 50 pixels a
    // second, so credits enter 0.6 seconds apart.
    const double begin = start + layer->rollCount * pitch / pixelsPerSecond;
    // The way from y = height up to y = -pitch. The credits of a roll cover it at one speed, which
    // keeps their distance: at a height of 480 it takes 510 / 50 = 10.2 seconds.
    const double travel = (info.height + pitch) / pixelsPerSecond;
    // Raised after begin is computed, so that the first credit starts at start itself.
    ++layer->rollCount;

    TextLayer::Event e;
    e.start = begin;
    e.end = begin + travel;
    e.style.font = a.string("font", QStringLiteral("Arial"));
    e.style.size = size;
    e.style.textColor = colorArgument(a, "text_color", 0xFFFFFF) & 0xFFFFFF;
    e.style.haloColor = colorArgument(a, "halo_color", 0) & 0xFFFFFF;
    // The default of 2 gives 0.4 pixels; a quarter of the text size is the most.
    e.style.haloWidth = qBound(0.0, a.real("edge_width", 2) / 5, size / 4);
    e.moves = true;
    e.y = info.height;
    e.toY = -pitch;
    const double gap = size / 2;
    e.alignment = 9; // the title ends left of the middle
    // In a picture 640 wide with size 20 the gap is 10: the title's right edge lies at 315 and the
    // name's left edge at 325.
    e.x = e.toX = info.width / 2.0 - gap / 2;
    e.text = a.string("title");
    qint64 bytes = layer->add(e) + ScriptBudget::stringBytes(e.text.size() + e.style.font.size());
    // The same event serves for both halves: alignment, x and text change, while times, movement
    // and style stay, so title and name roll together.
    e.alignment = 7; // the name starts right of it
    e.x = e.toX = info.width / 2.0 + gap / 2;
    e.text = a.string("name");
    bytes += layer->add(e) + ScriptBudget::stringBytes(e.text.size());
    charge(*a.context, bytes);
    return clipValue(textNode(*a.context, base, std::move(layer)));
}

ScriptValue logo(const Args& a)
{
    const ClipPtr c = a.clip("clip");
    needVideo(a, c);
    const MediaFacts facts = probePicture(a);
    const qint64 first = a.integer("start");
    const qint64 length = a.integer("length");
    const qint64 fadeIn = a.integer("fade_in", 0);
    const qint64 fadeOut = a.integer("fade_out", 0);
    if (first < 0 || length < 0 || fadeIn < 0 || fadeOut < 0)
        fail(*a.context, QStringLiteral("frames and fades cannot be negative"));
    auto n = node(*a.context, ClipNode::Op::Logo, c->info, {c});
    n->path = facts.path;
    n->inputOptions = facts.inputOptions;
    n->firstPictureOnly = facts.frameCount > 1;
    n->spanFirst = first;
    // Cuts the span to the clip: on 100 frames, start 90 with length 25 leaves 10. A start past
    // the end leaves 0, for which the clip is returned unchanged below.
    n->spanLength = qMin(length, qMax<qint64>(0, c->info.frameCount - first));
    // Limited to the span that is left, so this has to follow the line above.
    n->fadeInFrames = qMin(fadeIn, n->spanLength);
    n->fadeOutFrames = qMin(fadeOut, n->spanLength);
    const qint64 color = a.integer("color", -1);
    // -1 stands for no key colour; a negative argument means the same as none. Otherwise the top
    // byte is dropped.
    n->keyColor = color < 0 ? -1 : (color & 0xFFFFFF);
    n->tolerance = int(qBound(qint64(0), a.integer("tolerance", 0), qint64(255)));
    n->left = int(a.integer("x", 0));
    n->top = int(a.integer("y", 0));
    if (n->spanLength == 0)
        return ScriptValue(c);
    return clipValue(n);
}

struct TransitionChoice {
    QString transition;
    QString expression;
};

// The nearest xfade transition for each of the TransAll filters (see NOTES.md).
TransitionChoice transitionFor(const Args& a, const QString& name)
{
    // An argument that was left out is missing from the values and comes back void, which the
    // helpers below read as a wish for the default.
    auto extra = [&a](int k) { return a.values.value(QStringLiteral("arg%1").arg(k)); };
    // Returns the word in lower case and just when it is in allowed, so callers may build a
    // transition name from it or look it up in a table without a further check.
    auto textArg = [&](int k, const QString& fallback, const QStringList& allowed) {
        const ScriptValue v = extra(k);
        if (v.isVoid())
            return fallback;
        if (!v.isString())
            fail(*a.context, QStringLiteral("argument %1 must be a direction or style name").arg(k + 3));
        const QString t = v.toString().toLower();
        if (!allowed.contains(t))
            fail(*a.context, QStringLiteral("unknown value \"%1\"; one of %2 is expected")
                                 .arg(v.toString(), allowed.join(QStringLiteral(", "))));
        return t;
    };
    auto flag = [&](int k, bool fallback) {
        const ScriptValue v = extra(k);
        if (v.isVoid())
            return fallback;
        if (!v.isBool())
            fail(*a.context, QStringLiteral("argument %1 must be true or false").arg(k + 3));
        return v.toBool();
    };
    // Checks the type and returns nothing: the number is accepted but does not influence which
    // transition is chosen.
    auto numberArg = [&](int k) {
        const ScriptValue v = extra(k);
        if (!v.isVoid() && !v.isNumber())
            fail(*a.context, QStringLiteral("argument %1 must be a number").arg(k + 3));
    };
    const QStringList four = {QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"),
                              QStringLiteral("right")};
    const QStringList corners = {QStringLiteral("ne"), QStringLiteral("nw"), QStringLiteral("se"), QStringLiteral("sw")};
    const QStringList compass = {QStringLiteral("north"), QStringLiteral("south"), QStringLiteral("east"),
                                 QStringLiteral("west"), QStringLiteral("ne"), QStringLiteral("se"),
                                 QStringLiteral("nw"), QStringLiteral("sw"), QStringLiteral("center")};
    // Maps a compass corner to the letters xfade uses for it: "se" is bottom right, so SlantWipe
    // with "se" becomes wipebr.
    const QHash<QString, QString> cornerSuffix = {{QStringLiteral("ne"), QStringLiteral("tr")},
                                                  {QStringLiteral("nw"), QStringLiteral("tl")},
                                                  {QStringLiteral("se"), QStringLiteral("br")},
                                                  {QStringLiteral("sw"), QStringLiteral("bl")}};
    auto plain = [](const char* t) { return TransitionChoice{QLatin1String(t), {}}; };
    // For effects xfade has no name for: its "custom" transition computes each pixel from the
    // expression.
    auto custom = [](const char* e) { return TransitionChoice{QStringLiteral("custom"), QLatin1String(e)}; };

    if (name == QLatin1String("accord"))
        return plain("squeezeh");
    if (name == QLatin1String("central")) {
        const bool emerge = flag(0, true);
        flag(1, true);
        numberArg(2);
        return plain(emerge ? "circleopen" : "circleclose");
    }
    if (name == QLatin1String("crumple"))
        return plain("pixelize");
    if (name == QLatin1String("disco")) {
        numberArg(0);
        numberArg(1);
        return plain(flag(2, true) ? "radial" : "circleclose");
    }
    if (name == QLatin1String("flippage"))
        return {QStringLiteral("smooth") + textArg(0, QStringLiteral("left"), four), {}};
    if (name == QLatin1String("flipturn")) {
        numberArg(0);
        numberArg(1);
        numberArg(2);
        return plain("squeezev");
    }
    if (name == QLatin1String("funnel")) {
        const QString dir = textArg(0, QStringLiteral("right"), four);
        return plain(dir == QLatin1String("left") || dir == QLatin1String("right") ? "squeezeh" : "squeezev");
    }
    if (name == QLatin1String("marbles"))
        return plain("dissolve");
    if (name == QLatin1String("paint"))
        return plain("hblur");
    if (name == QLatin1String("peel")) {
        const QString dir = textArg(0, QStringLiteral("up"), four);
        numberArg(1);
        numberArg(2);
        return {QStringLiteral("wipe") + dir, {}};
    }
    if (name == QLatin1String("ripple")) {
        numberArg(0);
        numberArg(1);
        return plain("distance");
    }
    if (name == QLatin1String("scratch")) {
        // The keys also serve as the list of allowed words, so the lookup below finds an entry for
        // whatever textArg() returns.
        static const QHash<QString, QString> styles = {
            {QStringLiteral("rain"), QStringLiteral("vdslice")},   {QStringLiteral("tv"), QStringLiteral("horzclose")},
            {QStringLiteral("fount"), QStringLiteral("circleopen")}, {QStringLiteral("laser"), QStringLiteral("hrslice")},
            {QStringLiteral("dust"), QStringLiteral("dissolve")},  {QStringLiteral("oring"), QStringLiteral("circleclose")},
            {QStringLiteral("hline"), QStringLiteral("hlslice")},  {QStringLiteral("vline"), QStringLiteral("vuslice")},
            {QStringLiteral("merge"), QStringLiteral("fade")}};
        return {styles.value(textArg(0, QStringLiteral("rain"), styles.keys())), {}};
    }
    if (name == QLatin1String("shuffle") || name == QLatin1String("sprite") || name == QLatin1String("push")) {
        const QString fallback = name == QLatin1String("shuffle") ? QStringLiteral("up") : QStringLiteral("left");
        return {QStringLiteral("slide") + textArg(0, fallback, four), {}};
    }
    if (name == QLatin1String("slantrollin") || name == QLatin1String("slantrollout")) {
        const QString dir = textArg(0, QStringLiteral("se"), corners);
        numberArg(1);
        numberArg(2);
        return {QStringLiteral("diag") + cornerSuffix.value(dir), {}};
    }
    if (name == QLatin1String("slantwipe"))
        return {QStringLiteral("wipe") + cornerSuffix.value(textArg(0, QStringLiteral("se"), corners)), {}};
    if (name == QLatin1String("slidein") || name == QLatin1String("slideout")) {
        const bool in = name == QLatin1String("slidein");
        const QString dir = textArg(0, in ? QStringLiteral("center") : QStringLiteral("nw"), compass);
        // Centre and corners are dealt with first. What remains is one of the four main
        // directions, and both tables below hold all four.
        if (dir == QLatin1String("center"))
            return plain(in ? "circleopen" : "circleclose");
        if (cornerSuffix.contains(dir))
            return {QStringLiteral("wipe") + cornerSuffix.value(dir), {}};
        // Slide In names where the picture comes from, Slide Out where the old one goes.
        static const QHash<QString, QString> from = {{QStringLiteral("north"), QStringLiteral("slidedown")},
                                                     {QStringLiteral("south"), QStringLiteral("slideup")},
                                                     {QStringLiteral("east"), QStringLiteral("slideleft")},
                                                     {QStringLiteral("west"), QStringLiteral("slideright")}};
        static const QHash<QString, QString> to = {{QStringLiteral("north"), QStringLiteral("slideup")},
                                                   {QStringLiteral("south"), QStringLiteral("slidedown")},
                                                   {QStringLiteral("east"), QStringLiteral("slideright")},
                                                   {QStringLiteral("west"), QStringLiteral("slideleft")}};
        return {(in ? from : to).value(dir), {}};
    }
    if (name == QLatin1String("swing"))
        return plain("horzopen");
    if (name == QLatin1String("swirl"))
        return plain("radial");
    if (name == QLatin1String("twindoors")) {
        const bool vertical = flag(0, true);
        const bool open = flag(1, true);
        if (vertical)
            return plain(open ? "vertopen" : "vertclose");
        return plain(open ? "horzopen" : "horzclose");
    }
    // P falls from 1 to 0 over the transition; A is the first clip, B the second.
    if (name == QLatin1String("venetianblinds"))
        return custom("if(lt(mod(Y,16),P*16),A,B)");
    // lt() gives 1 or 0, so the sum is true when either test holds. At P = 0.25 the limit is 4: a
    // pixel still shows A where X or Y modulo 16 is below 4. At P = 1 all pixels show A, and at P
    // = 0 all show B.
    if (name == QLatin1String("weave"))
        return custom("if(lt(mod(X,16),P*16)+lt(mod(Y,16),P*16),A,B)");
    if (name == QLatin1String("wipe"))
        return {QStringLiteral("wipe") + textArg(0, QStringLiteral("left"), four), {}};
    if (name == QLatin1String("bubbles"))
        return plain("circlecrop");
    // Not reached by the names in transitionNames(), which all have a branch above; a name added
    // there needs one here as well.
    fail(*a.context, QStringLiteral("unknown transition"));
}

// A transition is a dissolve with another pattern: dissolve() works out the overlap, lengths and
// sound, and the choice is then written into the node.
ScriptValue transition(const Args& a, const QString& name)
{
    const ClipPtr x = a.clip("clip1");
    const ClipPtr y = a.clip("clip2");
    // Chosen before the clips are joined, so wrong arguments are reported even when the overlap
    // turns out to be 0.
    const TransitionChoice choice = transitionFor(a, name);
    const ClipPtr joined = dissolve(*a.context, x, y, a.integer("overlap"));
    // Without an overlap dissolve() has made a splice, which has no frames to show a transition
    // in.
    if (joined->op != ClipNode::Op::Dissolve)
        return ScriptValue(joined);
    charge(*a.context, qint64(sizeof(ClipNode)));
    // The settings go into a copy of the dissolve's node, which takes over its inputs, counts and
    // depth; the copy is charged as a node of its own.
    auto n = std::make_shared<ClipNode>(*joined);
    n->transition = choice.transition;
    n->transitionExpression = choice.expression;
    return clipValue(n);
}

const QStringList& transitionNames()
{
    // Without the prefix "trans", which buildRegistry() puts before them, and in lower case, as
    // the lookup and transitionFor() expect.
    static const QStringList names = {
        QStringLiteral("accord"), QStringLiteral("central"), QStringLiteral("crumple"), QStringLiteral("disco"),
        QStringLiteral("flippage"), QStringLiteral("flipturn"), QStringLiteral("funnel"), QStringLiteral("marbles"),
        QStringLiteral("paint"), QStringLiteral("peel"), QStringLiteral("ripple"), QStringLiteral("scratch"),
        QStringLiteral("shuffle"), QStringLiteral("slantrollin"), QStringLiteral("slantrollout"),
        QStringLiteral("slantwipe"), QStringLiteral("slidein"), QStringLiteral("slideout"), QStringLiteral("sprite"),
        QStringLiteral("swing"), QStringLiteral("swirl"), QStringLiteral("twindoors"),
        QStringLiteral("venetianblinds"), QStringLiteral("weave"), QStringLiteral("wipe"),
        QStringLiteral("bubbles"), QStringLiteral("push")};
    return names;
}

// A whole float as a whole number; floats beyond the range of whole numbers have none.
qint64 wholeNumber(const Args& a, double value)
{
    // 2^63 is the first double past the largest whole number.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        fail(*a.context, QStringLiteral("%1 is out of the range of whole numbers").arg(value));
    return qint64(value);
}

ScriptValue property(const Args& a, const std::function<ScriptValue(const ClipInfo&)>& get)
{
    return get(a.clip("clip")->info);
}

// Fills the table of functions. An entry is the script's name, its parameters in positional order
// and the handler. Names are stored in lower case, and a second entry of the same name would
// replace the first.
QHash<QString, Function> buildRegistry()
{
    QHash<QString, Function> r;
    auto add = [&r](const char* name, std::vector<Param> params, Handler h) {
        r.insert(QString::fromLatin1(name).toLower(), Function{std::move(params), std::move(h)});
    };

    add("AVISource", {{"file", 's', true}, {"audio", 'b', false}, {"pixel_type", 's', false}, {"fourCC", 's', false}},
        [](const Args& a) {
            const MediaFacts facts = probeSource(a, QStringLiteral("file"));
            // The empty rate and the 0 mean no override: this source keeps the file's own frame
            // rate and length.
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
        // The pixel type has no effect here, as no pictures are wanted.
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
            // A clip without pictures has no pixel type to change: it passes unchanged.
            if (!a.clip("clip")->info.hasVideo)
                return ScriptValue(a.clip("clip"));
            return withPixelType(*a.context, a.clip("clip"), PixelType::RGB32);
        });
    // Appended to the lists of both resize functions, so by position the source area comes right
    // after the size for bilinear and after b and c for bicubic.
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
        // The parameter's own check asks for just one clip.
        if (a.clips.size() < 2)
            fail(*a.context, QStringLiteral("needs two or more clips"));
        // Joined from left to right, each result with the next clip: three clips of 100 frames
        // with an overlap of 10 give 190 and then 280.
        ClipPtr out = a.clips.front();
        for (size_t k = 1; k < a.clips.size(); ++k)
            out = dissolve(*a.context, out, a.clips[k], a.integer("overlap"));
        return ScriptValue(out);
    });
    auto spliceAll = [](bool aligned) {
        // Captured by value, since the handler lives on in the table after this function has
        // returned.
        return [aligned](const Args& a) {
            // Binding has refused a call without a clip, so there is a first one. A single clip is
            // returned unchanged.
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
    add("Overlay", {{"clip", 'c', true}, {"overlay", 'c', true}, {"x", 'i', false}, {"y", 'i', false},
                    {"mask", 'c', false}, {"opacity", 'f', false}, {"mode", 's', false}, {"greymask", 'b', false},
                    {"output", 's', false}, {"ignore_conditional", 'b', false}, {"pc_range", 'b', false}},
        overlay);
    add("ShowAlpha", {{"clip", 'c', true}, {"pixel_type", 's', false}},
        [](const Args& a) { return alphaStep(a, ClipNode::Op::ShowAlpha); });
    add("ResetMask", clipOnly, [](const Args& a) { return alphaStep(a, ClipNode::Op::ResetMask); });
    add("ColorKeyMask", {{"clip", 'c', true}, {"color", 'i', true}, {"tolerance", 'i', false}}, colorKeyMask);
    add("Blur", {{"clip", 'c', true}, {"amount", 'f', true}, {"amountV", 'f', false}, {"MMX", 'b', false}}, blur);
    add("ShowGreen", {{"clip", 'c', true}, {"pixel_type", 's', false}},
        [](const Args& a) { return showChannel(a, 1); });
    add("ShowBlue", {{"clip", 'c', true}, {"pixel_type", 's', false}},
        [](const Args& a) { return showChannel(a, 2); });
    add("MergeRGB", {{"r", 'c', true}, {"g", 'c', true}, {"b", 'c', true}, {"pixel_type", 's', false}}, mergeRgb);
    add("GetAlphaMask", {{"clip", 'c', true}, {"low", 'i', false}, {"high", 'i', false}, {"gamma", 'f', false},
                         {"invert", 'b', false}, {"mode", 's', false}},
        getAlphaMask);
    add("SubtitleEx", {{"clip", 'c', true}, {"text", 's', true}, {"x", 'f', false}, {"y", 'f', false},
                       {"first_frame", 'i', false}, {"last_frame", 'i', false}, {"font", 's', false},
                       {"effects", 's', false}, {"size", 'f', false}, {"text_color", 'i', false},
                       {"halo_color", 'i', false}},
        subtitleEx);
    add("GetCreditLength", {{"count", 'i', true}, {"spacing", 'f', true}, {"size", 'f', true}, {"speed", 'f', true},
                            {"height", 'i', false}, {"fps", 'f', false}, {"c", 'c', false}},
        getCreditLength);
    add("AddCredit", {{"clip", 'c', true}, {"title", 's', true}, {"name", 's', true}, {"start", 'f', true},
                      {"spacing", 'f', true}, {"font", 's', false}, {"size", 'f', true}, {"text_color", 'i', false},
                      {"halo_color", 'i', false}, {"speed", 'f', true}, {"edge_width", 'f', false}},
        addCredit);
    add("Logo", {{"clip", 'c', true}, {"file", 's', true}, {"start", 'i', true}, {"length", 'i', true},
                 {"fade_in", 'i', false}, {"fade_out", 'i', false}, {"color", 'i', false}, {"x", 'i', false},
                 {"y", 'i', false}, {"tolerance", 'i', false}},
        logo);
    // The five extra parameters take values of whatever type, because their meaning differs from
    // one transition to the next; transitionFor() checks them. The name is captured by value, as
    // the handler outlives the loop.
    for (const QString& t : transitionNames()) {
        r.insert(QStringLiteral("trans") + t,
                 Function{{{"clip1", 'c', true}, {"clip2", 'c', true}, {"overlap", 'i', true}, {"arg0", '.', false},
                           {"arg1", '.', false}, {"arg2", '.', false}, {"arg3", '.', false}, {"arg4", '.', false}},
                          [t](const Args& a) { return transition(a, t); }});
    }
    add("Round", {{"value", 'f', true}}, [](const Args& a) {
        // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. Int below cuts
        // toward zero instead, so -2.7 gives -2.
        return ScriptValue(wholeNumber(a, std::round(a.real("value"))));
    });
    add("Int", {{"value", 'f', true}}, [](const Args& a) { return ScriptValue(wholeNumber(a, std::trunc(a.real("value")))); });
    add("Float", {{"value", 'f', true}}, [](const Args& a) { return ScriptValue(a.real("value")); });
    return r;
}

const QHash<QString, Function>& registry()
{
    // Built at the first use and not changed afterwards, so references and iterators into it stay
    // valid.
    static const QHash<QString, Function> r = buildRegistry();
    return r;
}

// The last gate for a call's result: a clip has to be within the limits before a script can store
// it or build on it. Other values pass straight through.
ScriptValue checkedResult(const CallContext& ctx, ScriptValue v)
{
    if (v.isClip())
        checkLimits(ctx, *v.toClip());
    return v;
}

} // namespace

// Import and LoadPlugin are not in this table: ScriptEvaluator handles them itself before it comes
// to call().
ScriptFunctions::Availability ScriptFunctions::availability(const QString& name)
{
    const QString lower = name.toLower();
    return registry().contains(lower) ? Availability::Available : Availability::Unknown;
}

// Looks the function up, completes the arguments, binds them and runs the handler. The two
// adjustments below come before binding because they change which parameter a value falls to.
ScriptValue ScriptFunctions::call(const CallContext& context, std::vector<ScriptValue> positional,
                                  const NamedArguments& named)
{
    const QString lower = context.name.toLower();
    const auto it = registry().constFind(lower);
    if (it == registry().constEnd()) {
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
    // Trim(0, 99) becomes Trim(last, 0, 99). If there is no last clip, nothing is inserted and
    // bindArguments() reports the argument that is wrong or missing.
    if (clipFirst && !clipNamed && (positional.empty() || !positional.front().isClip()) && context.last.isClip())
        positional.insert(positional.begin(), context.last);
    // ChangeFPS(clip, 15.0, true): the third value is "linear", not a denominator.
    if (lower == QLatin1String("changefps") && positional.size() == 3 && positional[2].isBool()) {
        // Runs after the last clip has been put in, so ChangeFPS(15.0, true) has three values here
        // too. Left by position, the bool would meet the int parameter denominator and be refused;
        // passed by name it reaches linear, and a linear already named is reported as given twice.
        NamedArguments withLinear = named;
        withLinear.emplace_back(QStringLiteral("linear"), positional[2]);
        positional.pop_back();
        return checkedResult(context, f.handler(bindArguments(f, positional, withLinear, context)));
    }
    return checkedResult(context, f.handler(bindArguments(f, positional, named, context)));
}

// Makes an absolute, tidied path of a name in a script. Relative names count from baseDirectory,
// or from the process's current folder when that is empty. The path returned need not exist;
// opening or probing it reports that.
QString ScriptFunctions::resolvePath(const QString& text, const QString& baseDirectory)
{
    const QDir base(baseDirectory.isEmpty() ? QDir::currentPath() : baseDirectory);
    const QString asWritten = QDir::cleanPath(base.absoluteFilePath(text));
    if (!text.contains(QLatin1Char('\\')))
        return asWritten;
    // A name with backslashes is taken as written where that names something; otherwise its
    // backslashes separate folders. The storage is asked as a reading asks it: one that does
    // not answer ends the script, as the reading of the file would.
    const MediaProbe::Look look = MediaProbe::look(asWritten);
    // Thrown without a line, as none is known here; callers catch it and add the function's name
    // and the line.
    if (look.answer == MediaProbe::Look::Answer::Stalled)
        throw ScriptError(MediaProbe::stalledText(asWritten));
    if (look.found())
        return asWritten;
    // For "art\logo.png" the name is first looked up with its backslash as written; when nothing
    // is found, the result is art/logo.png below the base folder, whether or not that exists.
    QString slashed = text;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(base.absoluteFilePath(slashed));
}

} // namespace avs

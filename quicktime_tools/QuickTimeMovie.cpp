/*
 * Reads the atom tree of a QuickTime file's movie header, adds one text track to it in memory and
 * writes the file anew with the header at the end. The calls go open(), addTextTrack(), save() on
 * one object: open() fills m_atoms with the top-level layout and m_moov with the parsed header,
 * addTextTrack() extends m_moov and keeps the sample bytes in m_newMedia, and save() works out the
 * new layout, corrects the chunk offsets and copies the data. Numbers in the file are big-endian
 * and go through the small read and write helpers. A failing step leaves its reason in m_error.
 */
#include "QuickTimeMovie.h"

#include "ReadableFile.h"
#include "SafeFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

// Packs four characters with the first in the highest byte, the order in which the file stores
// them: "moov" is 0x6D6F6F76. The array type refuses a literal of another length at compile time,
// and the quint8 casts stop sign extension.
constexpr quint32 fourCC(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

// Latin-1 has a character for each byte value, so a damaged type can still be shown in an error
// message.
QString typeName(quint32 type)
{
    QByteArray name(4, ' ');
    qToBigEndian(type, name.data());
    return QString::fromLatin1(name);
}

// Containers whose children may have to be found or changed; every other atom is kept as
// it stands.
bool isContainer(quint32 type)
{
    for (quint32 t : {fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"), fourCC("stbl"),
                      fourCC("tref"), fourCC("edts")})
        if (t == type)
            return true;
    return false;
}

// A field that would run past the end reads as 0, so callers cannot tell a missing field from a
// zero one and must check the size where that matters.
quint32 be32(const QByteArray& data, qsizetype at)
{
    return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : 0;
}

quint64 be64(const QByteArray& data, qsizetype at)
{
    return at + 8 <= data.size() ? qFromBigEndian<quint64>(data.constData() + at) : 0;
}

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void put64(QByteArray& out, quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

// Unlike be32(), this does not check the range: the field must already exist in the data.
void set32(QByteArray& data, qsizetype at, quint32 v)
{
    qToBigEndian(v, data.data() + at);
}

void set64(QByteArray& data, qsizetype at, quint64 v)
{
    qToBigEndian(v, data.data() + at);
}

// Movie headers nest their containers a few levels deep (moov, trak, mdia, minf, stbl).
constexpr int kMaxAtomNesting = 32;

// Splits the bytes into child atoms and descends into containers. Each atom starts with a 32-bit
// size that includes the header, then its type: size 24 means 8 bytes of header and 16 of
// contents. On failure the parent may already hold some children, so the caller must discard it.
bool parseChildren(const QByteArray& data, QuickTimeMovie::Atom& parent, QString* error, int depth = 1)
{
    if (depth > kMaxAtomNesting) {
        *error = QStringLiteral("its atoms nest more than %1 deep").arg(kMaxAtomNesting);
        return false;
    }
    qsizetype at = 0;
    while (data.size() - at >= 8) {
        quint64 size = be32(data, at);
        const quint32 type = be32(data, at + 4);
        qsizetype header = 8;
        // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes long;
        // size 0 means that the atom fills the rest of its container.
        if (size == 1) {
            if (data.size() - at < 16)
                break;
            size = be64(data, at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(data.size() - at);
        }
        // Both comparisons are unsigned and come before the casts to qsizetype, so a huge 64-bit
        // size is refused instead of turning negative. The lower bound also makes the loop advance
        // with each atom.
        if (size < quint64(header) || size > quint64(data.size() - at)) {
            *error = QStringLiteral("the atom \"%1\" runs past the end of its container").arg(typeName(type));
            return false;
        }
        QuickTimeMovie::Atom atom;
        atom.type = type;
        const QByteArray contents = data.mid(at + header, qsizetype(size) - header);
        if (isContainer(type)) {
            atom.container = true;
            if (!parseChildren(contents, atom, error, depth + 1))
                return false;
        } else {
            atom.data = contents;
        }
        parent.children.append(std::move(atom));
        at += qsizetype(size);
    }
    // QuickTime ends some lists with a 32-bit zero: it is kept as it is.
    parent.tail = data.mid(at);
    return true;
}

// Sizes are not stored in Atom but worked out here from the innermost atoms outwards, so a child
// that was added or has grown is counted in each atom around it. Contents of 4 bytes give size 12;
// an atom too large for 32 bits gets size 1 and a 16-byte header.
QByteArray serialize(const QuickTimeMovie::Atom& atom)
{
    QByteArray contents;
    if (atom.container) {
        for (const QuickTimeMovie::Atom& c : atom.children)
            contents += serialize(c);
        contents += atom.tail;
    } else {
        contents = atom.data;
    }
    QByteArray out;
    if (quint64(contents.size()) + 8 > 0xFFFFFFFFull) {
        put32(out, 1);
        put32(out, atom.type);
        put64(out, quint64(contents.size()) + 16);
    } else {
        put32(out, quint32(contents.size() + 8));
        put32(out, atom.type);
    }
    return out + contents;
}

QuickTimeMovie::Atom leaf(quint32 type, const QByteArray& data)
{
    QuickTimeMovie::Atom a;
    a.type = type;
    a.data = data;
    return a;
}

QuickTimeMovie::Atom container(quint32 type, QList<QuickTimeMovie::Atom> children)
{
    QuickTimeMovie::Atom a;
    a.type = type;
    a.container = true;
    a.children = std::move(children);
    return a;
}

// The matrix is 36 bytes. Its first two columns are 16.16 fixed point, where 1.0 is 0x00010000,
// and its last is 2.30, where 1.0 is 0x40000000.
void putIdentityMatrix(QByteArray& out)
{
    for (quint32 v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        put32(out, v);
}

// A length byte goes before the text, so the text may have at most 255 bytes: "TextHandler" is led
// by 11, and an empty text becomes a single zero byte.
QByteArray pascal(const QByteArray& text)
{
    return char(text.size()) + text;
}

// The id follows version and flags and two times. In version 0 the times take 4 bytes each, so it
// is at 4 + 4 + 4 = 12; in version 1 they take 8, so it is at 4 + 8 + 8 = 20. A track without a
// tkhd atom gives 0.
quint32 trackId(const QuickTimeMovie::Atom& trak)
{
    const QuickTimeMovie::Atom* tkhd = trak.child(fourCC("tkhd"));
    if (!tkhd)
        return 0;
    return be32(tkhd->data, tkhd->data.isEmpty() || tkhd->data[0] == 0 ? 12 : 20);
}

// The lowest bit of the flags marks an enabled track. The text track built below has flags 0x0E,
// so it does not count as enabled.
bool isEnabled(const QuickTimeMovie::Atom& trak)
{
    const QuickTimeMovie::Atom* tkhd = trak.child(fourCC("tkhd"));
    return tkhd && (be32(tkhd->data, 0) & 1);
}

// The subtype stands after version and flags and the component type, hence byte 8. It tells the
// kind of track, such as "soun"; 0 means that an atom on the way is missing.
quint32 handlerType(const QuickTimeMovie::Atom& trak)
{
    const QuickTimeMovie::Atom* mdia = trak.child(fourCC("mdia"));
    const QuickTimeMovie::Atom* hdlr = mdia ? mdia->child(fourCC("hdlr")) : nullptr;
    return hdlr ? be32(hdlr->data, 8) : 0;
}

} // namespace

// Looks at direct children only and returns the first match. The pointer leads into the children
// list, so adding to that list may make it invalid.
QuickTimeMovie::Atom* QuickTimeMovie::Atom::child(quint32 childType)
{
    for (Atom& c : children)
        if (c.type == childType)
            return &c;
    return nullptr;
}

// The cast is sound because the other overload changes no atom, and the result becomes const again
// on return.
const QuickTimeMovie::Atom* QuickTimeMovie::Atom::child(quint32 childType) const
{
    return const_cast<Atom*>(this)->child(childType);
}

bool QuickTimeMovie::fail(const QString& text)
{
    m_error = text;
    return false;
}

// Walks the top-level atoms by reading just their headers, then loads and parses the movie header.
// It expects a fresh object, as the atoms found are appended to m_atoms and m_moovIndex must still
// be -1.
bool QuickTimeMovie::open(const QString& path)
{
    m_path = path;
    QFile file;
    Unreadable why;
    if (!openReadable(file, path, &why).isEmpty())
        return fail(QStringLiteral("\"%1\" cannot be read: %2").arg(path, why.reason));
    const qint64 fileSize = file.size();
    qint64 at = 0;
    while (at < fileSize) {
        if (fileSize - at < 8 || !file.seek(at))
            return fail(QStringLiteral("\"%1\" is no QuickTime movie: it ends inside an atom header").arg(path));
        // Sixteen bytes cover both header forms. Near the end of the file fewer may come back,
        // which matters only if the atom claims a 64-bit size.
        QByteArray header = file.read(16);
        TopLevel atom;
        atom.start = at;
        atom.type = be32(header, 4);
        quint64 size = be32(header, 0);
        if (size == 1) {
            if (header.size() < 16)
                return fail(QStringLiteral("\"%1\" is no QuickTime movie: it ends inside an atom header").arg(path));
            size = be64(header, 8);
            atom.headerSize = 16;
        } else if (size == 0) {
            size = quint64(fileSize - at);
            atom.toEndOfFile = true;
        }
        // Since an atom must fit in what is left of the file, the recorded atoms cover the file
        // without gaps or overlaps, which the copying in save() relies on.
        if (size < quint64(atom.headerSize) || size > quint64(fileSize - at))
            return fail(QStringLiteral("\"%1\" is no QuickTime movie or is cut short (atom \"%2\" at byte %3)")
                            .arg(path, typeName(atom.type))
                            .arg(at));
        atom.size = qint64(size);
        if (atom.type == fourCC("moov")) {
            if (m_moovIndex >= 0)
                return fail(QStringLiteral("\"%1\" holds two movie headers").arg(path));
            m_moovIndex = m_atoms.size();
        }
        m_atoms.append(atom);
        at += atom.size;
    }
    if (m_moovIndex < 0)
        return fail(QStringLiteral("\"%1\" is no QuickTime movie: it has no movie header (moov)").arg(path));

    const TopLevel& moov = m_atoms[m_moovIndex];
    // The header is read into memory as a whole, so its size is bounded before the read.
    if (moov.size > 512 * 1024 * 1024)
        return fail(QStringLiteral("the movie header of \"%1\" is too large").arg(path));
    file.seek(moov.start + moov.headerSize);
    const QByteArray contents = file.read(moov.size - moov.headerSize);
    if (contents.size() != moov.size - moov.headerSize)
        return fail(QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString()));
    m_moov = Atom();
    m_moov.type = fourCC("moov");
    m_moov.container = true;
    QString error;
    if (!parseChildren(contents, m_moov, &error))
        return fail(QStringLiteral("the movie header of \"%1\" is damaged: %2").arg(path, error));
    // A cmov atom holds the tracks in compressed form, and mvex announces fragments with data
    // locations of their own. save() corrects only plain chunk tables, so it could not keep such
    // movies in step with their moved data.
    if (m_moov.child(fourCC("cmov")) || m_moov.child(fourCC("mvex")))
        return fail(QStringLiteral("\"%1\" has a compressed or fragmented movie header, which cannot be changed")
                        .arg(path));
    // Version 0 has 100 bytes of contents and version 1 has more, so this check covers the fixed
    // offsets used below and in addTextTrack(), as well as the last four bytes.
    const Atom* mvhd = m_moov.child(fourCC("mvhd"));
    if (!mvhd || mvhd->data.size() < 100)
        return fail(QStringLiteral("the movie header of \"%1\" has no usable mvhd atom").arg(path));
    // In version 0 two 4-byte times stand before the time scale (4 + 4 + 4 = 12); in version 1
    // they take 8 bytes each (4 + 8 + 8 = 20) and the duration is 64 bits wide.
    if (mvhd->data[0] == 0) {
        m_timeScale = be32(mvhd->data, 12);
        m_duration = be32(mvhd->data, 16);
    } else {
        m_timeScale = be32(mvhd->data, 20);
        m_duration = qint64(be64(mvhd->data, 24));
    }
    if (m_timeScale <= 0 || m_duration < 0)
        return fail(QStringLiteral("the movie header of \"%1\" gives no time scale").arg(path));
    return true;
}

const QuickTimeMovie::Atom* QuickTimeMovie::firstEnabledSoundTrack() const
{
    for (const Atom& trak : m_moov.children)
        if (trak.type == fourCC("trak") && handlerType(trak) == fourCC("soun") && isEnabled(trak))
            return &trak;
    return nullptr;
}

// as_const picks the const overload, without which this method would call itself. Casting const
// away is allowed because the object itself is not const here.
QuickTimeMovie::Atom* QuickTimeMovie::firstEnabledSoundTrack()
{
    return const_cast<Atom*>(std::as_const(*this).firstEnabledSoundTrack());
}

bool QuickTimeMovie::hasEnabledSoundTrack() const
{
    return firstEnabledSoundTrack() != nullptr;
}

// Builds the track's atoms from the inside out and hangs them into m_moov; the disk is not touched
// before save(). Each failing return comes before the first change to m_moov, so a refused track
// leaves the header as it was.
bool QuickTimeMovie::addTextTrack(const TextTrack& track)
{
    if (m_newTrackIndex >= 0)
        return fail(QStringLiteral("only one track is added at a time"));
    // Sample data: a 16-bit length, the text, and the text's encoding (UTF-8).
    QByteArray media;
    QList<quint32> sizes;
    QList<QPair<quint32, quint32>> durations; // (count, duration) runs
    qint64 mediaDuration = 0;
    for (const TextTrackSample& s : track.samples) {
        // The encoding atom after the text takes 12 bytes and is kept within the 16-bit range
        // together with it, so the longest text has 65,523 bytes.
        if (s.text.size() > 0xFFFF - 12)
            return fail(QStringLiteral("a text of %1 bytes is too long for a text sample").arg(s.text.size()));
        if (s.duration <= 0 || s.duration > 0xFFFFFFFFll)
            return fail(QStringLiteral("a sample of duration %1 cannot be added").arg(s.duration));
        // The text "begin" gives 2 + 5 + 12 = 19 bytes. The size is taken from the buffer's
        // growth, so it stays right if the layout of a sample changes.
        const qsizetype before = media.size();
        put16(media, quint16(s.text.size()));
        media += s.text;
        put32(media, 12);
        put32(media, fourCC("encd"));
        put32(media, 0x00000100);
        sizes << quint32(media.size() - before);
        // Equal neighbours share one run, as the time table wants them: durations 600, 600, 300
        // become (2, 600) and (1, 300).
        if (!durations.isEmpty() && durations.last().second == quint32(s.duration))
            ++durations.last().first;
        else
            durations.append({1, quint32(s.duration)});
        mediaDuration += s.duration;
    }
    if (sizes.isEmpty())
        return fail(QStringLiteral("a track needs at least one sample"));
    // The version 0 headers written below have 32-bit durations, and the edit list must not show
    // more than the media hold.
    if (mediaDuration > 0xFFFFFFFFll || track.visibleDuration > mediaDuration)
        return fail(QStringLiteral("the track is too long"));

    // The new id lies above each existing track's id and is not below the header's next free id,
    // its last field. With tracks 1 and 2 and a next id of 5 the track gets 5, and the header is
    // later set to 6.
    quint32 newId = 1;
    for (const Atom& trak : m_moov.children)
        if (trak.type == fourCC("trak"))
            newId = qMax(newId, trackId(trak) + 1);
    Atom* mvhd = m_moov.child(fourCC("mvhd"));
    newId = qMax(newId, be32(mvhd->data, mvhd->data.size() - 4));
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch() + 2082844800ll); // seconds since 1904

    QByteArray tkhd;
    put32(tkhd, 0x0000000E); // version 0; in movie, preview and poster, but not enabled
    put32(tkhd, now);
    put32(tkhd, now);
    put32(tkhd, newId);
    put32(tkhd, 0);
    // This duration counts in the movie's time scale and the one in mdhd in the media's. The two
    // scales are the same here, so nothing is converted.
    put32(tkhd, quint32(track.visibleDuration));
    put64(tkhd, 0);
    put16(tkhd, 0); // layer
    put16(tkhd, 0); // alternate group
    put16(tkhd, 0); // volume
    put16(tkhd, 0);
    putIdentityMatrix(tkhd);
    // Width and height are 16.16 fixed point, hence the shift.
    put32(tkhd, 160u << 16);
    put32(tkhd, 48u << 16);

    QList<Atom> trakChildren{leaf(fourCC("tkhd"), tkhd)};
    // The edit list cuts the track to its visible part; samples after that stay in the media but
    // are not shown. With a visible duration of 0 no edit list is written.
    if (track.visibleDuration > 0) {
        QByteArray elst;
        put32(elst, 0);
        put32(elst, 1);
        put32(elst, quint32(track.visibleDuration));
        put32(elst, 0);          // from media time 0
        put32(elst, 0x00010000); // at rate 1.0
        trakChildren << container(fourCC("edts"), {leaf(fourCC("elst"), elst)});
    }

    QByteArray mdhd;
    put32(mdhd, 0);
    put32(mdhd, now);
    put32(mdhd, now);
    put32(mdhd, quint32(m_timeScale));
    put32(mdhd, quint32(mediaDuration));
    put16(mdhd, 0); // language
    put16(mdhd, 0); // quality

    // QuickTime has two hdlr atoms in a track: this one, in mdia, names the kind of media, and the
    // one with "dhlr", in minf, tells how the data are reached.
    QByteArray mediaHandler;
    put32(mediaHandler, 0);
    put32(mediaHandler, fourCC("mhlr"));
    put32(mediaHandler, fourCC("text"));
    put32(mediaHandler, 0);
    put32(mediaHandler, 0);
    put32(mediaHandler, 0);
    mediaHandler += pascal("TextHandler");

    QByteArray gmin;
    put32(gmin, 0);
    put16(gmin, 0x0040); // dither copy
    // The three words are the red, green and blue of the operation colour, followed by the sound
    // balance and a reserved word.
    for (int i = 0; i < 3; ++i)
        put16(gmin, 0x8000);
    put16(gmin, 0);
    put16(gmin, 0);
    QByteArray textHeader;
    putIdentityMatrix(textHeader);

    QByteArray dataHandler;
    put32(dataHandler, 0);
    put32(dataHandler, fourCC("dhlr"));
    put32(dataHandler, fourCC("alis"));
    put32(dataHandler, 0);
    put32(dataHandler, 0);
    put32(dataHandler, 0);
    dataHandler += pascal("DataHandler");

    QByteArray dref;
    put32(dref, 0);
    put32(dref, 1);
    put32(dref, 12);
    put32(dref, fourCC("alis"));
    put32(dref, 1); // the data are in this file

    // The text sample description: no display flags, centred, black background, a text
    // box of 160 × 48, font 0 in plain face, white text.
    QByteArray description;
    put32(description, 0);
    put32(description, 1); // centred
    for (int i = 0; i < 3; ++i)
        put16(description, 0);
    put16(description, 0);   // top
    put16(description, 0);   // left
    put16(description, 48);  // bottom
    put16(description, 160); // right
    put64(description, 0);
    put16(description, 0); // font number
    put16(description, 0); // plain face
    description.append(char(0));
    put16(description, 0);
    for (int i = 0; i < 3; ++i)
        put16(description, 0xFFFF);
    description += pascal(QByteArray());
    QByteArray stsd;
    put32(stsd, 0);
    put32(stsd, 1);
    // The entry's size counts its own 16 bytes of size, type, reserved bytes and data reference
    // index: 16 + 44 = 60 with the description above.
    put32(stsd, quint32(16 + description.size()));
    put32(stsd, fourCC("text"));
    put32(stsd, 0);
    put16(stsd, 0);
    put16(stsd, 1); // data reference 1
    stsd += description;

    QByteArray stts;
    put32(stts, 0);
    put32(stts, quint32(durations.size()));
    for (const auto& run : durations) {
        put32(stts, run.first);
        put32(stts, run.second);
    }
    QByteArray stsc;
    put32(stsc, 0);
    // One entry puts all samples into a single chunk, so save() has just one offset to fill in for
    // this track.
    put32(stsc, 1);
    put32(stsc, 1);                     // from chunk 1
    put32(stsc, quint32(sizes.size())); // every sample in one chunk
    put32(stsc, 1);
    QByteArray stsz;
    put32(stsz, 0);
    // A common sample size of 0 says that each sample has its own size in the list that follows.
    put32(stsz, 0);
    put32(stsz, quint32(sizes.size()));
    for (quint32 size : sizes)
        put32(stsz, size);
    QByteArray stco; // filled in when the movie is saved
    put32(stco, 0);
    put32(stco, 1);
    // The offset stands at byte 8, after version and flags and the count; save() writes to that
    // place.
    put32(stco, 0);

    Atom stbl = container(fourCC("stbl"), {leaf(fourCC("stsd"), stsd), leaf(fourCC("stts"), stts),
                                           leaf(fourCC("stsc"), stsc), leaf(fourCC("stsz"), stsz),
                                           leaf(fourCC("stco"), stco)});
    // gmhd and dinf are kept whole: none of their children is ever changed.
    const Atom gmhd =
        leaf(fourCC("gmhd"), serialize(leaf(fourCC("gmin"), gmin)) + serialize(leaf(fourCC("text"), textHeader)));
    const Atom dinf = leaf(fourCC("dinf"), serialize(leaf(fourCC("dref"), dref)));
    Atom minf = container(fourCC("minf"), {gmhd, leaf(fourCC("hdlr"), dataHandler), dinf, stbl});
    trakChildren << container(fourCC("mdia"),
                              {leaf(fourCC("mdhd"), mdhd), leaf(fourCC("hdlr"), mediaHandler), minf});
    // The list of user data is closed by a 32-bit zero. As a leaf, the atom keeps these bytes as
    // they are.
    if (!track.name.isEmpty()) {
        QByteArray udta = serialize(leaf(fourCC("name"), track.name));
        put32(udta, 0);
        trakChildren << leaf(fourCC("udta"), udta);
    }

    if (track.referenceFromSound) {
        Atom* sound = firstEnabledSoundTrack();
        if (!sound)
            return fail(QStringLiteral("the movie has no enabled sound track"));
        QByteArray chap;
        put32(chap, newId);
        Atom* tref = sound->child(fourCC("tref"));
        if (!tref) {
            // The new tref goes in front of mdia. The search finds one, because the track was
            // recognized as sound by the handler inside its mdia.
            qsizetype at = 0;
            while (at < sound->children.size() && sound->children[at].type != fourCC("mdia"))
                ++at;
            sound->children.insert(at, container(fourCC("tref"), {}));
            tref = &sound->children[at];
        }
        // The sound track's chapters are the new track: an earlier chapter reference is
        // replaced, as players follow only one.
        if (Atom* old = tref->child(fourCC("chap")))
            old->data = chap;
        else
            tref->children.append(leaf(fourCC("chap"), chap));
    }

    // Movie header: the next free track id, and the movie lasts at least as long as the
    // new track.
    set32(mvhd->data, mvhd->data.size() - 4, newId + 1);
    // Version 0 has room for 32 bits only; the visible duration fits, being no longer than the
    // media duration checked above.
    if (track.visibleDuration > m_duration) {
        if (mvhd->data[0] == 0)
            set32(mvhd->data, 16, quint32(track.visibleDuration));
        else
            set64(mvhd->data, 24, quint64(track.visibleDuration));
    }

    // This append comes after the last use of mvhd and the sound track, which point into the same
    // list and may become invalid when it grows.
    m_moov.children.append(container(fourCC("trak"), trakChildren));
    m_newTrackIndex = m_moov.children.size() - 1;
    m_newMedia = media;
    return true;
}

// The layout and offsets are settled before the output is opened, so a damaged table is reported
// before anything is written. Call it once per opened movie: afterwards the offsets in m_moov
// belong to the new file, while m_atoms still describes the old one.
bool QuickTimeMovie::save()
{
    // Layout of the new file: every top-level atom but the movie header, in order, then
    // the new track's samples in a media data atom of their own, then the movie header.
    struct Segment {
        qint64 from, to, target;
    };
    // With ftyp at 0 to 32, the header at 32 to 1032 and the media after it, the media segment has
    // target 32, and a chunk at byte 1040 moves to 1040 - 1032 + 32 = 40.
    QList<Segment> segments;
    qint64 written = 0;
    for (qsizetype i = 0; i < m_atoms.size(); ++i) {
        if (i == m_moovIndex)
            continue;
        const TopLevel& a = m_atoms[i];
        // An open-ended atom gets its real size written into the same 8 bytes. A longer header
        // would shift its data against the offsets worked out here, so a size beyond 32 bits is
        // refused.
        if (a.toEndOfFile && (a.headerSize != 8 || a.size > 0xFFFFFFFFll))
            return fail(QStringLiteral("the last atom of \"%1\" is too large to be closed").arg(m_path));
        segments.append({a.start, a.start + a.size, written});
        written += a.size;
    }
    // The samples start after the 8-byte header of their own mdat atom.
    const qint64 mediaOffset = written + 8;

    // Chunk offsets of the existing tracks follow their data to the new place.
    auto moveOffset = [&](quint64 offset, quint64* moved) {
        // Ranges include their start but not their end. The old movie header is in no segment, so
        // an offset into it finds no new place and is refused.
        for (const Segment& s : segments)
            if (qint64(offset) >= s.from && qint64(offset) < s.to) {
                *moved = quint64(qint64(offset) - s.from + s.target);
                return true;
            }
        return false;
    };
    for (qsizetype t = 0; t < m_moov.children.size(); ++t) {
        Atom& trak = m_moov.children[t];
        if (trak.type != fourCC("trak"))
            continue;
        Atom* mdia = trak.child(fourCC("mdia"));
        Atom* minf = mdia ? mdia->child(fourCC("minf")) : nullptr;
        Atom* stbl = minf ? minf->child(fourCC("stbl")) : nullptr;
        if (!stbl)
            continue;
        if (t == m_newTrackIndex) {
            Atom* stco = stbl->child(fourCC("stco"));
            // Past 4 GB the table becomes co64: resize(8) keeps version, flags and count, and an
            // 8-byte offset follows. The header grows by 4 bytes, which moves no data because it
            // is written last.
            if (quint64(mediaOffset) > 0xFFFFFFFFull) {
                stco->type = fourCC("co64");
                stco->data.resize(8);
                put64(stco->data, quint64(mediaOffset));
            } else {
                set32(stco->data, 8, quint32(mediaOffset));
            }
            continue;
        }
        for (Atom& table : stbl->children) {
            const bool wide = table.type == fourCC("co64");
            if (!wide && table.type != fourCC("stco"))
                continue;
            const quint32 count = be32(table.data, 4);
            const int width = wide ? 8 : 4;
            // The count comes from the file, so it is checked in 64-bit arithmetic before the
            // loop: 3 entries of an stco table need 8 + 3 * 4 = 20 bytes.
            if (8 + qint64(count) * width > table.data.size())
                return fail(QStringLiteral("the chunk table of track %1 of \"%2\" is damaged").arg(trackId(trak)).arg(m_path));
            for (quint32 k = 0; k < count; ++k) {
                const qsizetype at = 8 + qsizetype(k) * width;
                const quint64 offset = wide ? be64(table.data, at) : be32(table.data, at);
                quint64 moved = 0;
                if (!moveOffset(offset, &moved))
                    return fail(QStringLiteral("track %1 of \"%2\" points at data outside the file (byte %3)")
                                    .arg(trackId(trak))
                                    .arg(m_path)
                                    .arg(offset));
                if (wide)
                    set64(table.data, at, moved);
                else
                    set32(table.data, at, quint32(moved)); // data only ever move towards the start
            }
        }
    }

    QFile in(m_path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("\"%1\" cannot be read: %2").arg(m_path, in.errorString()));
    SafeFile out(m_path);
    if (!out.open())
        return fail(QStringLiteral("\"%1\" cannot be written: %2").arg(m_path, out.errorString()));
    auto writeAll = [&](const QByteArray& bytes) { return out.write(bytes); };
    QByteArray buffer;
    // The atoms must be copied in the order used for the segments, or the corrected offsets would
    // point at the wrong bytes.
    for (qsizetype i = 0; i < m_atoms.size(); ++i) {
        if (i == m_moovIndex)
            continue;
        const TopLevel& a = m_atoms[i];
        if (!in.seek(a.start))
            return fail(QStringLiteral("\"%1\" cannot be read: %2").arg(m_path, in.errorString()));
        qint64 left = a.size;
        if (a.toEndOfFile) {
            // An atom that ran to the end of the file gets its size, as data now follow it.
            QByteArray header;
            put32(header, quint32(a.size));
            put32(header, a.type);
            if (!writeAll(header))
                break;
            in.seek(a.start + 8);
            left -= 8;
        }
        // Blocks of at most 1 MiB keep large media out of memory. An empty read while bytes are
        // still due means an error or a file that has become shorter, so the output is given up.
        while (left > 0) {
            buffer = in.read(qMin<qint64>(left, 1 << 20));
            if (buffer.isEmpty()) {
                out.cancel();
                return fail(QStringLiteral("\"%1\" cannot be read: %2").arg(m_path, in.errorString()));
            }
            if (!writeAll(buffer))
                break;
            left -= buffer.size();
        }
    }
    QByteArray mdat;
    put32(mdat, quint32(8 + m_newMedia.size()));
    put32(mdat, fourCC("mdat"));
    // These bytes must follow the copied atoms directly, since mediaOffset was worked out for this
    // place.
    writeAll(mdat + m_newMedia);
    // With the movie header at the very end, its new size has no effect on any chunk offset.
    writeAll(serialize(m_moov));
    if (!out.commit())
        return fail(QStringLiteral("\"%1\" cannot be written: %2").arg(m_path, out.errorString()));
    return true;
}

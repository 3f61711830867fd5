#include "PublishDocuments.h"

#include "ClipNode.h"
#include "EncoderTask.h"
#include "MediaProbe.h"
#include "ReadableFile.h"
#include "SafeFile.h"
#include "Script.h"
#include "StorageCall.h"
#include "TextLayer.h"
#include "XmlTextHelpers.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <pugixml.hpp>

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace PublishDocuments {

namespace {

std::string utf8(const QString& text)
{
    return XmlLegalText(text).toStdString();
}

// The host's form of its documents: one line, no declaration, double quotes,
// end tags kept for empty elements.
constexpr unsigned HostForm
    = pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags;

bool parseSequences(const QString& sequenceXml, pugi::xml_document& document)
{
    const QByteArray bytes = sequenceXml.toUtf8();
    const pugi::xml_parse_result parsed = document.load_buffer(
        bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        qWarning() << "The slide timing document does not parse:" << parsed.description();
        return false;
    }
    if (!document.child("SEQUENCES")) {
        qWarning() << "The slide timing document has no SEQUENCES element";
        return false;
    }
    return true;
}

// Numbers in documents use "." and are read accepting "," too; anything else is 0.
double numberOf(const QString& text)
{
    bool ok = false;
    const double value = QString(text).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? value : 0.0;
}

// Shortest decimal text, at most 15 significant digits: 0, 12.5, 15.
QString timeText(double seconds)
{
    return QString::number(seconds, 'g', 15);
}

const char* markerValue(int type)
{
    switch (type) {
    case 0: return "CameraCapture";
    case 1: return "ScreenCapture";
    case 2: return "Prerecorded";
    default: return nullptr;
    }
}

}  // namespace

// ---- Temporal data and synchronisation -------------------------------------

std::optional<QString> CreateTemporalData(const QString& sequenceXml)
{
    pugi::xml_document sequences;
    if (!parseSequences(sequenceXml, sequences))
        return std::nullopt;
    // The constant parts are written as text, so the declaration keeps its
    // double quotes and its encoding name; the host's document goes through
    // the DOM.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                          "<!-- Orbette temporal data representation of a presentation -->"
                          "<ZELVOTEMPORALDATA><HEAD></HEAD>")
        + QString::fromUtf8(XmlBytes(sequences, HostForm))
        + QStringLiteral("</ZELVOTEMPORALDATA>");
}

std::optional<SyncData> CreateSyncData(const QString& sequenceXml, const QString& dataGuid,
                                       const QString& targetGuid)
{
    pugi::xml_document sequences;
    if (!parseSequences(sequenceXml, sequences))
        return std::nullopt;

    pugi::xml_document document;
    pugi::xml_node presentation = document.append_child("PRESENTATION");
    presentation.append_attribute("version") = "2.0";
    pugi::xml_node synchronization = presentation.append_child("SYNCHRONIZATION");
    synchronization.append_attribute("version") = "2.0";
    pugi::xml_node data = synchronization.append_child("DATA");
    data.append_attribute("guid") = utf8(dataGuid).c_str();
    data.append_attribute("trigger") = "timechange";
    data.append_attribute("syncsrc") = "File Name";
    data.append_attribute("syncsrcdata") = "";
    pugi::xml_node markers = data.append_child("MARKERS");

    SyncData result;
    // A type that is not a number is a kind of its own: no marker, but a change.
    constexpr int NoType = -1;
    constexpr int NotANumber = -2;
    int lastType = NoType;
    double t = 0;
    for (pugi::xml_node sequence : sequences.child("SEQUENCES").children("SEQUENCE")) {
        const pugi::xml_node param
            = sequence.find_child_by_attribute("ACTION", "type", "slideduration").child("PARAM");
        const double duration = param ? numberOf(GetNodeText(param)) : 0.0;
        bool numeric = false;
        int type = GetXmlAttribute(sequence, QStringLiteral("type")).trimmed().toShort(&numeric);
        if (!numeric)
            type = NotANumber;
        if (type != lastType) {
            if (const char* value = markerValue(type)) {
                pugi::xml_node marker = markers.append_child("MARKER");
                marker.append_attribute("target") = utf8(targetGuid).c_str();
                marker.append_attribute("action") = "Set Value";
                marker.append_attribute("time") = timeText(t).toUtf8().constData();
                pugi::xml_node value_param = marker.append_child("PARAM");
                value_param.append_attribute("name") = "value";
                value_param.append_child(pugi::node_cdata).set_value(value);
                if (type == 1)
                    result.screenCapture = true;
            }
        }
        t += duration;
        lastType = type;
    }
    result.xml = QString::fromUtf8(XmlBytes(document, HostForm));
    return result;
}

// ---- Names made from the project title --------------------------------------

std::optional<QString> SafeTitleSegment(const QString& projectTitle)
{
    QString segment;
    segment.reserve(projectTitle.size());
    for (QChar c : projectTitle) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            continue;
        segment.append(c);
    }
    segment = XmlLegalText(segment).trimmed();
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return std::nullopt;
    return segment;
}

std::optional<QString> ServiceFolderPath(const QString& projectTitle)
{
    const std::optional<QString> segment = SafeTitleSegment(projectTitle);
    if (!segment)
        return std::nullopt;
    return QStringLiteral("/HVOrbette/") + *segment;
}

std::optional<QString> MediaFileBase(const QString& mediaPath, const QString& projectTitle)
{
    std::optional<QString> segment = SafeTitleSegment(projectTitle);
    if (!segment || mediaPath.trimmed().isEmpty())
        return std::nullopt;
    segment->replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString folder = QDir::cleanPath(QDir(mediaPath).absolutePath());
    const QString base = QDir::cleanPath(folder + QLatin1Char('/') + *segment);
    // One more guard: whatever the rule above lets through must name a file
    // directly inside the media folder.
    if (QFileInfo(base).absolutePath() != folder || QFileInfo(base).fileName() != *segment)
        return std::nullopt;
    return base;
}

// ---- Addresses ---------------------------------------------------------------

namespace {

QUrl parseAddress(const QString& address)
{
    return QUrl(address.trimmed(), QUrl::StrictMode);
}

WebAddressOpener& opener()
{
    static WebAddressOpener current;
    return current;
}

}  // namespace

bool IsWebAddress(const QString& address)
{
    const QUrl url = parseAddress(address);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool OpenWebAddress(const QString& address)
{
    if (!IsWebAddress(address)) {
        qWarning() << "Address not opened: only http and https addresses are opened:" << address;
        return false;
    }
    const QUrl url = parseAddress(address);
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        qWarning() << "Address not opened: no program took" << address;
    return opened;
}

WebAddressOpener SetWebAddressOpener(WebAddressOpener replacement)
{
    WebAddressOpener previous = std::move(opener());
    opener() = std::move(replacement);
    return previous;
}

// ---- What the encoded outputs were made from -----------------------------------

namespace {

QString fileStamp(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const avs::MediaProbe::Look look = storage::look(path);
    if (!look.found())
        return QStringLiteral("%1|missing").arg(absolute);
    return QStringLiteral("%1|%2|%3").arg(absolute).arg(look.size).arg(look.modified.toMSecsSinceEpoch());
}

// Every step of the clip graph once, in a fixed order, inputs by their number;
// every value that can change the rendered pictures or sound is written.
class GraphDigest {
public:
    int add(const avs::ClipPtr& node)
    {
        if (!node)
            return -1;
        if (const auto found = m_numbers.constFind(node.get()); found != m_numbers.constEnd())
            return *found;
        QStringList inputs;
        for (const avs::ClipPtr& input : node->inputs)
            inputs << QString::number(add(input));
        const int number = int(m_numbers.size());
        m_numbers.insert(node.get(), number);

        const avs::ClipNode& n = *node;
        const avs::ClipInfo& i = n.info;
        QStringList v;
        v << QString::number(number) << QString::number(int(n.op)) << inputs.join(QLatin1Char(','));
        v << QString::number(i.hasVideo) << QString::number(i.width) << QString::number(i.height)
          << i.fps.toString() << QString::number(i.frameCount) << QString::number(int(i.pixelType))
          << QString::number(i.hasAudio) << QString::number(i.audioRate)
          << QString::number(i.audioChannels) << QString::number(i.audioSamples);
        v << (n.path.isEmpty() ? QString() : fileStamp(n.path)) << n.inputOptions.join(QLatin1Char(' '))
          << QString::number(n.useVideo) << QString::number(n.useAudio) << QString::number(n.color);
        v << n.scaleFlags << QString::number(n.bicubicB, 'g', 17) << QString::number(n.bicubicC, 'g', 17)
          << QString::number(n.cropLeft) << QString::number(n.cropTop) << QString::number(n.cropWidth)
          << QString::number(n.cropHeight) << QString::number(n.cropBeforeScale);
        v << QString::number(n.firstFrame) << QString::number(n.firstSample) << QString::number(n.aligned)
          << QString::number(n.overlapFrames) << QString::number(n.overlapSamples)
          << QString::number(n.delaySamples) << QString::number(n.fadeInFrames)
          << QString::number(n.fadeOutFrames) << QString::number(n.silentAudio);
        v << n.transition << n.transitionExpression << QString::number(n.left) << QString::number(n.top)
          << QString::number(n.opacity, 'g', 17) << QString::number(n.hasMask) << QString::number(n.keyColor)
          << QString::number(n.tolerance) << QString::number(n.amount, 'g', 17) << QString::number(n.channel)
          << QString::number(n.low) << QString::number(n.high) << QString::number(n.gamma, 'g', 17)
          << QString::number(n.invert) << QString::number(n.spanFirst) << QString::number(n.spanLength);
        v << (n.text ? n.text->assText() : QString());
        m_hash.addData(v.join(QLatin1Char('\x1f')).toUtf8());
        m_hash.addData(QByteArrayView("\x1e"));
        return number;
    }

    QString result() const { return QString::fromLatin1(m_hash.result().toHex()); }

private:
    QHash<const avs::ClipNode*, int> m_numbers;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

}  // namespace

QString RenderIdentity(const QString& renderPath)
{
    const QFileInfo info(renderPath);
    if (renderPath.isEmpty() || !storage::look(renderPath).isFile)
        return {};
    if (info.suffix().compare(QLatin1String("avs"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("file:") + fileStamp(renderPath);
    const std::optional<avs::Script> read = storage::script(info.absoluteFilePath());
    if (!read || !read->isValid()) {
        qWarning() << "No render identity for" << renderPath << ":"
                   << (read ? read->errorText() : avs::MediaProbe::stalledReason());
        return {};
    }
    const avs::Script& script = *read;
    GraphDigest digest;
    digest.add(script.clip());
    return QStringLiteral("script:") + digest.result();
}

QString EncoderTaskSettings(const EncoderTask& task, const QString& runSettings)
{
    const QStringList values{
        task.format, task.codec, task.acodec, QString::number(task.bandwidth),
        QString::number(task.video_width), QString::number(task.video_height),
        QString::number(task.framerate, 'g', 17), QString::number(task.video_bandwidth),
        QString::number(task.audio_bandwidth), QString::number(task.audio_channels),
        QString::number(task.audio_rate), task.ext, task.extraParams, task.aspect,
        QString::number(task.isScreenCap), task.author, task.Title, task.description, runSettings,
    };
    // Hashed, so that the record holds no project texts and stays short.
    return QString::fromLatin1(
        QCryptographicHash::hash(values.join(QLatin1Char('\x1f')).toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

QString OutputRecordPath(const QString& mediaFileBase)
{
    return mediaFileBase + QStringLiteral(".outputs");
}

OutputRecord OutputRecord::Load(const QString& recordPath)
{
    OutputRecord record;
    record.m_path = recordPath;
    QFile file;
    if (!openReadable(file, recordPath).isEmpty())
        return record;
    const QByteArray bytes = file.readAll();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size()))) {
        qWarning() << "The outputs record" << recordPath << "does not parse; every output is made again";
        return record;
    }
    for (pugi::xml_node output : document.child("OUTPUTS").children("OUTPUT")) {
        const QString name = GetXmlAttribute(output, QStringLiteral("file"));
        if (name.isEmpty())
            continue;
        Entry entry;
        entry.render = GetXmlAttribute(output, QStringLiteral("render"));
        entry.settings = GetXmlAttribute(output, QStringLiteral("settings"));
        bool ok = false;
        entry.size = GetXmlAttribute(output, QStringLiteral("size")).toLongLong(&ok);
        if (!ok)
            entry.size = -1;
        entry.modifiedMs = GetXmlAttribute(output, QStringLiteral("modified")).toLongLong();
        record.m_entries.insert(name, entry);
    }
    return record;
}

QString OutputRecord::key(const QString& outputFile) const
{
    const QDir folder = QFileInfo(m_path).absoluteDir();
    return QDir::cleanPath(folder.relativeFilePath(QFileInfo(outputFile).absoluteFilePath()));
}

bool OutputRecord::Vouches(const QString& outputFile, const QString& renderIdentity,
                           const QString& settings) const
{
    if (renderIdentity.isEmpty() || outputFile.isEmpty())
        return false;
    const auto found = m_entries.constFind(key(outputFile));
    if (found == m_entries.constEnd())
        return false;
    const avs::MediaProbe::Look look = storage::look(outputFile);
    return look.isFile && found->render == renderIdentity && found->settings == settings && found->size == look.size
        && found->modifiedMs == look.modified.toMSecsSinceEpoch();
}

void OutputRecord::Set(const QString& outputFile, const QString& renderIdentity, const QString& settings)
{
    const avs::MediaProbe::Look look = storage::look(outputFile);
    if (!look.isFile) {
        Remove(outputFile);
        return;
    }
    Entry entry;
    entry.render = renderIdentity;
    entry.settings = settings;
    entry.size = look.size;
    entry.modifiedMs = look.modified.toMSecsSinceEpoch();
    m_entries.insert(key(outputFile), entry);
}

void OutputRecord::Remove(const QString& outputFile)
{
    m_entries.remove(key(outputFile));
}

QList<EncoderTask*> OutputRecord::Unvouched(const QList<EncoderTask*>& tasks,
                                            const QString& renderIdentity,
                                            const QString& runSettings) const
{
    QList<EncoderTask*> unvouched;
    for (EncoderTask* task : tasks) {
        if (task && task->skipped && !task->filename.isEmpty()
            && !Vouches(task->filename, renderIdentity, EncoderTaskSettings(*task, runSettings)))
            unvouched << task;
    }
    return unvouched;
}

void OutputRecord::RecordRun(const QList<EncoderTask*>& tasks, const QString& renderIdentity,
                             const QString& runSettings)
{
    for (EncoderTask* task : tasks) {
        if (!task || task->filename.isEmpty() || task->skipped)
            continue;
        if (task->failed)
            Remove(task->filename);
        else
            Set(task->filename, renderIdentity, EncoderTaskSettings(*task, runSettings));
    }
}

bool OutputRecord::Save() const
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("OUTPUTS");
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        pugi::xml_node output = root.append_child("OUTPUT");
        output.append_attribute("file") = utf8(it.key()).c_str();
        output.append_attribute("size") = QString::number(it->size).toUtf8().constData();
        output.append_attribute("modified") = QString::number(it->modifiedMs).toUtf8().constData();
        output.append_attribute("render") = utf8(it->render).c_str();
        output.append_attribute("settings") = utf8(it->settings).c_str();
    }
    QString reason;
    if (!SafeFile::writeWhole(m_path, XmlBytes(document, pugi::format_indent, "  "), &reason)) {
        qWarning() << "The outputs record" << m_path << "cannot be written:" << reason;
        return false;
    }
    return true;
}

// ---- Download links and feeds -----------------------------------------------------

QString DownloadLinkValue(const QString& value, const QString& assetGuid)
{
    if (value.isEmpty())
        return value;
    constexpr int kLinkField = 6;  // the seventh field, from 0
    QStringList fields = value.split(QLatin1Char(';'));
    // What follows the last ";" is the remainder of the text: empty when every
    // field is ended, else a last field without its ";".
    if (fields.last().isEmpty())
        fields.removeLast();
    while (fields.size() <= kLinkField)
        fields << QString();
    fields[kLinkField] = QStringLiteral("fieldLinkID=") + assetGuid;
    return fields.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString AddAssetDependency(const QString& dependencies, const QString& assetGuid)
{
    return dependencies.isEmpty() ? assetGuid : dependencies + QLatin1Char(',') + assetGuid;
}

QString FeedDate(const QDateTime& time)
{
    const QLocale c = QLocale::c();
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return c.toString(time, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

RSSChannel PodcastChannel(const FeedItem& item)
{
    // Texts that XML cannot hold in any form are dropped, so that the feed
    // stays a document a reader can load.
    auto entry = std::make_shared<RSSItem>();
    entry->author = XmlLegalText(item.author);
    entry->description = XmlLegalText(item.description);
    entry->pubDate = item.published.isValid() ? FeedDate(item.published) : QString();
    entry->title = XmlLegalText(item.title);
    entry->enclosure = XmlLegalText(item.enclosureUrl);
    entry->enclosureLength = item.enclosureLength;
    entry->enclosureType = XmlLegalText(item.enclosureType);
    RSSChannel channel;
    channel.title = entry->title;
    channel.description = entry->description;
    channel.language = QStringLiteral("en-us");
    channel.addItem(entry);
    return channel;
}

}  // namespace PublishDocuments

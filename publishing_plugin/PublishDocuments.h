#pragma once

// What a publish derives from the project besides the media: the documents
// that tell the service when slides change and what kind of video plays
// (the temporal data and the synchronisation document), the names a title
// turns into (the service's asset folder, the files in the media folder),
// the check that an address may be opened in a browser, and the record kept
// beside the encoded outputs that says what each was made from, so that a
// republish reuses an output only when it would come out the same.
//
// Every document is built and read through pugixml, so no value can break
// it; for the values the host writes the bytes are the ones the service
// expects.

#include "RSSChannel.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class EncoderTask;

namespace PublishDocuments {

// ---- Temporal data and synchronisation -------------------------------------

// The temporal data document: the XML declaration (version 1.0, encoding
// ISO-8859-1), a comment, "<ZELVOTEMPORALDATA><HEAD></HEAD>", the SEQUENCES
// document and "</ZELVOTEMPORALDATA>", one line. The SEQUENCES text is parsed
// and written back in the host's own form (raw, double quotes, end tags kept),
// so the host's text comes through byte for byte; an ampersand stays "&amp;".
// std::nullopt when `sequenceXml` is not a well-formed SEQUENCES document.
std::optional<QString> CreateTemporalData(const QString& sequenceXml);

struct SyncData {
    QString xml;                 // the synchronisation document
    bool screenCapture = false;  // some slide is a screen capture
};

// The synchronisation document: PRESENTATION/SYNCHRONIZATION/DATA(guid =
// dataGuid, trigger "timechange", syncsrc "File Name", syncsrcdata "")/MARKERS
// with one MARKER (target = targetGuid, action "Set Value", time = start in
// seconds, shortest decimal text) whose PARAM name="value" holds a CDATA
// "CameraCapture" (type 0), "ScreenCapture" (1) or "Prerecorded" (2) wherever
// the slides' video type changes. A type of another value (or not a number)
// gives no marker but counts as a change; a missing slide duration counts 0.
// `screenCapture` is set when a ScreenCapture marker was written; the caller
// keeps its own flag set once it was set (flag = flag || result.screenCapture).
// std::nullopt when `sequenceXml` does not parse or its root is not SEQUENCES.
std::optional<SyncData> CreateSyncData(const QString& sequenceXml, const QString& dataGuid,
                                       const QString& targetGuid);

// ---- Names made from the project title --------------------------------------

// The title reduced to one safe path segment: control characters, "/" and
// "\" removed, surrounding white space trimmed; other characters (spaces
// too) kept. std::nullopt when nothing is left or the result is "." or "..".
std::optional<QString> SafeTitleSegment(const QString& projectTitle);

// The project's asset folder on the service: "/HVOrbette/" + SafeTitleSegment
// ("/HVOrbette/My Talk"). std::nullopt when the title is refused; the caller
// then stops before anything on the service is created or cleared. Publish and
// unpublish both use this function, so they always name the same folder.
std::optional<QString> ServiceFolderPath(const QString& projectTitle);

// The base path of the files a publish makes in the media folder:
// mediaPath + "/" + SafeTitleSegment with spaces as "_" ("My Talk" ->
// "<media>/My_Talk"); the encoder's output names, the video podcast
// (base + ".mp4") and the outputs record (OutputRecordPath) derive from it.
// std::nullopt when the title is refused or the result would not be a file
// directly inside mediaPath.
std::optional<QString> MediaFileBase(const QString& mediaPath, const QString& projectTitle);

// ---- Addresses ---------------------------------------------------------------

// True for a well-formed absolute http or https address (scheme compared
// without regard to case) with a host; false for everything else (file:,
// javascript:, a relative or empty text).
bool IsWebAddress(const QString& address);

// Opens the address in the user's browser when IsWebAddress holds; returns
// whether it was handed over. A refused address opens nothing and only logs.
bool OpenWebAddress(const QString& address);

// Replaces the browser hand-over (tests record the addresses instead); an
// empty function restores QDesktopServices. Returns the previous one.
using WebAddressOpener = std::function<bool(const QUrl&)>;
WebAddressOpener SetWebAddressOpener(WebAddressOpener opener);

// ---- What the encoded outputs were made from -----------------------------------

// A text that changes whenever the render of `renderPath` would change: for a
// script, a digest of its evaluated clip graph (every step with its values,
// the texts drawn, and each source file's path, size and modification time);
// for any other file, its path, size and modification time. Empty when the
// file is missing or the script does not evaluate (an empty identity never
// matches, so nothing is reused).
QString RenderIdentity(const QString& renderPath);

// The task's settings that shape its output (format, codecs, bit rates, size,
// frame rate, sound, extension, extra options, screen capture, metadata), as
// one text; `runSettings` adds what the whole run shares (the caller's
// screen-capture size and rates, hinting), so a change there counts too.
QString EncoderTaskSettings(const EncoderTask& task, const QString& runSettings = {});

// mediaFileBase + ".outputs": the record beside the outputs ("<media>/My_Talk.outputs").
QString OutputRecordPath(const QString& mediaFileBase);

// The record of what each encoded output was made from, one entry per output
// file (kept by its name relative to the record's folder): the render identity,
// the task settings, and the output's own size and modification time when it
// was recorded.
class OutputRecord {
public:
    // Reads the record; a missing or unreadable file gives an empty record
    // (so nothing is reused), never an error.
    static OutputRecord Load(const QString& recordPath);

    // True when `outputFile` exists, has the size and modification time
    // recorded for it, and was recorded with this render identity and these
    // settings. False for an empty identity.
    bool Vouches(const QString& outputFile, const QString& renderIdentity,
                 const QString& settings) const;

    // Records (or replaces) the entry of `outputFile` as it is on disk now.
    void Set(const QString& outputFile, const QString& renderIdentity, const QString& settings);
    void Remove(const QString& outputFile);

    // For a run prepared without overwriting: the outputs that the encoder kept
    // (task->skipped) but that this record does not vouch for, in the order of
    // `tasks`. The caller has them made afresh; neither the files nor the record
    // change here, so that an earlier output stays until a whole new one
    // replaces it.
    QList<EncoderTask*> Unvouched(const QList<EncoderTask*>& tasks, const QString& renderIdentity,
                                  const QString& runSettings = {}) const;

    // After the encoding run: records every task that produced its output
    // (not failed, not skipped) and removes the entries of failed ones.
    void RecordRun(const QList<EncoderTask*>& tasks, const QString& renderIdentity,
                   const QString& runSettings = {});

    // Writes the record atomically; false when it cannot be written (the next
    // publish then simply encodes again).
    bool Save() const;

    const QString& path() const { return m_path; }

private:
    struct Entry {
        QString render;
        QString settings;
        qint64 size = -1;
        qint64 modifiedMs = 0;
    };
    QString key(const QString& outputFile) const;

    QString m_path;
    QMap<QString, Entry> m_entries;
};

// ---- Download links and feeds in data-record entries --------------------------

// A download-link value with its seventh field set to "fieldLinkID=" +
// `assetGuid`. The value is a list of fields each ended by ";"; a value of
// fewer fields is padded with empty ones, and a last field without its ";"
// gets one. An empty value stays empty (the entry holds no download link).
QString DownloadLinkValue(const QString& value, const QString& assetGuid);
// `dependencies` (GUIDs separated by ",") with `assetGuid` added at the end.
QString AddAssetDependency(const QString& dependencies, const QString& assetGuid);

// What a podcast feed says about the presentation.
struct FeedItem {
    QString title;
    QString description;
    QString author;
    QDateTime published;   // written in its own offset from UTC
    QString enclosureUrl;  // the asset's preview address
    qint64 enclosureLength = 0;  // the uploaded file's size in bytes
    QString enclosureType;       // and its media type ("audio/mpeg")
};
// The channel of a podcast feed, filled for the shared RSS 2.0 writer: the
// item's title and description are also the channel's, its language is
// "en-us", and it holds the one item. The writer escapes every text; an
// enclosure without a type takes the one of the address's extension.
RSSChannel PodcastChannel(const FeedItem& item);
// The RFC 822 date-time of RSS with a four-digit year and the offset from
// UTC: "Mon, 14 Dec 2026 08:46:33 +0200".
QString FeedDate(const QDateTime& time);

}  // namespace PublishDocuments

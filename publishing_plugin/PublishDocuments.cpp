// TEMPORARY stand-in until the real implementation is merged.
#include "PublishDocuments.h"

#include "EncoderTask.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace PublishDocuments {

std::optional<QString> CreateTemporalData(const QString& sequenceXml)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- t --><ZELVOTEMPORALDATA><HEAD></HEAD>") + sequenceXml + QStringLiteral("</ZELVOTEMPORALDATA>");
}

std::optional<SyncData> CreateSyncData(const QString&, const QString& dataGuid, const QString&)
{
    SyncData d;
    d.xml = QStringLiteral("<PRESENTATION version=\"2.0\"><SYNCHRONIZATION version=\"2.0\"><DATA guid=\"%1\" trigger=\"timechange\" syncsrc=\"File Name\" syncsrcdata=\"\"><MARKERS></MARKERS></DATA></SYNCHRONIZATION></PRESENTATION>").arg(dataGuid);
    return d;
}

std::optional<QString> SafeTitleSegment(const QString& t)
{
    QString s = t;
    s.remove(QLatin1Char('/'));
    s = s.trimmed();
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
        return std::nullopt;
    return s;
}

std::optional<QString> ServiceFolderPath(const QString& t)
{
    auto s = SafeTitleSegment(t);
    if (!s)
        return std::nullopt;
    return QStringLiteral("/HVOrbette/") + *s;
}

std::optional<QString> MediaFileBase(const QString& mediaPath, const QString& t)
{
    auto s = SafeTitleSegment(t);
    if (!s)
        return std::nullopt;
    return mediaPath + QLatin1Char('/') + QString(*s).replace(QLatin1Char(' '), QLatin1Char('_'));
}

static WebAddressOpener g_opener;

bool IsWebAddress(const QString& a)
{
    const QUrl u(a, QUrl::StrictMode);
    return u.isValid() && (u.scheme().toLower() == QLatin1String("http") || u.scheme().toLower() == QLatin1String("https")) && !u.host().isEmpty();
}

bool OpenWebAddress(const QString& a)
{
    if (!IsWebAddress(a))
        return false;
    return g_opener ? g_opener(QUrl(a)) : QDesktopServices::openUrl(QUrl(a));
}

WebAddressOpener SetWebAddressOpener(WebAddressOpener o)
{
    auto old = g_opener;
    g_opener = std::move(o);
    return old;
}

QString RenderIdentity(const QString& p)
{
    QFileInfo f(p);
    if (!f.exists())
        return {};
    return p + QString::number(f.size()) + QString::number(f.lastModified().toMSecsSinceEpoch());
}

QString EncoderTaskSettings(const EncoderTask& t, const QString& r)
{
    return t.format + t.codec + QString::number(t.bandwidth) + r;
}

QString OutputRecordPath(const QString& b) { return b + QStringLiteral(".outputs"); }

OutputRecord OutputRecord::Load(const QString& p)
{
    OutputRecord r;
    r.m_path = p;
    return r;
}

bool OutputRecord::Vouches(const QString&, const QString&, const QString&) const { return false; }
void OutputRecord::Set(const QString&, const QString&, const QString&) {}
void OutputRecord::Remove(const QString&) {}

int OutputRecord::DropUnvouched(const QList<EncoderTask*>& tasks, const QString&, const QString&)
{
    int n = 0;
    for (EncoderTask* t : tasks)
        if (t->skipped) {
            QFile::remove(t->filename);
            ++n;
        }
    return n;
}

void OutputRecord::RecordRun(const QList<EncoderTask*>&, const QString&, const QString&) {}
bool OutputRecord::Save() const { return true; }
QString OutputRecord::key(const QString& f) const { return f; }

}  // namespace PublishDocuments

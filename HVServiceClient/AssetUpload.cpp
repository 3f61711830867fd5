/*
 * Sends the files of an asset one after another and then registers the asset with those that
 * arrived. Both flows walk the same list twice: the first pass sends each file and writes the
 * result into its record, the second, in registerAsset, reads the records back and skips the
 * invalid ones. The records are therefore the only link between sending and registering. Cancel
 * can arrive from a slot during the sending; it is checked before each file and once more before
 * the registration. The outcome is kept in outcome_, next to the returned guid.
 */
#include "AssetUpload.h"

#include <QFileInfo>

#include "AssetDocument.h"
#include "Automation.h"
#include "Collection.h"
#include "HVService.h"
#include "Module1.h"
#include "UploadUrl.h"

#include <algorithm>
#include <cmath>

namespace hvsc {

namespace {

// A property that cannot be read gives an invalid QVariant, which converts to "", 0 or false. A
// record that has no "invalid" property thus counts as a good file.
QVariant readField(QObject* record, const char* name)
{
    const automation::CallResult result = automation::invoke(record, QString::fromLatin1(name));
    return result.ok() ? result.value : QVariant();
}

// The result of the call is not looked at, so a record that lacks the property does not stop the
// upload.
void writeField(QObject* record, const char* name, const QVariant& value)
{
    automation::invoke(record, QString::fromLatin1(name), QVariantList{value});
}

QString text(QObject* record, const char* name)
{
    return readField(record, name).toString();
}

}  // namespace

Asset::Asset(QObject* parent) : QObject(parent)
{
    // Signal to signal: the transport's progress within one file is passed on under this object's
    // own signal, apart from the progress over all files.
    connect(&transport_, &UploadTransport::fileprogress, this, &Asset::fileprogress);
}

void Asset::Cancel()
{
    // The flag is set before the transport is stopped, so that markFailed already sees it when the
    // interrupted SendFile returns. Nothing in this class sets it back, so later calls on the same
    // object send no file.
    cancelled_ = true;
    transport_.Cancel();
}

void Asset::addMetadata(const QString& label, const QString& data)
{
    metadata_.append({label, data});
}

QString Asset::SendFile(const QString& url, const QString& localPath)
{
    return transport_.SendFile(url, localPath);
}

QString Asset::fileNameOf(const QString& localPath)
{
    // A missing separator gives -1, so the larger index is the last separator of either kind. For
    // "C:\pics/a.png" the indexes are 2 and 7, and the result is "a.png"; with no separator mid(0)
    // returns the whole text.
    const qsizetype cut = std::max(localPath.lastIndexOf(QLatin1Char('/')),
                                   localPath.lastIndexOf(QLatin1Char('\\')));
    return localPath.mid(cut + 1);
}

QString Asset::unmanagedFileName(const QString& localPath)
{
    const QString name = fileNameOf(localPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name without a dot is returned as it is and does not pass through sanitizeName.
    if (dot < 0)
        return name;
    // Only the last dot counts: "photo.final.jpg" is cut into the base "photo.final.", which goes
    // through sanitizeName, and ".jpg", which is added unchanged.
    QString base = name.left(dot + 1);
    return Module1::sanitizeName(base, true) + name.mid(dot);
}

// An empty reply returns "" and leaves reason as it was, because the caller has already put the
// transport's message there. simplified() trims the ends and folds runs of white space, so "ab12"
// followed by a line break is refused; a single blank inside survives simplified() and needs the
// test of its own.
QString Asset::storedFileId(const QString& reply, QString* reason)
{
    // An identifier is one word; a page of text is no identifier.
    if (!reply.isEmpty()
        && (reply.contains(QLatin1Char('<')) || reply.simplified() != reply
            || reply.contains(QLatin1Char(' ')))) {
        *reason = QStringLiteral("The upload page's reply is not a file identifier: %1")
                      .arg(reply.left(200));
        // The reply can be a whole page, so no more than 200 characters of it go into the message.
        return {};
    }
    return reply;
}

bool Asset::readUnmanagedReply(const QString& reply, UnmanagedReply* read, QString* reason)
{
    // "media/a.flv, 2048, 17" gives the address "media/a.flv", the size 2048 and the timing "17".
    // With fewer than three parts sizeOk stays false, and part 0 exists even for an empty reply,
    // so the check below can read it. On failure the result struct is left untouched.
    const QStringList parts = reply.split(QLatin1Char(','));
    bool sizeOk = false;
    qint64 size = 0;
    if (parts.size() >= 3)
        size = parts.at(1).trimmed().toLongLong(&sizeOk);
    if (!sizeOk || size < 0 || parts.at(0).trimmed().isEmpty()) {
        *reason = QStringLiteral("The upload page's reply does not give the file's "
                                 "address, size and timing: %1")
                      .arg(reply.left(200));
        return false;
    }
    read->address = parts.at(0).trimmed();
    read->size = size;
    read->timing = parts.at(2).trimmed();
    return true;
}

void Asset::fileDone(int index, int count)
{
    // Dividing by count + 1 keeps the last step for the registration: three files give 25, 50 and
    // 75, and the caller emits 100. Halves go to the even number in the default rounding mode, so
    // the first of seven files gives 12 for 12.5.
    emit progress(static_cast<int>(std::nearbyint(index * 100.0 / (count + 1))));
}

void Asset::markFailed(QObject* rep, const QString& localPath, const QString& reason)
{
    writeField(rep, "invalid", true);
    // A file stopped by the user's Cancel did not fail: the caller says what was kept.
    if (!cancelled_)
        emit fileFailed(localPath, reason);
}

QString Asset::CreateAsset(const QString& assetName, const QString& assetDesc,
                           const QString& assetType, Collection* repList, int folderID)
{
    // Replaces whatever SetBaseUrl stored, and is asked anew on each call.
    baseUrl_ = service_->getFixedUrl();
    const QString uploadUrl = baseUrl_ + uploadPath_;
    const int count = repList ? repList->Count() : 0;
    int sent = 0;
    // Collections count from 1. The flag is tested before each file, as a slot connected to one of
    // the progress signals may have called Cancel.
    for (int i = 1; i <= count && !cancelled_; ++i) {
        QObject* rep = repList->itemAs<QObject>(i);
        const QString localPath = text(rep, "localPath");
        QString guid;
        QString reason;
        // Without an address each file is still visited, so that each record is marked and
        // reported.
        if (baseUrl_.isEmpty()) {
            reason = QStringLiteral("The service named no address to upload to.");
        } else {
            const QString reply =
                SendFile(uploadUrl + QStringLiteral("?key=")
                             + UploadUrl::queryValue(service_->key()),
                         localPath);
            // Fetched right after SendFile, since an empty reply has no other explanation;
            // storedFileId overwrites it only when there is a reply and it is no identifier.
            reason = sendErrorMessage();
            guid = storedFileId(reply, &reason);
        }
        writeField(rep, "guid", guid);
        if (guid.isEmpty()) {
            markFailed(rep, localPath, reason);
        } else {
            writeField(rep, "invalid", false);
            ++sent;
        }
        fileDone(i, count);
        // Done for failed files too. "my talk.wmv" becomes "my_talk.wmv", which the document later
        // gives as the rename attribute.
        writeField(rep, "filename", fileNameOf(localPath).replace(QLatin1Char(' '), QLatin1Char('_')));
    }
    // Tested before the count of sent files, so that a cancel during the first file is reported as
    // Cancelled and not as NothingSent.
    if (cancelled_) {
        outcome_ = Outcome::Cancelled;
        return {};
    }
    // An empty or null list passes this test: such an asset is registered without files. The
    // unmanaged flow returns early in that case.
    if (count > 0 && sent == 0) {
        outcome_ = Outcome::NothingSent;
        return {};
    }
    const QString result =
        registerAsset(assetName, assetDesc, assetType, repList, folderID, false, baseUrl_);
    // Emitted after the registration has been tried, whether or not it returned a guid; the return
    // value and outcome_ tell the result.
    emit progress(100);
    return result;
}

QString Asset::CreateAsset_Unmanaged(const QString& assetName, const QString& assetDesc,
                                     const QString& assetType, Collection* repList, int folderID)
{
    const int count = repList ? repList->Count() : 0;
    // Leaves outcome_ as it was, which is NotRun on a new object.
    if (count == 0)
        return {};
    const QString uploadUrl = baseUrl_ + uploadPath_;
    QString safeName = assetName;
    safeName.replace(QLatin1Char(' '), QLatin1Char('_'));
    Module1::sanitizeName(safeName, true);
    QStringList timing;
    // One empty entry for each file, so that positions match the list even when some files fail.
    for (int i = 0; i < count; ++i)
        timing << QString();

    int sent = 0;
    for (int i = 1; i <= count && !cancelled_; ++i) {
        QObject* rep = repList->itemAs<QObject>(i);
        const QString localPath = text(rep, "localPath");
        const QString name = safeName + QLatin1Char('/') + unmanagedFileName(localPath);
        // The parameters are joined with "&" from the first one on, so uploadPath_ has to contain
        // the "?" and a first parameter already.
        const QString url = uploadUrl + QStringLiteral("&key=")
                            + UploadUrl::queryValue(service_->key()) + QStringLiteral("&name=")
                            + UploadUrl::queryValue(name) + QStringLiteral("&filetype=")
                            + UploadUrl::queryValue(text(rep, "fileType"));
        const QString reply = SendFile(url, localPath);
        QString reason = sendErrorMessage();
        UnmanagedReply read;
        // For an empty reply the right side is not evaluated, and the transport's message stays as
        // the reason.
        bool usable = !reply.isEmpty() && readUnmanagedReply(reply, &read, &reason);
        if (usable) {
            if (const qint64 real = QFileInfo(localPath).size(); read.size != real) {
                // The registered size is the file's own; a page that received
                // something else did not receive the file.
                usable = false;
                reason = QStringLiteral("The upload page received %1 bytes of \"%2\", which "
                                        "has %3 bytes.")
                             .arg(read.size)
                             .arg(QFileInfo(localPath).fileName())
                             .arg(real);
            }
        }
        if (usable) {
            // The address goes into the filename property, where registerAsset picks it up as the
            // URL of the unmanaged file.
            writeField(rep, "filename", read.address);
            writeField(rep, "size", read.size);
            writeField(rep, "invalid", false);
            // The loop counts from 1 and the list from 0; a failed file keeps its empty entry.
            timing[i - 1] = read.timing;
            ++sent;
        } else {
            markFailed(rep, localPath, reason);
        }
        fileDone(i, count);
    }
    if (cancelled_) {
        outcome_ = Outcome::Cancelled;
        return {};
    }
    if (sent == 0) {
        outcome_ = Outcome::NothingSent;
        return {};
    }
    const QString guid =
        registerAsset(assetName, assetDesc, assetType, repList, folderID, true, QString());
    // Without a guid there is nothing the timing data could be attached to.
    if (!guid.isEmpty())
        service_->makeUnmanagedAssetRemoveable(guid, timing);
    emit progress(100);
    return guid;
}

// Shared by both flows, which differ in the element written for a file and in the service address
// passed on. The metadata collected by addMetadata stays in the object and would be written again
// by a further registration.
QString Asset::registerAsset(const QString& assetName, const QString& assetDesc,
                             const QString& assetType, Collection* repList, int folderID,
                             bool unmanaged, const QString& serviceUrl)
{
    AssetDocument document(assetType, folderID);
    document.setPreventDmp(preventDmp_);
    document.setParentGuid(parentGuid_);
    document.setName(assetName);
    document.setDescription(assetDesc);
    for (const auto& [label, data] : metadata_)
        document.addMetadata(label, data);
    const int count = repList ? repList->Count() : 0;
    for (int i = 1; i <= count; ++i) {
        QObject* rep = repList->itemAs<QObject>(i);
        // The flag was written during the sending, so this must run after all files have been
        // tried.
        if (readField(rep, "invalid").toBool())
            continue;
        AssetDocument::File file;
        file.repType = text(rep, "repType");
        file.fileType = text(rep, "fileType");
        file.metadataLabel = text(rep, "metadataLabel");
        file.metadata = text(rep, "Metadata");
        file.bw = readField(rep, "bw").toInt();
        file.width = readField(rep, "width").toInt();
        file.height = readField(rep, "height").toInt();
        if (unmanaged) {
            file.url = text(rep, "filename");
            file.size = readField(rep, "size").toLongLong();
            document.addUnmanagedFile(file);
        } else {
            file.guid = text(rep, "guid");
            file.filename = text(rep, "filename");
            document.addStoredFile(file);
        }
    }
    const QString guid =
        service_->addAsset(QString::fromUtf8(document.toXml()), serviceUrl).toString();
    // An empty guid is the one sign of failure used here; a reply that holds no value also becomes
    // "" through toString.
    outcome_ = guid.isEmpty() ? Outcome::RegistrationFailed : Outcome::Registered;
    return guid;
}

}  // namespace hvsc

#pragma once

// One upload of an asset (the service object's CreateAsset and
// CreateAsset_Unmanaged): every file of the asset is posted to an upload page
// of the service, then the asset is registered with an ASSET document.
//
// The files are the caller's representation records, read and filled by
// property name (localPath, repType, fileType, bw, width, height,
// metadataLabel, Metadata in; guid, filename, size, invalid out), as any
// object with those properties can be.
//
// A file that cannot be sent is marked invalid, reported through fileFailed
// and left out of the registration; the others go on. Cancel stops the file
// being sent at its next block and sends no further file, and then nothing is
// registered; the stopped file is marked invalid but not reported as failed
// (the user's Cancel is no failure). An asset none of whose files was sent is not registered either.

#include "UploadTransport.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Collection;
class HVService;

namespace hvsc {

class Asset : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        NotRun,
        Registered,            // the registration returned the asset's guid
        RegistrationFailed,    // the service refused or could not be asked
        NothingSent,           // files were given and none of them was sent
        Cancelled,
    };

    static constexpr const char* kManagedUploadPath = "/AssetManager/am_Asset_BinaryUpload.jsp";
    static constexpr const char* kUnmanagedUploadPath =
        "/AssetManager/am_Asset_Unmanaged_BinaryUpload.jsp";

    explicit Asset(QObject* parent = nullptr);

    int sendErrorCode() const { return transport_.sendErrorCode(); }
    QString sendErrorMessage() const { return transport_.sendErrorMessage(); }
    UploadTransport& transport() { return transport_; }

    void PreventDMP(bool value) { preventDmp_ = value; }
    void SetZoomFor(const QString& guid) { parentGuid_ = guid; }
    void Cancel();
    void SetBaseUrl(const QString& url) { baseUrl_ = url; }
    void SetUploadPath(const QString& path) { uploadPath_ = path; }
    void SetService(HVService* service) { service_ = service; }
    void addMetadata(const QString& label, const QString& data);

    // The managed flow: the files go to the service's fixed upload address
    // (asked of the service first), the registration to the same server.
    // The new asset's guid, or "".
    QString CreateAsset(const QString& assetName, const QString& assetDesc,
                        const QString& assetType, Collection* repList, int folderID);
    // The unmanaged flow: the files go to the base URL and upload path set
    // before (the path holds the project); the registration to the service's
    // Assets endpoint, followed by the hand-over of the files' timing data.
    QString CreateAsset_Unmanaged(const QString& assetName, const QString& assetDesc,
                                  const QString& assetType, Collection* repList, int folderID);

    QString SendFile(const QString& url, const QString& localPath);

    Outcome outcome() const { return outcome_; }

    // The name a file is sent under on the unmanaged page: its base name
    // without blanks and punctuation, its extension as it was.
    static QString unmanagedFileName(const QString& localPath);
    // The part of a path after its last "/" or "\".
    static QString fileNameOf(const QString& localPath);

    // The upload pages' replies, as SendFile returns them. The managed page
    // answers with the stored file's identifier: that identifier, or "" with
    // `reason` set when the reply is no identifier.
    static QString storedFileId(const QString& reply, QString* reason);
    // The unmanaged page answers "address, size, timing" (anything after a
    // third comma is not ours); false with `reason` set when it does not.
    struct UnmanagedReply {
        QString address;
        qint64 size = 0;
        QString timing;
    };
    static bool readUnmanagedReply(const QString& reply, UnmanagedReply* read, QString* reason);

signals:
    void progress(int percentComplete);
    void fileprogress(int percentComplete, const QString& filename);
    // A file that could not be sent, with the reason.
    void fileFailed(const QString& localPath, const QString& reason);

private:
    void fileDone(int index, int count);
    QString registerAsset(const QString& assetName, const QString& assetDesc,
                          const QString& assetType, Collection* repList, int folderID,
                          bool unmanaged, const QString& serviceUrl);
    void markFailed(QObject* rep, const QString& localPath, const QString& reason);

    UploadTransport transport_;
    HVService* service_ = nullptr;
    QString baseUrl_;
    QString uploadPath_;
    bool preventDmp_ = false;
    QString parentGuid_;
    QList<QPair<QString, QString>> metadata_;
    bool cancelled_ = false;
    Outcome outcome_ = Outcome::NotRun;
};

}  // namespace hvsc

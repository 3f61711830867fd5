// The asset upload and registration members of HVService.

#include "HVService.h"

#include "AssetUpload.h"
#include "HttpTransport.h"
#include "Automation.h"
#include "UploadUrl.h"

#include <QUrl>

using hvsc::ServiceFailure;
using hvsc::SoapParam;
using hvsc::SoapReply;
using Kind = hvsc::ServiceFailure::Kind;

namespace {

// Uploads the files of an asset and registers assets with the service. Both upload entry points
// set up an hvsc::Asset on their own stack and hand it to runUpload with a closure that starts the
// matching flow. runUpload checks its input, configures and connects the asset, publishes it in
// g_asset_ while the flow runs, and turns a failed outcome into the last error. Cancel() reaches a
// running upload through that pointer. The registration calls go through perform() and give back
// the text of the reply.
const QString kCrLf = QStringLiteral("\r\n");

QString readTextResult(const SoapReply& reply)
{
    return SoapReply::toText(reply.returnElement());
}

}  // namespace

QString HVService::CreateAsset(const QString& assetName, const QString& assetDesc,
                               const QString& assetType, Collection* repList, int folderID,
                               bool PreventDMP, Collection* metadataList,
                               const QString& parentGuid)
{
    hvsc::Asset asset;
    asset.SetUploadPath(QString::fromLatin1(hvsc::Asset::kManagedUploadPath));
    asset.SetService(this);
    asset.PreventDMP(PreventDMP);
    // The lambda captures the locals by reference, which holds because runUpload calls it before
    // returning and keeps no copy.
    return runUpload(asset, assetName, repList, metadataList, parentGuid, [&] {
        return asset.CreateAsset(assetName, assetDesc, assetType, repList, folderID);
    });
}

QString HVService::CreateAsset_Unmanaged(const QString& assetName, const QString& assetDesc,
                                         const QString& assetType, Collection* repList,
                                         int folderID, const QString& projectGuid,
                                         Collection* metadataList, const QString& parentGuid)
{
    hvsc::Asset asset;
    asset.SetBaseUrl(baseUrl_);
    asset.SetUploadPath(QString::fromLatin1(hvsc::Asset::kUnmanagedUploadPath)
                        + QStringLiteral("?pid=")
                        + hvsc::UploadUrl::queryValue(projectGuid));
    asset.SetService(this);
    // Fixed to true here, while CreateAsset leaves the choice to its caller.
    asset.PreventDMP(true);
    return runUpload(asset, assetName, repList, metadataList, parentGuid, [&] {
        return asset.CreateAsset_Unmanaged(assetName, assetDesc, assetType, repList, folderID);
    });
}

// Runs one upload from its checks to its outcome. Both refusals come before g_asset_ is set, so an
// early return has nothing to undo. The caller owns the asset. A refusal or a ServiceFailure gives
// an empty string; otherwise the text from flow() is passed on, even after a cancelled upload.
QString HVService::runUpload(hvsc::Asset& asset, const QString& assetName, Collection* repList,
                             Collection* metadataList, const QString& parentGuid,
                             const std::function<QString()>& flow)
{
    if (g_asset_) {
        handleServiceError(ServiceFailure(
            Kind::Other, QStringLiteral("\"%1\" cannot be uploaded while another upload of this "
                                        "connection is in progress.")
                             .arg(assetName)));
        return {};
    }
    const int count = repList ? repList->Count() : 0;
    // Collection counts from 1, so three files are checked at 1, 2 and 3, and a null list passes
    // with a count of 0. Checking the whole list first means that a bad item 3 stops the upload
    // before items 1 and 2 are sent.
    for (int i = 1; i <= count; ++i) {
        if (!repList->itemAs<QObject>(i)) {
            handleServiceError(ServiceFailure(
                Kind::Other, QStringLiteral("Item %1 of the files of \"%2\" is not a file record.")
                                 .arg(i)
                                 .arg(assetName)));
            return {};
        }
    }

    if (!parentGuid.isEmpty())
        asset.SetZoomFor(parentGuid);
    if (metadataList) {
        for (int i = 1; i <= metadataList->Count(); ++i) {
            QObject* item = metadataList->itemAs<QObject>(i);
            const automation::CallResult label = automation::invoke(item, QStringLiteral("label"));
            const automation::CallResult data = automation::invoke(item, QStringLiteral("data"));
            asset.addMetadata(label.value.toString(), data.value.toString());
        }
    }
    asset.transport().setStallTimeoutMs(uploadStallTimeoutMs_);
    asset.transport().setProxy(useProxy_ ? proxyUrl_ : QString());
    // Qt drops these connections when the asset is destroyed, so a later upload on the same
    // service does not report twice.
    connect(&asset, &hvsc::Asset::progress, this, &HVService::CreateAssetProgress);
    connect(&asset, &hvsc::Asset::fileprogress, this, &HVService::CreateAssetFileProgress);
    connect(&asset, &hvsc::Asset::fileFailed, this,
            [this](const QString& localPath, const QString& reason) {
                showMessage(QStringLiteral("An error occurred while trying to send %1 to Halvora")
                                    .arg(localPath)
                                + (reason.isEmpty() ? QString() : kCrLf + reason),
                            {});
            });

    g_asset_ = &asset;
    // Clears g_asset_ on every way out, including an exception that is not caught below. The asset
    // lives in the caller's frame, so a pointer left behind would dangle in Cancel() and make the
    // next upload be refused as already in progress.
    struct Release {
        hvsc::Asset*& active;
        ~Release() { active = nullptr; }
    } release{g_asset_};
    QString result;
    try {
        result = flow();
    } catch (const ServiceFailure& failure) {
        // A key that could not be drawn stops the upload.
        handleServiceError(failure);
        return {};
    }

    switch (asset.outcome()) {
    case hvsc::Asset::Outcome::Cancelled:
        // A cancelled upload is written to the last error fields directly and does not go through
        // handleServiceError as NothingSent does.
        lastErrID_ = Cancelled;
        lastErrMsg_ = QStringLiteral("The upload of \"%1\" was cancelled; the asset was not "
                                     "registered.")
                          .arg(assetName);
        break;
    case hvsc::Asset::Outcome::NothingSent:
        handleServiceError(ServiceFailure(
            Kind::Other, QStringLiteral("None of the files of \"%1\" could be sent to Halvora; "
                                        "the asset was not registered.")
                             .arg(assetName)));
        break;
    default:
        break;
    }
    return result;
}

void HVService::Cancel()
{
    // An upload and a plain call are tracked by separate pointers, and either may be null, so both
    // are tested.
    if (g_asset_)
        g_asset_->Cancel();
    if (activeTransport_)
        activeTransport_->cancel();
}

// Registers an asset from its XML. An empty serviceUrl keeps the endpoint the Call starts with. A
// refused address returns a QVariant holding a null string, the same value perform() gets as its
// fallback, so callers see one form of failure.
QVariant HVService::addAsset(const QString& xml, const QString& serviceUrl)
{
    Call call{QStringLiteral("addAsset_XML"), Service::Assets, true,
              {SoapParam::string(QStringLiteral("xmlData"), xml),
               SoapParam::string(QStringLiteral("sourceSystem"), sourceSystem_)},
              FaultForm::Long};
    call.timeoutMs = kLongTimeoutMs;
    if (!serviceUrl.isEmpty()) {
        // The session key travels with the registration: only to the service itself.
        if (!isTrustedServiceUrl(serviceUrl)) {
            // User info and query are cut from the address shown, as they can carry credentials.
            handleServiceError(ServiceFailure(
                Kind::Other, QStringLiteral("The asset cannot be registered at %1: it is not an "
                                            "address of the Halvora service.")
                                 .arg(QUrl(serviceUrl).toDisplayString(QUrl::RemoveUserInfo
                                                                        | QUrl::RemoveQuery))));
            return QString();
        }
        // The path is appended as it stands; no slash is put between the two parts.
        call.endpoint = serviceUrl + QLatin1String(hvsc::wire::info(Service::Assets).path);
    }
    return perform<QVariant>(call, QString(), [](const SoapReply& reply) {
        return QVariant(readTextResult(reply));
    });
}

QVariant HVService::makeUnmanagedAssetRemoveable(const QString& assetGuid,
                                                 const QStringList& timedDataList)
{
    const Call call{QStringLiteral("makeUnmanagedAssetRemoveable"), Service::Assets, true,
                    {SoapParam::string(QStringLiteral("assetGuid"), assetGuid),
                     SoapParam::stringArray(QStringLiteral("timedDataList"), timedDataList)},
                    FaultForm::Long};
    return perform<QVariant>(call, QString(), [](const SoapReply& reply) {
        return QVariant(readTextResult(reply));
    });
}

// The asset folder and asset library members of HVService: every one is one
// request to the Assets service.

#include "HVService.h"

#include <memory>

using hvsc::SoapParam;
using hvsc::SoapReply;

namespace {

// Each service method builds a call from a method name, the Assets service, typed parameters and a
// fault form, then hands it to perform or performList with a reader that turns the SOAP reply into
// the return type. Single results go through perform, which also takes a default value and a
// reader of the whole reply. Lists go through performList, whose reader gets one item node at a
// time. The single-result calls use FaultForm::TwoPart and the list calls FaultForm::Bare, so a
// new method should follow its own group.
SoapParam number(const char* name, int value)
{
    return SoapParam::integer(QString::fromLatin1(name), value);
}

SoapParam text(const char* name, const QString& value)
{
    return SoapParam::string(QString::fromLatin1(name), value);
}

// Turns one item node into a heap-allocated HVAsset wrapped in a QVariant. The pointer is stored
// as QObject*, so code that takes it out has to cast it back to reach the asset's own members.
QVariant readAsset(const pugi::xml_node& item)
{
    // The unique_ptr owns the asset while the fields are filled in, so an exception from a setter
    // or a conversion does not leak it.
    auto asset = std::make_unique<HVAsset>();
    asset->setGuid(SoapReply::toText(SoapReply::child(item, "guid")));
    asset->setName(SoapReply::toText(SoapReply::child(item, "name")));
    asset->setDescription(SoapReply::toText(SoapReply::child(item, "description")));
    asset->setThumbnail(SoapReply::toText(SoapReply::child(item, "thumbnail")));
    asset->setCreated(SoapReply::toLocalDateTime(SoapReply::child(item, "created")));
    asset->setTypeIcon(SoapReply::toText(SoapReply::child(item, "typeIcon")));
    asset->setTypeText(SoapReply::toText(SoapReply::child(item, "typeText")));
    // release() ends that ownership. A QVariant holding a QObject* does not delete the object, so
    // whoever receives the list item has to arrange its lifetime.
    return QVariant::fromValue<QObject*>(asset.release());
}

// Builds one folder from one item and does not descend into nested folders. The place in the tree
// is carried by id and parentID: an item with id 7 and parentID 3 belongs under the item with id
// 3. Ownership passes out through the QVariant as in readAsset.
QVariant readFolder(const pugi::xml_node& item)
{
    auto folder = std::make_unique<HVFolderNode>();
    folder->setId(SoapReply::toInt(SoapReply::child(item, "id")));
    folder->setParentID(SoapReply::toInt(SoapReply::child(item, "parentID")));
    folder->setName(SoapReply::toText(SoapReply::child(item, "name")));
    folder->setParentCount(SoapReply::toInt(SoapReply::child(item, "parentCount")));
    folder->setRights(SoapReply::toText(SoapReply::child(item, "rights")));
    return QVariant::fromValue<QObject*>(folder.release());
}

// Unlike the item readers above, this and the next three take the whole reply and convert its
// return element, which is the reader shape perform is given.
bool readBoolean(const SoapReply& reply)
{
    return SoapReply::toBoolean(reply.returnElement());
}

int readInt(const SoapReply& reply)
{
    return SoapReply::toInt(reply.returnElement());
}

QString readText(const SoapReply& reply)
{
    return SoapReply::toText(reply.returnElement());
}

// The value as it comes: empty for a nil one.
QVariant readValue(const SoapReply& reply)
{
    const pugi::xml_node element = reply.returnElement();
    // Keeps nil apart from empty text: a nil element gives an invalid QVariant, while an element
    // that is present but empty gives a valid one holding an empty string. Callers can tell them
    // apart with isValid(), which readText's plain QString does not offer.
    return SoapReply::isNil(element) ? QVariant() : QVariant(SoapReply::toText(element));
}

}  // namespace

// ---- folders ------------------------------------------------------------------------------

QVariant HVService::getAssetFolderXML(int folderID)
{
    return perform<QVariant>({QStringLiteral("getFolder_XML"), Service::Assets, true,
                              {number("folderID", folderID)}, FaultForm::TwoPart},
                             QVariant(), readValue);
}

int HVService::createAssetFolder(const QString& folderpath)
{
    return perform<int>({QStringLiteral("createFolder"), Service::Assets, true,
                         {text("folderPath", folderpath)}, FaultForm::TwoPart},
                        0, readInt);
}

QString HVService::getAssetFolderRights(int folderID)
{
    return perform<QString>({QStringLiteral("getFolderRights"), Service::Assets, true,
                             {number("folderID", folderID)}, FaultForm::TwoPart},
                            QString(), readText);
}

int HVService::createChildAssetFolder(int parentID, const QString& folderpath)
{
    return perform<int>({QStringLiteral("createChildFolder"), Service::Assets, true,
                         {number("parentID", parentID), text("folderPath", folderpath)},
                         FaultForm::TwoPart},
                        0, readInt);
}

bool HVService::deleteAssetFolder(int folderID)
{
    return perform<bool>({QStringLiteral("deleteFolder"), Service::Assets, true,
                          {number("folderID", folderID)}, FaultForm::TwoPart},
                         false, readBoolean);
}

// Answers with text from the service rather than the success flag that clearAssetFolder returns,
// so the two are not interchangeable for a caller.
QString HVService::clearAssetFolder_Async(int folderID)
{
    return perform<QString>({QStringLiteral("clearFolder_Async"), Service::Assets, true,
                             {number("folderID", folderID)}, FaultForm::TwoPart},
                            QString(), readText);
}

bool HVService::clearAssetFolder(int folderID)
{
    Call call{QStringLiteral("clearFolder"), Service::Assets, true,
              {number("folderID", folderID)}, FaultForm::TwoPart};
    // The call is a named variable here because the timeout has to be changed before perform gets
    // it; the other methods leave timeoutMs as Call sets it.
    call.timeoutMs = kLongTimeoutMs;
    return perform<bool>(call, false, readBoolean);
}

// The metadata travels as one string parameter, not as nested XML nodes. sourceSystem comes from
// the service object instead of the caller, so the value held in sourceSystem_ at the time of the
// call is what gets sent.
bool HVService::setAssetFolderMetadata(int folderID, const QString& metadataXML)
{
    return perform<bool>({QStringLiteral("setFolderMetadata"), Service::Assets, true,
                          {number("folderID", folderID), text("metadataXML", metadataXML),
                           text("sourceSystem", sourceSystem_)},
                          FaultForm::TwoPart},
                         false, readBoolean);
}

// ---- the asset library ---------------------------------------------------------------------

Collection* HVService::getAssetFolderTree(int folderID)
{
    return performList({QStringLiteral("getFolderTree"), Service::Assets, true,
                        {number("folderID", folderID)}, FaultForm::Bare},
                       readFolder);
}

// All ten filters are sent on every call, including those the caller left at their defaults;
// nothing is dropped or checked here.
Collection* HVService::getAssets(int folderID, int assetTypeID, int fileTypeID, int assetWidth,
                                 int assetHeight, const QString& sExtension,
                                 const QString& searchFor, const QString& searchBy,
                                 bool searchExact, const QString& sortBy)
{
    return performList({QStringLiteral("getAssets"), Service::Assets, true,
                        {number("folderID", folderID), number("assetTypeID", assetTypeID),
                         number("fileTypeID", fileTypeID),
                         number("assetWidth", assetWidth),
                         number("assetHeight", assetHeight), text("sExtension", sExtension),
                         text("searchFor", searchFor), text("searchBy", searchBy),
                         SoapParam::boolean(QStringLiteral("searchExact"), searchExact),
                         text("sortBy", sortBy)},
                        FaultForm::Bare},
                       readAsset);
}

Collection* HVService::getFolderAssets(int folderID)
{
    // Only the folder is given, so the other nine filters take the default arguments from the
    // declaration of getAssets. Changing those defaults changes what this method asks for too.
    return getAssets(folderID);
}

// A separate service method, not getAssets with a search filter, though its items are read by the
// same readAsset and so have the same fields and ownership.
Collection* HVService::getAssetsByName(const QString& name, int folderID)
{
    return performList({QStringLiteral("getAssetsByName"), Service::Assets, true,
                        {text("name", name), number("folderID", folderID)}, FaultForm::Bare},
                       readAsset);
}

bool HVService::deleteAsset(const QString& assetGuid)
{
    return perform<bool>({QStringLiteral("deleteAsset"), Service::Assets, true,
                          {text("assetGuid", assetGuid)}, FaultForm::TwoPart},
                         false, readBoolean);
}

// Uses readValue rather than readText, so a nil preview URL reaches the caller as an invalid
// QVariant instead of looking like an empty string.
QVariant HVService::getAssetPreviewUrl(const QString& assetGuid)
{
    return perform<QVariant>({QStringLiteral("getAssetPreviewUrl"), Service::Assets, true,
                              {text("assetGuid", assetGuid)}, FaultForm::TwoPart},
                             QVariant(), readValue);
}

#pragma once

// The pictures of the asset manager: one per asset type (as the service names
// the type in an asset's typeText), a broken picture, and the two folder
// pictures. Drawn here, so that they look the same on every desktop.

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace AssetTypePictures {

// The type names the manager has pictures for, in the order of its picture
// boxes: "Broken", "Animation", "Image", "Document", "Audio", "Video", "XML",
// "Text", "Presentation", "pdf", "Other".
const QStringList& boxNames();
// The keys of the small pictures of the list: "Image", "Animation", "Audio",
// "Document", "Unknown Type", "pdf", "Presentation", "Text", "Video", "XML".
const QStringList& smallKeys();

// A large picture of a type (a box name), or of an unknown one.
QPixmap large(const QString& type);
// A 16 by 16 picture of a type (a small key), or of an unknown one.
QPixmap small(const QString& type);
QPixmap folder(bool open);

}  // namespace AssetTypePictures

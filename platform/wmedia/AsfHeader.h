#pragma once

#include "WMMarkers.h"

#include <QList>
#include <QString>

namespace wmedia {

// Writes `commands` into the header of the ASF file `file` as its script command object
// (in place of one it had), so that a player carries them out at their times: the
// header's size and object count and the file size in its file properties follow, and the
// data and index objects after the header are copied unchanged (their packets and index
// entries count from the data object, not from the start of the file). The file is
// replaced only by a complete new copy. Without commands the file stays as it is. Returns
// the reason of a failure, or an empty text.
QString writeScriptCommands(const QString& file, const QList<ScriptCommand>& commands);

} // namespace wmedia

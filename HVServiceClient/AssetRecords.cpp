/*
 * Registers the asset record classes under their HVSC names for automation.
 */
#include "AssetRecords.h"

#include "Automation.h"

ORBETTE_REGISTER_CLASS("HVSC.HVAsset", HVAsset);
ORBETTE_REGISTER_CLASS("HVSC.HVFolderNode", HVFolderNode);
ORBETTE_REGISTER_CLASS("HVSC.Representation", Representation);

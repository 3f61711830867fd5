// The plug-in file: "ZelvoHV.so" offers the class plugin as "ZelvoHV.plugin".
#include "Automation.h"
#include "plugin.h"

ORBETTE_PLUGIN_CLASS(plugin)

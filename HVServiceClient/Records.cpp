// Registers the record classes that callers create by ProgID.
#include "Automation.h"
#include "Quota.h"
#include "UserAccountInfo.h"

ORBETTE_REGISTER_CLASS("HVSC.UserAccountInfo", UserAccountInfo);
ORBETTE_REGISTER_CLASS("HVSC.Quota", Quota);

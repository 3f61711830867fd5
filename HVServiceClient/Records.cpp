// Registers the record classes that callers create by ProgID.
#include "Automation.h"
#include "DataRecord.h"
#include "ProjectRecords.h"
#include "Quota.h"
#include "TemplateInfo.h"
#include "UserAccountInfo.h"

ORBETTE_REGISTER_CLASS("HVSC.UserAccountInfo", UserAccountInfo);
ORBETTE_REGISTER_CLASS("HVSC.Quota", Quota);
ORBETTE_REGISTER_CLASS("HVSC.DataRecord", DataRecord);
ORBETTE_REGISTER_CLASS("HVSC.DataRecordEntry", DataRecordEntry);
ORBETTE_REGISTER_CLASS("HVSC.DataRecordEntryValue", DataRecordEntryValue);
ORBETTE_REGISTER_CLASS("HVSC.TemplateInfo", TemplateInfo);
ORBETTE_REGISTER_CLASS("HVSC.ThemeInfo", ThemeInfo);
ORBETTE_REGISTER_CLASS("HVSC.ThemeTemplate", ThemeTemplate);
ORBETTE_REGISTER_CLASS("HVSC.ProjectInfo", ProjectInfo);
ORBETTE_REGISTER_CLASS("HVSC.DeploymentInfo", DeploymentInfo);
ORBETTE_REGISTER_CLASS("HVSC.DeploymentStatusInfo", DeploymentStatusInfo);
ORBETTE_REGISTER_CLASS("HVSC.DeploymentEnvironmentInfo", DeploymentEnvironmentInfo);
ORBETTE_REGISTER_CLASS("HVSC.Component", Component);
ORBETTE_REGISTER_CLASS("HVSC.Property", Property);
ORBETTE_REGISTER_CLASS("HVSC.Metadata", Metadata);

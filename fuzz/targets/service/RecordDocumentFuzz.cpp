// The record documents the service hands out and the publish record keeps:
// DATARECORD, TEMPLATE and THEME, read with their records' readers and written back.
#include "Automation.h"
#include "Collection.h"
#include "DataRecord.h"
#include "FuzzSupport.h"
#include "TemplateInfo.h"

namespace {

template <class Record>
void readAndWrite(Record& record, const QString& xml)
{
    try {
        record.readXML(xml);
        record.getXML();
    } catch (const automation::Error&) {
        // A clear error is the answer to a document the record cannot hold.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString xml = fuzz::text(data, size);
    DataRecord record;
    readAndWrite(record, xml);
    TemplateInfo templateInfo;
    readAndWrite(templateInfo, xml);
    try {
        templateInfo.GetMetadata(QStringLiteral("TITLE"));
    } catch (const automation::Error&) {
    }
    ThemeInfo theme;
    theme.setThemeTemplateList(new Collection);
    readAndWrite(theme, xml);
    return 0;
}

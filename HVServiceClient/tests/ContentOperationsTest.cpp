// The content operations against the emulator: every operation's success,
// fault form and transport failures, then what each group of operations
// sends, reads and keeps.

#include "DataRecord.h"
#include "EmulatorFixture.h"
#include "InZone.h"
#include "ProjectRecords.h"
#include "TemplateInfo.h"

#include <QJsonDocument>

#include <functional>
#include <memory>

namespace {

using Form = hvsc::SoapFault::Form;

// A result as the table compares it: a count for lists, one field for records,
// the value itself for scalars; nothing for no object.
template <class T>
QVariant summary(T* object, const std::function<QVariant(T*)>& field)
{
    if (!object)
        return {};
    const QVariant value = field(object);
    delete object;
    return value;
}

QVariant countOf(Collection* list)
{
    return summary<Collection>(list, [](Collection* l) { return QVariant(l->Count()); });
}

QStringList texts(const Collection* list)
{
    QStringList items;
    for (const QVariant& item : list->items())
        items << item.toString();
    return items;
}

// The project's data record as the publishing build hands it over.
std::unique_ptr<DataRecord> projectRecord()
{
    auto record = std::make_unique<DataRecord>();
    record->setGuid(QStringLiteral("DR-THEME-CORPORATE"));
    record->setName(QStringLiteral("Corporate Blue"));
    record->setEntries(new Collection);
    record->setTemplateGuidList(new Collection);
    record->templateGuidList()->Add(QStringLiteral("TPL-P1-PRES"));
    auto* entry = new DataRecordEntry;
    entry->setLabel(QStringLiteral("Title"));
    entry->guidList()->Add(QStringLiteral("MANAGE-TITLE"));
    entry->setValue(new DataRecordEntryValue);
    entry->value()->setValue(QStringLiteral("Board"));
    record->entries()->Add(QVariant::fromValue<QObject*>(entry));
    return record;
}

struct Operation {
    const char* soapName;
    Form form;
    std::function<QVariant(HVService&)> call;
    QVariant success;   // invalid: any non-empty text
    QVariant fallback;  // the default result
};

void PrintTo(const Operation& op, std::ostream* out)
{
    *out << op.soapName;
}

const QString kP1 = QStringLiteral("PRJ-1001-0001");

const Operation kOperations[] = {
    {"createProject", Form::FourPart,
     [](HVService& s) { return s.createProject(QStringLiteral("Board"), QStringLiteral("Yearly")); },
     QVariant(), QVariant()},
    {"deleteProject", Form::ThreePart,
     [](HVService& s) { return QVariant(s.deleteProject(QStringLiteral("PRJ-1001-0002"))); }, true,
     false},
    {"projectExists", Form::FourPart, [](HVService& s) { return QVariant(s.projectExists(kP1)); },
     true, false},
    {"hasDeployedTemplate", Form::FourPart,
     [](HVService& s) { return QVariant(s.hasDeployedTemplate(kP1)); }, true, false},
    {"getProjectList_Array", Form::Long, [](HVService& s) { return countOf(s.getProjectList()); }, 2,
     QVariant()},
    {"getProjectListByType_Array", Form::Long,
     [](HVService& s) { return countOf(s.getProjectList(QStringLiteral("O"))); }, 1, QVariant()},
    {"getProjectProperties", Form::Long,
     [](HVService& s) {
         return summary<ProjectInfo>(s.getProjectInfo(kP1), [](ProjectInfo* p) { return QVariant(p->name()); });
     },
     QStringLiteral("Quarterly Review"), QVariant()},
    {"setProjectDeploymentDefinition", Form::ThreePart,
     [](HVService& s) { return QVariant(s.setProjectDeploymentDefinition(kP1, 2, QStringLiteral("q"))); },
     true, false},
    {"setProjectType", Form::ThreePart,
     [](HVService& s) { return QVariant(s.setProjectType(kP1, QStringLiteral("O"))); }, true, false},
    {"hasTemplateAccess", Form::ThreePart,
     [](HVService& s) { return QVariant(s.hasTemplateAccess(QStringLiteral("TPL-GLOBAL-STD"))); }, true,
     false},
    {"getFullTemplateList_Array", Form::Long,
     [](HVService& s) {
         return countOf(s.getTemplateList(QString(), QStringLiteral("getFullTemplateList_Array")));
     },
     3, QVariant()},
    {"getProjectTemplateList_Array", Form::Long,
     [](HVService& s) { return countOf(s.getProjectTemplateList(kP1, true)); }, 2, QVariant()},
    {"setDeploymentVersionDuration", Form::FourPart,
     [](HVService& s) {
         return QVariant(s.setDeploymentVersionDuration(QStringLiteral("VER-P1-PRES-1"), 40000));
     },
     true, false},
    {"setTemplateMetadata", Form::FourPart,
     [](HVService& s) {
         return QVariant(s.setTemplateMetadata(QStringLiteral("TPL-P1-PRES"),
                                               QStringLiteral("<METADATA><A>1</A></METADATA>")));
     },
     true, false},
    {"templateExists", Form::FourPart,
     [](HVService& s) { return QVariant(s.templateExists(QStringLiteral("TPL-P1-LOBBY"))); }, true, false},
    {"getTemplateInfo", Form::Quiet,
     [](HVService& s) {
         return summary<TemplateInfo>(s.getTemplateInfo(QStringLiteral("TPL-GLOBAL-STD")),
                                      [](TemplateInfo* t) { return QVariant(t->name()); });
     },
     QStringLiteral("Standard Presentation"), QVariant()},
    {"getThemeTemplateInfo", Form::Quiet,
     [](HVService& s) {
         return summary<TemplateInfo>(
             s.getThemeTemplateInfo(QStringLiteral("THM-CORPORATE"), QStringLiteral("TPL-GLOBAL-LOBBY")),
             [](TemplateInfo* t) { return QVariant(t->name()); });
     },
     QStringLiteral("Standard Lobby"), QVariant()},
    {"copyTemplate", Form::FourPart,
     [](HVService& s) {
         return QVariant(s.copyTemplate(QStringLiteral("TPL-GLOBAL-STD"), kP1, QStringLiteral("Copy"), false));
     },
     QVariant(), QString()},
    {"deleteTemplate", Form::FourPart,
     [](HVService& s) { return s.deleteTemplate(QStringLiteral("TPL-P1-LOBBY")); },
     QStringLiteral("true"), QVariant()},
    {"deploy", Form::CodeOnly,
     [](HVService& s) {
         return QVariant(s.Deploy({QStringLiteral("DR-P1")}, {QStringLiteral("TPL-P1-PRES")}).size());
     },
     1, 0},
    {"getDeploymentStatusList_Array", Form::Long,
     [](HVService& s) { return countOf(s.getDeploymentStatusList({QStringLiteral("DEP-P1-PRES-1")})); },
     1, QVariant()},
    {"getDeploymentInfo", Form::FourPart,
     [](HVService& s) {
         return summary<DeploymentInfo>(s.getDeploymentInfo(QStringLiteral("TPL-P1-PRES")),
                                        [](DeploymentInfo* d) { return QVariant(d->link()); });
     },
     QStringLiteral("http://presentations.example.com/quarterly/index.html"), QVariant()},
    {"getDeploymentEnvironmentList_Array", Form::Long,
     [](HVService& s) { return countOf(s.getDeploymentEnvironmentList()); }, 2, QVariant()},
    {"getDataRecord", Form::Quiet,
     [](HVService& s) {
         return summary<DataRecord>(s.getDataRecord({QStringLiteral("TPL-P1-PRES")}),
                                    [](DataRecord* r) { return QVariant(r->guid()); });
     },
     QStringLiteral("DR-P1"), QVariant()},
    {"getThemeDataRecord", Form::Quiet,
     [](HVService& s) {
         return summary<DataRecord>(s.getThemeDataRecord(QStringLiteral("THM-CORPORATE")),
                                    [](DataRecord* r) { return QVariant(r->entries()->Count()); });
     },
     4, QVariant()},
    {"getDataRecordEntry", Form::Quiet,
     [](HVService& s) {
         return summary<DataRecordEntry>(
             s.getDataRecordEntry(QStringLiteral("TPL-P1-PRES"), QString(), QStringLiteral("Title")),
             [](DataRecordEntry* e) { return QVariant(e->value()->value()); });
     },
     QStringLiteral("Quarterly Review"), QVariant()},
    {"createDataRecord", Form::ThreePart,
     [](HVService& s) { return s.createDataRecord(projectRecord().get(), kP1, true); }, QVariant(),
     QVariant()},
    {"setDataRecordSyncData", Form::ThreePart,
     [](HVService& s) {
         return s.setDataRecordSyncData(QStringLiteral("DR-P1"), QStringLiteral("TPL-P1-PRES"),
                                        QStringLiteral("<SYNC/>"));
     },
     QStringLiteral("true"), QVariant()},
    {"getComponents", Form::Bare,
     [](HVService& s) {
         return countOf(s.getComponents(QStringLiteral("TPL-P1-PRES"), QString(), QString(),
                                        QStringLiteral("Video")));
     },
     1, QVariant()},
};

QString faultText(Form form)
{
    const QString two = QStringLiteral("Fault:Server.Injected urn:test:faults");
    const QString three = two + QStringLiteral(" Injected reason ");
    switch (form) {
    case Form::Bare: return QStringLiteral("Fault:");
    case Form::CodeOnly: return QStringLiteral("Fault:Server.Injected");
    case Form::TwoPart: return two;
    case Form::ThreePart: return three;
    case Form::FourPart: return three + QStringLiteral("http://actor/ ");
    case Form::Long: return three + QStringLiteral("http://actor/ first second");
    case Form::Quiet: break;
    }
    return {};
}

const QJsonObject kFaultExtra{
    {QStringLiteral("faultcode"), QStringLiteral("Server.Injected")},
    {QStringLiteral("faultcodeNamespace"), QStringLiteral("urn:test:faults")},
    {QStringLiteral("faultstring"), QStringLiteral("Injected reason")},
    {QStringLiteral("faultactor"), QStringLiteral("http://actor/")},
    {QStringLiteral("detail"), QJsonArray{QStringLiteral("first"), QStringLiteral("second")}},
};

const QString kContact = QStringLiteral("Could not contact the Halvora service.");

}  // namespace

// A session on the default account with its content.
class ContentTest : public EmulatorTest {
protected:
    void SetUp() override
    {
        EmulatorTest::SetUp();
        startOver();
    }

    void startOver()
    {
        ASSERT_TRUE(emulator()->reset()) << emulator()->errorString().toStdString();
        openSession();
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->clearJournal());
        service.ShowAlerts(false);
        service.setLastErrID(0);
        service.setLastErrMsg(QString());
    }

    // Requests the service refused for breaking its wire rules (a fault the
    // service answers on its own is not one).
    QStringList brokenRequests()
    {
        QStringList broken;
        for (const QJsonValue& entry : emulator()->journal())
            if (!entry[QStringLiteral("accepted")].toBool() && entry[QStringLiteral("injected")].isNull()
                && !entry[QStringLiteral("faulted")].toBool())
                broken << entry[QStringLiteral("operation")].toString() + QStringLiteral(": ")
                              + entry[QStringLiteral("reason")].toString();
        return broken;
    }

    // The parameters of the last request of `operation` as name -> value.
    QJsonObject sentParams(const QString& operation)
    {
        const QList<QJsonObject> sent = requests(operation);
        QJsonObject params;
        if (sent.isEmpty())
            return params;
        for (const QJsonValue& p : sent.last()[QStringLiteral("params")].toArray())
            params[p[QStringLiteral("name")].toString()] = p.toObject();
        return params;
    }

    QJsonObject state()
    {
        // setState with nothing changed answers the whole state.
        return stateAfter({});
    }

    QJsonObject stateAfter(const QJsonObject& changes)
    {
        emulator()->setState(changes);
        return lastState_;
    }

    QJsonObject lastState_;
};

class ContentOperationTest : public ContentTest, public ::testing::WithParamInterface<Operation> {
protected:
    QVariant run() { return GetParam().call(service); }
};

TEST_P(ContentOperationTest, succeedsWithARequestTheServiceAccepts)
{
    service.setLastErrID(77);
    const QVariant result = run();
    if (GetParam().success.isValid()) {
        EXPECT_EQ(result, GetParam().success);
    } else {
        EXPECT_FALSE(result.toString().isEmpty()) << service.lastErrMsg().toStdString();
    }
    const QList<QJsonObject> sent = requests(QString::fromLatin1(GetParam().soapName));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first()[QStringLiteral("accepted")].toBool())
        << sent.first()[QStringLiteral("reason")].toString().toStdString();
    EXPECT_TRUE(brokenRequests().isEmpty()) << brokenRequests().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(service.lastErrID(), 77);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

TEST_P(ContentOperationTest, showsItsFaultFormAndRecordsTheFault)
{
    ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName), QStringLiteral("fault"), 1,
                                   kFaultExtra));
    EXPECT_EQ(run(), GetParam().fallback);
    if (GetParam().form == Form::Quiet) {
        EXPECT_TRUE(prompter->prompts.isEmpty());
    } else {
        ASSERT_EQ(prompter->messages().size(), 1);
        EXPECT_EQ(prompter->messages().first(), faultText(GetParam().form));
        EXPECT_EQ(prompter->prompts.first().title, QString());
    }
    EXPECT_EQ(service.lastErrID(), HVService::ServiceFault);
    EXPECT_EQ(service.lastErrMsg(), QStringLiteral("Injected reason"));
}

TEST_P(ContentOperationTest, reportsTransportFailures)
{
    struct Failure {
        const char* kind;
        int id;
        QString message;
    };
    const Failure failures[] = {
        {"http500", 0, QStringLiteral("Disk full")},
        {"reset", HVService::Unavailable,
         kContact + QStringLiteral("\r\nThe service is currently undergoing a maintenance upgrade.\r\n"
                                   "Service should be restored in less than 10 minutes.")},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.kind);
        startOver();
        service.ShowAlerts(true);
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName),
                                       QString::fromLatin1(f.kind), 1,
                                       {{QStringLiteral("faultstring"), QStringLiteral("Disk full")}}));
        EXPECT_EQ(run(), GetParam().fallback);
        EXPECT_EQ(service.lastErrID(), f.id);
        EXPECT_EQ(service.lastErrMsg(), f.message);
        ASSERT_EQ(prompter->prompts.size(), 1);
        EXPECT_EQ(prompter->prompts.first().title, QStringLiteral("Halvora"));
    }
}

INSTANTIATE_TEST_SUITE_P(Every, ContentOperationTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             return std::string(info.param.soapName);
                         });

// The content operations against the emulator: every operation's success,
// fault form and transport failures, then what each group of operations
// sends, reads and keeps.

#include "Automation.h"
#include "DataRecord.h"
#include "EmulatorFixture.h"
#include "InZone.h"
#include "InjectedFault.h"
#include "OpenSession.h"
#include "ProjectRecords.h"
#include "TemplateInfo.h"

#include <QJsonDocument>
#include <QTextDocument>

#include <functional>
#include <memory>

namespace {

using Form = hvsc::SoapFault::Form;

// A result as the table compares it: a count for lists, one field for records,
// the value itself for scalars; nothing for no object.
template <class T>
QVariant summary(T* object, const std::function<QVariant(T*)>& field)
{
    // No object gives an invalid QVariant, which is the fallback the table lists for the
    // operations that return a record or a list.
    if (!object)
        return {};
    // The field is read before the object is deleted, so a field function must return a value of
    // its own and nothing that points into the object.
    const QVariant value = field(object);
    delete object;
    return value;
}

// Takes over the list and deletes it. An empty list gives 0 and no list gives an invalid QVariant,
// so the table can tell "nothing found" from "failed".
QVariant countOf(Collection* list)
{
    return summary<Collection>(list, [](Collection* l) { return QVariant(l->Count()); });
}

// Unlike countOf, this leaves the list with its owner, so it can be used on lists that belong to a
// record.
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
    // Complete by the rules of createDataRecord: both lists are present and the entry has a value
    // object. anIncompleteDataRecordIsNotSent takes the value away again to show that such a
    // record is refused.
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

// One row drives the three parts of succeedsFaultsAndFailsAsItsFormSays: the call is compared with
// success once, and with fallback after a fault and after each transport failure.
struct Operation {
    // The name on the wire. It is used to find the request in the journal, to inject the failures
    // and to name the test, so it must match what the call really sends, not the C++ method:
    // getProjectList with a type goes out as getProjectListByType_Array.
    const char* soapName;
    // Chooses the fault text expected from faultText; Quiet means that a fault shows no box at
    // all.
    Form form;
    std::function<QVariant(HVService&)> call;
    // Left invalid where the service makes up the result, such as the guid of a new project or the
    // token of a server process.
    QVariant success;   // invalid: any non-empty text
    QVariant fallback;  // the default result
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter;
// without it, a failing test would show the raw bytes of the struct.
void PrintTo(const Operation& op, std::ostream* out)
{
    *out << op.soapName;
}

const QString kP1 = QStringLiteral("PRJ-1001-0001");

// A call may use other operations to prepare, but it must send its own soapName exactly once,
// because the success part counts those requests. The failures are injected under soapName too, so
// the preparing calls still succeed.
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
         // Deploy gives back a list of guids, empty on failure, so the row compares sizes: one
         // guid for the one template, or 0.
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
     8, QVariant()},
    {"getDataRecordEntry", Form::Quiet,
     [](HVService& s) {
         // The guid is left empty and the entry is looked up by its label;
         // aThemesDataRecordCarriesItsFormFields does it the other way round.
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
    // ---- themes ----
    {"getFullThemeList_Array", Form::Long,
     [](HVService& s) {
         return countOf(s.getThemeList(QStringLiteral("Orbette"), QStringLiteral("getFullThemeList_Array")));
     },
     4, QVariant()},
    {"getThemeInfo", Form::Long,
     [](HVService& s) {
         return summary<ThemeInfo>(s.getThemeInfo(QStringLiteral("THM-CORPORATE")),
                                   [](ThemeInfo* t) { return QVariant(t->name()); });
     },
     QStringLiteral("Corporate Blue"), QVariant()},
    {"applyTheme", Form::CodeOnly,
     [](HVService& s) {
         return QVariant(s.applyTheme(QStringLiteral("THM-CORPORATE"), QStringLiteral("PRJ-1001-0002")));
     },
     true, false},
    // ---- server processes (the polls and results on the token's node) ----
    {"clearProject", Form::ThreePart, [](HVService& s) { return QVariant(s.clearProject(kP1)); }, true,
     false},
    {"clearProject_Async", Form::ThreePart,
     [](HVService& s) { return QVariant(s.clearProject_Async(kP1)); }, QVariant(), QString()},
    {"undeployProject_Async", Form::ThreePart,
     [](HVService& s) { return QVariant(s.undeployProject_Async(kP1)); }, QVariant(), QString()},
    {"terminateUserAccount_Async", Form::ThreePart,
     [](HVService& s) { return QVariant(s.terminateUserAccount_Async()); }, QVariant(), QString()},
    {"isProcessComplete", Form::ThreePart,
     [](HVService& s) { return QVariant(s.isProcessComplete(s.clearProject_Async(kP1))); }, false,
     false},
    {"getProcessPercentComplete", Form::ThreePart,
     [](HVService& s) {
         // The value 40 is expected after exactly one poll. The next row asks for the message
         // without polling and expects "Working:0", so adding or dropping a poll here changes the
         // result.
         const QString token = s.clearProject_Async(kP1);
         s.isProcessComplete(token);
         return QVariant(s.getProcessPercentComplete(token));
     },
     40, 0},
    {"getProcessMessage", Form::ThreePart,
     [](HVService& s) { return QVariant(s.getProcessMessage(s.clearProject_Async(kP1))); },
     QStringLiteral("Working:0"), QString()},
    {"clearProject_Result", Form::ThreePart,
     [](HVService& s) {
         const QString token = s.clearProject_Async(kP1);
         // A poll that fails also returns false, so without the check of lastErrMsg a broken
         // process would keep this loop running for ever. The result is fetched after the loop in
         // either case.
         while (!s.isProcessComplete(token) && s.lastErrMsg().isEmpty()) {}
         return QVariant(s.clearProject_Result(token));
     },
     true, false},
    {"undeployProject_Result", Form::ThreePart,
     [](HVService& s) {
         const QString token = s.undeployProject_Async(kP1);
         while (!s.isProcessComplete(token) && s.lastErrMsg().isEmpty()) {}
         return QVariant(s.undeployProject_Result(token));
     },
     true, false},
    {"terminateUserAccount_Result", Form::ThreePart,
     [](HVService& s) {
         // The same polling as for the two project processes, but the token comes from the
         // account-wide call, which takes no project.
         const QString token = s.terminateUserAccount_Async();
         while (!s.isProcessComplete(token) && s.lastErrMsg().isEmpty()) {}
         return QVariant(s.terminateUserAccount_Result(token));
     },
     true, false},
};

const QString kContact = QStringLiteral("Could not contact the Halvora service.");

}  // namespace

// A session on the default account with its content.
class ContentTest : public OpenSessionTest {
protected:
    // Runs the fixture's SetUp again in the middle of a test, for a new session on the default
    // content. The callers also count on it to empty the prompts, since each part expects exactly
    // one message after its own failure.
    void startOver() { OpenSessionTest::SetUp(); }

    // Requests the service refused for breaking its wire rules (a fault the
    // service answers on its own is not one).
    QStringList brokenRequests()
    {
        // A refused request counts here if the journal marks it neither as injected nor as
        // faulted. So a test may provoke faults and transport failures and still require this list
        // to be empty; each item reads "operation: reason".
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
        // Keeps the whole journal entry of each parameter, not just its value, so callers can also
        // look at its type or its members. It is empty when the operation was not requested, which
        // one test uses to show that a call was not made.
        const QList<QJsonObject> sent = requests(operation);
        QJsonObject params;
        if (sent.isEmpty())
            return params;
        for (const QJsonValue& p : sent.last()[QStringLiteral("params")].toArray())
            params[p[QStringLiteral("name")].toString()] = p.toObject();
        return params;
    }

    // The members of a compound parameter as the journal shows them.
    static QJsonArray members(const QJsonObject& param)
    {
        return param[QStringLiteral("members")].toArray();
    }
    static QJsonObject member(const QJsonObject& param, const QString& name)
    {
        // Returns the first member of that name, or an empty object. As the result has the same
        // shape as a parameter, calls can be nested, as in members(member(dr, "entries")).
        for (const QJsonValue& m : members(param))
            if (m[QStringLiteral("name")].toString() == name)
                return m.toObject();
        return {};
    }
};

class ContentOperationTest : public ContentTest, public ::testing::WithParamInterface<Operation> {
protected:
    // Uses the fixture's service at the moment of the call, so after startOver the same row runs
    // on the new session.
    QVariant run() { return GetParam().call(service); }
};

// One test per operation (each test is a process with its own emulator).
TEST_P(ContentOperationTest, succeedsFaultsAndFailsAsItsFormSays)
{
    {
        SCOPED_TRACE("success");
        // A marker that no operation sets. Finding 77 again at the end of this part shows that a
        // success leaves the last error id as it was, rather than clearing it to 0.
        service.setLastErrID(77);
        const QVariant result = run();
        if (GetParam().success.isValid()) {
            EXPECT_EQ(result, GetParam().success);
        } else {
            EXPECT_FALSE(result.toString().isEmpty()) << service.lastErrMsg().toStdString();
        }
        const QList<QJsonObject> sent = requests(QString::fromLatin1(GetParam().soapName));
        // Exactly one request: the operation is neither skipped nor repeated behind the caller's
        // back.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent.first()[QStringLiteral("accepted")].toBool())
            << sent.first()[QStringLiteral("reason")].toString().toStdString();
        EXPECT_TRUE(brokenRequests().isEmpty())
            << brokenRequests().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(service.lastErrID(), 77);
        EXPECT_TRUE(prompter->prompts.isEmpty());
    }
    {
        SCOPED_TRACE("fault");
        // The success part may have changed the content for good: the deleteProject row has
        // removed its project by now, and a second run on the same state would fail for that
        // reason instead of the injected one.
        startOver();
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName),
                                       QStringLiteral("fault"), 1, kFaultExtra));
        EXPECT_EQ(run(), GetParam().fallback);
        // Quiet forms hide the box but not the error: the id and the message checked below are set
        // for them as well.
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
    struct Failure {
        const char* kind;
        int id;
        QString message;
    };
    // An HTTP 500 is an answer, so its faultstring becomes the message. A reset connection brings
    // no answer, and the fixed contact text is expected although the same faultstring was passed
    // to inject.
    const Failure failures[] = {
        {"http500", HVService::OtherFailure, QStringLiteral("Disk full")},
        {"reset", HVService::Unavailable,
         kContact + QStringLiteral("\r\nThe service is currently undergoing a maintenance upgrade.\r\n"
                                   "Service should be restored in less than 10 minutes.")},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.kind);
        startOver();
        // Set after startOver, so that the new session's own setting cannot undo it.
        service.ShowAlerts(true);
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName),
                                       QString::fromLatin1(f.kind), 1,
                                       {{QStringLiteral("faultstring"), QStringLiteral("Disk full")}}));
        EXPECT_EQ(run(), GetParam().fallback);
        EXPECT_EQ(service.lastErrID(), f.id);
        EXPECT_EQ(service.lastErrMsg(), f.message);
        // There is no exception for Quiet here: with alerts on, a transport failure shows one box
        // for each operation in the table. Its title is "Halvora", while a fault's box has none.
        ASSERT_EQ(prompter->prompts.size(), 1);
        EXPECT_EQ(prompter->prompts.first().title, QStringLiteral("Halvora"));
    }
}

INSTANTIATE_TEST_SUITE_P(Every, ContentOperationTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             // GoogleTest requires these names to be unique and to consist of
                             // letters, digits and underscores, so a new row needs a soapName that
                             // no other row uses.
                             return std::string(info.param.soapName);
                         });

// ---- projects ------------------------------------------------------------------------------

TEST_F(ContentTest, aProjectIsCreatedTypedDefinedListedAndDeleted)
{
    const QString guid = service.createProject(QStringLiteral("Board"), QStringLiteral("Yearly")).toString();
    ASSERT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
    // The optional form of the question, so that a failed call could not pass for an answer.
    EXPECT_EQ(service.askProjectExists(guid), std::optional<bool>(true));
    EXPECT_TRUE(service.setProjectType(guid, QStringLiteral("O")));
    std::unique_ptr<Collection> typed(service.getProjectList(QStringLiteral("O")));
    ASSERT_NE(typed, nullptr);
    // One project of type O was there before (the table's getProjectListByType_Array row counts
    // 1), and the new one follows it. Collection counts from 1, so itemAs(2) is the last of the
    // two.
    ASSERT_EQ(typed->Count(), 2);
    EXPECT_EQ(typed->itemAs<ProjectInfo>(2)->guid(), guid);
    EXPECT_EQ(sentParams(QStringLiteral("getProjectListByType_Array"))[QStringLiteral("type")]
                  [QStringLiteral("value")].toString(),
              QStringLiteral("O"));

    // The service's own answer counts: the staging environment wants a path.
    EXPECT_FALSE(service.setProjectDeploymentDefinition(guid, 2));
    // The path was left out of the call, yet the request still carries deploymentPath with its
    // type.
    EXPECT_EQ(sentParams(QStringLiteral("setProjectDeploymentDefinition"))[QStringLiteral("deploymentPath")]
                  [QStringLiteral("type")].toString(),
              QStringLiteral("string"));
    EXPECT_TRUE(service.setProjectDeploymentDefinition(guid, 2, QStringLiteral("board")));
    std::unique_ptr<ProjectInfo> info(service.getProjectInfo(guid));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name(), QStringLiteral("Board"));
    EXPECT_EQ(info->description(), QStringLiteral("Yearly"));
    EXPECT_EQ(info->creator(), kUser);
    EXPECT_EQ(info->deploymentDefID(), 2);
    EXPECT_EQ(info->deploymentPath(), QStringLiteral("board"));
    // The Occurs methods tell a field that came with a value from one that merely has its default;
    // the type id does not occur even though the type was set above.
    EXPECT_TRUE(info->createdOccurs());
    EXPECT_FALSE(info->hasDeployedTemplate());
    EXPECT_FALSE(info->typeIDOccurs());

    EXPECT_TRUE(service.deleteProject(guid));
    // The caller passes nothing but the guid; deleteProject itself asks the service to undeploy as
    // well.
    EXPECT_EQ(sentParams(QStringLiteral("deleteProject"))[QStringLiteral("doUndeploy")]
                  [QStringLiteral("value")].toString(),
              QStringLiteral("true"));
    EXPECT_EQ(service.askProjectExists(guid), std::optional<bool>(false));
    // Deleting it again: the service answers False, and that is what comes back.
    EXPECT_FALSE(service.deleteProject(guid));
    EXPECT_TRUE(brokenRequests().isEmpty()) << brokenRequests().join(QLatin1Char('\n')).toStdString();
    // Two calls above returned false because the service answered no. Such an answer is a result,
    // not an error, so the id is still 0 and no box appeared.
    EXPECT_EQ(service.lastErrID(), 0);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

TEST_F(ContentTest, aDuplicateProjectNameHasItsOwnMessage)
{
    // Differs from the existing name in letter case only, which is enough to be refused, and
    // contains "<1>", which would vanish if the text were shown as markup. The message has to
    // repeat the name as the caller wrote it.
    const QString name = QStringLiteral("quarterly REVIEW <1>");
    ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(R"({"projects": [
        {"guid": "PRJ-X", "account": 1001, "name": "Quarterly Review <1>", "type": "O"}]})")
                                         .object()));
    EXPECT_FALSE(service.createProject(name, QString()).isValid());
    ASSERT_EQ(prompter->messages().size(), 1);
    const QString expected = QStringLiteral("A project named quarterly REVIEW <1> already exists. "
                                            "Please select another name for the project");
    // Works out what the user would read: text that Qt takes for rich text is rendered first,
    // other text is compared as it stands. Either way "<1>" has to be visible, while lastErrMsg
    // holds the plain text.
    QTextDocument shown;
    shown.setHtml(prompter->messages().first());
    EXPECT_EQ(Qt::mightBeRichText(prompter->messages().first()) ? shown.toPlainText()
                                                                : prompter->messages().first(),
              expected);
    EXPECT_EQ(service.lastErrID(), HVService::ServiceFault);
    EXPECT_EQ(service.lastErrMsg(), expected);
}

TEST_F(ContentTest, aFailedQuestionIsNotANo)
{
    using Ask = std::function<std::optional<bool>(HVService&)>;
    // Each question is put so that the service's true answer is no. The failures injected
    // afterwards must then give nullopt, which the plain bool methods could not tell apart from
    // that no.
    const std::pair<const char*, Ask> questions[] = {
        {"projectExists", [](HVService& s) { return s.askProjectExists(QStringLiteral("PRJ-NONE")); }},
        {"hasDeployedTemplate",
         [](HVService& s) { return s.askHasDeployedTemplate(QStringLiteral("PRJ-1001-0002")); }},
        {"templateExists", [](HVService& s) { return s.askTemplateExists(QStringLiteral("TPL-NONE")); }},
        {"hasTemplateAccess",
         [](HVService& s) { return s.askHasTemplateAccess(QStringLiteral("TPL-ACCOUNT-WIDE")); }},
    };
    for (const auto& [operation, ask] : questions) {
        SCOPED_TRACE(operation);
        // Each question starts on the default content and a new session, so nothing a failure left
        // behind in the previous round can affect the first, undisturbed answer.
        startOver();
        EXPECT_EQ(ask(service), std::optional<bool>(false));  // the service says no
        for (const char* kind : {"reset", "fault"}) {
            ASSERT_TRUE(emulator()->inject(QString::fromLatin1(operation), QString::fromLatin1(kind)));
            EXPECT_EQ(ask(service), std::nullopt) << kind;
        }
    }
}

TEST_F(ContentTest, projectRecordsKeepNilFieldsUnsetAndDatesInLocalTime)
{
    // The expected times are local ones, so the zone is fixed for the test. Berlin is one hour
    // ahead of UTC in winter: 13:00 on 15 January stands for 12:00 UTC.
    InZone zone("Europe/Berlin");
    std::unique_ptr<Collection> projects(service.getProjectList());
    ASSERT_NE(projects, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(projects->Count(), 2);
    const ProjectInfo* review = projects->itemAs<ProjectInfo>(1);
    EXPECT_EQ(review->name(), QStringLiteral("Quarterly Review"));
    EXPECT_EQ(review->notes(), QStringLiteral("Rehearsal on Monday"));
    EXPECT_TRUE(review->hasDeployedTemplate());
    EXPECT_EQ(review->modified(), QDateTime(QDate(2007, 1, 15), QTime(13, 0)));
    EXPECT_EQ(review->eventStart(), QDateTime(QDate(2007, 2, 1), QTime(16, 0)));
    // A nil date leaves eventEnd unset while eventStart in the same record occurs, so the fields
    // are judged one by one.
    EXPECT_FALSE(review->eventEndOccurs());
    EXPECT_TRUE(review->eventStartOccurs());
    const ProjectInfo* launch = projects->itemAs<ProjectInfo>(2);
    EXPECT_FALSE(launch->modifiedOccurs());
    EXPECT_FALSE(launch->hasDeployedTemplate());

    // A project element that lacks one of its fields loses the whole list.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getProjectList_Array"), QStringLiteral("missing"), 1,
                                   {{QStringLiteral("field"), QStringLiteral("notes")}}));
    // No partial list: the second project was not to blame, but callers get a null pointer and
    // OtherFailure rather than one project too few.
    EXPECT_EQ(service.getProjectList(), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
}

TEST_F(ContentTest, operationsWithoutAnAnswerValueAreTrueUnlessTheServiceSaysFalse)
{
    // One call gets a reply without the value and the next a nil value; both count as done. Only
    // the explicit False for the unknown project comes back as false, and that does not set an
    // error id either.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("setProjectType"), QStringLiteral("missing")));
    EXPECT_TRUE(service.setProjectType(kP1, QStringLiteral("O")));
    ASSERT_TRUE(emulator()->inject(QStringLiteral("setTemplateMetadata"), QStringLiteral("nil")));
    EXPECT_TRUE(service.setTemplateMetadata(QStringLiteral("TPL-P1-PRES"), QString()));
    EXPECT_FALSE(service.deleteProject(QStringLiteral("PRJ-NONE")));
    EXPECT_EQ(service.lastErrID(), 0);
}

// ---- templates -----------------------------------------------------------------------------

TEST_F(ContentTest, templateListsAreTheKnownOnesOnly)
{
    // The counts fit together: the full list of 3 is the account's 1, the user's 0 and the 2
    // global ones. The user list shows that no entries still means an empty Collection, not a null
    // pointer.
    const std::pair<const char*, int> lists[] = {{"getFullTemplateList_Array", 3},
                                                 {"getAccountTemplateList_Array", 1},
                                                 {"getUserTemplateList_Array", 0},
                                                 {"getGlobalTemplateList_Array", 2}};
    for (const auto& [name, count] : lists) {
        std::unique_ptr<Collection> list(service.getTemplateList(QStringLiteral("Orbette"), QString::fromLatin1(name)));
        ASSERT_NE(list, nullptr) << name;
        EXPECT_EQ(list->Count(), count) << name;
    }
    // Emptied here so that the check at the end speaks for the three refused names alone: they are
    // turned down before any request is sent.
    ASSERT_TRUE(emulator()->clearJournal());
    // The first two are real operations but not template lists. The third begins with a known name
    // and goes on with characters that would close an XML element, so comparing just the start of
    // the name would not do.
    for (const char* name : {"getProjectList_Array", "deleteProject", "getFullTemplateList_Array\"/>"}) {
        service.setLastErrID(0);
        EXPECT_EQ(service.getTemplateList(QString(), QString::fromLatin1(name)), nullptr);
        EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    }
    EXPECT_TRUE(emulator()->journal().isEmpty());
}

TEST_F(ContentTest, projectTemplatesCarryTheirDeployments)
{
    InZone zone("Europe/Berlin");
    std::unique_ptr<Collection> templates(service.getProjectTemplateList(kP1, true));
    ASSERT_NE(templates, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(templates->Count(), 2);
    // Borrowed, as are the records read from it below: the test deletes nothing but the list.
    const TemplateInfo* presentation = templates->itemAs<TemplateInfo>(1);
    EXPECT_TRUE(presentation->flags().contains(QLatin1Char('P')));
    ASSERT_NE(presentation->deploymentInfo(), nullptr);
    const DeploymentInfo* deployed = presentation->deploymentInfo();
    EXPECT_TRUE(deployed->deployed());
    EXPECT_EQ(deployed->link(), QStringLiteral("http://presentations.example.com/quarterly/index.html"));
    EXPECT_EQ(deployed->versionGuid(), QStringLiteral("VER-P1-PRES-1"));
    EXPECT_EQ(deployed->deploymentGuid(), QStringLiteral("DEP-P1-PRES-1"));
    EXPECT_EQ(deployed->duration(), 1800);
    EXPECT_EQ(deployed->size(), 5242880);
    EXPECT_EQ(deployed->width(), 800);
    EXPECT_EQ(deployed->deploymentDate(), QDateTime(QDate(2007, 1, 15), QTime(13, 0)));
    const TemplateInfo* lobby = templates->itemAs<TemplateInfo>(2);
    EXPECT_TRUE(lobby->flags().contains(QLatin1Char('B')));
    // With deployment info requested, a template that is not deployed still has a record. It says
    // deployed() is false and leaves link, name and date unset, so callers must check those before
    // use.
    ASSERT_NE(lobby->deploymentInfo(), nullptr);
    EXPECT_FALSE(lobby->deploymentInfo()->deployed());
    EXPECT_FALSE(lobby->deploymentInfo()->linkOccurs() || lobby->deploymentInfo()->nameOccurs()
                 || lobby->deploymentInfo()->deploymentDateOccurs());
    EXPECT_FALSE(lobby->modifiedOccurs());

    // Without the second argument the request carries includeDeploymentInfo as false, and the
    // templates then have no record at all. That null pointer means "not asked", unlike the
    // lobby's record above.
    std::unique_ptr<Collection> plain(service.getProjectTemplateList(kP1));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(sentParams(QStringLiteral("getProjectTemplateList_Array"))[QStringLiteral("includeDeploymentInfo")]
                  [QStringLiteral("value")].toString(),
              QStringLiteral("false"));
    EXPECT_EQ(plain->itemAs<TemplateInfo>(1)->deploymentInfo(), nullptr);
    EXPECT_FALSE(plain->itemAs<TemplateInfo>(1)->deploymentInfoOccurs());
}

TEST_F(ContentTest, aTemplateIsReadCopiedDescribedAndDeleted)
{
    std::unique_ptr<TemplateInfo> info(service.getTemplateInfo(QStringLiteral("TPL-GLOBAL-STD")));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->iconUrl(), QStringLiteral("http://example.com/icons/std.png?s=1&t=2"));
    EXPECT_EQ(info->templateType(), QStringLiteral("Orbette"));
    // GetMetadata reads a single element of the template's metadata document by its name.
    EXPECT_EQ(info->GetMetadata(QStringLiteral("COLOR")), QStringLiteral("blue"));
    EXPECT_EQ(info->height(), 600);
    EXPECT_TRUE(info->createdOccurs());
    EXPECT_FALSE(info->modifiedOccurs());

    const QString copy = service.copyTemplate(QStringLiteral("TPL-GLOBAL-STD"), kP1, QStringLiteral("Extra"), false);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(service.templateExists(copy));
    // The metadata is XML, so the ampersand is sent as an entity. Read back through GetMetadata
    // below, it is the plain "Sales & more".
    EXPECT_TRUE(service.setTemplateMetadata(copy, QStringLiteral("<METADATA><OWNER>Sales &amp; more</OWNER></METADATA>")));
    std::unique_ptr<TemplateInfo> copied(service.getTemplateInfo(copy));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->name(), QStringLiteral("Extra"));
    EXPECT_EQ(copied->GetMetadata(QStringLiteral("OWNER")), QStringLiteral("Sales & more"));

    // A second copy under the same name is refused unless it may overwrite.
    EXPECT_EQ(service.copyTemplate(QStringLiteral("TPL-GLOBAL-STD"), kP1, QStringLiteral("Extra"), false),
              QString());
    // The refused copy accounts for this one message; the calls before it showed none.
    EXPECT_EQ(prompter->messages().size(), 1);
    EXPECT_FALSE(service.copyTemplate(QStringLiteral("TPL-GLOBAL-STD"), kP1, QStringLiteral("Extra"), true)
                     .isEmpty());

    // Deleting an unknown guid is a fault, so the result is an invalid QVariant, not the text
    // "false".
    EXPECT_EQ(service.deleteTemplate(copy), QVariant());  // replaced by the overwrite
    prompter->prompts.clear();
    EXPECT_EQ(service.deleteTemplate(QStringLiteral("TPL-P1-LOBBY")), QVariant(QStringLiteral("true")));
    EXPECT_EQ(sentParams(QStringLiteral("deleteTemplate"))[QStringLiteral("doUndeploy")][QStringLiteral("value")]
                  .toString(),
              QStringLiteral("true"));
    EXPECT_FALSE(service.templateExists(QStringLiteral("TPL-P1-LOBBY")));

    // Quietly nothing for a template the service does not have.
    prompter->prompts.clear();
    EXPECT_EQ(service.getTemplateInfo(QStringLiteral("TPL-NONE")), nullptr);
    // This template exists, but not in the theme that is asked about, which gives the same silent
    // null as an unknown template.
    EXPECT_EQ(service.getThemeTemplateInfo(QStringLiteral("THM-CORPORATE"), QStringLiteral("TPL-P1-PRES")),
              nullptr);
    EXPECT_TRUE(prompter->prompts.isEmpty());
    // The caller still learns the reason, since a quiet operation records the fault even though no
    // box is shown.
    EXPECT_EQ(service.lastErrID(), HVService::ServiceFault);
    EXPECT_TRUE(brokenRequests().isEmpty()) << brokenRequests().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ContentTest, durationsAreNotCutToSixteenBits)
{
    // 40000 is above 32767, the largest signed 16-bit value. Cut to 16 bits it would arrive as
    // 40000 - 65536 = -25536, so it is checked both in the request and in what the service stored.
    EXPECT_TRUE(service.setDeploymentVersionDuration(QStringLiteral("VER-P1-PRES-1"), 40000));
    EXPECT_EQ(sentParams(QStringLiteral("setDeploymentVersionDuration"))[QStringLiteral("duration")]
                  [QStringLiteral("value")].toString(),
              QStringLiteral("40000"));
    std::unique_ptr<DeploymentInfo> info(service.getDeploymentInfo(QStringLiteral("TPL-P1-PRES")));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->duration(), 40000);
    // The negative value is not stopped on the client's side: it goes out as "-1", and the false
    // is the service's answer.
    EXPECT_FALSE(service.setDeploymentVersionDuration(QStringLiteral("VER-NONE"), -1));
    EXPECT_EQ(sentParams(QStringLiteral("setDeploymentVersionDuration"))[QStringLiteral("duration")]
                  [QStringLiteral("value")].toString(),
              QStringLiteral("-1"));
}

// ---- deployments ---------------------------------------------------------------------------

TEST_F(ContentTest, deploymentsRunUntilTheyFinishOrFail)
{
    // Sets two polls of progress before a deployment ends, and makes the lobby's fail while the
    // presentation's succeeds.
    ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(
                                         R"({"deployment": {"polls": 2, "fails": ["TPL-P1-LOBBY"]}})")
                                         .object()));
    const QStringList guids =
        service.Deploy({QStringLiteral("DR-P1")}, {QStringLiteral("TPL-P1-PRES"), QStringLiteral("TPL-P1-LOBBY")});
    ASSERT_EQ(guids.size(), 2) << service.lastErrMsg().toStdString();
    const QJsonObject sent = sentParams(QStringLiteral("deploy"));
    EXPECT_EQ(sent[QStringLiteral("templateGuidList")][QStringLiteral("type")].toString(),
              QStringLiteral("string[]"));

    // Each item is "state:progress" for the presentation and the lobby, poll by poll. Both are in
    // state 2 at 33 and then 66; the third poll ends them, with the presentation in state 1 at 100
    // and the lobby in state 3, its progress still at 66.
    const QStringList expected[] = {{"2:33", "2:33"}, {"2:66", "2:66"}, {"1:100", "3:66"}};
    QString versionGuid;
    for (const QStringList& poll : expected) {
        std::unique_ptr<Collection> statuses(service.getDeploymentStatusList(guids));
        ASSERT_NE(statuses, nullptr) << service.lastErrMsg().toStdString();
        QStringList seen;
        for (int i = 1; i <= statuses->Count(); ++i) {
            const DeploymentStatusInfo* status = statuses->itemAs<DeploymentStatusInfo>(i);
            seen << status->state() + QLatin1Char(':') + status->progress();
        }
        EXPECT_EQ(seen, poll);
        // Overwritten on each poll, so after the loop it holds the guid from the finished
        // deployment, which getDeploymentInfo has to report as the current version.
        versionGuid = statuses->itemAs<DeploymentStatusInfo>(1)->versionGuid();
    }
    std::unique_ptr<DeploymentInfo> info(service.getDeploymentInfo(QStringLiteral("TPL-P1-PRES")));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->deployed());
    EXPECT_EQ(info->versionGuid(), versionGuid);
    EXPECT_TRUE(info->link().startsWith(emulator()->baseUrl())) << info->link().toStdString();
    // A failed deployment leaves the template with a readable record that says it is not deployed,
    // not with a null pointer.
    std::unique_ptr<DeploymentInfo> failed(service.getDeploymentInfo(QStringLiteral("TPL-P1-LOBBY")));
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->deployed());
    EXPECT_TRUE(brokenRequests().isEmpty()) << brokenRequests().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ContentTest, deploymentAnswersThatCannotBeReadGiveNothing)
{
    // Not deployed, or nil: a record that says so; a fault or an unreadable status: nothing.
    std::unique_ptr<DeploymentInfo> none(service.getDeploymentInfo(QStringLiteral("TPL-GLOBAL-STD")));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->deployed());
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getDeploymentInfo"), QStringLiteral("nil")));
    std::unique_ptr<DeploymentInfo> nil(service.getDeploymentInfo(QStringLiteral("TPL-P1-PRES")));
    ASSERT_NE(nil, nullptr);
    EXPECT_FALSE(nil->deployed());
    // Both answers so far were "not deployed", and neither of them counts as an error.
    EXPECT_EQ(service.lastErrID(), 0);
    EXPECT_EQ(service.getDeploymentInfo(QStringLiteral("TPL-NONE")), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::ServiceFault);
    // One message in total, from the unknown template; the two answers before it were silent.
    EXPECT_EQ(prompter->messages().size(), 1);

    ASSERT_TRUE(emulator()->inject(QStringLiteral("getDeploymentStatusList_Array"), QStringLiteral("missing"),
                                   1, {{QStringLiteral("field"), QStringLiteral("state")}}));
    // One status without its state costs the whole list, as a missing field does for projects, so
    // a caller is not left with a deployment whose progress cannot be judged.
    EXPECT_EQ(service.getDeploymentStatusList({QStringLiteral("DEP-P1-PRES-1")}), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);

    // An account whose deployments are disabled: the code-only fault, no guids.
    ASSERT_TRUE(service.selectAccount(QStringLiteral("1002")));
    prompter->prompts.clear();
    EXPECT_TRUE(service.Deploy({}, {QStringLiteral("TPL-P1-PRES")}).isEmpty());
    ASSERT_EQ(prompter->messages().size(), 1);
    // The code-only form shows the fault code without the service's reason.
    EXPECT_EQ(prompter->messages().first(), QStringLiteral("Fault:Server.userException"));
}

TEST_F(ContentTest, environmentsComeInTheServicesOrder)
{
    std::unique_ptr<Collection> environments(service.getDeploymentEnvironmentList());
    ASSERT_NE(environments, nullptr);
    ASSERT_EQ(environments->Count(), 2);
    const auto* production = environments->itemAs<DeploymentEnvironmentInfo>(1);
    EXPECT_EQ(production->name(), QStringLiteral("Production"));
    EXPECT_EQ(production->id(), 1);
    EXPECT_FALSE(production->mustUsePath());
    // The second environment requires a path, which is why setProjectDeploymentDefinition with id
    // 2 and no path is refused in the project test.
    EXPECT_TRUE(environments->itemAs<DeploymentEnvironmentInfo>(2)->mustUsePath());

    // An id of 70000 does not fit into 16 bits, where it would turn into 70000 - 65536 = 4464, the
    // id of some other environment. The list is expected to be refused instead.
    ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(
                                         R"({"environments": [{"id": 70000, "name": "Big"}]})")
                                         .object()));
    EXPECT_EQ(service.getDeploymentEnvironmentList(), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
}

// ---- data records --------------------------------------------------------------------------

TEST_F(ContentTest, aDataRecordComesBackAsItWasSent)
{
    auto record = std::make_unique<DataRecord>();
    // Guid and name of the local record do not survive: the service assigns the guid that
    // createDataRecord returns, and the request carries the name "Project" whatever the record
    // says.
    record->setGuid(QStringLiteral("DR-LOCAL"));
    record->setName(QStringLiteral("not sent"));
    record->setEntries(new Collection);
    record->setTemplateGuidList(new Collection);
    record->templateGuidList()->Add(QStringLiteral("TPL-P1-PRES"));
    record->templateGuidList()->Add(QStringLiteral("TPL-P1-LOBBY"));
    struct Field {
        const char* label;
        QStringList guids;
        QString value;
        QString assetGuid;
        bool escaped;
        bool hidden;
    };
    // Holds what is hard to carry in XML: markup, "]]>", which ends a CDATA section, a run of
    // brackets before another one, letters outside ASCII, and two control characters that XML 1.0
    // does not allow.
    const QString awkward = QStringLiteral("<p>a]]>b & c</p>\ttab\nline") + QChar(0x01) + QChar(0x1B)
                            + QStringLiteral(" é ✓ ]]]]>");
    // The same text without the two control characters. Tab and line break are allowed in XML and
    // have to come through.
    const QString awkwardKept = QStringLiteral("<p>a]]>b & c</p>\ttab\nline é ✓ ]]]]>");
    // One entry bound to two guids, one bound to none but with an asset, and one with an empty
    // value: the shapes an entry may take on its way to the service and back.
    const Field fields[] = {
        {"Title", {QStringLiteral("MANAGE-TITLE"), QStringLiteral("MANAGE-OTHER")}, awkward, QString(), true, false},
        {"Unbound", {}, QStringLiteral("plain"), QStringLiteral("AST-9"), false, true},
        {"Empty", {QStringLiteral("MANAGE-EMPTY")}, QString(), QString(), false, false},
    };
    for (const Field& f : fields) {
        auto* entry = new DataRecordEntry;
        entry->setLabel(QString::fromLatin1(f.label));
        for (const QString& guid : f.guids)
            entry->guidList()->Add(guid);
        entry->setTypeName(QStringLiteral("text"));
        entry->setDescription(QStringLiteral("about ") + QString::fromLatin1(f.label));
        entry->setExt(QStringLiteral("txt"));
        entry->setFormat(QStringLiteral("plain"));
        entry->setEscaped(f.escaped);
        entry->setHidden(f.hidden);
        // Set for the empty entry too, because a record with an entry that lacks its value object
        // is not sent.
        entry->setValue(new DataRecordEntryValue);
        entry->value()->setValue(f.value);
        entry->value()->setAssetGuid(f.assetGuid);
        entry->value()->setAssetDependencies(f.assetGuid.isEmpty() ? QString() : QStringLiteral("AST-10"));
        record->entries()->Add(QVariant::fromValue<QObject*>(entry));
    }

    const QString guid = service.createDataRecord(record.get(), kP1, true).toString();
    ASSERT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
    EXPECT_TRUE(brokenRequests().isEmpty()) << brokenRequests().join(QLatin1Char('\n')).toStdString();
    const QJsonObject dr = sentParams(QStringLiteral("createDataRecord"))[QStringLiteral("dr")].toObject();
    EXPECT_EQ(member(dr, QStringLiteral("name"))[QStringLiteral("value")].toString(), QStringLiteral("Project"));
    const QJsonArray sentEntries = members(member(dr, QStringLiteral("entries")));
    ASSERT_EQ(sentEntries.size(), 3);
    // The entry was bound to two guids, but the request carries its first alone, and the record
    // read back shows MANAGE-TITLE without MANAGE-OTHER. An entry without any guid sends an empty
    // text.
    EXPECT_EQ(member(sentEntries[0].toObject(), QStringLiteral("guidList"))[QStringLiteral("value")].toString(),
              QStringLiteral("MANAGE-TITLE"));
    EXPECT_EQ(member(sentEntries[1].toObject(), QStringLiteral("guidList"))[QStringLiteral("value")].toString(),
              QString());

    // Asked for through the second template of the record, which shows that the service bound the
    // record to both.
    std::unique_ptr<DataRecord> back(service.getDataRecord({QStringLiteral("TPL-P1-LOBBY")}));
    ASSERT_NE(back, nullptr) << service.lastErrMsg().toStdString();
    EXPECT_EQ(back->guid(), guid);
    EXPECT_EQ(back->name(), QStringLiteral("Project"));
    EXPECT_EQ(texts(back->templateGuidList()),
              (QStringList{QStringLiteral("TPL-P1-PRES"), QStringLiteral("TPL-P1-LOBBY")}));
    ASSERT_EQ(back->entries()->Count(), 3);
    const QStringList boundGuids[] = {{QStringLiteral("MANAGE-TITLE")}, {}, {QStringLiteral("MANAGE-EMPTY")}};
    const QString values[] = {awkwardKept, QStringLiteral("plain"), QString()};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(fields[i].label);
        // The arrays count from 0 and Collection from 1, hence the i + 1.
        const DataRecordEntry* entry = back->entries()->itemAs<DataRecordEntry>(i + 1);
        EXPECT_EQ(entry->label(), QString::fromLatin1(fields[i].label));
        EXPECT_EQ(texts(entry->guidList()), boundGuids[i]);
        EXPECT_EQ(entry->description(), QStringLiteral("about ") + QString::fromLatin1(fields[i].label));
        EXPECT_EQ(entry->typeName(), QStringLiteral("text"));
        EXPECT_EQ(entry->ext(), QStringLiteral("txt"));
        EXPECT_EQ(entry->format(), QStringLiteral("plain"));
        EXPECT_EQ(entry->escaped(), fields[i].escaped);
        EXPECT_EQ(entry->hidden(), fields[i].hidden);
        EXPECT_EQ(entry->value()->value(), values[i]);
        EXPECT_EQ(entry->value()->assetGuid(), fields[i].assetGuid);
        // Fields that were not set on the way out come back as not occurring, rather than as empty
        // or zero values that look as if someone had set them.
        EXPECT_FALSE(entry->srcOccurs() || entry->widthOccurs());
    }

    // And through the DATARECORD document the publishing plug-in keeps.
    DataRecord stored;
    // Written, read and written again, the document must be the same text, and the awkward value
    // must survive this form as well as the one on the wire.
    stored.readXML(back->getXML());
    EXPECT_EQ(stored.getXML(), back->getXML());
    EXPECT_EQ(stored.entries()->itemAs<DataRecordEntry>(1)->value()->value(), awkwardKept);

    EXPECT_EQ(service.setDataRecordSyncData(guid, QStringLiteral("TPL-P1-PRES"), QStringLiteral("<SYNC a='1'/>")),
              QVariant(QStringLiteral("true")));
    // Without leave to overwrite, the project's record stays.
    EXPECT_FALSE(service.createDataRecord(record.get(), kP1, false).isValid());
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().first().startsWith(QStringLiteral("Fault:Server.userException ")));
}

TEST_F(ContentTest, anIncompleteDataRecordIsNotSent)
{
    // Lacks both the entries and the template list, so there is nothing that could be sent.
    DataRecord noLists;
    EXPECT_FALSE(service.createDataRecord(&noLists, kP1, true).isValid());
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    std::unique_ptr<DataRecord> noValue = projectRecord();
    noValue->entries()->itemAs<DataRecordEntry>(1)->setValue(nullptr);
    // Cleared so that the second refusal has to set the id by itself and cannot pass with the one
    // from the first.
    service.setLastErrID(0);
    EXPECT_FALSE(service.createDataRecord(noValue.get(), kP1, true).isValid());
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_FALSE(service.createDataRecord(nullptr, kP1, true).isValid());
    // All three records, the null one included, were turned down before a request was made.
    EXPECT_TRUE(requests(QStringLiteral("createDataRecord")).isEmpty());
}

TEST_F(ContentTest, aThemesDataRecordCarriesItsFormFields)
{
    std::unique_ptr<DataRecord> record(service.getThemeDataRecord(QStringLiteral("THM-CORPORATE")));
    ASSERT_NE(record, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(record->entries()->Count(), 8);
    const DataRecordEntry* video = record->GetEntry(QStringLiteral("ORBETTE Video"));
    ASSERT_NE(video, nullptr);
    // Reading keeps every guid of an entry, while createDataRecord sends just the first.
    EXPECT_EQ(texts(video->guidList()),
              (QStringList{QStringLiteral("MANAGE-VIDEO-FILE"), QStringLiteral("MANAGE-VIDEO-ALT")}));
    EXPECT_EQ(video->ext(), QStringLiteral("flv"));
    const DataRecordEntry* logo = record->GetEntry(QStringLiteral("Logo"));
    EXPECT_EQ(logo->src(), QStringLiteral("logo.html"));
    EXPECT_EQ(logo->buttonText(), QStringLiteral("Choose logo"));
    EXPECT_EQ(logo->width(), 320);
    EXPECT_EQ(logo->height(), 240);
    EXPECT_EQ(logo->value()->assetDependencies(), QStringLiteral("AST-LOGO-SMALL"));
    const DataRecordEntry* notes = record->GetEntry(QStringLiteral("Notes"));
    ASSERT_NE(notes->value(), nullptr);  // a nil value is an empty one
    EXPECT_TRUE(notes->valueOccurs());
    EXPECT_EQ(notes->value()->value(), QString());
    EXPECT_TRUE(notes->hidden());
    EXPECT_TRUE(notes->escaped());

    // An older service: still asked, but the sizes are not read.
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("version"), QStringLiteral("3.2.4.58")}}));
    // The version was changed under an open session, so the session is opened again for the
    // service object to meet the older service.
    openSession();
    std::unique_ptr<DataRecord> older(service.getThemeDataRecord(QStringLiteral("THM-CORPORATE")));
    ASSERT_NE(older, nullptr);
    // The entry itself is there and its width reads as 0; widthOccurs tells that this is a size
    // not read and not a real zero.
    EXPECT_EQ(older->GetEntry(QStringLiteral("Logo"))->width(), 0);
    EXPECT_FALSE(older->GetEntry(QStringLiteral("Logo"))->widthOccurs());

    // Looked up by guid with the label left empty. The entry is returned on its own and belongs to
    // the caller.
    std::unique_ptr<DataRecordEntry> entry(
        service.getDataRecordEntry(QStringLiteral("TPL-P1-PRES"), QStringLiteral("MANAGE-VIDEO-FILE"), QString()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->label(), QStringLiteral("ORBETTE Video"));
    EXPECT_EQ(entry->value()->assetGuid(), QStringLiteral("AST-VIDEO-1"));
    EXPECT_FALSE(entry->srcOccurs());
    // No getDataRecord request so far: a single entry is fetched by an operation of its own, not
    // picked from a whole record.
    EXPECT_EQ(sentParams(QStringLiteral("getDataRecord")).size(), 0);
    std::unique_ptr<DataRecord> byTemplates(service.getDataRecord({QStringLiteral("TPL-P1-PRES")}));
    ASSERT_NE(byTemplates, nullptr);
    // The caller gives template guids and no record guid, and the request still carries the guid
    // parameter, empty.
    EXPECT_EQ(sentParams(QStringLiteral("getDataRecord"))[QStringLiteral("guid")][QStringLiteral("value")].toString(),
              QString());
}

// ---- components ----------------------------------------------------------------------------

TEST_F(ContentTest, componentsAreFoundByClassAndLabel)
{
    std::unique_ptr<Collection> videos(
        service.getComponents(QStringLiteral("TPL-P1-PRES"), QString(), QString(), QStringLiteral("Video")));
    ASSERT_NE(videos, nullptr) << service.lastErrMsg().toStdString();
    const QJsonObject sent = sentParams(QStringLiteral("getComponents"));
    // The filters that are not used go out as empty texts next to the class.
    EXPECT_EQ(sent[QStringLiteral("cGuid")][QStringLiteral("value")].toString(), QString());
    EXPECT_EQ(sent[QStringLiteral("cClass")][QStringLiteral("value")].toString(), QStringLiteral("Video"));
    ASSERT_EQ(videos->Count(), 1);
    const Component* video = videos->itemAs<Component>(1);
    EXPECT_EQ(video->guid(), QStringLiteral("CMP-VIDEO"));
    EXPECT_EQ(video->className(), QStringLiteral("Video"));
    EXPECT_TRUE(video->labelOccurs() && video->propertiesOccurs());
    ASSERT_EQ(video->properties()->Count(), 4);
    const Property* file = video->properties()->itemAs<Property>(1);
    EXPECT_EQ(file->name(), QStringLiteral("File Name"));
    EXPECT_EQ(file->manageid(), QStringLiteral("MANAGE-VIDEO-FILE"));
    EXPECT_TRUE(file->manageable());
    EXPECT_TRUE(file->assetIDOccurs() && file->valueOccurs());
    // Property names are asked for in a different case here and for the slides below ("width",
    // "AUDIO ONLY", "Width"), so callers need not match the component's spelling.
    EXPECT_EQ(video->getPropertyValue(QStringLiteral("width")), QStringLiteral("640"));
    EXPECT_EQ(video->getPropertyValue(QStringLiteral("AUDIO ONLY")), QStringLiteral("False"));

    std::unique_ptr<Collection> slides(
        service.getComponents(QStringLiteral("TPL-P1-PRES"), QString(), QString(), QStringLiteral("PowerPoint")));
    ASSERT_NE(slides, nullptr);
    EXPECT_EQ(slides->itemAs<Component>(1)->getPropertyValue(QStringLiteral("Width")), QStringLiteral("1024"));

    std::unique_ptr<Collection> typed(service.getComponents(QStringLiteral("TPL-P1-PRES"), QString(),
                                                            QStringLiteral("ORBETTE Video Type"), QString()));
    ASSERT_NE(typed, nullptr);
    ASSERT_EQ(typed->Count(), 1);
    // A component without properties has an empty list rather than a null one, so the count can be
    // read without a check.
    EXPECT_EQ(typed->itemAs<Component>(1)->properties()->Count(), 0);

    std::unique_ptr<Collection> none(
        service.getComponents(QStringLiteral("TPL-P1-LOBBY"), QString(), QString(), QStringLiteral("Video")));
    ASSERT_NE(none, nullptr);
    // No match is an empty list and no message. An unknown template, asked for below, is a fault:
    // a null pointer and a box with the bare "Fault:".
    EXPECT_EQ(none->Count(), 0);
    EXPECT_TRUE(prompter->prompts.isEmpty());
    EXPECT_EQ(service.getComponents(QStringLiteral("TPL-NONE"), QString(), QString(), QString()), nullptr);
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_EQ(prompter->messages().first(), QStringLiteral("Fault:"));
}

// ---- callers by name -----------------------------------------------------------------------

TEST_F(ContentTest, operationsAndRecordsAnswerCallsByName)
{
    // Callers by name get a CallResult, which tests as false when the call could not be made and
    // then has the reason in error.
    automation::CallResult info = automation::invoke(&service, QStringLiteral("getProjectInfo"), {kP1});
    ASSERT_TRUE(info) << info.error.toStdString();
    // A record returned this way arrives as a plain QObject pointer in the QVariant, and the
    // caller has to delete it.
    std::unique_ptr<QObject> project(info.value.value<QObject*>());
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(automation::invoke(project.get(), QStringLiteral("name")).value.toString(),
              QStringLiteral("Quarterly Review"));

    std::unique_ptr<DataRecord> record = projectRecord();
    // The record is passed as a borrowed pointer: the unique_ptr keeps it, and it is used again
    // further down.
    automation::CallResult created = automation::invoke(
        &service, QStringLiteral("createDataRecord"),
        {QVariant::fromValue<QObject*>(record.get()), kP1, true});
    ASSERT_TRUE(created) << created.error.toStdString();
    EXPECT_FALSE(created.value.toString().isEmpty());

    automation::CallResult deployed = automation::invoke(
        &service, QStringLiteral("Deploy"),
        {QStringList{QStringLiteral("DR-P1")}, QStringList{QStringLiteral("TPL-P1-PRES")}});
    ASSERT_TRUE(deployed) << deployed.error.toStdString();
    EXPECT_EQ(deployed.value.toStringList().size(), 1);

    DataRecordEntry* entry = record->entries()->itemAs<DataRecordEntry>(1);
    automation::CallResult value = automation::invoke(entry, QStringLiteral("value"));
    ASSERT_TRUE(value) << value.error.toStdString();
    // The same object that the entry holds, not a copy. It stays with the entry and must not be
    // deleted, unlike the project above.
    EXPECT_EQ(value.value.value<QObject*>(), entry->value());
    automation::CallResult got = automation::invoke(record.get(), QStringLiteral("GetEntryValue"),
                                                    {QStringLiteral("Title")});
    ASSERT_TRUE(got) << got.error.toStdString();
    EXPECT_EQ(got.value.toString(), QStringLiteral("Board"));
}

// The audience and asset records: created by name, companion flags that tell whether a
// field was assigned, and nested records and lists shared by their holders.

#include "AssetRecords.h"
#include "AudienceRecords.h"
#include "Automation.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

#include <memory>

namespace {

// One row of the table below. The two lists together must name each property the class itself
// declares, apart from the companions, so a field added to a record has to be added here too.
struct RecordClass {
    const char* progId;
    QStringList withCompanion;    // fields whose companion is the field's name + "Occurs"
    QStringList withoutCompanion;
};

// The companion of a field: its name with the first letter in lower case, + "Occurs".
QString companionOf(const QString& field)
{
    // Only the first letter changes: Client gives clientOccurs, Password gives passwordOccurs, and
    // customXML gives customXMLOccurs.
    return field.left(1).toLower() + field.mid(1) + QStringLiteral("Occurs");
}

// A value of the field's own type that reads like "empty".
QVariant emptyValueFor(QObject* record, const QString& field)
{
    // The lookup is case-sensitive and gives -1 for an unknown name, so a field must be spelled
    // just as the record declares it.
    const QMetaObject* meta = record->metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty(field.toLatin1().constData()));
    // A default value of a pointer type would be null, so a real object is made. The type name
    // "ClientDetails*" loses its star and becomes "HVSC.ClientDetails", which means that the class
    // of a nested field must itself be creatable by name.
    if (property.metaType().flags() & QMetaType::PointerToQObject) {
        // A new record or list of the field's class (which the record then owns).
        QString className = QString::fromLatin1(property.metaType().name());
        className.remove(QLatin1Char('*'));
        return QVariant::fromValue(automation::createObject(QStringLiteral("HVSC.") + className));
    }
    // This is a default-built value of the property's type, such as an empty string, and not a
    // variant without a type.
    return QVariant(property.metaType());
}

// Upper and lower case count, because the names are compared exactly: Client, Password and
// Metadata start with a capital, their neighbours do not. For the last three classes no field has
// a companion, so only their property list is checked.
const RecordClass kClasses[] = {
    {"HVSC.Client",
     {"created", "customXML", "details", "email", "firstName", "guid", "lastName", "modified",
      "Password", "userHostName", "userIP"},
     {"registered"}},
    {"HVSC.ClientDetails",
     {"browserType", "country", "firstAccessed", "guid", "ipAddress", "language", "operatingSystem"},
     {"bandwidth", "browserVersion", "hasCookies", "hasFlash", "hasJava", "hasReal", "hasWM",
      "jsVersionMajor", "jsVersionMinor", "screenDepth", "screenHeight", "screenWidth"}},
    {"HVSC.PageHitInfo", {"Client", "pagehitDate"}, {"closed", "timeSpent"}},
    {"HVSC.PageViewerInfo", {"Client", "firstViewed", "lastViewed"},
     {"participated", "registered", "totalTimeOnPage"}},
    {"HVSC.QAItem",
     {"answerDt", "answerTxt", "category", "Client", "guid", "location", "name", "questionDt",
      "questionTxt", "status", "submitterHostname", "submitterIP"},
     {}},
    {"HVSC.PollQuestion", {"answers", "guid", "questionTxt"}, {"responseCount"}},
    {"HVSC.PollAnswer", {"answerTxt"}, {"answerID", "count"}},
    {"HVSC.PollResponse", {"answerGuid", "responseDt", "userGuid", "pollGuid"}, {}},
    {"HVSC.Survey", {"guid", "name", "questions", "responses"}, {}},
    {"HVSC.SurveyQuestion", {"answers", "guid", "questionTxt"},
     {"colCount", "nonresponseCount", "questionType", "responseCount", "rowCount", "seqNo"}},
    {"HVSC.SurveyAnswer", {"answerTxt", "guid"}, {"answerType", "col", "correct", "count", "row"}},
    {"HVSC.SurveyResponse",
     {"answerGuid", "answerTxt", "guid", "questionGuid", "responseDt", "userGuid"}, {}},
    {"HVSC.HVAsset", {},
     {"guid", "name", "description", "thumbnail", "created", "typeIcon", "typeText"}},
    {"HVSC.HVFolderNode", {}, {"id", "parentID", "name", "parentCount", "rights"}},
    {"HVSC.Representation", {},
     {"guid", "localPath", "filename", "repType", "fileType", "bw", "metadataLabel", "Metadata",
      "width", "height", "size", "invalid"}},
};

}  // namespace

TEST(AudienceAndAssetRecords, companionsTellWhetherAFieldWasAssigned)
{
    for (const RecordClass& c : kClasses) {
        SCOPED_TRACE(c.progId);
        std::unique_ptr<QObject> record(automation::createObject(QString::fromLatin1(c.progId)));
        ASSERT_NE(record, nullptr);
        const QMetaObject* meta = record->metaObject();
        // Exactly the listed fields and companions, nothing more.
        QStringList properties;
        // Starting at propertyOffset leaves out what is inherited, such as QObject's objectName.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            properties << QString::fromLatin1(meta->property(i).name());
        QStringList expected = c.withoutCompanion;
        for (const QString& field : c.withCompanion)
            expected << field << companionOf(field);
        // Both lists are sorted because the table is not in the order in which the properties are
        // declared.
        properties.sort();
        expected.sort();
        EXPECT_EQ(properties, expected);

        // The fields of a class share one record, so a setter that also raised the flag of a later
        // field would be caught when that field's turn comes.
        for (const QString& field : c.withCompanion) {
            SCOPED_TRACE(field.toStdString());
            const QString occurs = companionOf(field);
            EXPECT_FALSE(automation::invoke(record.get(), occurs).value.toBool());
            // Even an empty value counts as assigned.
            ASSERT_TRUE(automation::invoke(record.get(), field, {emptyValueFor(record.get(), field)}));
            EXPECT_TRUE(automation::invoke(record.get(), occurs).value.toBool());
            // The companion can be written as well, which lets a caller take back an assignment.
            ASSERT_TRUE(automation::invoke(record.get(), occurs, {false}));
            EXPECT_FALSE(automation::invoke(record.get(), occurs).value.toBool());
        }
    }
}

TEST(AudienceAndAssetRecords, aNewRecordHoldsEmptyValuesNoListsAndNoNestedRecords)
{
    Survey survey;
    // Lists start as null and not as empty collections, so a caller has to test the pointer before
    // asking for Count().
    EXPECT_EQ(survey.questions(), nullptr);
    EXPECT_EQ(survey.responses(), nullptr);
    EXPECT_FALSE(survey.questionsOccurs());
    Client client;
    EXPECT_EQ(client.details(), nullptr);
    // An unassigned date reads as the zero date, not as an invalid QDateTime.
    EXPECT_EQ(client.created(), hvsc::DateConverter::zeroDate());
    EXPECT_FALSE(client.registered());
    PollQuestion poll;
    EXPECT_EQ(poll.answers(), nullptr);
    EXPECT_EQ(poll.responseCount(), 0);
}

TEST(AudienceAndAssetRecords, aClientIsSharedByItsHolders)
{
    // The hit is on the heap because it has to be destroyed while the question still lives.
    auto* hit = new PageHitInfo;
    QAItem question;
    hit->setClient(new Client);
    // Both records now point at one Client, so the e-mail set through the hit is read through the
    // question. This second setter must not take over the ownership, or the client would outlive
    // the hit below.
    question.setClient(hit->client());
    hit->client()->setEmail(QStringLiteral("viewer@example.com"));
    EXPECT_EQ(question.client()->email(), QStringLiteral("viewer@example.com"));
    EXPECT_TRUE(question.clientOccurs());

    // The first holder owns it: once it is gone, the others no longer point at it.
    QPointer<Client> shared = hit->client();
    delete hit;
    EXPECT_TRUE(shared.isNull());
    EXPECT_EQ(question.client(), nullptr);

    // A list given to a record stays the record's own object.
    SurveyQuestion surveyQuestion;
    surveyQuestion.setAnswers(new Collection);
    // Add takes a QVariant, so the answer is wrapped as a QObject pointer. The collection becomes
    // its parent and destroys it, so the caller must not delete it.
    surveyQuestion.answers()->Add(QVariant::fromValue<QObject*>(new SurveyAnswer));
    EXPECT_EQ(surveyQuestion.answers()->Count(), 1);
    EXPECT_EQ(surveyQuestion.answers()->itemAs<SurveyAnswer>(1)->parent(), surveyQuestion.answers());
}

TEST(AudienceAndAssetRecords, aRepresentationKeepsTheSizeOfALargeFile)
{
    std::unique_ptr<QObject> record(automation::createObject(QStringLiteral("HVSC.Representation")));
    // 5 GiB is 5,368,709,120, more than 32 bits can hold (4,294,967,296 values); cut to 32 bits it
    // would read back as 1,073,741,824.
    const qint64 fiveGiB = 5LL * 1024 * 1024 * 1024;
    ASSERT_TRUE(automation::invoke(record.get(), QStringLiteral("size"), {fiveGiB}));
    EXPECT_EQ(automation::invoke(record.get(), QStringLiteral("size")).value.toLongLong(), fiveGiB);
    // The cast only lends a typed pointer; record still owns the object.
    auto* representation = qobject_cast<Representation*>(record.get());
    ASSERT_NE(representation, nullptr);
    representation->setBw(300);
    representation->setInvalid(true);
    EXPECT_EQ(representation->bw(), 300);
    EXPECT_TRUE(representation->invalid());
}

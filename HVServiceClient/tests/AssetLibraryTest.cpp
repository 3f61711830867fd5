// The asset folder and asset library operations against the emulator: what
// each sends, how it reads the reply, and its fault form and default.

#include "AssetRecords.h"
#include "Collection.h"
#include "EmulatorFixture.h"
#include "InZone.h"
#include "InjectedFault.h"
#include "OpenSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>

namespace {

using Form = hvsc::SoapFault::Form;

// Takes ownership of the list, so a table row can reduce a call to a plain value. A null list
// becomes an invalid QVariant, which matches the QVariant() fallback of the list rows, while an
// empty list becomes 0. The two outcomes therefore stay distinct.
QVariant countOf(Collection* list)
{
    if (!list)
        return {};
    const int count = list->Count();
    delete list;
    return count;
}

// One table row drives three stages: a good reply is compared with success, and both a SOAP fault
// and an HTTP error are compared with fallback.
struct Operation {
    const char* soapName;
    // Selects the text faultText() expects in the fault stage's prompt.
    Form form;
    // Receives the fixture's service at run time, since the table is built before a fixture
    // exists.
    std::function<QVariant(HVService&)> call;
    QVariant success;
    QVariant fallback;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Operation. Without it a failing row would be printed as raw bytes.
void PrintTo(const Operation& op, std::ostream* out)
{
    *out << op.soapName;
}

// The ids, counts and rights expected here come from the emulator's starting data, for instance 4
// assets in folder 13 and 1 of them named Intro. Changing that data means changing these rows.
// Where a reply is awkward to compare whole, the lambda reduces it to a bool, and its fallback is
// then false.
const Operation kOperations[] = {
    {"getFolder_XML", Form::TwoPart,
     [](HVService& s) { return QVariant(s.getAssetFolderXML(13).toString().contains("<NAME>Media</NAME>")); },
     true, false},
    {"createFolder", Form::TwoPart,
     [](HVService& s) { return QVariant(s.createAssetFolder(QStringLiteral("/Pictures/Logos"))); }, 12,
     0},
    {"getFolderRights", Form::TwoPart, [](HVService& s) { return QVariant(s.getAssetFolderRights(18)); },
     QStringLiteral("R"), QString()},
    {"createChildFolder", Form::TwoPart,
     [](HVService& s) { return QVariant(s.createChildAssetFolder(11, QStringLiteral("Maps")) > 18); },
     true, false},
    {"deleteFolder", Form::TwoPart, [](HVService& s) { return QVariant(s.deleteAssetFolder(12)); }, true,
     false},
    {"clearFolder_Async", Form::TwoPart,
     [](HVService& s) { return QVariant(s.clearAssetFolder_Async(11).contains(QLatin1Char(';'))); },
     true, false},
    {"clearFolder", Form::TwoPart, [](HVService& s) { return QVariant(s.clearAssetFolder(11)); }, true,
     false},
    {"setFolderMetadata", Form::TwoPart,
     [](HVService& s) { return QVariant(s.setAssetFolderMetadata(13, QStringLiteral("<M/>"))); }, true,
     false},
    {"getFolderTree", Form::Bare, [](HVService& s) { return countOf(s.getAssetFolderTree(11)); }, 2,
     QVariant()},
    {"getAssets", Form::Bare, [](HVService& s) { return countOf(s.getAssets(13)); }, 4, QVariant()},
    {"getAssetsByName", Form::Bare,
     [](HVService& s) { return countOf(s.getAssetsByName(QStringLiteral("Intro"), 13)); }, 1,
     QVariant()},
    {"deleteAsset", Form::TwoPart, [](HVService& s) { return QVariant(s.deleteAsset(QStringLiteral("AS-INTRO"))); },
     true, false},
    {"getAssetPreviewUrl", Form::TwoPart,
     [](HVService& s) {
         // The invalid result has to pass through unchanged. Calling endsWith() on it would give
         // false, and the row could no longer tell a failed call from a wrong address.
         const QVariant url = s.getAssetPreviewUrl(QStringLiteral("AS-INTRO"));
         return url.isValid() ? QVariant(url.toString().endsWith(QStringLiteral("am_Preview.jsp?asset=AS-INTRO")))
                              : QVariant();
     },
     true, QVariant()},
};

}  // namespace

class AssetLibraryTest : public OpenSessionTest {
protected:
    // Runs the base set-up again inside one test. The failure stage expects exactly one prompt
    // although the fault stage has just raised one, so it depends on this reset.
    void startOver() { OpenSessionTest::SetUp(); }

    // name -> [type, value] of the last request of `operation`, in order.
    QList<QPair<QString, QString>> sent(const QString& operation)
    {
        QList<QPair<QString, QString>> params;
        // Only the last matching request is used, so a test may call the same operation repeatedly
        // and look at the journal after each call.
        const QList<QJsonObject> found = requests(operation);
        if (found.isEmpty())
            return params;
        // Type and value are joined by a blank: an int 13 becomes "int 13" and an empty string
        // becomes "string " with the blank kept. The detour through QVariant is needed because
        // QJsonValue::toString() gives an empty string for numbers and booleans.
        for (const QJsonValue& p : found.last()[QStringLiteral("params")].toArray())
            params << qMakePair(p[QStringLiteral("name")].toString(),
                                p[QStringLiteral("type")].toString() + QLatin1Char(' ')
                                    + p[QStringLiteral("value")].toVariant().toString());
        return params;
    }

    // The parameters after the key.
    QList<QPair<QString, QString>> sentAfterKey(const QString& operation)
    {
        // Uses EXPECT rather than ASSERT because a fatal assertion can't be used in a function
        // that returns a value. The isEmpty() check then keeps first() from running on an empty
        // list.
        QList<QPair<QString, QString>> params = sent(operation);
        EXPECT_FALSE(params.isEmpty());
        if (!params.isEmpty()) {
            EXPECT_EQ(params.first().first, QStringLiteral("key"));
            params.removeFirst();
        }
        return params;
    }

    // JSON that does not parse ends up as an empty object here, not as an error, so the literal
    // has to be well formed.
    bool setState(const char* json)
    {
        return emulator()->setState(QJsonDocument::fromJson(json).object());
    }
};

class AssetLibraryOperationTest : public AssetLibraryTest,
                                  public ::testing::WithParamInterface<Operation> {
protected:
    QVariant run() { return GetParam().call(service); }
};

// The three stages run in one test, with startOver() between them. An injected answer is set for
// one call only, so each of the later stages makes exactly one call after injecting.
TEST_P(AssetLibraryOperationTest, succeedsFaultsAndFailsAsItsFormSays)
{
    {
        SCOPED_TRACE("success");
        // 77 is a marker: a successful call must leave the last error id alone, so the same number
        // has to be there afterwards.
        service.setLastErrID(77);
        EXPECT_EQ(run(), GetParam().success) << service.lastErrMsg().toStdString();
        const QList<QJsonObject> found = requests(QString::fromLatin1(GetParam().soapName));
        // Fatal, because first() below needs an entry. The size also shows that the call was sent
        // once and not repeated.
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(found.first()[QStringLiteral("accepted")].toBool())
            << found.first()[QStringLiteral("reason")].toString().toStdString();
        EXPECT_EQ(service.lastErrID(), 77);
        EXPECT_TRUE(prompter->prompts.isEmpty());
    }
    {
        SCOPED_TRACE("fault");
        startOver();
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName), QStringLiteral("fault"),
                                       1, kFaultExtra));
        EXPECT_EQ(run(), GetParam().fallback);
        // Fatal for the same reason: the two checks below read the first prompt.
        ASSERT_EQ(prompter->messages().size(), 1);
        EXPECT_EQ(prompter->messages().first(), faultText(GetParam().form));
        // A fault's box has no title, unlike the box of the failure stage.
        EXPECT_EQ(prompter->prompts.first().title, QString());
    }
    {
        SCOPED_TRACE("failure");
        startOver();
        // The failure box is switched on explicitly, while the fault stage gets its prompt without
        // this call.
        service.ShowAlerts(true);
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(GetParam().soapName), QStringLiteral("http500"),
                                       1, {{QStringLiteral("body"), QStringLiteral("Disk on fire")}}));
        EXPECT_EQ(run(), GetParam().fallback);
        EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
        // The body of the HTTP error has to reach the caller's message, not just the status.
        EXPECT_TRUE(service.lastErrMsg().contains(QStringLiteral("Disk on fire")))
            << service.lastErrMsg().toStdString();
        ASSERT_EQ(prompter->prompts.size(), 1);
        EXPECT_EQ(prompter->prompts.first().title, QStringLiteral("Halvora"));
    }
}

INSTANTIATE_TEST_SUITE_P(Every, AssetLibraryOperationTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             // googletest needs names that are unique and made of letters, digits
                             // and underscores. A second row with the same soapName would clash,
                             // and a name with a dot or dash would be rejected.
                             return std::string(info.param.soapName);
                         });

// ---- what is sent ------------------------------------------------------------------------

TEST_F(AssetLibraryTest, everyParameterGoesOutInOrderWithItsType)
{
    using Sent = QList<QPair<QString, QString>>;
    // The unnamed unique_ptr frees the returned list at the end of the statement, since only the
    // request matters here. Each argument differs from its default, so a swapped or dropped
    // parameter shows up.
    std::unique_ptr<Collection>(service.getAssets(13, 3, 4, 640, 480, QStringLiteral("wma"),
                                                  QStringLiteral("inter"), QStringLiteral("name"), true,
                                                  QStringLiteral("created")));
    EXPECT_EQ(sentAfterKey(QStringLiteral("getAssets")),
              (Sent{{"folderID", "int 13"}, {"assetTypeID", "int 3"}, {"fileTypeID", "int 4"},
                    {"assetWidth", "int 640"}, {"assetHeight", "int 480"}, {"sExtension", "string wma"},
                    {"searchFor", "string inter"}, {"searchBy", "string name"},
                    {"searchExact", "boolean true"}, {"sortBy", "string created"}}));

    // getFolderAssets is getAssets with every filter at its default.
    const Sent defaults{{"folderID", "int 7"},    {"assetTypeID", "int 0"}, {"fileTypeID", "int 0"},
                        {"assetWidth", "int 0"},  {"assetHeight", "int 0"}, {"sExtension", "string "},
                        {"searchFor", "string "}, {"searchBy", "string "},  {"searchExact", "boolean false"},
                        {"sortBy", "string "}};
    std::unique_ptr<Collection>(service.getFolderAssets(7));
    EXPECT_EQ(sentAfterKey(QStringLiteral("getAssets")), defaults);
    std::unique_ptr<Collection>(service.getAssets(7));
    EXPECT_EQ(sentAfterKey(QStringLiteral("getAssets")), defaults);

    // The folder is left out on purpose: it has to go out as 0 and not be missing from the
    // request.
    std::unique_ptr<Collection>(service.getAssetsByName(QStringLiteral("Intro")));
    EXPECT_EQ(sentAfterKey(QStringLiteral("getAssetsByName")),
              (Sent{{"name", "string Intro"}, {"folderID", "int 0"}}));
    service.getAssetPreviewUrl(QStringLiteral("AS-INTRO"));
    EXPECT_EQ(sentAfterKey(QStringLiteral("getAssetPreviewUrl")), (Sent{{"assetGuid", "string AS-INTRO"}}));
    // A negative parent is sent as given; the service object does not filter it.
    service.createChildAssetFolder(-1, QStringLiteral("X"));
    EXPECT_EQ(sentAfterKey(QStringLiteral("createChildFolder")),
              (Sent{{"parentID", "int -1"}, {"folderPath", "string X"}}));
    // 40000 is above 32767, so an id squeezed into 16 signed bits would go out as -25536. The call
    // passes no source system, yet the parameter is sent as an empty string.
    service.setAssetFolderMetadata(40000, QStringLiteral("<M/>"));
    EXPECT_EQ(sentAfterKey(QStringLiteral("setFolderMetadata")),
              (Sent{{"folderID", "int 40000"}, {"metadataXML", "string <M/>"}, {"sourceSystem", "string "}}));

    // Every call drew a key of its own, faults included.
    QList<int> counters;
    for (const QJsonValue& entry : emulator()->journal())
        counters << entry[QStringLiteral("keyCounter")].toInt();
    // Three getAssets requests and one each of the four other operations make 7. The loop then
    // wants steps of exactly 1, so a key drawn but not sent would also be noticed.
    ASSERT_EQ(counters.size(), 7);
    for (int i = 1; i < counters.size(); ++i)
        EXPECT_EQ(counters[i], counters[i - 1] + 1);
}

TEST_F(AssetLibraryTest, onlyTheClearingWaitsLongForItsReply)
{
    // 600 ms is well below the 1.5 s stall used twice here, so a call that keeps the default limit
    // must time out, and one with a longer limit of its own must not.
    service.setDefaultTimeoutMs(600);
    ASSERT_TRUE(emulator()->inject(QStringLiteral("clearFolder"), QStringLiteral("stall"), 1,
                                   {{QStringLiteral("seconds"), 1.5}}));
    EXPECT_TRUE(service.clearAssetFolder(11)) << service.lastErrMsg().toStdString();
    ASSERT_TRUE(emulator()->inject(QStringLiteral("deleteFolder"), QStringLiteral("stall"), 1,
                                   {{QStringLiteral("seconds"), 1.5}}));
    EXPECT_FALSE(service.deleteAssetFolder(12));
    // Reached, but late: a time-out, not a service that could not be contacted.
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_TRUE(service.lastErrMsg().startsWith(QStringLiteral("The Halvora service did not answer within 0.6 seconds")))
        << service.lastErrMsg().toStdString();
}

// ---- what is read ------------------------------------------------------------------------

TEST_F(AssetLibraryTest, theFolderTreeIsReadInReplyOrderWithEveryField)
{
    // The name holds an ampersand and angle brackets to show that markup characters survive the
    // reply, and 40000 again lies beyond 16 signed bits.
    ASSERT_TRUE(setState(R"({"assetFolders": [
        {"id": 0, "account": 1001, "parentID": 0, "name": "Root", "rights": "RW"},
        {"id": 40000, "account": 1001, "parentID": 0, "name": "Big & <odd>", "rights": "RWD"},
        {"id": 40001, "account": 1001, "parentID": 40000, "name": "Inner", "rights": ""}]})"));
    std::unique_ptr<Collection> tree(service.getAssetFolderTree(0));
    ASSERT_NE(tree, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(tree->Count(), 3);
    struct Row {
        int id, parentID;
        QString name;
        // Parents that count exclude folder 0: folder 40000 lies directly in 0 and has 0, while
        // 40001 lies in 40000 and has 1.
        int parentCount;
        QString rights;
    };
    const Row expected[] = {{0, 0, "Root", 0, "RW"},
                            {40000, 0, "Big & <odd>", 0, "RWD"},
                            {40001, 40000, "Inner", 1, ""}};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // Collection positions start at 1 and the array at 0, hence the i - 1 in the comparisons.
        const HVFolderNode* f = tree->itemAs<HVFolderNode>(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->id(), expected[i - 1].id);
        EXPECT_EQ(f->parentID(), expected[i - 1].parentID);
        EXPECT_EQ(f->name(), expected[i - 1].name);
        EXPECT_EQ(f->parentCount(), expected[i - 1].parentCount);
        EXPECT_EQ(f->rights(), expected[i - 1].rights);
    }
    // One above the highest id set in the state, 40001.
    EXPECT_EQ(service.createChildAssetFolder(40000, QStringLiteral("Deeper")), 40002);
}

TEST_F(AssetLibraryTest, aRecordThatDoesNotReadFailsTheWholeList)
{
    // A missing field element is an error of the call.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getAssets"), QStringLiteral("missing"), 1,
                                   {{QStringLiteral("field"), QStringLiteral("typeText")}}));
    EXPECT_EQ(service.getAssets(13), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);

    // An empty folder gives an empty list, not none.
    std::unique_ptr<Collection> empty(service.getAssets(12));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Count(), 0);

    // The third folder's id is no number; a list of two must not come back.
    service.setLastErrID(0);
    ASSERT_TRUE(setState(R"({"assetFolders": [
        {"id": 0, "account": 1001, "parentID": 0, "name": "Root", "rights": "RW"},
        {"id": 5, "account": 1001, "parentID": 0, "name": "A", "rights": "R"},
        {"id": "five", "account": 1001, "parentID": 0, "name": "B", "rights": "R"}]})"));
    EXPECT_EQ(service.getAssetFolderTree(0), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    // The message has to quote the text that could not be read, so that the bad record can be
    // found.
    EXPECT_TRUE(service.lastErrMsg().contains(QStringLiteral("five"))) << service.lastErrMsg().toStdString();
}

TEST_F(AssetLibraryTest, assetsCarryEveryFieldWithTheirDateInLocalTime)
{
    // In this POSIX zone form the sign is reversed: CET-1 means one hour ahead of UTC.
    InZone zone("CET-1");
    // The extension filter leaves a single asset in the folder, so the fields below belong to a
    // known record.
    std::unique_ptr<Collection> assets(
        service.getAssets(11, 0, 0, 0, 0, QStringLiteral("jpg"), QString(), QString(), false, QString()));
    ASSERT_NE(assets, nullptr) << service.lastErrMsg().toStdString();
    ASSERT_EQ(assets->Count(), 1);
    const HVAsset* a = assets->itemAs<HVAsset>(1);
    EXPECT_EQ(a->guid(), QStringLiteral("AS-SUNRISE"));
    EXPECT_EQ(a->name(), QStringLiteral("Sunrise"));
    EXPECT_EQ(a->description(), QStringLiteral("Morning over the bay"));
    EXPECT_EQ(a->thumbnail(), emulator()->baseUrl() + QStringLiteral("/AssetManager/am_Thumbnail.jsp?asset=AS-SUNRISE"));
    // 08:15 UTC is 09:15 one hour east.
    EXPECT_EQ(a->created(), QDateTime(QDate(2007, 3, 4), QTime(9, 15), Qt::LocalTime));
    EXPECT_EQ(a->typeIcon(), QStringLiteral("image.gif"));
    EXPECT_EQ(a->typeText(), QStringLiteral("Image"));
}

TEST_F(AssetLibraryTest, aFolderIsClearedByItsServerProcess)
{
    const QString token = service.clearAssetFolder_Async(11);
    ASSERT_TRUE(token.contains(QLatin1Char(';'))) << service.lastErrMsg().toStdString();
    // Polls at most 10 times and stops at the first true. Running out of polls is not reported
    // here; the empty error text and the folder count below decide the result.
    for (int poll = 0; poll < 10 && !service.isProcessComplete(token); ++poll) {}
    ASSERT_EQ(service.lastErrMsg(), QString());
    std::unique_ptr<Collection> left(service.getFolderAssets(11));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->Count(), 0);
}

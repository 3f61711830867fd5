// The asset upload against the emulator: both flows send their files byte for
// byte with progress, register what arrived, and fail, cancel and refuse as a
// user would expect.

#include "Collection.h"
#include "EmulatorFixture.h"
#include "ProjectRecords.h"
#include "SpecialFiles.h"
#include "TestRepresentation.h"
#include "UploadTransport.h"
#include "UploadUrl.h"
#include "WaitUntil.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace {

// Goes out as pid in the unmanaged flow and is also part of the address that flow gets back.
const QString kProject = QStringLiteral("PRJ-1001-0001");
// Far longer than the emulator needs on a busy machine.
constexpr int kLongWaitMs = 30000;

// What the two progress signals reported, in the order raised. Tests that loop over several
// uploads assign {} to it before each one.
struct Events {
    QList<int> overall;
    QList<QPair<int, QString>> file;
};

}  // namespace

// Records both progress signals and offers onFileProgress as a hook, so a test can cancel, start
// another upload or change something from inside a running one. Results are checked from three
// sides: the representations the upload wrote to, the emulator's journal and the assets it
// registered.
class AssetUploadTest : public EmulatorTest {
protected:
    void SetUp() override
    {
        EmulatorTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        openSession();
        // The slow replies are chosen around this limit: 6 seconds has to fail with a message
        // naming 3 seconds, and 1 second has to pass.
        service.setUploadStallTimeoutMs(3000);
        QObject::connect(&service, &HVService::CreateAssetProgress,
                [this](int percent) { events.overall << percent; });
        QObject::connect(&service, &HVService::CreateAssetFileProgress,
                [this](int percent, const QString& name) {
                    // Recorded before the hook runs, so an event whose hook cancels is still in
                    // the list. The cancel test relies on this to find 40 as the last percentage.
                    events.file << qMakePair(percent, name);
                    if (onFileProgress)
                        onFileProgress(percent, name);
                });
        // Comes last so that the requests made while opening the session are gone. Tests can then
        // count the journal from zero.
        emulator()->clearJournal();
    }

    // A file of `size` bytes of a pattern that differs at every offset of a block.
    QString makeFile(const QString& name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray chunk;
        for (qint64 i = 0; i < size; ++i) {
            // The multiplier alone repeats every 256 bytes, which would make blocks of 4096 alike.
            // The i / 4099 term breaks that: offset 3 gives 137, while offset 4099, the same place
            // in the next block, gives 138. A block sent twice or out of order thus changes the
            // hash.
            chunk.append(static_cast<char>((i * 131 + i / 4099) & 0xff));
            if (chunk.size() == 65536) {
                file.write(chunk);
                chunk.clear();
            }
        }
        // Writes what is left below 64 KiB. For size 0 nothing is written, but the file exists. It
        // is closed when the function returns, so the caller can use the path at once.
        file.write(chunk);
        return path;
    }

    // Lower-case hex, the form in which the emulator reports the hash of what it received. A file
    // that can't be opened gives an empty string.
    static QString sha256(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }

    // The caller keeps the returned pointer to read what the upload writes back, such as guid,
    // filename, size and invalid. The pointer is not put into reps here; that is left to the
    // caller. The default bandwidth of 300 is the value checked in the registered asset.
    TestRepresentation* addFile(Collection& list, const QString& path, int bw = 300)
    {
        auto* rep = new TestRepresentation;
        rep->localPath = path;
        rep->bw = bw;
        rep->width = 320;
        rep->height = 240;
        // The type is spelled out so that the variant holds a QObject* and not a
        // TestRepresentation*, which would be a different type to whoever reads the variant.
        list.Add(QVariant::fromValue<QObject*>(rep));
        return rep;
    }

    // Three files of 8192, 4097 and 1.5 MB bytes.
    void addThree(Collection& list)
    {
        // In blocks of 4096 these are 2 blocks, 2 blocks with a single byte in the second, and 384
        // blocks. The blank in the names is there to be replaced.
        files = {makeFile(QStringLiteral("talk 300.wmv"), 8192),
                 makeFile(QStringLiteral("talk 100.wmv"), 4097),
                 makeFile(QStringLiteral("talk 56.wmv"), 1536 * 1024)};
        // This appends to reps while files is replaced as a whole, so a test that calls it again
        // has to clear reps first to keep the indexes of both lists in step.
        for (const QString& path : files)
            reps << addFile(list, path);
    }

    QJsonObject uploads() { return emulator()->controlAction(QStringLiteral("uploads")); }
    QJsonArray registered() { return uploads()[QStringLiteral("assets")].toArray(); }

    // Scripted answers are used up in order, one per upload unless a count is given, and uploads
    // after them are answered normally. An empty page leaves the entry out, so the script is not
    // tied to one flow. The kind and page overwrite entries of the same name in extra.
    bool script(const QString& page, const QString& kind, const QJsonObject& extra = {})
    {
        QJsonObject body = extra;
        body.insert(QStringLiteral("kind"), kind);
        if (!page.isEmpty())
            body.insert(QStringLiteral("page"), page);
        return emulator()->controlAction(QStringLiteral("uploads/script"), &body)
            .value(QStringLiteral("ok"))
            .toBool();
    }

    // File uploads only: the journal also holds the SOAP calls, which requests() finds by
    // operation name.
    QList<QJsonObject> pageRequests()
    {
        QList<QJsonObject> found;
        for (const QJsonValue& entry : emulator()->journal())
            if (entry[QStringLiteral("page")].toBool())
                found << entry.toObject();
        return found;
    }

    // Nothing a user or a log sees carries a session key.
    void expectNoKeyShown()
    {
        // A key is a session part and a counter joined by a colon. Only the first part is the same
        // in later keys, so that is what must not appear.
        const QString session = service.key().section(QLatin1Char(':'), 0, 0);
        // An empty string is contained in any text, so without this stop the checks below would
        // fail for a misleading reason.
        ASSERT_FALSE(session.isEmpty());
        for (const QString& text : prompter->messages())
            EXPECT_FALSE(text.contains(session)) << text.toStdString();
        EXPECT_FALSE(service.lastErrMsg().contains(session)) << service.lastErrMsg().toStdString();
    }

    // Removes the directory and the files made in it when the fixture goes.
    QTemporaryDir dir;
    Events events;
    QStringList files;
    // In the order of files, so reps[i] and files[i] describe the same upload.
    QList<TestRepresentation*> reps;
    // Runs inside the upload call. Hooks that capture a test's locals by reference are set back to
    // nullptr once the upload returns, before those locals go out of scope.
    std::function<void(int, const QString&)> onFileProgress;
};

TEST_F(AssetUploadTest, managedFlowSendsEveryFileWholeToTheFixedAddressAndRegistersIt)
{
    // The fixed upload address is another name of this computer than the main one.
    ASSERT_TRUE(emulator()->setState(
        {{QStringLiteral("fixedUrl"), QStringLiteral("http://localhost:%1").arg(emulator()->port())}}));
    Collection list;
    addThree(list);
    // Only the first file gets metadata of its own, so the registration can be checked both with
    // and without it.
    reps[0]->metadataLabel = QStringLiteral("speaker");
    reps[0]->metadata = QStringLiteral("Ann Lee");
    Collection metadata;
    auto* item = new Metadata;
    item->setLabel(QStringLiteral("author"));
    item->setData(QStringLiteral("Ann & Bob <team>"));
    metadata.Add(QVariant::fromValue<QObject*>(item));

    // Quotes, ampersands and angle brackets in the name, description and metadata have to arrive
    // unchanged, which shows they survive the trip through XML.
    const QString guid = service.CreateAsset(QStringLiteral("Quarterly \"talk\""),
                                             QStringLiteral("Q3 & Q4"), QStringLiteral("VIDEO"),
                                             &list, 7, false, &metadata,
                                             QStringLiteral("AS-PARENT"));
    ASSERT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
    EXPECT_EQ(prompter->messages(), QStringList());
    EXPECT_EQ(refusedRequests(), QStringList());

    // Three files and the registration make four equal steps of 25.
    EXPECT_EQ(events.overall, (QList<int>{25, 50, 75, 100}));
    // Leaves out the big file, whose 384 events are only counted below. For 8192 bytes the two
    // blocks give 50 and 100. For 4097 bytes the first block is already 99.98 %, which rounds to
    // 100, and the last byte gives 100 again.
    QList<int> firstTwo;
    for (const auto& [percent, name] : events.file)
        if (name != QLatin1String("talk 56.wmv"))
            firstTwo << percent;
    EXPECT_EQ(firstTwo, (QList<int>{50, 100, 100, 100}));
    EXPECT_EQ(events.file.first().second, "talk 300.wmv");
    EXPECT_EQ(events.file.size(), 4 + 384);  // 1.5 MB in blocks of 4096

    const QList<QJsonObject> sent = pageRequests();
    ASSERT_EQ(sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sent[i][QStringLiteral("accepted")].toBool()) << i;
        EXPECT_EQ(sent[i][QStringLiteral("sha256")].toString(), sha256(files[i])) << i;
        EXPECT_EQ(sent[i][QStringLiteral("httpVersion")].toString(), "HTTP/1.0");
        EXPECT_TRUE(sent[i][QStringLiteral("contentType")].isNull());
        // The Host header tells which of the two names was used, although both lead to the same
        // emulator.
        EXPECT_EQ(sent[i][QStringLiteral("host")].toString(),
                  QStringLiteral("localhost:%1").arg(emulator()->port()));
        // The page's reply is the file's identifier, and the same value has to appear as the id of
        // the registered representation.
        EXPECT_EQ(reps[i]->guid, sent[i][QStringLiteral("reply")].toString());
        EXPECT_FALSE(reps[i]->invalid);
    }
    // The stored name has an underscore for the blank; the registration passes it on as the rename
    // value.
    EXPECT_EQ(reps[0]->filename, "talk_300.wmv");
    // The registration goes to the server that took the files.
    const QList<QJsonObject> registration = requests(QStringLiteral("addAsset_XML"));
    ASSERT_EQ(registration.size(), 1);
    EXPECT_EQ(registration[0][QStringLiteral("host")].toString(),
              QStringLiteral("localhost:%1").arg(emulator()->port()));

    const QJsonArray assets = registered();
    ASSERT_EQ(assets.size(), 1);
    const QJsonObject asset = assets[0].toObject();
    EXPECT_EQ(asset[QStringLiteral("guid")].toString(), guid);
    EXPECT_EQ(asset[QStringLiteral("name")].toString(), "Quarterly \"talk\"");
    EXPECT_EQ(asset[QStringLiteral("description")].toString(), "Q3 & Q4");
    EXPECT_EQ(asset[QStringLiteral("type")].toString(), "VIDEO");
    EXPECT_EQ(asset[QStringLiteral("folder")].toInt(), 7);
    EXPECT_FALSE(asset[QStringLiteral("nodmp")].toBool());
    EXPECT_EQ(asset[QStringLiteral("parent")].toString(), "AS-PARENT");
    // One pair in a list (built by append: compilers differ on whether a braced
    // list holding one array copies that array).
    QJsonArray pairs;
    pairs.append(QJsonArray{"author", "Ann & Bob <team>"});
    EXPECT_EQ(asset[QStringLiteral("metadata")].toArray(), pairs);
    const QJsonArray stored = asset[QStringLiteral("representations")].toArray();
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject rep = stored[i].toObject();
        EXPECT_EQ(rep[QStringLiteral("kind")].toString(), "file");
        EXPECT_EQ(rep[QStringLiteral("sha256")].toString(), sha256(files[i])) << i;
        EXPECT_EQ(rep[QStringLiteral("id")].toString(), reps[i]->guid);
        EXPECT_EQ(rep[QStringLiteral("bandwidth")].toInt(), 300);
    }
    EXPECT_EQ(stored[0][QStringLiteral("rename")].toString(), "talk_300.wmv");
    // A file's metadata is one flat pair of label and value, unlike the asset's own, which is a
    // list of such pairs. A file without any has null rather than an empty array.
    EXPECT_EQ(stored[0][QStringLiteral("metadata")].toArray(), (QJsonArray{"speaker", "Ann Lee"}));
    EXPECT_TRUE(stored[1][QStringLiteral("metadata")].isNull());
    expectNoKeyShown();
}

TEST_F(AssetUploadTest, unmanagedFlowSendsSafeNamesAndHandsOverTheTimingData)
{
    Collection list;
    // 5000 bytes make two blocks: 4096 of 5000 is 81.92 %, reported as 82, and the rest brings
    // 100. The second file checks the zero-length case, where a percentage can't be worked out
    // from the size.
    files = {makeFile(QStringLiteral("My File (1).WMV"), 5000),
             makeFile(QStringLiteral("empty.txt"), 0)};
    for (const QString& path : files)
        reps << addFile(list, path);
    reps[1]->fileType = QStringLiteral("TXT & MORE");

    const QString guid = service.CreateAsset_Unmanaged(QStringLiteral("Launch, day 1!"),
                                                       QStringLiteral("d"), QStringLiteral("MEDIA"),
                                                       &list, 3, kProject);
    ASSERT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
    EXPECT_EQ(prompter->messages(), QStringList());
    EXPECT_EQ(refusedRequests(), QStringList());
    // Two files and the registration make three steps, so 33.3 and 66.7 are rounded to the nearest
    // whole number.
    EXPECT_EQ(events.overall, (QList<int>{33, 67, 100}));
    // An empty file sends an empty body and raises no block event.
    EXPECT_EQ(events.file, (QList<QPair<int, QString>>{{82, QStringLiteral("My File (1).WMV")},
                                                       {100, QStringLiteral("My File (1).WMV")}}));

    const QList<QJsonObject> sent = pageRequests();
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject first = sent[0][QStringLiteral("params")].toObject();
    EXPECT_EQ(first[QStringLiteral("pid")].toString(), kProject);
    // A run of unsafe characters becomes a single underscore, as with the comma and blank after
    // Launch. At the end of a part it vanishes, as with the exclamation mark and the bracket
    // before the dot.
    EXPECT_EQ(first[QStringLiteral("name")].toString(), "Launch_day_1/My_File_1.WMV");
    // Values go out as they stand; only what would end or split one is escaped.
    EXPECT_EQ(first[QStringLiteral("key")].toString().section(QLatin1Char(':'), 0, 0),
              service.key().section(QLatin1Char(':'), 0, 0));
    // The journal shows the query value as it was sent, not decoded. The blanks and the ampersand
    // have to be escaped, since a bare ampersand would begin a new parameter.
    EXPECT_EQ(sent[1][QStringLiteral("params")][QStringLiteral("filetype")].toString(),
              "TXT%20%26%20MORE");
    // The length is stated even for an empty body.
    EXPECT_EQ(sent[1][QStringLiteral("contentLength")].toString(), "0");
    EXPECT_EQ(sent[0][QStringLiteral("sha256")].toString(), sha256(files[0]));

    // The reply "address, size, timing" fills the records.
    const QString address = QStringLiteral("%1/unmanaged/%2/Launch_day_1/My_File_1.WMV")
                                .arg(emulator()->baseUrl(), kProject);
    // In this flow the record's filename ends up as the full address from the reply, where the
    // managed flow puts a cleaned file name.
    EXPECT_EQ(reps[0]->filename, address);
    EXPECT_EQ(reps[0]->size, 5000);
    EXPECT_EQ(reps[1]->size, 0);

    const QJsonObject asset = registered()[0].toObject();
    EXPECT_EQ(asset[QStringLiteral("guid")].toString(), guid);
    EXPECT_TRUE(asset[QStringLiteral("nodmp")].toBool());
    const QJsonArray stored = asset[QStringLiteral("representations")].toArray();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0][QStringLiteral("url")].toString(), address);
    EXPECT_EQ(stored[0][QStringLiteral("size")].toInt(), 5000);
    // One timing entry per file, in file order, and equal to the one kept with its representation.
    EXPECT_EQ(asset[QStringLiteral("timedDataList")].toArray(),
              (QJsonArray{stored[0][QStringLiteral("timing")], stored[1][QStringLiteral("timing")]}));
    // Sent once after an upload that succeeded. The tests for a cancelled upload and a failed
    // registration check that it stays away.
    ASSERT_EQ(requests(QStringLiteral("makeUnmanagedAssetRemoveable")).size(), 1);
    expectNoKeyShown();
}

TEST_F(AssetUploadTest, eachBadReplyFailsItsFileWithItsReasonAndTheOthersGoOn)
{
    struct Case {
        const char* page;
        const char* kind;
        QJsonObject extra;
        const char* reason;  // in the file's message
    };
    // The answers apply to the middle file of 4097 bytes, which is why a reply claiming 3 bytes is
    // a mismatch. The prefix row shows that an error is recognised even when other text comes
    // before it. The slow row needs its 6 seconds to exceed the stall limit of 3.
    const Case cases[] = {
        {"managed", "error", {}, "Error: the upload could not be stored"},
        {"managed", "error", {{"prefix", "Stored 4 files. "}}, "Stored 4 files. Error:"},
        {"managed", "empty", {}, "gave an empty reply"},
        {"managed", "malformed", {}, "not a file identifier"},
        {"managed", "status", {{"status", 500}, {"body", "Server busy"}}, "HTTP status 500: Server busy"},
        {"managed", "reset", {}, "Send Request failed"},
        {"managed", "huge", {}, "longer than 1048576 bytes"},
        {"managed", "slow", {{"seconds", 6}}, "did not answer for 3 seconds"},
        {"unmanaged", "malformed", {}, "does not give the file's address, size and timing"},
        {"unmanaged", "malformed", {{"body", "http://x/y.wmv"}}, "address, size and timing"},
        // A page that received other bytes than the file's did not receive the file.
        {"unmanaged", "malformed", {{"body", "http://x/y.wmv,3,12"}}, "received 3 bytes"},
        {"unmanaged", "error", {}, "Error: the upload could not be stored"},
        {"unmanaged", "empty", {}, "gave an empty reply"},
    };
    // The fixture is set up only once for the whole table, so the journal, prompts, events and
    // both lists are emptied for each row. The files are written anew under the same names.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.kind);
        ASSERT_TRUE(emulator()->clearJournal());
        prompter->prompts.clear();
        events = {};
        const bool managed = QLatin1String(c.page) == QLatin1String("managed");
        Collection list;
        files.clear();
        reps.clear();
        addThree(list);
        // The middle file gets the scripted answer.
        ASSERT_TRUE(script(QString::fromLatin1(c.page), QStringLiteral("slow"),
                           {{QStringLiteral("seconds"), 0}}));
        // Second in the queue: the first upload uses up the slow answer with 0 seconds, which is
        // an ordinary reply, the second one gets this, and the third finds the queue empty.
        ASSERT_TRUE(script(QString::fromLatin1(c.page), QString::fromLatin1(c.kind), c.extra));

        const QString guid =
            managed ? service.CreateAsset(QStringLiteral("A"), {}, QStringLiteral("VIDEO"), &list, 1)
                    : service.CreateAsset_Unmanaged(QStringLiteral("A"), {}, QStringLiteral("VIDEO"),
                                                    &list, 1, kProject);
        // Two of the three files arrived, which is enough for the asset to be registered.
        EXPECT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
        // A file that failed still completes its step, so the total reaches 100.
        EXPECT_EQ(events.overall, (QList<int>{25, 50, 75, 100}));
        EXPECT_FALSE(reps[0]->invalid);
        EXPECT_TRUE(reps[1]->invalid);
        EXPECT_FALSE(reps[2]->invalid);
        const QStringList shown = prompter->messages();
        ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("An error occurred while trying to send %1 to Halvora")
                                            .arg(files[1])))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QString::fromUtf8(c.reason))) << shown[0].toStdString();

        const QJsonArray assets = registered();
        ASSERT_FALSE(assets.isEmpty());
        // Earlier rows have registered assets too, so the last one belongs to this row.
        const QJsonArray stored = assets.last()[QStringLiteral("representations")].toArray();
        // The failed file is left out rather than registered empty, so position 1 holds the third
        // file.
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0][QStringLiteral("sha256")].toString(), sha256(files[0]));
        EXPECT_EQ(stored[1][QStringLiteral("sha256")].toString(), sha256(files[2]));
        expectNoKeyShown();
    }
}

TEST_F(AssetUploadTest, longRepliesAndSlowAnswersWithinTheLimitAreTakenWhole)
{
    Collection list;
    addThree(list);
    // The first file gets the long reply and the second the slow one. 1500 characters check that
    // the identifier is not cut off, and 1 second stays inside the stall limit of 3.
    ASSERT_TRUE(script(QStringLiteral("managed"), QStringLiteral("long"),
                       {{QStringLiteral("length"), 1500}}));
    ASSERT_TRUE(script(QStringLiteral("managed"), QStringLiteral("slow"),
                       {{QStringLiteral("seconds"), 1}}));
    const QString guid = service.CreateAsset(QStringLiteral("A"), {}, QStringLiteral("V"), &list, 1);
    ASSERT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
    EXPECT_EQ(reps[0]->guid.size(), 1500);
    EXPECT_EQ(prompter->messages(), QStringList());
    EXPECT_EQ(registered()[0][QStringLiteral("representations")].toArray().size(), 3);
}

TEST_F(AssetUploadTest, cancelMidFileStopsTheUploadAndRegistersNothing)
{
    for (const bool managed : {true, false}) {
        SCOPED_TRACE(managed ? "managed" : "unmanaged");
        ASSERT_TRUE(emulator()->clearJournal());
        prompter->prompts.clear();
        events = {};
        Collection list;
        files.clear();
        reps.clear();
        // The middle file is 2 MiB, or 512 blocks, so several successive blocks round to 40 %,
        // beginning with block 203 at 39.65. The condition in the hook is therefore sure to be
        // met, with plenty of the file still unsent.
        files = {makeFile(QStringLiteral("one.wmv"), 8192),
                 makeFile(QStringLiteral("two.wmv"), 2 * 1024 * 1024),
                 makeFile(QStringLiteral("three.wmv"), 8192)};
        for (const QString& path : files)
            reps << addFile(list, path);
        onFileProgress = [this](int percent, const QString& name) {
            if (name == QLatin1String("two.wmv") && percent == 40)
                service.Cancel();
        };

        const QString guid =
            managed ? service.CreateAsset(QStringLiteral("A"), {}, QStringLiteral("V"), &list, 1)
                    : service.CreateAsset_Unmanaged(QStringLiteral("A"), {}, QStringLiteral("V"),
                                                    &list, 1, kProject);
        // Cleared before the checks, so that the second round starts without the old hook.
        onFileProgress = nullptr;
        EXPECT_TRUE(guid.isEmpty());
        EXPECT_TRUE(service.lastErrMsg().contains(QLatin1String("cancelled")))
            << service.lastErrMsg().toStdString();
        // The file stopped between blocks: nothing after 40 % of it was handed over.
        int lastOfTwo = 0;
        for (const auto& [percent, name] : events.file)
            if (name == QLatin1String("two.wmv"))
                lastOfTwo = percent;
        EXPECT_EQ(lastOfTwo, 40);
        // The cancelled file still reports its step as the second of four. The third file and the
        // registration report nothing.
        EXPECT_EQ(events.overall, (QList<int>{25, 50}));
        EXPECT_TRUE(reps[1]->invalid);
        EXPECT_TRUE(requests(QStringLiteral("addAsset_XML")).isEmpty());
        EXPECT_TRUE(requests(QStringLiteral("makeUnmanagedAssetRemoveable")).isEmpty());
        const QList<QJsonObject> sent = pageRequests();
        ASSERT_EQ(sent.size(), 2);  // the third file was never sent
        // The page saw the request begin but did not get the announced length, so it has not
        // accepted the file. The byte count below confirms that it was cut short.
        EXPECT_FALSE(sent[1][QStringLiteral("accepted")].toBool());
        EXPECT_LT(sent[1][QStringLiteral("received")].toInt(), 2 * 1024 * 1024);
        EXPECT_TRUE(registered().isEmpty());
        // The user's own Cancel is no failure: no error box, and the caller can tell it
        // from one.
        EXPECT_EQ(service.lastErrID(), HVService::Cancelled);
        EXPECT_EQ(prompter->messages(), QStringList());
    }
}

TEST_F(AssetUploadTest, cancelWhileTheReplyIsAwaitedEndsTheUploadAtOnce)
{
    // The page holds its answer far longer than anyone waits.
    ASSERT_TRUE(script(QStringLiteral("unmanaged"), QStringLiteral("slow"),
                       {{QStringLiteral("seconds"), 30}}));
    Collection list;
    files = {makeFile(QStringLiteral("one.wmv"), 8192)};
    reps << addFile(list, files[0]);
    // Stays invalid until the hook starts it, so it also serves as the mark that Cancel has
    // already been called.
    QElapsedTimer sinceCancel;
    // The last block's event: the whole file is handed over, only the reply is left.
    onFileProgress = [&](int percent, const QString&) {
        if (percent == 100 && !sinceCancel.isValid()) {
            sinceCancel.start();
            service.Cancel();
        }
    };
    const QString guid = service.CreateAsset_Unmanaged(QStringLiteral("A"), {}, QStringLiteral("V"),
                                                       &list, 1, kProject);
    onFileProgress = nullptr;
    // Fatal because elapsed() means nothing on a timer that was never started.
    ASSERT_TRUE(sinceCancel.isValid());
    // 3000 ms is also the stall limit. Ending sooner shows that the cancel, not the time-out,
    // broke off the wait of 30 seconds.
    EXPECT_LT(sinceCancel.elapsed(), 3000);
    EXPECT_TRUE(guid.isEmpty());
    EXPECT_TRUE(reps[0]->invalid);
    EXPECT_TRUE(service.lastErrMsg().contains(QLatin1String("cancelled")))
        << service.lastErrMsg().toStdString();
    EXPECT_TRUE(requests(QStringLiteral("addAsset_XML")).isEmpty());
}

TEST_F(AssetUploadTest, anAssetNoneOfWhoseFilesArrivedIsNotRegistered)
{
    Collection list;
    addThree(list);
    // No page is named, and the count of 3 covers the three uploads.
    ASSERT_TRUE(script(QString(), QStringLiteral("error"), {{QStringLiteral("count"), 3}}));
    service.ShowAlerts(false);
    EXPECT_TRUE(service.CreateAsset(QStringLiteral("Talk"), {}, QStringLiteral("V"), &list, 1)
                    .isEmpty());
    // Alerts are off, yet each file still brings its own message.
    EXPECT_EQ(prompter->messages().size(), 3);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_EQ(service.lastErrMsg(), "None of the files of \"Talk\" could be sent to Halvora; the "
                                    "asset was not registered.");
    EXPECT_TRUE(requests(QStringLiteral("addAsset_XML")).isEmpty());
    // Stops at 75, because the fourth step is the registration, which does not take place.
    EXPECT_EQ(events.overall, (QList<int>{25, 50, 75}));
}

TEST_F(AssetUploadTest, aFailedRegistrationGivesNoGuidAndNoCleanUpCall)
{
    Collection list;
    reps << addFile(list, makeFile(QStringLiteral("a.wmv"), 100));
    // The file itself arrives; only the registration after it fails.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("addAsset_XML"), QStringLiteral("fault"), 1,
                                   {{QStringLiteral("faultstring"), QStringLiteral("Quota exceeded")}}));
    EXPECT_TRUE(service.CreateAsset_Unmanaged(QStringLiteral("A"), {}, QStringLiteral("V"), &list,
                                              1, kProject)
                    .isEmpty());
    // The error text is the bare fault string, while the box shown to the user starts with Fault:.
    EXPECT_EQ(service.lastErrMsg(), "Quota exceeded");
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages()[0].startsWith(QLatin1String("Fault:")));
    EXPECT_TRUE(requests(QStringLiteral("makeUnmanagedAssetRemoveable")).isEmpty());
}

TEST_F(AssetUploadTest, emptyListsFollowEachFlowsRule)
{
    Collection empty;
    EXPECT_TRUE(service.CreateAsset_Unmanaged(QStringLiteral("A"), {}, QStringLiteral("V"), &empty,
                                              1, kProject)
                    .isEmpty());
    // Refused before anything goes out, so not even a key or an address is requested from the
    // service.
    EXPECT_TRUE(emulator()->journal().isEmpty());
    EXPECT_TRUE(events.overall.isEmpty());

    // A stored-files asset may be made empty: it is registered without files.
    const QString guid =
        service.CreateAsset(QStringLiteral("Folder note"), {}, QStringLiteral("V"), &empty, 1);
    EXPECT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
    // The address is still looked up although there is nothing to send, and the registration is
    // the only step, so progress goes straight to 100.
    EXPECT_EQ(requests(QStringLiteral("getFixedUrl")).size(), 1);
    EXPECT_EQ(events.overall, (QList<int>{100}));
    EXPECT_TRUE(registered()[0][QStringLiteral("representations")].toArray().isEmpty());
}

TEST_F(AssetUploadTest, anUploadAddressOutsideTheServiceGetsNoFileAndNoKey)
{
    // The address comes from the service's own reply, and still has to be refused because it names
    // another host.
    ASSERT_TRUE(emulator()->setState(
        {{QStringLiteral("fixedUrl"), QStringLiteral("https://uploads.elsewhere.example.net")}}));
    Collection list;
    addThree(list);
    service.ShowAlerts(false);
    EXPECT_TRUE(service.CreateAsset(QStringLiteral("A"), {}, QStringLiteral("V"), &list, 1).isEmpty());
    EXPECT_TRUE(pageRequests().isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("addAsset_XML")).isEmpty());
    const QStringList shown = prompter->messages();
    // The refusal is reported per file, so three files give three messages.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[0].contains(QLatin1String("no address to upload to"))) << shown[0].toStdString();
    // A registration aimed elsewhere by a caller is refused before any key is drawn for it.
    EXPECT_EQ(service.addAsset(QStringLiteral("<ASSET/>"),
                               QStringLiteral("https://uploads.elsewhere.example.net"))
                  .toString(),
              QString());
    EXPECT_TRUE(requests(QStringLiteral("addAsset_XML")).isEmpty());
}

TEST_F(AssetUploadTest, aSecondUploadWhileOneRunsIsRefused)
{
    Collection list;
    addThree(list);
    Collection other;
    addFile(other, files[0]);
    // The marker tells a refused call, which returns an empty string, from a hook that never ran.
    // It also limits the hook to one attempt, because second is overwritten when the nested call
    // returns.
    QString second = QStringLiteral("not called");
    onFileProgress = [&](int, const QString&) {
        if (second == QLatin1String("not called"))
            second = service.CreateAsset(QStringLiteral("B"), {}, QStringLiteral("V"), &other, 1);
    };
    service.ShowAlerts(false);
    const QString first = service.CreateAsset(QStringLiteral("A"), {}, QStringLiteral("V"), &list, 1);
    onFileProgress = nullptr;
    EXPECT_TRUE(second.isEmpty());
    EXPECT_FALSE(first.isEmpty()) << service.lastErrMsg().toStdString();
    EXPECT_EQ(registered().size(), 1);
    // Three and not four: the file of the second upload was not sent, and the first upload went on
    // undisturbed after the refusal.
    EXPECT_EQ(pageRequests().size(), 3);
}

TEST_F(AssetUploadTest, registrationUnderAnotherLocaleKeepsTheDateForm)
{
    // A default-constructed QLocale is a copy of the current default, kept here to put back later.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Collection list;
    reps << addFile(list, makeFile(QStringLiteral("a.wmv"), 10));
    const QString guid =
        service.CreateAsset_Unmanaged(QStringLiteral("A"), {}, QStringLiteral("V"), &list, 1, kProject);
    // Restored before the first ASSERT, which would otherwise leave the test early and keep the
    // German default for the tests that follow.
    QLocale::setDefault(before);
    ASSERT_FALSE(guid.isEmpty()) << service.lastErrMsg().toStdString();
    // Slashes, a 12-hour clock and AM or PM, as in 3/4/2007 9:15:00 AM. The German form would use
    // dots and 24 hours, so a date built with the default locale fails here.
    EXPECT_TRUE(registered()[0][QStringLiteral("activeDate")].toString().contains(
        QRegularExpression(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d\\d:\\d\\d [AP]M$"))));
}

TEST_F(AssetUploadTest, theTransportKeepsTheSchemeAndStopsOnLocalFailures)
{
    const QString page = QStringLiteral("/AssetManager/am_Asset_BinaryUpload.jsp?key=");
    const QString small = makeFile(QStringLiteral("small.bin"), 10000);
    const QString shrinking = makeFile(QStringLiteral("shrinking.bin"), 64 * 1024);
    const QString pipe = dir.filePath(QStringLiteral("pipe.bin"));
    ASSERT_TRUE(testsupport::makePipe(pipe));
    // Opening a pipe for reading blocks until someone writes to it. The watchdog notices if that
    // happens, and fired() is checked after each case.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    struct Case {
        const char* what;
        QString base;
        QString path;
        int code;
        const char* reason;
    };
    // These run on the transport alone, without the service around it. The failure code separates
    // what went wrong on this computer, LocalFailure, from what went wrong while sending,
    // SendFailed.
    const Case cases[] = {
        // The emulator speaks plain HTTP: an https address must fail in the TLS handshake,
        // not travel unencrypted.
        {"https stays TLS", QStringLiteral("https://127.0.0.1:%1").arg(emulator()->port()), small,
         hvsc::UploadTransport::SendFailed, "SSL"},
        {"plain http leaves this computer", QStringLiteral("http://files.example.com"), small,
         hvsc::UploadTransport::SendFailed, "not secure"},
        {"a missing file", emulator()->baseUrl(), dir.filePath(QStringLiteral("gone.bin")),
         hvsc::UploadTransport::LocalFailure, "does not exist"},
        // Never opened, so never waited on (a pipe) nor read without end (a device).
        {"a pipe", emulator()->baseUrl(), pipe, hvsc::UploadTransport::LocalFailure, "is not a regular file"},
        {"a device", emulator()->baseUrl(), QStringLiteral("/dev/zero"), hvsc::UploadTransport::LocalFailure,
         "is not a regular file"},
        {"a file that shrinks while sent", emulator()->baseUrl(), shrinking,
         hvsc::UploadTransport::LocalFailure, "became shorter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvsc::UploadTransport transport;
        transport.setStallTimeoutMs(3000);
        // The file shrinks once the page has the request's first bytes, so that the
        // request reaches the page whatever the timing.
        bool shrunk = false;
        QObject::connect(&transport, &hvsc::UploadTransport::fileprogress,
                         [&](int, const QString& name) {
                             // Acts on the first event of this one file; the flag keeps later
                             // blocks from shrinking it again.
                             if (name != QLatin1String("shrinking.bin") || shrunk)
                                 return;
                             shrunk = true;
                             // Works only because no earlier case gets a request to the page. A
                             // case added before this one that does reach it would make the wait
                             // end at once, and the file could shrink too early.
                             EXPECT_TRUE(testsupport::waitUntil([&] { return !pageRequests().isEmpty(); },
                                                                kLongWaitMs))
                                 << "the upload did not reach the page";
                             // Leaves one block of the 65536 bytes the upload began with, so a
                             // later read comes up short while the page still waits for the rest.
                             QFile::resize(shrinking, 4096);
                         });
        const QString key = service.key();
        EXPECT_EQ(transport.SendFile(c.base + page + hvsc::UploadUrl::queryValue(key),
                                     c.path),
                  QString());
        EXPECT_EQ(transport.sendErrorCode(), c.code);
        EXPECT_TRUE(transport.sendErrorMessage().contains(QString::fromUtf8(c.reason)))
            << transport.sendErrorMessage().toStdString();
        // The key is part of the address, so a message that quoted the address whole would give it
        // away.
        EXPECT_FALSE(transport.sendErrorMessage().contains(key.section(QLatin1Char(':'), 0, 0)));
        EXPECT_FALSE(watchdog.fired()) << "the upload waited in open() for a writer of the pipe";
    }
    // Of these only the file that shrank reached the page, which did not take it.
    const QList<QJsonObject> sent = pageRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent.first()[QStringLiteral("accepted")].toBool());
}

TEST_F(AssetUploadTest, theLocalPathStaysOnThisComputer)
{
    Collection managed;
    addThree(managed);
    ASSERT_FALSE(service.CreateAsset(QStringLiteral("A"), {}, QStringLiteral("V"), &managed, 1).isEmpty());
    Collection unmanaged;
    addFile(unmanaged, files[0]);
    ASSERT_FALSE(service.CreateAsset_Unmanaged(QStringLiteral("A"), {}, QStringLiteral("V"),
                                               &unmanaged, 1, kProject)
                     .isEmpty());
    // The journal is not cleared between the two uploads, so one search covers both flows.
    const QByteArray everything = QJsonDocument(emulator()->journal()).toJson();
    EXPECT_FALSE(everything.contains(dir.path().toUtf8()));
    // Shows that the journal does carry file names; without it, the missing directory path would
    // prove little.
    EXPECT_TRUE(everything.contains("talk_300.wmv"));
}

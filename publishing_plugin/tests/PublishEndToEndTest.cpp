// A publish from start to end: the Build button of the authoring window
// publishes a project of two recorded takes and three imported slides
// through the real plug-in file, renderer and encoder to the emulator; the
// project is then published again without changes.

#include "PublishEndToEndFixture.h"

using namespace publishe2e;

TEST_F(PublishEndToEnd, TheBuildButtonPublishesARecordedProjectThroughTheEmulator)
{
    MainFrm& w = startAuthoring();
    ASSERT_FALSE(HasFatalFailure());
    makeProject(w);
    ASSERT_FALSE(HasFatalFailure());
    const QString media = w.GetMediaPath();
    writePublishRecord(media);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(emulator()->clearJournal());
    prompter->prompts.clear();

    PublishWatch watch;
    {
        PublishWatcher watcher(watch, 240000);
        w.buildButton()->click();
    }
    const QJsonArray journal = emulator()->journal();
    const QStringList operations = operationsOf(journal);
    ASSERT_TRUE(watch.seen) << qPrintable(prompter->messages().join("\n") + "\n" + operations.join(", "));
    ASSERT_FALSE(watch.timedOut) << qPrintable(operations.join(", "));
    ASSERT_TRUE(watch.succeeded) << qPrintable(watch.failure + "\n" + operations.join(", "));
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
    EXPECT_TRUE(w.buildButton()->isEnabled());

    // The calls in the pipeline's order, every one accepted, two outputs uploaded.
    EXPECT_TRUE(inOrder(operations, {"userLogin", "selectAccountByGuid", "getQuotaList_Array", "createFolder",
                                     "clearFolder_Async", "isProcessComplete", "getComponents", "upload",
                                     "upload", "addAsset_XML", "createDataRecord", "setDataRecordSyncData",
                                     "deploy", "getDeploymentStatusList_Array", "getDeploymentInfo",
                                     "setDeploymentVersionDuration", "userLogout"}))
        << qPrintable(operations.join(", "));
    EXPECT_EQ(operations.filter(QStringLiteral("(")), QStringList());
    EXPECT_EQ(operations.count(QStringLiteral("upload")), 2);
    EXPECT_EQ(operations.last(), QStringLiteral("userLogout"));
    EXPECT_EQ(paramOf(journal, "createFolder", "folderPath"), QStringLiteral("/HVOrbette/") + kTitle);
    EXPECT_EQ(watch.steps, (QStringList{"Preparing", "Creating Asset Folder", "Encoding Video", "Creating Video Asset",
                                        "Creating Datarecord", "Deploying Project", "Finalizing Build"}));

    // The bars moved while the publish ran, not only at its end.
    QStringList overall;
    for (int v : watch.overall)
        overall << QString::number(v);
    EXPECT_GE(std::count_if(watch.overall.begin(), watch.overall.end(), [](int v) { return v > 0 && v < 100; }), 3)
        << qPrintable(overall.join(", "));
    EXPECT_EQ(watch.overall.last(), 100);

    // The uploaded bytes are the encoded files.
    const QStringList outputs = QDir(media).entryList({QStringLiteral("Quarterly_Review_*.mp4")}, QDir::Files, QDir::Name);
    EXPECT_EQ(outputs, (QStringList{"Quarterly_Review_100.mp4", "Quarterly_Review_28.mp4"}));
    QStringList encoded, uploaded;
    for (const QString& name : outputs)
        encoded << QString::fromLatin1(sha256(media + QLatin1Char('/') + name));
    const QJsonObject uploads = emulator()->controlAction(QStringLiteral("uploads"));
    for (const QJsonValue& f : uploads[QStringLiteral("files")].toArray())
        uploaded << f[QStringLiteral("sha256")].toString();
    encoded.sort();
    uploaded.sort();
    EXPECT_EQ(uploaded.join(", "), encoded.join(", "));
    const QJsonArray assets = uploads[QStringLiteral("assets")].toArray();
    ASSERT_EQ(assets.size(), 1);
    const QString videoAsset = assets.first()[QStringLiteral("guid")].toString();
    EXPECT_FALSE(videoAsset.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(media + QStringLiteral("/Quarterly_Review.outputs")));

    // The data record on the service holds what the publish writes.
    QMap<QString, QString> entries;
    QJsonObject syncData;
    const QJsonObject noBody;
    const QJsonObject state = emulator()->controlAction(QStringLiteral("state"), &noBody)[QStringLiteral("state")].toObject();
    for (const QJsonValue& record : state[QStringLiteral("dataRecords")].toArray()) {
        if (record[QStringLiteral("project")].toString() != kProject)
            continue;
        syncData = record[QStringLiteral("syncData")].toObject();
        for (const QJsonValue& entry : record[QStringLiteral("entries")].toArray())
            entries.insert(entry[QStringLiteral("label")].toString(),
                           entry[QStringLiteral("value")][QStringLiteral("value")].toString());
    }
    EXPECT_EQ(entries.value("HF video"), videoAsset);
    EXPECT_EQ(entries.value("ORBETTE Video"), videoAsset);
    double duration = 0, intro = 0;
    w.CreateVideo(duration, intro);
    EXPECT_EQ(entries.value("HF duration"), entries.value("Orbette Duration"));
    EXPECT_NEAR(entries.value("HF duration").toDouble(), duration, 0.01);
    EXPECT_EQ(entries.value("HF xml"), entries.value("ORBETTE Timing XML"));
    const QString temporal = xmlDecoded(entries.value("HF xml"));
    EXPECT_TRUE(temporal.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"))) << qPrintable(temporal);
    EXPECT_TRUE(temporal.endsWith(QStringLiteral("<ZELVOTEMPORALDATA><HEAD></HEAD>") + w.GetSequenceXML(intro)
                                  + QStringLiteral("</ZELVOTEMPORALDATA>")))
        << qPrintable(temporal);
    // The sync data: the video component's data, one camera marker at the start.
    pugi::xml_document sync;
    ASSERT_TRUE(sync.load_string(syncData[QStringLiteral("TPL-P1-PRES")].toString().toUtf8().constData()))
        << qPrintable(QString::fromUtf8(QJsonDocument(syncData).toJson()));
    const pugi::xml_node data = sync.first_element_by_path("PRESENTATION/SYNCHRONIZATION/DATA");
    EXPECT_STREQ(data.attribute("guid").value(), "CMP-VIDEO");
    const pugi::xml_node marker = data.child("MARKERS").child("MARKER");
    EXPECT_STREQ(marker.attribute("target").value(), "CMP-VIDEO-TYPE");
    EXPECT_STREQ(marker.attribute("time").value(), "0");
    EXPECT_STREQ(marker.child("PARAM").child_value(), "CameraCapture");
    EXPECT_FALSE(marker.next_sibling("MARKER"));

    // "hv.xml" holds the link the window showed: the lobby's new deployment.
    pugi::xml_document record;
    ASSERT_TRUE(record.load_file((media + QStringLiteral("/hv.xml")).toUtf8().constData()));
    const QString link = QString::fromUtf8(record.child("HVPROJECT").attribute("link").value());
    EXPECT_EQ(link, watch.link);
    EXPECT_TRUE(link.startsWith(emulator()->baseUrl() + QStringLiteral("/p/"))) << qPrintable(link);
    QStringList lobbyLinks;
    for (const QJsonValue& d : state[QStringLiteral("deployments")].toArray())
        if (d[QStringLiteral("templateGuid")].toString() == QLatin1String("TPL-P1-LOBBY"))
            lobbyLinks << d[QStringLiteral("link")].toString();
    EXPECT_TRUE(lobbyLinks.contains(link)) << qPrintable(lobbyLinks.join(", "));

    // A second publish with nothing changed keeps the encoded files and
    // uploads the same bytes again.
    QMap<QString, QDateTime> times;
    for (const QString& name : outputs)
        times.insert(name, QFileInfo(media + QLatin1Char('/') + name).lastModified());
    ASSERT_TRUE(emulator()->clearJournal());
    PublishWatch again;
    {
        PublishWatcher watcher(again, 240000);
        w.buildButton()->click();
    }
    ASSERT_TRUE(again.succeeded) << qPrintable(again.failure + "\n" + operationsOf(emulator()->journal()).join(", "));
    for (const QString& name : outputs)
        EXPECT_EQ(QFileInfo(media + QLatin1Char('/') + name).lastModified(), times.value(name)) << qPrintable(name);
    QStringList reuploaded;
    for (const QJsonValue& f : emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("files")].toArray())
        reuploaded << f[QStringLiteral("sha256")].toString();
    ASSERT_EQ(reuploaded.size(), 2 * encoded.size());
    reuploaded = reuploaded.mid(encoded.size());
    reuploaded.sort();
    EXPECT_EQ(reuploaded.join(", "), encoded.join(", "));
    EXPECT_TRUE(w.buildButton()->isEnabled());
}



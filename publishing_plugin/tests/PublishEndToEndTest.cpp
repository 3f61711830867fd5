// A publish from start to end: the Build button of the authoring window
// publishes a project of two recorded takes and three imported slides
// through the real plug-in file, renderer and encoder to the emulator; the
// project is then published again without changes.

#include "OfficeConversion.h"
#include "PublishEndToEndFixture.h"
#include "TemplateComponents.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <tuple>

using namespace publishe2e;

// Three tests click the authoring window's Build button and judge the whole publish from outside:
// by what a PublishWatcher notes in its PublishWatch, by what the emulator received and stored,
// and by the files in the media folder. Each one opens the window, makes a project and clicks
// while the watcher is alive. The first also publishes an unchanged project a second time, the
// second starts without a publish record, and the third adds podcasts, a mobile file and the
// slides. Small ffprobe helpers before the third test read the media files independently of the
// encoder's own report.
TEST_F(PublishEndToEnd, TheBuildButtonPublishesARecordedProjectThroughTheEmulator)
{
    // A presentation template that shows no slides: the video alone.
    QJsonObject withoutSlides = serviceState();
    withoutSlides.insert(QStringLiteral("components"), componentsWithoutSlides());
    // The emulator gets its state before the authoring window starts, so the window meets the
    // changed component list from its first call on.
    ASSERT_TRUE(emulator()->reset(withoutSlides)) << emulator()->errorString().toStdString();
    MainFrm& w = startAuthoring();
    // An ASSERT inside a helper function leaves that helper but not the test, so the test has to
    // ask after each helper whether a fatal failure was recorded.
    ASSERT_FALSE(HasFatalFailure());
    makeProject(w);
    ASSERT_FALSE(HasFatalFailure());
    const QString media = w.GetMediaPath();
    writePublishRecord(media);
    ASSERT_FALSE(HasFatalFailure());
    // Calls made while the window opened and the project was built are dropped here. The exact
    // count of uploads and the check on the last operation below rely on the journal holding this
    // publish alone.
    ASSERT_TRUE(emulator()->clearJournal());
    prompter->prompts.clear();

    PublishWatch watch;
    {
        // The watcher has to exist before the click, because click() runs the connected slots
        // before it returns. It ends with the block, while the PublishWatch outlives it and is
        // read afterwards.
        PublishWatcher watcher(watch);
        w.buildButton()->click();
    }
    const QJsonArray journal = emulator()->journal();
    const QStringList operations = operationsOf(journal);
    // These three checks go from the broadest failure to the narrowest: no publish was seen, it
    // did not end in time, it ended with a failure. Each stops the test, so the detailed checks
    // below do not bury the cause.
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
    // Comparing the filtered list with an empty list, and not its size with zero, makes a failure
    // print the entries concerned.
    EXPECT_EQ(operations.filter(QStringLiteral("(")), QStringList());
    EXPECT_EQ(operations.count(QStringLiteral("upload")), 2);
    EXPECT_EQ(operations.last(), QStringLiteral("userLogout"));
    EXPECT_EQ(paramOf(journal, "createFolder", "folderPath"), QStringLiteral("/HVOrbette/") + kTitle);
    EXPECT_EQ(watch.steps, (QStringList{"Preparing", "Creating Asset Folder", "Encoding Video", "Creating Video Asset",
                                        "Creating Datarecord", "Deploying Project", "Finalizing Build"}));

    // The bars moved while the publish ran, not only at its end.
    QStringList overall;
    // The text list serves the failure message alone; the checks use the numbers.
    for (int v : watch.overall)
        overall << QString::number(v);
    // Values strictly between the ends count. For example 0, 15, 60, 85, 100 gives three and
    // passes, while 0, 100 gives none and fails.
    EXPECT_GE(std::count_if(watch.overall.begin(), watch.overall.end(), [](int v) { return v > 0 && v < 100; }), 3)
        << qPrintable(overall.join(", "));
    EXPECT_EQ(watch.overall.last(), 100);

    // The uploaded bytes are the encoded files.
    const QStringList outputs = QDir(media).entryList({QStringLiteral("Quarterly_Review_*.mp4")}, QDir::Files, QDir::Name);
    // The listing is sorted by name as text, so "100" comes before "28": the character 1 sorts
    // before 2. The underscore before the wildcard in the filter keeps a plain
    // "Quarterly_Review.mp4" out of the list.
    EXPECT_EQ(outputs, (QStringList{"Quarterly_Review_100.mp4", "Quarterly_Review_28.mp4"}));
    QStringList encoded, uploaded;
    for (const QString& name : outputs)
        encoded << QString::fromLatin1(sha256(media + QLatin1Char('/') + name));
    const QJsonObject uploads = emulator()->controlAction(QStringLiteral("uploads"));
    for (const QJsonValue& f : uploads[QStringLiteral("files")].toArray())
        uploaded << f[QStringLiteral("sha256")].toString();
    // Both lists are sorted so that the comparison does not depend on the order of the uploads. It
    // still fails on a missing, extra or altered file.
    encoded.sort();
    uploaded.sort();
    EXPECT_EQ(uploaded.join(", "), encoded.join(", "));
    const QJsonArray assets = uploads[QStringLiteral("assets")].toArray();
    // Two files were uploaded but one asset is expected, so both outputs belong to the same video
    // asset. The check must be fatal because first() below needs an element.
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
        // The service may hold records of other projects. Should this project have more than one,
        // the map keeps the value read last for each label.
        if (record[QStringLiteral("project")].toString() != kProject)
            continue;
        syncData = record[QStringLiteral("syncData")].toObject();
        // The text sits one level deeper than the entry's "value" field, which is itself an object
        // with a "value" inside.
        for (const QJsonValue& entry : record[QStringLiteral("entries")].toArray())
            entries.insert(entry[QStringLiteral("label")].toString(),
                           entry[QStringLiteral("value")][QStringLiteral("value")].toString());
    }
    EXPECT_EQ(entries.value("HF video"), videoAsset);
    EXPECT_EQ(entries.value("ORBETTE Video"), videoAsset);
    double duration = 0, intro = 0;
    // CreateVideo fills both numbers through its reference parameters. It has to run before the
    // timing check below, which passes the intro to GetSequenceXML.
    w.CreateVideo(duration, intro);
    EXPECT_EQ(entries.value("HF duration"), entries.value("Orbette Duration"));
    // The record holds the duration as text, so it is compared as a number, with a hundredth of a
    // second allowed for rounding.
    EXPECT_NEAR(entries.value("HF duration").toDouble(), duration, 0.01);
    EXPECT_EQ(entries.value("HF xml"), entries.value("ORBETTE Timing XML"));
    // The entry carries an XML document as encoded text, so it is decoded once before its start
    // and end are compared.
    const QString temporal = xmlDecoded(entries.value("HF xml"));
    EXPECT_TRUE(temporal.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"))) << qPrintable(temporal);
    // Only the two ends of the document are fixed by these checks; text between the XML
    // declaration and the data element would be accepted.
    EXPECT_TRUE(temporal.endsWith(QStringLiteral("<ZELVOTEMPORALDATA><HEAD></HEAD>") + w.GetSequenceXML(intro)
                                  + QStringLiteral("</ZELVOTEMPORALDATA>")))
        << qPrintable(temporal);
    // The sync data: the video component's data, one camera marker at the start.
    pugi::xml_document sync;
    // The sync data is keyed by template guid and each value is an XML document held as a string.
    // A missing key reads as an empty string, which pugixml refuses to load, so the test stops
    // here and prints the whole object.
    ASSERT_TRUE(sync.load_string(syncData[QStringLiteral("TPL-P1-PRES")].toString().toUtf8().constData()))
        << qPrintable(QString::fromUtf8(QJsonDocument(syncData).toJson()));
    // With pugixml a path that does not match gives a null node, whose attributes and children
    // read as empty. A wrong structure therefore fails the comparisons below and does not crash
    // them.
    const pugi::xml_node data = sync.first_element_by_path("PRESENTATION/SYNCHRONIZATION/DATA");
    EXPECT_STREQ(data.attribute("guid").value(), "CMP-VIDEO");
    const pugi::xml_node marker = data.child("MARKERS").child("MARKER");
    EXPECT_STREQ(marker.attribute("target").value(), "CMP-VIDEO-TYPE");
    EXPECT_STREQ(marker.attribute("time").value(), "0");
    EXPECT_STREQ(marker.child("PARAM").child_value(), "CameraCapture");
    EXPECT_FALSE(marker.next_sibling("MARKER"));

    // "hv.xml" holds the link the window showed: the lobby's new deployment.
    pugi::xml_document record;
    // The record is read back from disk, so the check covers what was saved and not what the
    // window still holds in memory.
    ASSERT_TRUE(record.load_file((media + QStringLiteral("/hv.xml")).toUtf8().constData()));
    const QString link = QString::fromUtf8(record.child("HVPROJECT").attribute("link").value());
    EXPECT_EQ(link, watch.link);
    EXPECT_TRUE(link.startsWith(emulator()->baseUrl() + QStringLiteral("/p/"))) << qPrintable(link);
    QStringList lobbyLinks;
    for (const QJsonValue& d : state[QStringLiteral("deployments")].toArray())
        if (d[QStringLiteral("templateGuid")].toString() == QLatin1String("TPL-P1-LOBBY"))
            lobbyLinks << d[QStringLiteral("link")].toString();
    // The presentation template is deployed too, so this tells the lobby's link from the
    // presentation's.
    EXPECT_TRUE(lobbyLinks.contains(link)) << qPrintable(lobbyLinks.join(", "));

    // A second publish with nothing changed keeps the encoded files and
    // uploads the same bytes again.
    QMap<QString, QDateTime> times;
    // The times are taken between the two publishes. A file encoded again, even to the same bytes,
    // would get a newer time and fail the comparison below.
    for (const QString& name : outputs)
        times.insert(name, QFileInfo(media + QLatin1Char('/') + name).lastModified());
    ASSERT_TRUE(emulator()->clearJournal());
    // A fresh PublishWatch keeps the first publish's success from being mistaken for the second's.
    PublishWatch again;
    {
        PublishWatcher watcher(again);
        w.buildButton()->click();
    }
    ASSERT_TRUE(again.succeeded) << qPrintable(again.failure + "\n" + operationsOf(emulator()->journal()).join(", "));
    for (const QString& name : outputs)
        EXPECT_EQ(QFileInfo(media + QLatin1Char('/') + name).lastModified(), times.value(name)) << qPrintable(name);
    QStringList reuploaded;
    for (const QJsonValue& f : emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("files")].toArray())
        reuploaded << f[QStringLiteral("sha256")].toString();
    // Clearing the journal leaves the emulator's list of uploaded files alone, so it now covers
    // both publishes: with two outputs it holds four entries, and mid(2) leaves the two of the
    // second publish. The size is checked first because the cut is meaningful only with exactly
    // that many.
    ASSERT_EQ(reuploaded.size(), 2 * encoded.size());
    reuploaded = reuploaded.mid(encoded.size());
    reuploaded.sort();
    EXPECT_EQ(reuploaded.join(", "), encoded.join(", "));
    EXPECT_TRUE(w.buildButton()->isEnabled());
}


TEST_F(PublishEndToEnd, APublishWhoseThemePictureFailsIsSetUpAndReachesTheLink)
{
    // A project not yet set up, on a service whose theme picture answers "Internal Server
    // Error": the set-up dialog shows no picture and no message, and the publish goes on.
    QJsonObject state = serviceState();
    const QJsonObject noBody;
    // The first reset, without a state, brings up the emulator's defaults so that its themes and
    // projects can be read. The changed lists are then sent whole with the second reset below.
    ASSERT_TRUE(emulator()->reset());
    const QJsonObject defaults = emulator()->controlAction(QStringLiteral("state"), &noBody)[QStringLiteral("state")].toObject();
    QJsonArray themes = defaults[QStringLiteral("themes")].toArray();
    // toObject() returns a copy, so the changed theme has to be written back into the array or the
    // edit would be lost.
    for (qsizetype i = 0; i < themes.size(); ++i) {
        QJsonObject theme = themes[i].toObject();
        if (theme[QStringLiteral("guid")].toString() == QLatin1String("THM-CORPORATE"))
            theme.insert(QStringLiteral("lgIconUrl"), QStringLiteral("/pictures/failing.png"));
        themes[i] = theme;
    }
    state.insert(QStringLiteral("themes"), themes);
    // The service has no project of this name yet.
    QJsonArray projects;
    for (const QJsonValue& p : defaults[QStringLiteral("projects")].toArray())
        if (p[QStringLiteral("name")].toString() != kTitle)
            projects.append(p);
    state.insert(QStringLiteral("projects"), projects);
    ASSERT_TRUE(emulator()->reset(state)) << emulator()->errorString().toStdString();

    MainFrm& w = startAuthoring();
    ASSERT_FALSE(HasFatalFailure());
    makeProject(w);
    ASSERT_FALSE(HasFatalFailure());
    // This is the precondition of the test: with a publish record already in place the project
    // would not count as not yet set up.
    ASSERT_FALSE(QFileInfo::exists(w.GetMediaPath() + QStringLiteral("/hv.xml")));
    prompter->prompts.clear();

    // The answerer is created before the click because the dialog opens while click() is still
    // running, when the test's own code cannot act.
    SetupAnswerer setup({QStringLiteral("H264_100")});
    PublishWatch watch;
    {
        PublishWatcher watcher(watch);
        w.buildButton()->click();
    }
    const QStringList operations = operationsOf(emulator()->journal());
    EXPECT_TRUE(setup.shown);
    EXPECT_FALSE(setup.stayedOpen) << qPrintable(prompter->messages().join("\n") + "\n" + operations.join(", "));
    // The two picture flags are needed together: "not shown" alone would also be true of a picture
    // that is still loading.
    EXPECT_TRUE(setup.pictureEnded);
    EXPECT_FALSE(setup.pictureShown);
    EXPECT_EQ(setup.themeName, QStringLiteral("Corporate Blue"));
    QStringList pictures;
    for (const QJsonValue& page : emulator()->controlAction(QStringLiteral("setup/pages"))[QStringLiteral("pages")].toArray())
        pictures << page[QStringLiteral("path")].toString();
    // The emulator's own list proves that the failing picture was really requested. Without it, a
    // dialog that never asked for a picture would pass as well.
    EXPECT_TRUE(pictures.contains(QStringLiteral("/pictures/failing.png"))) << qPrintable(pictures.join(", "));
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
    // The fatal checks come after those on the dialog, so a failed publish still reports what the
    // dialog did.
    ASSERT_TRUE(watch.seen) << qPrintable(operations.join(", "));
    ASSERT_TRUE(watch.succeeded) << qPrintable(watch.failure + "\n" + operations.join(", "));
    EXPECT_TRUE(inOrder(operations, {"createProject", "applyTheme", "getQuotaList_Array", "upload", "createDataRecord",
                                     "deploy", "userLogout"}))
        << qPrintable(operations.join(", "));
    EXPECT_TRUE(watch.link.startsWith(emulator()->baseUrl() + QStringLiteral("/p/"))) << qPrintable(watch.link);
    pugi::xml_document record;
    // The file that was absent before the click must now exist and hold the link the window
    // showed.
    ASSERT_TRUE(record.load_file((w.GetMediaPath() + QStringLiteral("/hv.xml")).toUtf8().constData()));
    EXPECT_EQ(QString::fromUtf8(record.child("HVPROJECT").attribute("link").value()), watch.link);
}

namespace {

// The streams of a media file as ffprobe reads them ("codec width height
// duration" per stream), empty when it cannot be read.
QStringList probe(const QString& path)
{
    QProcess ffprobe;
    // The options drop section names and keys, leaving one line per stream with fields split by a
    // bar, then the container's duration on a line of its own. A video podcast gives
    // "h264|320|240", "aac" and then the seconds, so callers read the duration from the last item.
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries", "stream=codec_name,width,height:format=duration", "-of",
                   "compact=p=0:nk=1", path});
    // waitForFinished also returns false when ffprobe could not be started, so a missing tool, a
    // run of over a minute and an unreadable file all end in the empty list.
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    // Skipping empty parts drops the piece after the final line break, which would otherwise be
    // the last item in place of the duration.
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// "profile|pix_fmt" of a media file's first video stream, empty when it cannot be read.
QString videoFormat(const QString& path)
{
    QProcess ffprobe;
    // ffprobe prints the fields in its own order, not in the order asked for, so the profile comes
    // before the pixel format, as in "High|yuv420p".
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=pix_fmt,profile", "-of", "compact=p=0:nk=1", path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

// The registered media type of what a podcast file holds, from ffprobe's reading of its
// container and streams; "" when it is not a podcast file.
QString mediaTypeOf(const QString& path)
{
    QProcess ffprobe;
    // The output is bare values, one per line: the kind of each stream and the container's name.
    // An MP4 with sound gives "video", "audio" and "mov,mp4,m4a,3gp,3g2,mj2".
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=format_name:stream=codec_type",
                                              "-of", "default=nw=1:nk=1", path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    const QStringList facts = QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // contains() compares whole lines, not parts of them. An MP3 with an embedded cover picture
    // reports a video stream as well, so it falls through to the empty result.
    if (facts.contains(QStringLiteral("mp3")) && !facts.contains(QStringLiteral("video")))
        return QStringLiteral("audio/mpeg");
    // ffprobe has one name for the whole MP4 family, so the container cannot tell sound from
    // video; the presence of a video stream decides.
    if (facts.contains(QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2")))
        return facts.contains(QStringLiteral("video")) ? QStringLiteral("video/mp4") : QStringLiteral("audio/mp4");
    return {};
}

}  // namespace

TEST_F(PublishEndToEnd, PodcastsTheMobileOutputAndTheSlidesAreUploadedRegisteredAndLinked)
{
    MainFrm& w = startAuthoring();
    ASSERT_FALSE(HasFatalFailure());
    makeProject(w, {0.8, 0.8, 0.8});
    ASSERT_FALSE(HasFatalFailure());
    const QString media = w.GetMediaPath();
    // A link entry is a row of fields, each ended by a semicolon, and the publish fills the
    // seventh. The full audio entry shows that its neighbours are kept and "old" is replaced,
    // while the short ones show the padding. The "Show" flags start as False so that their later
    // True can come only from the publish.
    writePublishRecord(media, {"Has H264 28"},
                       {{"PODCAST Audio", "a;b;c;d;e;f;old;h;"},
                        {"PODCAST Audio Feed", ""},
                        {"Has PODCAST Audio", "True"},
                        {"Show Podcast audio", "False"},
                        // Fewer fields than a link needs: padded.
                        {"PODCAST Video", "v;w;"},
                        {"PODCAST Video Feed", ""},
                        {"Has PODCAST Video", "True"},
                        {"Show Podcast video", "False"},
                        {"MOBILE WMV", "m;"},
                        {"Has MOBILE WMV", "True"},
                        {"PPT Download", "1;2;3;4;5;6;7;8;"},
                        {"HF powerpoint", ""},
                        {"ORBETTE PowerPoint", ""}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(emulator()->clearJournal());
    prompter->prompts.clear();

    PublishWatch watch;
    // The counter is read just before the click because importing the slides has already run
    // LibreOffice; only the difference belongs to the publish.
    const int officeRunsBefore = office::officeRunCount();
    {
        PublishWatcher watcher(watch);
        w.buildButton()->click();
    }
    const QStringList operations = operationsOf(emulator()->journal());
    ASSERT_TRUE(watch.seen) << qPrintable(prompter->messages().join("\n") + "\n" + operations.join(", "));
    ASSERT_FALSE(watch.timedOut) << qPrintable(operations.join(", "));
    ASSERT_TRUE(watch.succeeded) << qPrintable(watch.failure + "\n" + operations.join(", "));
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
    // The slide pictures come from the PDF that the import made of this same deck:
    // the publish runs no LibreOffice at all.
    EXPECT_EQ(office::officeRunCount(), officeRunsBefore);
    EXPECT_EQ(operations.filter(QStringLiteral("(")), QStringList());
    EXPECT_EQ(watch.steps, (QStringList{"Preparing", "Creating Asset Folder", "Encoding Video", "Creating Video Asset",
                                        "Creating Audio Podcast", "Creating Video Podcast", "Creating Mobile Media",
                                        "Creating PPT Asset", "Creating Datarecord", "Deploying Project",
                                        "Finalizing Build"}));

    // The podcasts play; the mobile output is a Windows Media file.
    const QString base = media + QStringLiteral("/Quarterly_Review");
    const QStringList audio = probe(base + QStringLiteral(".mp3"));
    // Two lines mean one stream and the duration, so an extra stream in the audio podcast would
    // fail here.
    ASSERT_EQ(audio.size(), 2) << qPrintable(audio.join(" / "));
    EXPECT_TRUE(audio.first().startsWith(QStringLiteral("mp3"))) << qPrintable(audio.join(" / "));
    EXPECT_GT(audio.last().toDouble(), 1.5) << qPrintable(audio.join(" / "));
    const QStringList video = probe(base + QStringLiteral(".mp4"));
    EXPECT_TRUE(video.contains(QStringLiteral("h264|320|240"))) << qPrintable(video.join(" / "));
    EXPECT_TRUE(video.contains(QStringLiteral("aac"))) << qPrintable(video.join(" / "));
    // value() returns an empty string for an index outside the list, so an unreadable file counts
    // as zero seconds and fails without a crash.
    EXPECT_GT(video.value(video.size() - 1).toDouble(), 1.5) << qPrintable(video.join(" / "));
    // Players and browsers decode it: 4:2:0 in the High profile.
    EXPECT_EQ(videoFormat(base + QStringLiteral(".mp4")).toStdString(), "High|yuv420p");
    const QStringList mobile = probe(base + QStringLiteral("_mobile.wmv"));
    EXPECT_FALSE(mobile.isEmpty());

    // Six assets, each file registered with its own size.
    const QJsonObject uploads = emulator()->controlAction(QStringLiteral("uploads"));
    QMap<QString, QJsonObject> assets;
    for (const QJsonValue& a : uploads[QStringLiteral("assets")].toArray())
        assets.insert(a[QStringLiteral("name")].toString(), a.toObject());
    // QMap returns its keys sorted by character code, which puts capitals before small letters:
    // "PPT" and "Video" come before "audio".
    EXPECT_EQ(assets.keys(), (QStringList{"Quarterly Review PPT", "Quarterly Review Video",
                                          "Quarterly Review audio podcast", "Quarterly Review video mobile media",
                                          "Quarterly Review video podcast", "Zoomfile for Quarterly Review PPT"}));
    // This looks at the first representation alone, which suits the assets it is used for: the two
    // podcasts and the mobile file.
    const auto fileOf = [&](const QString& name) {
        return assets.value(name)[QStringLiteral("representations")].toArray().first().toObject();
    };
    EXPECT_EQ(fileOf("Quarterly Review audio podcast")[QStringLiteral("size")].toInteger(),
              QFileInfo(base + QStringLiteral(".mp3")).size());
    EXPECT_EQ(fileOf("Quarterly Review audio podcast")[QStringLiteral("sha256")].toString(),
              QString::fromLatin1(sha256(base + QStringLiteral(".mp3"))));
    EXPECT_EQ(fileOf("Quarterly Review video podcast")[QStringLiteral("size")].toInteger(),
              QFileInfo(base + QStringLiteral(".mp4")).size());
    EXPECT_EQ(fileOf("Quarterly Review video mobile media")[QStringLiteral("width")].toInt(), 640);

    // The slide asset: the deck, three slide pictures at the component's size and the thumbnail.
    const QJsonObject ppt = assets.value("Quarterly Review PPT");
    QStringList repTypes;
    for (const QJsonValue& r : ppt[QStringLiteral("representations")].toArray())
        repTypes << r[QStringLiteral("repType")].toString();
    // The order counts here: the deck first, then one picture per slide, and the thumbnail last.
    EXPECT_EQ(repTypes, (QStringList{"Present", "IMAGE", "IMAGE", "IMAGE", "LRGTHUMB"}));
    const QJsonArray metadata = ppt[QStringLiteral("metadata")].toArray();
    ASSERT_EQ(metadata.size(), 3);
    EXPECT_EQ(metadata[0].toArray()[0].toString(), "Labels");
    // The labels are joined by commas, so two commas stand for the three slides' labels.
    EXPECT_EQ(metadata[0].toArray()[1].toString().count(QLatin1Char(',')), 2);
    const QString pptGuid = ppt[QStringLiteral("guid")].toString();
    EXPECT_EQ(assets.value("Zoomfile for Quarterly Review PPT")[QStringLiteral("parent")].toString(), pptGuid);
    const QImage slide(media + QStringLiteral("/1024_768/Slide1.JPG"));
    // An image that cannot be loaded has the size 0 by 0, so this also catches a missing slide
    // picture.
    EXPECT_EQ(slide.size(), QSize(1024, 768));
    EXPECT_EQ(QImage(media + QStringLiteral("/1024_768/thumbnail.JPG")).size(), QSize(120, 90));

    // The data record links the assets and holds the feeds.
    QMap<QString, QJsonObject> entries;
    const QJsonObject noBody;
    const QJsonObject state = emulator()->controlAction(QStringLiteral("state"), &noBody)[QStringLiteral("state")].toObject();
    // The whole value object is kept for each label, not just its text, because the asset
    // dependencies beside the text are checked too.
    for (const QJsonValue& record : state[QStringLiteral("dataRecords")].toArray())
        if (record[QStringLiteral("project")].toString() == kProject)
            for (const QJsonValue& entry : record[QStringLiteral("entries")].toArray())
                entries.insert(entry[QStringLiteral("label")].toString(), entry[QStringLiteral("value")].toObject());
    const auto value = [&](const char* label) { return entries.value(label)[QStringLiteral("value")].toString(); };
    const QString audioGuid = assets.value("Quarterly Review audio podcast")[QStringLiteral("guid")].toString();
    const QString videoGuid = assets.value("Quarterly Review video podcast")[QStringLiteral("guid")].toString();
    const QString mobileGuid = assets.value("Quarterly Review video mobile media")[QStringLiteral("guid")].toString();
    EXPECT_EQ(value("PODCAST Audio"), "a;b;c;d;e;f;fieldLinkID=" + audioGuid + ";h;");
    EXPECT_EQ(entries.value("PODCAST Audio")[QStringLiteral("assetDependencies")].toString(), audioGuid);
    // "v;w;" holds two fields, so four empty ones are added before the link takes the seventh
    // place. The mobile entry, with one field, gets five.
    EXPECT_EQ(value("PODCAST Video"), "v;w;;;;;fieldLinkID=" + videoGuid + ";");
    EXPECT_EQ(value("MOBILE WMV"), "m;;;;;;fieldLinkID=" + mobileGuid + ";");
    EXPECT_EQ(value("PPT Download"), "1;2;3;4;5;6;fieldLinkID=" + pptGuid + ";8;");
    // These two entries hold the bare guid, whereas the download entry above wraps the same guid
    // in a link field.
    EXPECT_EQ(value("HF powerpoint"), pptGuid);
    EXPECT_EQ(value("ORBETTE PowerPoint"), pptGuid);
    for (const char* label : {"Has PODCAST Audio", "Show Podcast audio", "Has PODCAST Video", "Show Podcast video"})
        EXPECT_EQ(value(label), "True") << label;
    // Each feed is RSS 2.0 whose enclosure a podcast player takes: an absolute address of
    // the asset, the length in bytes of the file the service received, and the media type
    // of what the file holds as ffprobe reads it.
    for (const auto& [label, guid, asset, file] :
         {std::tuple{"PODCAST Audio Feed", audioGuid, "Quarterly Review audio podcast", base + ".mp3"},
          std::tuple{"PODCAST Video Feed", videoGuid, "Quarterly Review video podcast", base + ".mp4"}}) {
        pugi::xml_document feed;
        ASSERT_TRUE(feed.load_string(value(label).toUtf8().constData())) << label << qPrintable(value(label));
        // select_node returns the first match or a null node, so a wrong version, a missing
        // channel and a missing item all stop at the check below.
        const pugi::xml_node item = feed.select_node("/rss[@version='2.0']/channel/item").node();
        ASSERT_TRUE(item) << label;
        for (const char* required : {"title", "link", "description"})
            EXPECT_TRUE(item.parent().child(required)) << label << " has no channel " << required;
        EXPECT_EQ(QString::fromUtf8(item.child_value("title")), kTitle);
        const pugi::xml_node enclosure = item.child("enclosure");
        // Strict mode rejects an address that Qt's tolerant parser would quietly repair, such as
        // one with an unescaped space.
        const QUrl url(QString::fromUtf8(enclosure.attribute("url").value()), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && (url.scheme() == "http" || url.scheme() == "https")) << label;
        EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("asset")), guid) << label;
        const QString length = QString::fromUtf8(enclosure.attribute("length").value());
        // The digits are checked as text first because toLongLong would also take a sign, and
        // gives 0 for text it cannot read.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(length).hasMatch())
            << label << ": length \"" << qPrintable(length) << "\"";
        EXPECT_EQ(length.toLongLong(), fileOf(asset)[QStringLiteral("size")].toInteger()) << label;
        // The expected type comes from probing the encoded file, not from a constant, so a feed
        // that names a type its file does not have fails.
        EXPECT_EQ(QString::fromUtf8(enclosure.attribute("type").value()), mediaTypeOf(file)) << label;
    }
}

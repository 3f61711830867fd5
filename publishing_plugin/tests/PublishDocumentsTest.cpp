// The documents a publish sends with the media, the names a title turns
// into, the address check, and the record that decides which encoded outputs
// a republish may keep.

#include "PublishDocuments.h"

#include "Encoder.h"
#include "EncoderTask.h"
#include "ScopedAppDir.h"
#include "XmlTextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace PublishDocuments;

namespace {

// Tests the helpers that turn a title, a slide list, a script or a set of encoder tasks into the
// texts and decisions of a publish. Most tests are tables of input and expected result, with XML
// read back through pugixml so that escaping is checked by a parser as well as by eye. The file
// tests work in temporary folders and set modification times themselves instead of waiting. The
// output record tests build up from single lookups to a full cycle with the real encoder: prepare,
// ask the record, encode, record the run, save. The address test swaps a process-wide opener and
// has to put it back.
struct Slide {
    const char* type;      // nullptr: no type attribute
    const char* duration;  // nullptr: no slide-duration action
};

// A SEQUENCES document in the host's form.
QString sequences(std::initializer_list<Slide> slides)
{
    QString xml = QStringLiteral("<SEQUENCES>");
    int n = 0;
    for (const Slide& s : slides) {
        ++n;
        xml += QStringLiteral("<SEQUENCE name=\"Slide %1\" assetid=\"0\"").arg(n);
        // A null type leaves the attribute out altogether, which is a different input from a type
        // such as "x" that is present but not a number. The tables use both.
        if (s.type)
            xml += QStringLiteral(" type=\"%1\"").arg(QString::fromUtf8(s.type));
        xml += QStringLiteral("><ACTION type=\"slidenumber\"><PARAM><![CDATA[%1]]></PARAM></ACTION>").arg(n);
        if (s.duration)
            xml += QStringLiteral("<ACTION type=\"slideduration\"><PARAM><![CDATA[%1]]></PARAM></ACTION>")
                       .arg(QString::fromUtf8(s.duration));
        xml += QStringLiteral("</SEQUENCE>");
    }
    return xml + QStringLiteral("</SEQUENCES>");
}

// "time=value" of every marker, read back through a parser.
QStringList markersOf(const QString& syncXml, const QString& target = QStringLiteral("T"))
{
    // The checks here are EXPECT and not ASSERT because ASSERT needs a function that returns void.
    // A text that does not parse therefore gives an empty list along with the failure.
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(syncXml.toUtf8().constData())) << qPrintable(syncXml);
    QStringList markers;
    const pugi::xml_node list = document.child("PRESENTATION").child("SYNCHRONIZATION").child("DATA").child("MARKERS");
    EXPECT_TRUE(list) << qPrintable(syncXml);
    // Target, action and parameter name are the same for every marker, so they are checked here
    // once and the callers compare only times and values. The target must be the one that was
    // given to CreateSyncData.
    for (pugi::xml_node marker : list.children("MARKER")) {
        EXPECT_EQ(GetXmlAttribute(marker, "target"), target);
        EXPECT_EQ(GetXmlAttribute(marker, "action"), QStringLiteral("Set Value"));
        EXPECT_EQ(GetXmlAttribute(marker.child("PARAM"), "name"), QStringLiteral("value"));
        markers << GetXmlAttribute(marker, "time") + "=" + GetNodeText(marker.child("PARAM"));
    }
    return markers;
}

}  // namespace

// ---- Synchronisation document ---------------------------------------------------

TEST(PublishDocumentsTest, SyncDataIsOneLineInTheServicesOwnForm)
{
    // The two camera slides run together, so there is one marker at 0 and the next at 10 + 5 = 15.
    // The last slide's 7.25 appears nowhere, because a marker carries only the time at which its
    // type starts.
    const auto sync = CreateSyncData(sequences({{"0", "10"}, {"0", "5"}, {"1", "7.25"}}),
                                     QStringLiteral("{DATA-1}"), QStringLiteral("{TARGET-2}"));
    ASSERT_TRUE(sync);
    // The whole text is compared, not just its parsed content, so a change of attribute order,
    // quoting or line breaks fails here even though it would be the same XML.
    EXPECT_EQ(sync->xml,
              QStringLiteral(
                  "<PRESENTATION version=\"2.0\"><SYNCHRONIZATION version=\"2.0\">"
                  "<DATA guid=\"{DATA-1}\" trigger=\"timechange\" syncsrc=\"File Name\" syncsrcdata=\"\">"
                  "<MARKERS>"
                  "<MARKER target=\"{TARGET-2}\" action=\"Set Value\" time=\"0\"><PARAM name=\"value\"><![CDATA[CameraCapture]]></PARAM></MARKER>"
                  "<MARKER target=\"{TARGET-2}\" action=\"Set Value\" time=\"15\"><PARAM name=\"value\"><![CDATA[ScreenCapture]]></PARAM></MARKER>"
                  "</MARKERS></DATA></SYNCHRONIZATION></PRESENTATION>"));
    EXPECT_TRUE(sync->screenCapture);
}

TEST(PublishDocumentsTest, SyncDataMarksEveryChangeOfVideoType)
{
    // A marker's time is the sum of the durations before it: with 4, 6 and 2 seconds the changes
    // fall at 0, 4 and 10. The unknown type 5 writes no marker but still ends the camera run, so
    // the return to camera at 1 + 2 = 3 gets a marker of its own. The sum of 0.1 and 0.2 must be
    // written as 0.3, without the binary rounding tail.
    const struct {
        const char* name;
        QString sequenceXml;
        QStringList markers;
        bool screenCapture;
    } cases[] = {
        {"camera, screen, camera", sequences({{"0", "4"}, {"1", "6"}, {"0", "2"}}),
         {"0=CameraCapture", "4=ScreenCapture", "10=CameraCapture"}, true},
        {"no slides", QStringLiteral("<SEQUENCES></SEQUENCES>"), {}, false},
        {"prerecorded first", sequences({{"2", "3"}, {"2", "3"}}), {"0=Prerecorded"}, false},
        {"unknown type is a change without a marker", sequences({{"0", "1"}, {"5", "2"}, {"0", "3"}}),
         {"0=CameraCapture", "3=CameraCapture"}, false},
        {"missing duration counts 0", sequences({{"0", nullptr}, {"1", "2"}}), {"0=CameraCapture", "0=ScreenCapture"},
         true},
        {"fractions, comma read as a point", sequences({{"0", "0.1"}, {"1", "0,2"}, {"2", "1"}}),
         {"0=CameraCapture", "0.1=ScreenCapture", "0.3=Prerecorded"}, true},
        {"a type that is not a number", sequences({{"0", "1"}, {nullptr, "1"}, {"x", "1"}, {"0", "1"}}),
         {"0=CameraCapture", "3=CameraCapture"}, false},
        {"long presentation", sequences({{"0", "3599.5"}, {"1", "0.25"}}), {"0=CameraCapture", "3599.5=ScreenCapture"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sync = CreateSyncData(c.sequenceXml, QStringLiteral("D"), QStringLiteral("T"));
        ASSERT_TRUE(sync);
        EXPECT_EQ(markersOf(sync->xml), c.markers);
        EXPECT_EQ(sync->screenCapture, c.screenCapture);
    }
}

TEST(PublishDocumentsTest, SyncDataKeepsOddGuidsInsideTheirAttributes)
{
    // The text holds each character that could end an attribute or start markup. It is used as
    // both the data guid and the marker target, so both places have to escape it and give it back
    // unchanged.
    const QString guid = QStringLiteral("a\"b<c>&d'");
    const auto sync = CreateSyncData(sequences({{"0", "1"}}), guid, guid);
    ASSERT_TRUE(sync);
    EXPECT_EQ(markersOf(sync->xml, guid), QStringList{"0=CameraCapture"});
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(sync->xml.toUtf8().constData()));
    EXPECT_EQ(GetXmlAttribute(document.first_element_by_path("PRESENTATION/SYNCHRONIZATION/DATA"), "guid"), guid);
}

TEST(PublishDocumentsTest, DocumentsRefuseATimingTextThatIsNotASequenceList)
{
    // The four inputs fail for different reasons: empty, badly nested, well formed with another
    // root, and no markup at all. Both functions must refuse each one rather than return an empty
    // document, which is the answer for a valid list without slides.
    for (const QString& bad : {QString(), QStringLiteral("<SEQUENCES><SEQUENCE></SEQUENCES>"),
                               QStringLiteral("<SLIDES/>"), QStringLiteral("not xml")}) {
        SCOPED_TRACE(qPrintable(bad));
        EXPECT_FALSE(CreateSyncData(bad, "D", "T"));
        EXPECT_FALSE(CreateTemporalData(bad));
    }
}

// ---- Temporal data document -----------------------------------------------------

TEST(PublishDocumentsTest, TemporalDataWrapsTheHostsTextByteForByte)
{
    // As the host writes it: a label with an ampersand and a quote, CDATA.
    const QString host = QStringLiteral(
        "<SEQUENCES><SEQUENCE name=\"Q&amp;A &quot;live&quot;\" assetid=\"0\" type=\"0\">"
        "<ACTION type=\"slidenumber\"><PARAM><![CDATA[1]]></PARAM></ACTION>"
        "<ACTION type=\"slideduration\"><PARAM><![CDATA[12.5]]></PARAM></ACTION></SEQUENCE>"
        "<SEQUENCE name=\"Empty\" assetid=\"0\" type=\"1\"></SEQUENCE></SEQUENCES>");
    const auto temporal = CreateTemporalData(host);
    ASSERT_TRUE(temporal);
    EXPECT_TRUE(temporal->startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!--")));
    // Comparing the end of the text proves the host's part was pasted in and not parsed and
    // written again, which could change its entities or CDATA. What the leading comment says is
    // left unchecked.
    EXPECT_TRUE(temporal->endsWith(QStringLiteral("-->") + QStringLiteral("<ZELVOTEMPORALDATA><HEAD></HEAD>") + host
                                   + QStringLiteral("</ZELVOTEMPORALDATA>")))
        << qPrintable(*temporal);
    EXPECT_FALSE(temporal->contains(QLatin1Char('\n')));

    pugi::xml_document document;
    // The pasted text must also work as part of the new document: read back, the entities in the
    // label become a plain ampersand and quotes again.
    ASSERT_TRUE(document.load_string(temporal->toUtf8().constData()));
    EXPECT_EQ(GetXmlAttribute(document.first_element_by_path("ZELVOTEMPORALDATA/SEQUENCES/SEQUENCE"), "name"),
              QStringLiteral("Q&A \"live\""));
}

// ---- Names made from the title ------------------------------------------------------

TEST(PublishDocumentsTest, TitleBecomesOneFolderOnTheServiceAndOneNameInTheMediaFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder's own name has a dot in it, so code that cut the path at a dot, as for a file
    // suffix, would give a wrong base name here.
    const QString media = dir.filePath("my.media");
    ASSERT_TRUE(QDir().mkpath(media));
    const QString folder = QFileInfo(media).absoluteFilePath();

    // Slashes, backslashes and control characters are dropped and outer blanks trimmed; inner
    // spaces become underscores in the file name only. So "../../etc/passwd" loses its three
    // slashes and is one harmless-looking name, "....etcpasswd". A title is refused when what
    // remains is empty, "." or "..", which is why "/..\" fails although it is not ".." to begin
    // with.
    const struct {
        QString title;
        QString service;  // empty: refused
        QString file;
    } cases[] = {
        {"My Talk", "/HVOrbette/My Talk", "My_Talk"},
        {"Talk v1.2 (final)", "/HVOrbette/Talk v1.2 (final)", "Talk_v1.2_(final)"},
        {"  padded  ", "/HVOrbette/padded", "padded"},
        {QString::fromUtf8("Café Ünïcode"), QString::fromUtf8("/HVOrbette/Café Ünïcode"),
         QString::fromUtf8("Café_Ünïcode")},
        {"../../etc/passwd", "/HVOrbette/....etcpasswd", "....etcpasswd"},
        {"a/b\\c", "/HVOrbette/abc", "abc"},
        {"line\nbreak\ttab", "/HVOrbette/linebreaktab", "linebreaktab"},
        {"", "", ""},
        {"   ", "", ""},
        {".", "", ""},
        {"..", "", ""},
        {" .. ", "", ""},
        {"/", "", ""},
        {"./", "", ""},
        {"/..\\", "", ""},
        {"\t..\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.title));
        const auto service = ServiceFolderPath(c.title);
        const auto base = MediaFileBase(media, c.title);
        if (c.service.isEmpty()) {
            EXPECT_FALSE(service);
            EXPECT_FALSE(base);
            continue;
        }
        ASSERT_TRUE(service);
        EXPECT_EQ(*service, c.service);
        // One slash leads the path and one follows the fixed folder, so a third would mean the
        // title had made a folder level of its own.
        EXPECT_EQ(service->count(QLatin1Char('/')), 2);
        ASSERT_TRUE(base);
        EXPECT_EQ(*base, folder + "/" + c.file);
        // The same rule on disk: whatever the title holds, the media file base and the record
        // beside it stay directly in the media folder.
        EXPECT_EQ(QFileInfo(*base).absolutePath(), folder);
        EXPECT_EQ(QFileInfo(OutputRecordPath(*base)).absolutePath(), folder);
    }
    EXPECT_FALSE(MediaFileBase(QString(), "My Talk"));
}

// ---- Addresses -------------------------------------------------------------------------

TEST(PublishDocumentsTest, OnlyWebAddressesAreOpened)
{
    // An address counts when its scheme is http or https in either case and it names a host.
    // Blanks around it are allowed, a blank inside the host is not, and "http:/no-host" fails
    // because a single slash gives only a path.
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"http://example.com/p/1", true},
        {"HTTPS://example.com", true},
        {"  https://example.com/a?b=c%20d  ", true},
        {"http://127.0.0.1:8080/x", true},
        {"https://", false},
        {"http:/no-host", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@example.com", false},
        {"ftp://example.com/f", false},
        {"//example.com/x", false},
        {"example.com", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {"http://exa mple.com", false},
    };
    QList<QUrl> opened;
    // The replacement notes the address instead of starting a browser, and it refers to a local
    // list. The opener is shared by the whole process, so the previous one has to be put back
    // before this test returns.
    const WebAddressOpener previous = SetWebAddressOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        opened.clear();
        EXPECT_EQ(IsWebAddress(c.address), c.web);
        EXPECT_EQ(OpenWebAddress(c.address), c.web);
        // The count shows that a refused address never reaches the opener, which the return value
        // alone would not prove.
        EXPECT_EQ(opened.size(), c.web ? 1 : 0);
    }
    // A browser that does not take the address is reported.
    SetWebAddressOpener([](const QUrl&) { return false; });
    EXPECT_FALSE(OpenWebAddress("http://example.com"));
    // Only EXPECT is used since the swap, so a failed check cannot leave the test before this
    // line.
    SetWebAddressOpener(previous);
}

// ---- Render identity -----------------------------------------------------------------------

namespace {

// A failed ASSERT leaves only this helper and the calling test goes on. The file is closed when
// the QFile goes out of scope, so its content is complete once the call returns.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Sets a file's modification time, so tests need not wait for the clock.
void touch(const QString& path, qint64 secondsFromNow)
{
    // Opened for reading and writing without truncation, so the time changes and the bytes stay as
    // they were.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(secondsFromNow),
                                 QFileDevice::FileModificationTime));
}

}  // namespace

TEST(PublishDocumentsTest, RenderIdentityFollowsWhatTheRenderWouldBeNotTheScriptsFileTime)
{
    const ScopedAppDir app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("slide.png")));
    const QString script = dir.filePath("post.avs");
    const QByteArray text = "a = ImageSource(\"slide.png\", end=14, fps=15)\n"
                            "b = BlankClip(a)\n"
                            "return Dissolve(AudioDub(a, b), b, 5)\n";
    writeFile(script, text);
    const QString first = RenderIdentity(script);
    ASSERT_FALSE(first.isEmpty());

    // Written again, the same text: the same render.
    touch(script, 60);
    EXPECT_EQ(RenderIdentity(script), first);

    // A script it imports counts through what it contributes.
    writeFile(dir.filePath("inner.avs"), "BlankClip(a)\n");
    // The imported file supplies the same BlankClip(a) that stood in the script, so the identity
    // equals the first one although the text is now split over two files. It follows the resulting
    // render and not how the script is written.
    writeFile(script, "a = ImageSource(\"slide.png\", end=14, fps=15)\nb = Import(\"inner.avs\")\n"
                      "return Dissolve(AudioDub(a, b), b, 5)\n");
    const QString imported = RenderIdentity(script);
    EXPECT_EQ(imported, first);
    // Only the imported file changes here; the main script keeps its text. The identity must still
    // differ, or an edit inside an import would let old outputs be kept.
    writeFile(dir.filePath("inner.avs"), "BlankClip(a, color=$00FF00)\n");
    EXPECT_NE(RenderIdentity(script), first);

    // Another value in the script, or a source file changed.
    writeFile(script, QByteArray(text).replace("b, 5)", "b, 6)"));
    EXPECT_NE(RenderIdentity(script), first);
    writeFile(script, text);
    // Restoring the text restores the identity, so it depends on the present input alone and not
    // on earlier calls. It also sets up the next check, where only the picture's time may account
    // for a difference.
    EXPECT_EQ(RenderIdentity(script), first);
    // Unlike the script, a source file does count through its modification time: the picture's
    // bytes are the same here, yet the identity changes.
    touch(dir.filePath("slide.png"), 120);
    EXPECT_NE(RenderIdentity(script), first);

    // Nothing to render: no identity, so nothing is ever reused.
    EXPECT_EQ(RenderIdentity(dir.filePath("missing.avs")), QString());
    // A script that cannot be evaluated gives the same empty identity as a missing one, and the
    // record refuses to vouch for an output under an empty identity.
    writeFile(dir.filePath("broken.avs"), "Dissolve(\n");
    EXPECT_EQ(RenderIdentity(dir.filePath("broken.avs")), QString());
    EXPECT_EQ(RenderIdentity(QString()), QString());

    // A rendered media file is known by its path, size and time.
    writeFile(dir.filePath("render.avi"), "0123");
    const QString media = RenderIdentity(dir.filePath("render.avi"));
    ASSERT_FALSE(media.isEmpty());
    touch(dir.filePath("render.avi"), 30);
    EXPECT_NE(RenderIdentity(dir.filePath("render.avi")), media);
}

// ---- Outputs record ---------------------------------------------------------------------------

namespace {

// Each test starts with one existing output, My_Talk_300.mp4, and no record beside it. task()
// makes tasks that are alike except for their bandwidth, so any further difference in settings
// comes from the test itself.
class OutputRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = dir.filePath("My_Talk");
        out = base + "_300.mp4";
        writeFile(out, "encoded");
    }
    std::unique_ptr<EncoderTask> task(short bandwidth)
    {
        auto t = std::make_unique<EncoderTask>();
        t->format = "mp4";
        t->codec = "h264";
        t->acodec = "aac";
        t->bandwidth = bandwidth;
        t->video_width = 320;
        t->video_height = 240;
        return t;
    }

    QTemporaryDir dir;
    QString base, out;
};

}  // namespace

TEST_F(OutputRecordTest, AnOutputIsVouchedForOnlyWithTheSameRenderSettingsAndFile)
{
    auto t = task(300);
    const QString settings = EncoderTaskSettings(*t);
    {
        // The inner block ends this record's life once it is saved. The checks below use one
        // loaded again from disk, so they cover what was written and not what was still in memory.
        OutputRecord record = OutputRecord::Load(OutputRecordPath(base));
        EXPECT_FALSE(record.Vouches(out, "R1", settings));  // no record yet
        record.Set(out, "R1", settings);
        ASSERT_TRUE(record.Save());
    }
    const OutputRecord record = OutputRecord::Load(OutputRecordPath(base));
    EXPECT_TRUE(record.Vouches(out, "R1", settings));
    // The same file reached through "/./" is still recognised, so paths are brought to one form
    // before they are compared.
    EXPECT_TRUE(record.Vouches(dir.path() + "/./My_Talk_300.mp4", "R1", settings));
    EXPECT_FALSE(record.Vouches(out, "R2", settings));
    // An empty identity is what RenderIdentity returns when nothing can be rendered, and it must
    // not match anything, whatever the record holds.
    EXPECT_FALSE(record.Vouches(out, "", settings));
    EXPECT_FALSE(record.Vouches(base + "_100.mp4", "R1", settings));

    // Every setting that shapes the file counts.
    const std::vector<std::pair<const char*, std::function<void(EncoderTask&)>>> changes = {
        {"bandwidth", [](EncoderTask& x) { x.video_bandwidth = 224; }},
        {"size", [](EncoderTask& x) { x.video_width = 640; }},
        {"frame rate", [](EncoderTask& x) { x.framerate = 12; }},
        {"codec", [](EncoderTask& x) { x.codec = "mpeg4"; }},
        {"audio", [](EncoderTask& x) { x.audio_rate = 11025; }},
        {"extra options", [](EncoderTask& x) { x.extraParams = "-g 300"; }},
        {"screen capture", [](EncoderTask& x) { x.isScreenCap = true; }},
        {"title", [](EncoderTask& x) { x.Title = "Other"; }},
    };
    // Each round starts from a fresh task with exactly one field changed, so a field left out of
    // the settings text shows up under its own name. A new encoder option that alters the file
    // needs an entry in this table.
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        auto other = task(300);
        change(*other);
        EXPECT_FALSE(record.Vouches(out, "R1", EncoderTaskSettings(*other)));
    }
    // The additional text passed to EncoderTaskSettings is part of the comparison too, so a run
    // made with other additions cannot keep this output.
    EXPECT_FALSE(record.Vouches(out, "R1", EncoderTaskSettings(*t, "screencap=800x592")));
    // Outputs that differ only in their names share their settings.
    auto named = task(300);
    // The file name is left out of the settings because the record already looks an output up by
    // its path.
    named->filename = "elsewhere.mp4";
    EXPECT_EQ(EncoderTaskSettings(*named), settings);

    // The file itself replaced or gone.
    writeFile(out, "encoded again, longer");
    EXPECT_FALSE(record.Vouches(out, "R1", settings));
    QFile::remove(out);
    EXPECT_FALSE(record.Vouches(out, "R1", settings));
}

TEST_F(OutputRecordTest, AMissingOrDamagedRecordVouchesForNothing)
{
    auto t = task(300);
    // The damage takes four forms: cut off in the middle, bytes that are no text, another root,
    // and an entry that names no file. The binary one needs its explicit length, since the literal
    // would otherwise end at its first zero byte. The output itself does exist, so each refusal
    // comes from the record.
    for (const QByteArray& damaged : {QByteArray("<OUTPUTS><OUTPUT file="), QByteArray("\0\1\2", 3),
                                      QByteArray("<OTHER/>"), QByteArray("<OUTPUTS><OUTPUT render='R1'/></OUTPUTS>")}) {
        writeFile(OutputRecordPath(base), damaged);
        EXPECT_FALSE(OutputRecord::Load(OutputRecordPath(base)).Vouches(out, "R1", EncoderTaskSettings(*t)));
    }
    // Loading from a folder that does not exist still gives a usable record, and only Save reports
    // the failure. A caller that ignores its result loses the record without any other sign.
    OutputRecord unwritable = OutputRecord::Load(dir.filePath("no/such/folder/x.outputs"));
    unwritable.Set(out, "R1", EncoderTaskSettings(*t));
    EXPECT_FALSE(unwritable.Save());
}

TEST_F(OutputRecordTest, UnvouchedNamesOnlyKeptOutputsThatAreNotVouchedForAndDeletesNothing)
{
    const QString kept = base + "_100.mp4";
    const QString stale = base + "_56.mp4";
    const QString fresh = base + "_28.mp4";
    writeFile(kept, "k");
    writeFile(stale, "s");
    auto keptTask = task(100), staleTask = task(56), freshTask = task(28), failedTask = task(300);
    keptTask->filename = kept;
    staleTask->filename = stale;
    freshTask->filename = fresh;
    failedTask->filename = out;

    OutputRecord record = OutputRecord::Load(OutputRecordPath(base));
    record.Set(kept, "R1", EncoderTaskSettings(*keptTask, "run"));
    record.Set(stale, "R1", EncoderTaskSettings(*staleTask, "run"));
    record.Set(out, "R1", EncoderTaskSettings(*failedTask, "run"));
    // Changed after Set, so the record holds the earlier settings while the task now asks for
    // others. Moved above Set, it would make this output count as vouched for.
    staleTask->video_bandwidth = 99;  // its settings changed since
    // skipped marks an output the encoder means to keep from an earlier run. Only such tasks are
    // judged; the fresh and the failed one are left false and so stay out of both lists below.
    keptTask->skipped = staleTask->skipped = true;

    const QList<EncoderTask*> all{keptTask.get(), staleTask.get(), freshTask.get(), failedTask.get()};
    // The kept output whose settings changed; the others are not kept by the encoder, so
    // they are not this function's business.
    EXPECT_EQ(record.Unvouched(all, "R1", "run"), QList<EncoderTask*>{staleTask.get()});
    // With another render identity no earlier output fits, so both kept tasks are named, in the
    // order of the list passed in.
    EXPECT_EQ(record.Unvouched(all, "R2", "run"), (QList<EncoderTask*>{keptTask.get(), staleTask.get()}));
    // Nothing is deleted, and the record still vouches for what it did.
    for (const QString& file : {kept, stale, out})
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
    EXPECT_TRUE(record.Vouches(kept, "R1", EncoderTaskSettings(*keptTask, "run")));

    // After the run: made outputs are recorded, failed ones forgotten.
    staleTask->skipped = false;
    // Both files are written before RecordRun, because the record ties an entry to the file as it
    // is at that moment. A file written afterwards would no longer match its own entry.
    writeFile(stale, "s2");
    writeFile(fresh, "f");
    failedTask->failed = true;
    record.RecordRun({keptTask.get(), staleTask.get(), freshTask.get(), failedTask.get()}, "R1", "run");
    ASSERT_TRUE(record.Save());
    const OutputRecord reread = OutputRecord::Load(OutputRecordPath(base));
    EXPECT_TRUE(reread.Vouches(kept, "R1", EncoderTaskSettings(*keptTask, "run")));
    EXPECT_TRUE(reread.Vouches(stale, "R1", EncoderTaskSettings(*staleTask, "run")));
    EXPECT_TRUE(reread.Vouches(fresh, "R1", EncoderTaskSettings(*freshTask, "run")));
    // The file of the failed task is still on disk and had an entry from before the run. RecordRun
    // has to remove that entry, or the next publish would keep the output of a failed encode.
    EXPECT_FALSE(reread.Vouches(out, "R1", EncoderTaskSettings(*failedTask, "run")));
}

// The way a publish uses it, with the real encoder: a republish keeps an
// output only while the render and its settings stay the same.
TEST_F(OutputRecordTest, ARepublishWithTheRealEncoderReencodesOnlyWhatChanged)
{
    const ScopedAppDir app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    const QString script = dir.filePath("post.avs");
    // Fifteen frames at 15 frames a second make a clip of one second, which keeps the real encodes
    // in this test short.
    writeFile(script, "BlankClip(length=15, width=64, height=48, fps=15, audio_rate=22050)\n");
    QFile::remove(out);

    auto audio = task(28);
    // With no video codec named, this task is left with aac alone and serves as the audio output.
    audio->codec.clear();
    auto video = task(100);
    video->video_width = 64;
    video->video_height = 48;
    video->video_bandwidth = 60;
    video->audio_bandwidth = 24;
    video->framerate = 15;

    struct Run {
        int dropped = 0;
        bool audioSkipped = false, videoSkipped = false;
    };
    // One publish in its required order: load the record, take the render's identity, let the
    // encoder mark what it would keep, drop what the record does not vouch for, encode, then
    // record and save. The skipped flags are copied before Encode, so they show the decision and
    // not the state after the run.
    const auto publish = [&]() {
        Run run;
        const QList<EncoderTask*> tasks{audio.get(), video.get()};
        for (EncoderTask* t : tasks)
            t->filename.clear();
        OutputRecord record = OutputRecord::Load(OutputRecordPath(base));
        const QString identity = RenderIdentity(script);
        Encoder encoder;
        encoder.Init(QStringLiteral(ORBETTE_BUILD_APP_DIR));
        // The last argument false lets existing outputs be kept; this call sets the file names and
        // the skipped flags that Unvouched reads. Asked before it, Unvouched would have nothing to
        // judge.
        encoder.PrepareEncode(script, base, tasks, 1.0, false);
        const QList<EncoderTask*> unvouched = record.Unvouched(tasks, identity);
        run.dropped = int(unvouched.size());
        if (!unvouched.isEmpty()) {
            // Those made afresh replace their earlier files; those vouched for stay kept.
            QList<EncoderTask*> toEncode;
            // The second list needs the tasks that were to be encoded anyway as well as the
            // unvouched ones. The vouched outputs stay out of it, because the true passed below
            // makes every listed task encode again.
            for (EncoderTask* t : tasks)
                if (!t->skipped || unvouched.contains(t))
                    toEncode << t;
            encoder.PrepareEncode(script, base, toEncode, 1.0, true);
        }
        run.audioSkipped = audio->skipped;
        run.videoSkipped = video->skipped;
        encoder.Encode();
        EXPECT_FALSE(audio->failed) << qPrintable(audio->errorText);
        EXPECT_FALSE(video->failed) << qPrintable(video->errorText);
        // All tasks are passed, the kept ones included, and only after Encode, when the new files
        // have their final content and the failed flags are set.
        record.RecordRun(tasks, identity);
        EXPECT_TRUE(record.Save());
        return run;
    };

    // Neither output exists yet, so nothing can be kept. The names checked next are the base
    // followed by an underscore and the task's bandwidth.
    Run run = publish();
    EXPECT_FALSE(run.audioSkipped);
    EXPECT_FALSE(run.videoSkipped);
    ASSERT_TRUE(QFileInfo::exists(base + "_28.mp4"));
    ASSERT_TRUE(QFileInfo::exists(base + "_100.mp4"));

    run = publish();  // nothing changed
    EXPECT_EQ(run.dropped, 0);
    EXPECT_TRUE(run.audioSkipped);
    EXPECT_TRUE(run.videoSkipped);

    // Only the video task's settings change, so one output is dropped and the audio file is kept,
    // although both come from the same script.
    video->video_bandwidth = 80;  // one task's settings
    run = publish();
    EXPECT_EQ(run.dropped, 1);
    EXPECT_TRUE(run.audioSkipped);
    EXPECT_FALSE(run.videoSkipped);

    // Twenty frames in place of fifteen change the render itself. Both outputs depend on it, so
    // both are dropped although neither task's settings changed since the last run.
    writeFile(script, "BlankClip(length=20, width=64, height=48, fps=15, audio_rate=22050)\n");  // the render
    run = publish();
    EXPECT_EQ(run.dropped, 2);
    EXPECT_FALSE(run.audioSkipped);
    EXPECT_FALSE(run.videoSkipped);
}

// ---- download links and feeds ---------------------------------------------------------------

TEST(PublishDocumentsTest, DownloadLinksSetTheSeventhFieldAndPadShortValues)
{
    // The link replaces the seventh field and leaves its neighbours alone. "a;b;" has two fields,
    // so four empty ones are added before the link takes the seventh place. An empty value is the
    // exception and stays empty instead of being padded.
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"a;b;c;d;e;f;old;h;", "a;b;c;d;e;f;fieldLinkID=G2;h;"},
        {"a;b;c;d;e;f;old;", "a;b;c;d;e;f;fieldLinkID=G2;"},
        // Fewer fields than the link's place: padded, never read past the end.
        {"a;b;", "a;b;;;;;fieldLinkID=G2;"},
        {";", ";;;;;;fieldLinkID=G2;"},
        // A last field without its ";" keeps its place and gets one.
        {"a;b;c;d;e;f;old;h", "a;b;c;d;e;f;fieldLinkID=G2;h;"},
        {"a", "a;;;;;;fieldLinkID=G2;"},
        // An empty value holds no link.
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadLinkValue(QString::fromLatin1(c.value), QStringLiteral("G2")),
                  QString::fromLatin1(c.expected))
            << c.value;
    // The first entry stands alone and later ones follow a comma, so an empty list must not
    // produce a leading comma.
    EXPECT_EQ(AddAssetDependency(QString(), QStringLiteral("G2")), "G2");
    EXPECT_EQ(AddAssetDependency(QStringLiteral("G1"), QStringLiteral("G2")), "G1,G2");
}

TEST(PublishDocumentsTest, APodcastFeedIsRssWithEveryTextEscaped)
{
    FeedItem item;
    item.title = QStringLiteral("Q&A <live> \"2007\"");
    // The text ends in "]]>", which would close a CDATA section early if it were written into one
    // unchanged.
    item.description = QStringLiteral("Sales & <b>numbers</b>]]>");
    item.author = QStringLiteral("Pat O'Neil\x01");
    // A fixed offset of five hours behind UTC, so the expected "-0500" does not depend on the
    // machine's time zone. The hour is not converted: 9:04:07 is written as 09:04:07, with two
    // digits in every place.
    item.published = QDateTime(QDate(2007, 3, 5), QTime(9, 4, 7), QTimeZone(-5 * 3600));
    item.enclosureUrl = QStringLiteral("http://media.example.com/talk.mp3");
    const QString feed = PodcastChannel(item).getXML();

    // The shared writer's form: one line, no declaration.
    EXPECT_TRUE(feed.startsWith(QStringLiteral("<rss version='2.0'><channel>"))) << qPrintable(feed);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(feed.toUtf8().constData())) << qPrintable(feed);
    const pugi::xml_node rss = document.child("rss");
    EXPECT_STREQ(rss.attribute("version").value(), "2.0");
    const pugi::xml_node channel = rss.child("channel");
    EXPECT_EQ(QString::fromUtf8(channel.child_value("title")), item.title);
    EXPECT_EQ(QString::fromUtf8(channel.child_value("description")), item.description);
    EXPECT_STREQ(channel.child_value("language"), "en-us");
    const pugi::xml_node entry = channel.child("item");
    EXPECT_EQ(QString::fromUtf8(entry.child_value("title")), item.title);
    EXPECT_EQ(QString::fromUtf8(entry.child_value("description")), item.description);
    // A character XML cannot hold is dropped, not written into a broken feed.
    EXPECT_EQ(QString::fromUtf8(entry.child_value("author")), QStringLiteral("Pat O'Neil"));
    EXPECT_STREQ(entry.child_value("pubDate"), "Mon, 05 Mar 2007 09:04:07 -0500");
    const pugi::xml_node enclosure = entry.child("enclosure");
    EXPECT_EQ(QString::fromUtf8(enclosure.attribute("url").value()), item.enclosureUrl);
    EXPECT_STREQ(enclosure.attribute("type").value(), "audio/mpeg");
    // No length was given, so the attribute is written as 0 instead of being left out. The type
    // audio/mpeg next to it comes from the ".mp3" at the end of the address.
    EXPECT_STREQ(enclosure.attribute("length").value(), "0");
    // The channel holds a single item; a second one would mean the entry was written twice.
    EXPECT_FALSE(entry.next_sibling("item"));

    // The file's own type and size go into the enclosure; without a type the
    // address's last four characters give it.
    const struct {
        const char* url;
        const char* givenType;
        qint64 length;
        const char* type;
    } types[] = {{"http://h/AssetManager/am_Preview.jsp?asset=G1", "audio/mpeg", 48213, "audio/mpeg"},
                 {"http://h/AssetManager/am_Preview.jsp?asset=G2", "video/mp4", 3000000000, "video/mp4"},
                 {"http://h/v.MP4", "", 1, "video/mp4"},
                 {"http://h/a.m4a", "", 2, "audio/x-m4a"},
                 {"http://h/v.m4v", "", 3, "video/x-m4v"},
                 {"http://h/v.mov", "", 4, "video/quicktime"},
                 {"http://h/talk.mp3?a=1&b=2", "", 5, ""},
                 {"http://h/preview.jsp?asset=G1", "", 6, ""}};
    for (const auto& t : types) {
        item.enclosureUrl = QString::fromLatin1(t.url);
        item.enclosureType = QString::fromLatin1(t.givenType);
        item.enclosureLength = t.length;
        const QString typed = PodcastChannel(item).getXML();
        // Loading replaces the document's content, so the nodes taken from the first feed must not
        // be used from here on.
        ASSERT_TRUE(document.load_string(typed.toUtf8().constData())) << qPrintable(typed);
        const pugi::xml_node written = document.select_node("/rss/channel/item/enclosure").node();
        EXPECT_EQ(QString::fromUtf8(written.attribute("url").value()), item.enclosureUrl);
        EXPECT_STREQ(written.attribute("type").value(), t.type) << t.url;
        // The default of -1 is a length no row expects, so a missing attribute fails the check
        // instead of passing for a zero.
        EXPECT_EQ(written.attribute("length").as_llong(-1), t.length) << t.url;
    }
}

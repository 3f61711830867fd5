// The publish window against the emulator with the real encoder: a whole
// publish, each way it can fail, Cancel, the bounded waits, the checks before
// the run, the theme's overrides, the encoder outputs and the portals.

#include "PublishFixture.h"
#include "TemplateComponents.h"

#include "EncoderTask.h"
#include "FileDigest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>

#include <pugixml.hpp>
#include <QPushButton>
#include <QTimer>

using publishfixture::Entry;

namespace {

// The operations in the order of their first call, polls folded into one.
QStringList firstCalls(const QStringList& operations)
{
    // Takes [deploy, status, status, info] to [deploy, status, info]. Repeats vanish, so a test
    // that cares how often a call was made has to count in operations() instead.
    QStringList order;
    for (const QString& op : operations)
        if (!order.contains(op))
            order << op;
    return order;
}

}  // namespace

// The handlers are connected between newBuild() and publish(), because publish() runs the window
// that is already in build and makes one itself only when there is none.
TEST_F(PublishTest, APublishEncodesUploadsRegistersDeploysAndShowsTheLink)
{
    // The presentation template shows no slides: no slide asset is made.
    QJsonObject state = serviceState();
    state.insert(QStringLiteral("components"), componentsWithoutSlides());
    resetEmulator(state);
    // A fatal assertion inside a helper ends only that helper, so the test has to ask here whether
    // one failed and stop itself.
    ASSERT_FALSE(HasFatalFailure());
    // With syncType 1 the window checks that the deck file exists and refuses to run without it;
    // TheChecksBeforeTheRunCloseTheWindow covers the refusal.
    host.syncType = 1;
    host.syncFile = clipPath();  // any file that exists
    connect();
    newBuild();
    QStringList steps;
    QList<int> overall;
    QObject::connect(build.get(), &HVBuild::stepFinished, build.get(),
                     [&](const QString& step, double seconds) {
                         EXPECT_GE(seconds, 0.0);
                         steps << step;
                     });
    QObject::connect(build->overallProgress(), &QProgressBar::valueChanged, build.get(),
                     [&](int value) { overall << value; });
    int uploadShown = 0;
    QObject::connect(build->subtaskProgress(), &QProgressBar::valueChanged, build.get(), [&] {
        // Tasks are numbered from 1 in the order of the step names expected at the end of this
        // test, so 4 is "Creating Video Asset", the upload.
        if (build->currentTask() == 4)
            ++uploadShown;
    });

    ASSERT_EQ(publish(), HVBuild::Outcome::Published)
        << qPrintable(build->failureReason() + prompter->messages().join('\n'));
    EXPECT_EQ(build->result, 1);

    // The calls in the order of the run; nothing the service would refuse.
    const QStringList order = firstCalls(operations());
    const QStringList expected{"hasTemplateAccess", "getThemeDataRecord", "createFolder",
                               "clearFolder_Async", "getProcessPercentComplete",
                               "isProcessComplete", "getComponents", "addAsset_XML",
                               "createDataRecord", "setDataRecordSyncData", "deploy",
                               "getDeploymentStatusList_Array", "getDeploymentInfo",
                               "setDeploymentVersionDuration"};
    // Calls that are not in the expected list are dropped before the comparison. An additional
    // kind of call therefore does not break the test, while a missing or misplaced one does.
    QStringList seen;
    for (const QString& op : order)
        if (expected.contains(op))
            seen << op;
    EXPECT_EQ(seen, expected) << qPrintable(order.join(' '));
    for (const QJsonValue& e : emulator()->journal())
        EXPECT_TRUE(e[QStringLiteral("accepted")].toBool() || e[QStringLiteral("faulted")].toBool())
            << qPrintable(e[QStringLiteral("operation")].toString() + ": " +
                          e[QStringLiteral("reason")].toString());

    // The uploaded bytes are the encoded files, named after the title.
    QStringList outputs;
    // The title's space becomes an underscore in file names. The underscore before the asterisk
    // keeps out "Quarterly_Review.outputs" and "Quarterly_Review.mp3", which belong to the same
    // title but are not video outputs.
    for (const QString& name : QDir(mediaPath()).entryList({QStringLiteral("Quarterly_Review_*")},
                                                           QDir::Files))
        outputs << mediaPath() + QLatin1Char('/') + name;
    // The 100 output follows the screen recording of slide 2, yet keeps its own name.
    EXPECT_EQ(outputs.size(), 3) << qPrintable(outputs.join(' '));
    EXPECT_TRUE(outputs.contains(mediaPath() + QStringLiteral("/Quarterly_Review_100.mp4")));
    const QJsonObject uploads = emulator()->controlAction(QStringLiteral("uploads"));
    QStringList digests;
    for (const QJsonValue& file : uploads[QStringLiteral("files")].toArray())
        digests << file[QStringLiteral("sha256")].toString();
    // Names are not compared with the service's, only contents: the emulator reports a hex SHA-256
    // of the bytes it received, and sha256() gives the same form for the local file.
    for (const QString& output : outputs) {
        ASSERT_TRUE(QFileInfo::exists(output)) << qPrintable(output);
        EXPECT_TRUE(digests.contains(QString::fromLatin1(sha256(output)))) << qPrintable(output);
    }
    // The loop shows that the outputs arrived; the equal counts show that no further file was sent
    // along with them.
    EXPECT_EQ(digests.size(), outputs.size());

    // The service's record holds the durations, the timing and the asset.
    const QMap<QString, QString> record = serviceRecord();
    EXPECT_EQ(record.value("HF duration"), "2");
    EXPECT_EQ(record.value("Orbette Duration"), "2");
    // Stored escaped, as the templates read it.
    EXPECT_TRUE(record.value("HF xml").contains("&lt;ZELVOTEMPORALDATA&gt;&lt;HEAD&gt;"))
        << qPrintable(record.value("HF xml"));
    EXPECT_EQ(record.value("HF xml"), record.value("ORBETTE Timing XML"));
    EXPECT_FALSE(record.value("ORBETTE Video").isEmpty());
    EXPECT_EQ(record.value("ORBETTE Video"), record.value("HF video"));

    // The lobby's link is shown and stored; the change marks are cleared.
    EXPECT_TRUE(build->link().startsWith(emulator()->baseUrl() + "/p/")) << qPrintable(build->link());
    // The link must be the same in the window and in the saved project record, since a later
    // session has only the record to read it from.
    EXPECT_EQ(savedRecord().linkUrl(), build->link());
    // The filter matches part of a line and so finds both setters. The 0 is how FakeHost logs
    // false, and the order, video before slides, is part of the check.
    EXPECT_EQ(host.calls.filter("Dirty("), (QStringList{"SetVideoDirty(0)", "SetSlidesDirty(0)"}));
    // isVisibleTo() tells whether the widget would show if the window were shown, so these checks
    // do not depend on the window being on the screen.
    EXPECT_TRUE(build->cmdOK()->isVisibleTo(build.get()));
    EXPECT_FALSE(build->cmdCancel()->isVisibleTo(build.get()));
    EXPECT_FALSE(build->buildTasksFrame()->isVisibleTo(build.get()));
    EXPECT_FALSE(build->buildFailureFrame()->isVisibleTo(build.get()));
    EXPECT_TRUE(build->urlText()->isVisibleTo(build.get()));
    // A template without a PowerPoint component gets no slide asset, and no
    // podcast or mobile output was asked for: one asset.
    EXPECT_EQ(uploads[QStringLiteral("assets")].toArray().size(), 1);

    // The bars moved during the run, not only at its end.
    EXPECT_EQ(overall.first(), 4);
    EXPECT_EQ(overall.last(), 100);
    // valueChanged fires only when the value differs from the one before, so this asks for at
    // least seven distinct moves, as many as there are steps.
    EXPECT_GE(overall.size(), 7);
    EXPECT_GT(uploadShown, 0);
    // The position in this list is the number that currentTask() returns while the step runs. The
    // tests that cancel during encoding rely on 3 being "Encoding Video".
    EXPECT_EQ(steps, (QStringList{"Preparing", "Creating Asset Folder", "Encoding Video",
                                  "Creating Video Asset", "Creating Datarecord",
                                  "Deploying Project", "Finalizing Build"}));
}

TEST_F(PublishTest, ARepublishReusesOnlyOutputsMadeFromTheSameRender)
{
    // With the host calling the video unchanged, the outputs may be reused, and whether they are
    // depends on the render they were made from.
    host.videoDirty = false;
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    const QString output = mediaPath() + QStringLiteral("/Quarterly_Review_100.mp4");
    // The modification time serves as the sign of a new encoding: a reused file keeps it, a
    // replaced one does not. The validity check matters because two missing files would give
    // equal, invalid times.
    const QDateTime made = QFileInfo(output).lastModified();
    ASSERT_TRUE(made.isValid()) << qPrintable(QDir(mediaPath()).entryList().join(' '));

    // Unchanged: the output stays as it is.
    build.reset();
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    EXPECT_EQ(QFileInfo(output).lastModified(), made);

    // A new render: encoded again, although the host calls the video unchanged.
    QThread::msleep(20);
    // The pause before this gives the new clip and its outputs file times that differ from the
    // earlier ones, which the last check needs.
    ASSERT_TRUE(makeClip(clipPath()));
    build.reset();
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    EXPECT_NE(QFileInfo(output).lastModified(), made);
}

// Each step that fails ends in the failure panel with its reason: OK shows,
// the result stays 0 and "hv.xml" keeps its old link.
TEST_F(PublishTest, EachFailingStepEndsInTheFailurePanelWithItsReason)
{
    // One way to fail. The arrange function prepares the emulator, reason is a part of the text
    // the user must see, and lastCall names an operation beyond the point of failure.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* reason;
        const char* lastCall;  // a call the run must not have reached; "" for none
    };
    // The returned lambda copies its arguments, which is enough because the pointers refer to
    // string literals. It returns nothing, as ASSERT_TRUE requires of the function it stands in.
    auto inject = [](const char* operation, const char* kind = "fault", int count = 1) {
        return [=] { ASSERT_TRUE(emulator()->inject(QString::fromLatin1(operation),
                                                    QString::fromLatin1(kind), count)); };
    };
    // The deploy case needs three faults because the run tries that call three times; with two it
    // would still publish, as DeployIsTriedThreeTimes shows. One fault is enough for the other
    // calls in the table.
    const Case cases[] = {
        {"folder", inject("createFolder"), "asset folder", "clearFolder_Async"},
        {"clean-up start", inject("clearFolder_Async"), "obsolete assets", "getComponents"},
        {"clean-up poll", inject("isProcessComplete"), "obsolete assets", "getComponents"},
        {"upload", inject("addAsset_XML"), "video could not be uploaded", "createDataRecord"},
        {"data record", inject("createDataRecord"), "A datarecord could not be created", "deploy"},
        {"deploy", inject("deploy", "fault", 3), "Unable to deploy",
         "getDeploymentStatusList_Array"},
        {"status", inject("getDeploymentStatusList_Array"), "Unable to retrieve deployment status",
         "getDeploymentInfo"},
        {"deployment failed",
         [] {
             // Here no call is made to fault. The deployment itself is reported as failed for one
             // item, so the run gets through the status query and must then stop on what the
             // status says.
             ASSERT_TRUE(emulator()->setState(QJsonObject{
                 {"deployment", QJsonObject{{"polls", 1}, {"fails", QJsonArray{"TPL-P1-LOBBY"}}}}}));
         },
         "Deployment failed", "getDeploymentInfo"},
        {"no link", inject("getDeploymentInfo", "fault", 1), "gave no link",
         "setDeploymentVersionDuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case from a fresh emulator keeps the journal and the state of the case
        // before out of this one. The fault is arranged after the reset, which would otherwise
        // undo it.
        resetEmulator(serviceState());
        connect();
        c.arrange();
        // Dropping the window makes publish() create a new one, so the result, the reason and the
        // visible panels cannot be left over from the previous case.
        build.reset();
        ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
        EXPECT_EQ(build->result, 0);
        EXPECT_TRUE(build->failureReason().contains(QLatin1String(c.reason)))
            << qPrintable(build->failureReason());
        EXPECT_TRUE(build->buildFailureFrame()->isVisibleTo(build.get()));
        EXPECT_EQ(build->failMsg()->text(), build->failureReason());
        EXPECT_TRUE(build->cmdOK()->isVisibleTo(build.get()));
        EXPECT_FALSE(build->cmdCancel()->isVisibleTo(build.get()));
        EXPECT_FALSE(build->faqButton()->isVisibleTo(build.get()));
        EXPECT_FALSE(build->urlText()->isVisibleTo(build.get()));
        // The record came with an older link. A failed run must leave it there, since that earlier
        // presentation is what the saved project still points to.
        EXPECT_EQ(savedRecord().linkUrl(), "http://old.example.com/talk");
        EXPECT_TRUE(opened.isEmpty());
        if (*c.lastCall) {
            // The list is searched for whole names, so "deploy" is not found inside
            // "getDeploymentInfo".
            EXPECT_FALSE(operations().contains(QLatin1String(c.lastCall)));
        }
    }
}

// Two faults and one success make three calls, as the journal also holds the calls that were
// answered with a fault. The table above covers the other side: a third fault ends the run.
TEST_F(PublishTest, DeployIsTriedThreeTimes)
{
    connect();
    ASSERT_TRUE(emulator()->inject(QStringLiteral("deploy"), QStringLiteral("fault"), 2));
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    EXPECT_EQ(operations().count(QStringLiteral("deploy")), 3);
}

TEST_F(PublishTest, CancelDuringTheDeploymentWaitClosesWithoutStoringTheLink)
{
    // A deployment that needs 1000 polls is still pending when the click comes, so the run is
    // certain to be waiting.
    ASSERT_TRUE(emulator()->setState(
        QJsonObject{{"deployment", QJsonObject{{"polls", 1000}, {"fails", QJsonArray()}}}}));
    connect();
    newBuild();
    QObject::connect(build.get(), &HVBuild::stepFinished, build.get(), [&](const QString& step) {
        // The zero timer puts the click into the event queue. It is handled after the signal has
        // returned and the run has gone on to the deployment, not in the middle of finishing the
        // data record step.
        if (step == QLatin1String("Creating Datarecord"))
            QTimer::singleShot(0, build.get(), [&] { build->cmdCancel_Click(); });
    });
    EXPECT_EQ(publish(), HVBuild::Outcome::Cancelled);
    EXPECT_EQ(build->result, 0);
    EXPECT_FALSE(build->buildFailureFrame()->isVisibleTo(build.get()));
    EXPECT_EQ(savedRecord().linkUrl(), "http://old.example.com/talk");
    // This is the call that would fetch the link. Its absence shows that the run stopped in the
    // wait, not after it.
    EXPECT_FALSE(operations().contains(QStringLiteral("getDeploymentInfo")));
}

TEST_F(PublishTest, CancelDuringEncodingStopsTheEncoderAndSendsNothingMore)
{
    connect();
    newBuild();
    // The task bar shows 3 % just before the encoder starts; the click lands while it runs.
    QObject::connect(build->taskProgress(), &QProgressBar::valueChanged, build.get(), [&](int v) {
        // Both conditions are needed: other tasks also pass 3 % on the same bar. The zero timer
        // again delays the click until the run handles events, which is when the encoder is
        // working.
        if (build->currentTask() == 3 && v == 3)
            QTimer::singleShot(0, build.get(), [&] { build->cmdCancel_Click(); });
    });
    EXPECT_EQ(publish(), HVBuild::Outcome::Cancelled);
    EXPECT_EQ(build->result, 0);
    // Upload and data record come after the encoding, so neither call may appear after the cancel.
    EXPECT_FALSE(operations().contains(QStringLiteral("addAsset_XML")));
    EXPECT_FALSE(operations().contains(QStringLiteral("createDataRecord")));
    // The encoder was stopped: its outputs never took their names.
    EXPECT_FALSE(QFileInfo::exists(mediaPath() + QStringLiteral("/Quarterly_Review_100.mp4")));
    // What the aborted run left is not taken for a finished output next time.
    const PublishDocuments::OutputRecord outputs = PublishDocuments::OutputRecord::Load(
        PublishDocuments::OutputRecordPath(mediaPath() + QStringLiteral("/Quarterly_Review")));
    // The question put to the record is whether this output was finished from the present clip. If
    // it said yes, the next publish would skip an encoding that never completed.
    EXPECT_FALSE(outputs.Vouches(mediaPath() + QStringLiteral("/Quarterly_Review_100.mp4"),
                                 PublishDocuments::RenderIdentity(clipPath()), QString()));
}

// A publish cancelled while its last outputs (Windows Media) are encoded, after the others
// were made anew: the outputs of the publish before and their record stay exactly as they
// were, and the user hears what the service was left with.
TEST_F(PublishTest, ACancelDuringTheEncodingLeavesTheEarlierOutputsAndTheirRecord)
{
    QList<Entry> entries = publishfixture::videoEntries();
    // Windows Media is switched on in addition to the fixture's own outputs. It is encoded last,
    // so the cancel falls when the other outputs have already been made anew.
    for (Entry& e : entries)
        if (QLatin1String(e.label) == QLatin1String("Has WM 100"))
            e.value = "True";
    writeRecord(entries);
    connect();
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    const QString link = savedRecord().linkUrl();
    const QString base = mediaPath() + QStringLiteral("/Quarterly_Review");
    const QStringList outputs = {base + "_28.mp4", base + "_100.mp4", base + "_300.mp4", base + "_100.wmv",
                                 base + ".outputs"};
    QMap<QString, QByteArray> earlier;
    for (const QString& file : outputs) {
        earlier[file] = sha256(file);
        // sha256() returns an empty array for a file it cannot read. Without this check, a file
        // missing both before and after would compare as unchanged.
        ASSERT_FALSE(earlier[file].isEmpty()) << qPrintable(file);
    }

    // The application folder's ffmpeg, but the Windows Media run (the last) waits at a gate
    // that the test never opens: the Cancel comes while it waits.
    const QString gate = dir.filePath(QStringLiteral("windows-media-run"));
    // The text is a branch of a shell case statement. It matches the run whose arguments contain
    // "asf", creates the gate file and then sleeps in a loop until it is killed, so the gate's
    // existence means that this run has begun.
    ASSERT_NO_FATAL_FAILURE(
        wrapFfmpeg(QStringLiteral("*\" asf \"*) : > '%1'; while :; do sleep 0.05; done ;;").arg(gate)));
    // A new render, which every output is made from anew.
    QThread::msleep(20);
    ASSERT_TRUE(makeClip(clipPath()));
    // The prompter collects its messages over the whole test; clearing it leaves just the
    // cancelled run's box for the comparison below.
    prompter->prompts.clear();
    build.reset();
    newBuild();
    // The timer lives in the test's own scope and so outlasts publish(), during which it has to
    // notice the gate and click Cancel.
    QTimer poll;
    cancelOnceThere(poll, gate);
    EXPECT_EQ(publish(), HVBuild::Outcome::Cancelled);
    // Without the gate the cancel came too early, and the checks below would pass without having
    // tested the last encoding.
    ASSERT_TRUE(QFileInfo::exists(gate)) << "the Cancel did not come during the Windows Media run";

    for (const QString& file : outputs)
        EXPECT_EQ(sha256(file), earlier[file]) << qPrintable(file);
    // Names that start with a dot are hidden on Unix, and entryList leaves them out unless
    // QDir::Hidden is given. The empty list shows that no hidden working file of the cancelled run
    // stays behind.
    EXPECT_EQ(QDir(mediaPath()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
    // The box names the four media files in the order of their encoding. The ".outputs" record is
    // kept too, but it is not something the user is told about.
    EXPECT_EQ(prompter->messages(),
              QStringList{QStringLiteral("Publishing was cancelled.\nThe presentation on Halvora is incomplete: the "
                                         "next Build completes it.\nQuarterly_Review_28.mp4, Quarterly_Review_100.mp4, "
                                         "Quarterly_Review_300.mp4 and Quarterly_Review_100.wmv in the media folder "
                                         "are as they were.")});
    EXPECT_EQ(savedRecord().linkUrl(), link);
}

// A rebuild that makes every video output afresh (the description changed, the render did
// not), cancelled as its first output is encoded or while its second one is, or whose encoder
// fails for the second after the first was made: the outputs of the build before and their
// record stay byte for byte, nothing of the rebuild is left, and the box says what was kept.
// The Build after them replaces the outputs.
TEST_F(PublishTest, ARebuildCancelledOrFailedWhileEncodingKeepsTheEarlierOutputsAndTheirRecord)
{
    QList<Entry> entries = publishfixture::videoEntries();
    for (Entry& e : entries) {
        const QLatin1String label(e.label);
        // With the 28 and 300 rows off, two video outputs remain: the 100 mp4 is encoded first and
        // the 100 wmv second. The cases below depend on that order.
        if (label == QLatin1String("Has H264 28") || label == QLatin1String("Has H264 300"))
            e.value = "False";
        if (label == QLatin1String("Has WM 100"))
            e.value = "True";
    }
    entries << Entry{"PODCAST Audio", "a;b;"} << Entry{"PODCAST Audio Feed", ""}
            << Entry{"Has PODCAST Audio", "True"};
    writeRecord(entries);
    // The host calls the video unchanged throughout, so the changed description alone is what
    // makes the outputs out of date.
    host.videoDirty = false;
    connect();
    // With no branch given, the wrapper holds up or fails none of the runs. The cases later put
    // their own branches in its place.
    ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(QString()));
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    const QString base = mediaPath() + QStringLiteral("/Quarterly_Review");
    const QStringList files = {base + "_100.mp4", base + "_100.wmv", base + ".mp3", base + ".outputs"};
    QMap<QString, QByteArray> earlier;
    for (const QString& file : files) {
        earlier[file] = sha256(file);
        ASSERT_FALSE(earlier[file].isEmpty()) << qPrintable(file);
    }
    // The podcast is not mentioned, because these rebuilds end before they reach it; the sentence
    // covers the video outputs that were about to be replaced.
    const QString kept =
        QStringLiteral("Quarterly_Review_100.mp4 and Quarterly_Review_100.wmv in the media folder are as they were.");
    // The encoder tasks carry the title, author and description, as
    // TheSwitchesChooseTheEncoderOutputs shows. An output with the old description therefore
    // cannot be reused, even though the render is the same.
    host.description = QStringLiteral("Numbers, revised");

    const QString gate = dir.filePath(QStringLiteral("windows-media-run"));
    const struct {
        const char* name;
        QString branches;  // of the ffmpeg wrapper
        // Only the first case sets this. It has no wrapper branch, so no gate file appears and the
        // click has to come from the progress bar instead.
        bool cancelAtStart;  // else at the gate, when there is one
        HVBuild::Outcome outcome;
    } cases[] = {
        {"Cancel as the first output is encoded", QString(), true, HVBuild::Outcome::Cancelled},
        {"Cancel while the second output is encoded",
         QStringLiteral("*\" asf \"*) : > '%1'; while :; do sleep 0.05; done ;;").arg(gate), false,
         HVBuild::Outcome::Cancelled},
        {"the second output's encoder fails", QStringLiteral("*\" asf \"*) exit 1 ;;"), false,
         HVBuild::Outcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A gate left by the case before would trigger the cancel at once, before the second
        // output is being encoded.
        QFile::remove(gate);
        ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(c.branches));
        connect();
        prompter->prompts.clear();
        build.reset();
        newBuild();
        QTimer poll;
        cancelOnceThere(poll, gate);
        // The task bar shows 3 % just before the encoder starts; the click lands while it runs.
        QObject::connect(build->taskProgress(), &QProgressBar::valueChanged, build.get(), [&](int v) {
            if (c.cancelAtStart && build->currentTask() == 3 && v == 3)
                QTimer::singleShot(0, build.get(), [&] { build->cmdCancel_Click(); });
        });
        ASSERT_EQ(publish(), c.outcome) << qPrintable(build->failureReason());
        // Stopped before the checks, so that no late tick can act on a window whose run has ended.
        poll.stop();
        // The condition picks the one case that waits at the gate: the first case has no branches,
        // and the last one has a branch that fails without creating the file.
        if (!c.branches.isEmpty() && c.outcome == HVBuild::Outcome::Cancelled)
            EXPECT_TRUE(QFileInfo::exists(gate)) << "the Cancel did not come during the Windows Media run";

        for (const QString& file : files)
            EXPECT_EQ(sha256(file), earlier[file]) << qPrintable(file);
        EXPECT_EQ(QDir(mediaPath()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
        // The first publish did upload, so this check relies on the journal starting afresh for
        // each case.
        EXPECT_FALSE(operations().contains(QStringLiteral("addAsset_XML")));
        if (c.outcome == HVBuild::Outcome::Cancelled) {
            EXPECT_EQ(prompter->messages(),
                      QStringList{QStringLiteral("Publishing was cancelled.\nThe presentation on Halvora is incomplete: "
                                                 "the next Build completes it.\n")
                                  + kept});
        } else {
            // The reason is checked at its start and its end, because the encoder's own words
            // stand in between and are not fixed. The sentence about the kept files follows on a
            // line of its own.
            EXPECT_TRUE(build->failureReason().startsWith(
                QStringLiteral("The output \"Quarterly_Review_100.wmv\" could not be encoded.")))
                << qPrintable(build->failureReason());
            EXPECT_TRUE(build->failureReason().endsWith(QLatin1Char('\n') + kept)) << qPrintable(build->failureReason());
            EXPECT_EQ(build->failMsg()->text(), build->failureReason());
        }
    }

    // Then a Build that runs to its end replaces the video outputs and their record.
    ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(QString()));
    connect();
    build.reset();
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    // The ".outputs" record must change together with the two video files it describes. The
    // podcast's bytes stay the same because neither its sound nor its settings changed.
    for (const QString& file : files) {
        if (file.endsWith(QLatin1String(".mp3")))
            EXPECT_EQ(sha256(file), earlier[file]);
        else
            EXPECT_NE(sha256(file), earlier[file]) << qPrintable(file);
    }
    EXPECT_EQ(QDir(mediaPath()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A podcast encoded again whose encoder fails leaves the earlier podcast as it was.
TEST_F(PublishTest, AFailedPodcastEncodingKeepsTheEarlierPodcast)
{
    // There is no video entry in this record, so the podcast is the run's one output and its
    // failure cannot be mistaken for another's.
    writeRecord({{"Title", "Quarterly Review"},
                 {"PODCAST Audio", "a;b;"},
                 {"PODCAST Audio Feed", ""},
                 {"Has PODCAST Audio", "True"},
                 {"HF duration", ""}});
    connect();
    ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(QString()));
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    const QString podcast = mediaPath() + QStringLiteral("/Quarterly_Review.mp3");
    const QByteArray earlier = sha256(podcast);
    ASSERT_FALSE(earlier.isEmpty());

    // Nothing in the project has changed since the first publish. That this branch is reached at
    // all shows that a plain republish encodes the podcast again.
    ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(QStringLiteral("*\".mp3 \"*) exit 1 ;;")));
    connect();
    build.reset();
    ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
    EXPECT_TRUE(build->failureReason().startsWith(QStringLiteral("The output \"Quarterly_Review.mp3\" could not be encoded.")))
        << qPrintable(build->failureReason());
    EXPECT_TRUE(build->failureReason().endsWith(QStringLiteral("\nQuarterly_Review.mp3 in the media folder is as it was.")))
        << qPrintable(build->failureReason());
    // Equal digests mean that the failed run did not write into the finished file.
    EXPECT_EQ(sha256(podcast), earlier);
    EXPECT_EQ(QDir(mediaPath()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A publish whose podcast failed or was cancelled ends before its data record, so the host
// still calls the video changed: the next Build encodes none of the video outputs that the
// record vouches for, and makes the podcast. The failure reads as sentences.
TEST_F(PublishTest, AfterAFailedOrCancelledPodcastTheNextBuildKeepsTheVideoOutputsTheRecordVouchesFor)
{
    QList<Entry> entries = publishfixture::videoEntries();
    for (Entry& e : entries)
        if (QLatin1String(e.label) == QLatin1String("Has H264 28") || QLatin1String(e.label) == QLatin1String("Has H264 300"))
            e.value = "False";
    entries << Entry{"PODCAST Audio", "a;b;"} << Entry{"PODCAST Audio Feed", ""} << Entry{"Has PODCAST Audio", "True"};
    // This output is the one that must survive from the first publish to the third; the podcast is
    // the one that must be made again.
    const QString video = mediaPath() + QStringLiteral("/Quarterly_Review_100.mp4");
    const QString podcast = mediaPath() + QStringLiteral("/Quarterly_Review.mp3");
    const QString gate = dir.filePath(QStringLiteral("podcast-run"));
    const struct {
        const char* name;
        QString branches;  // of the ffmpeg wrapper, for the podcast's run
        HVBuild::Outcome outcome;
    } cases[] = {
        {"the podcast's encoder fails", QStringLiteral("*\".mp3 \"*) echo 'no sound' >&2; exit 1 ;;"),
         HVBuild::Outcome::Failed},
        {"Cancel while the podcast is encoded",
         QStringLiteral("*\".mp3 \"*) : > '%1'; while :; do sleep 0.05; done ;;").arg(gate), HVBuild::Outcome::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask has no underscore before the asterisk, so it also takes the podcast and the
        // ".outputs" record. Each case then starts without anything that could be reused.
        for (const QString& file : QDir(mediaPath()).entryList({QStringLiteral("Quarterly_Review*")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(mediaPath() + QLatin1Char('/') + file));
        QFile::remove(gate);
        writeRecord(entries);
        ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(QString()));
        connect();
        build.reset();
        ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
        // Taken after the first of the case's three publishes, and compared after the third, with
        // the failed or cancelled one in between.
        const QDateTime made = QFileInfo(video).lastModified();
        ASSERT_TRUE(made.isValid());
        // With the file gone, its presence at the end proves that the third publish made it.
        ASSERT_TRUE(QFile::remove(podcast));

        ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(c.branches));
        connect();
        build.reset();
        newBuild();
        QTimer poll;
        // Armed in both cases. When the encoder fails, no gate file is created, so no click
        // follows and the run ends as Failed.
        cancelOnceThere(poll, gate);
        ASSERT_EQ(publish(), c.outcome) << qPrintable(build->failureReason());
        poll.stop();
        // The run must end before its data record, because the change marks on the host are
        // cleared only by a publish that completes.
        EXPECT_FALSE(operations().contains(QStringLiteral("createDataRecord")));
        if (c.outcome == HVBuild::Outcome::Failed) {
            EXPECT_TRUE(build->failureReason().startsWith(QStringLiteral(
                "The output \"Quarterly_Review.mp3\" could not be encoded. The audio run failed: ")))
                << qPrintable(build->failureReason());
        }

        ASSERT_NO_FATAL_FAILURE(wrapFfmpeg(QString()));
        connect();
        build.reset();
        ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
        // An equal time means that the output made two publishes ago was reused, on the word of
        // the record that the middle run left in place.
        EXPECT_EQ(QFileInfo(video).lastModified(), made) << "the video output was encoded again";
        EXPECT_TRUE(QFileInfo(podcast).isFile());
    }
}

TEST_F(PublishTest, TheWaitsEndAtTheirTimeLimit)
{
    // A deployment that never ends.
    ASSERT_TRUE(emulator()->setState(
        QJsonObject{{"deployment", QJsonObject{{"polls", 100000}, {"fails", QJsonArray()}}}}));
    connect();
    newBuild();
    // The limit belongs to the window, so it has to be set between newBuild() and publish(). With
    // 300 ms the test ends quickly, long before 100000 polls could be made.
    build->setDeploymentLimitMs(300);
    ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
    EXPECT_TRUE(build->failureReason().contains("did not finish")) << qPrintable(build->failureReason());

    // A folder clean-up that never ends.
    QJsonArray steps;
    // The remainder keeps the percentage between 0 and 99: step 99 gives 99, step 100 starts again
    // at 0, and step 250 gives 50. Progress thus keeps being reported without the clean-up ever
    // ending in time.
    for (int i = 0; i < 5000; ++i)
        steps.append(QStringLiteral("Removing:%1").arg(i % 100));
    // Also removes the endless deployment of the first part, leaving the clean-up as the one wait
    // that can run out.
    resetEmulator(serviceState());
    ASSERT_TRUE(emulator()->setState(QJsonObject{{"process", QJsonObject{{"steps", steps}}}}));
    connect();
    newBuild();
    build->setFolderClearLimitMs(300);
    ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
    EXPECT_TRUE(build->failureReason().contains("obsolete assets")) << qPrintable(build->failureReason());
    // getComponents is the call that follows the clean-up in a complete run, so its absence shows
    // that the run did not go on after the limit.
    EXPECT_FALSE(operations().contains(QStringLiteral("getComponents")));
}

TEST_F(PublishTest, NothingIsSentForATitleThatNamesNoFolderOrWithoutAnEncoder)
{
    struct Case {
        const char* title;
        bool hasWME;
        const char* reason;
        bool faq;
    };
    // The title cases have the encoder installed and the encoder case has a usable title, so each
    // case can fail for one reason only. The case with the FAQ button must stay last, because the
    // click after the loop uses the window it leaves behind.
    const Case cases[] = {
        {"..", true, "cannot name the project's folder", false},
        {"  ", true, "cannot name the project's folder", false},
        {"Quarterly Review", false, "Windows Media Encoder is not properly installed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        host.title = QString::fromLatin1(c.title);
        host.hasWME = c.hasWME;
        QList<Entry> entries = publishfixture::videoEntries();
        // Switching on a Windows Media output is what makes the missing encoder matter.
        entries.append(Entry{"Has WM 56", "true"});
        writeRecord(entries);
        connect();
        build.reset();
        ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
        EXPECT_TRUE(build->failureReason().contains(QLatin1String(c.reason)))
            << qPrintable(build->failureReason());
        EXPECT_EQ(build->faqButton()->isVisibleTo(build.get()), c.faq);
        // The button and its FAQ number go together: a visible button without a number would have
        // nothing to open.
        EXPECT_EQ(build->faqId().isEmpty(), !c.faq);
        for (const char* op : {"createFolder", "clearFolder_Async", "addAsset_XML"})
            EXPECT_FALSE(operations().contains(QLatin1String(op))) << op;
    }
    // This is still the window of the last case. Clicking its button must pass the window's FAQ
    // number on to the host, which logs the call.
    build->faqButton()->click();
    EXPECT_TRUE(host.calls.contains("ShowFAQ(" + HVBuild::kWindowsMediaFaq + ")"));
}

// Form_Load() does these checks and returns false when the window should not open. The result then
// tells the caller why: -1 when a template is missing, 0 when the deck is.
TEST_F(PublishTest, TheChecksBeforeTheRunCloseTheWindow)
{
    // A template the account may not read: the set-up must run again.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("hasTemplateAccess"), QStringLiteral("fault")));
    connect();
    newBuild();
    EXPECT_FALSE(build->Form_Load());
    EXPECT_EQ(build->result, -1);
    ASSERT_FALSE(prompter->messages().isEmpty());
    EXPECT_TRUE(prompter->messages().last().contains("A required template is missing"));

    // A slide deck that is gone.
    host.syncType = 1;
    host.syncFile = dir.filePath(QStringLiteral("gone.pptx"));
    newBuild();
    EXPECT_FALSE(build->Form_Load());
    EXPECT_EQ(build->result, 0);
    // The prompter still holds the message of the first part, so the last one is the one to read.
    EXPECT_TRUE(prompter->messages().last().contains("can not be located"));
    // A load that was refused is not a failed publish: the outcome stays at NotRun and no failure
    // panel is involved.
    EXPECT_EQ(build->outcome(), HVBuild::Outcome::NotRun);
}

TEST_F(PublishTest, HiddenThemeEntriesOverrideTheProjectsEncodingSwitches)
{
    QJsonArray entries;
    // Builds one entry of the theme's data record. The hidden flag decides whether it may override
    // the project's switch of the same label.
    auto add = [&](const char* label, const char* value, bool hidden) {
        entries.append(QJsonObject{{"guidList", QJsonArray()}, {"label", label}, {"type", "text"},
                                   {"hidden", hidden}, {"value", QJsonObject{{"value", value}}}});
    };
    add("Has WM 28", "true", true);      // forced on
    add("Has H264 100", "false", true);  // forced off
    add("Has FLASH 56", "true", true);   // Flash is not overridden
    add("Has WM 300", "true", false);    // a visible entry is not an override
    QJsonObject theme{{"guid", "THM-CORPORATE"}, {"name", "Corporate Blue"},
                      {"templates", QJsonArray()},
                      {"dataRecord", QJsonObject{{"guid", "DR-T"}, {"name", "Corporate Blue"},
                                                 {"templateGuids", QJsonArray()},
                                                 {"assets", QJsonValue()},
                                                 {"entries", entries}}}};
    ASSERT_TRUE(emulator()->setState(QJsonObject{{"themes", QJsonArray{theme}}}));
    // Each value is the opposite of the theme's, so an override cannot go unnoticed and a wrongly
    // applied one shows as well.
    writeRecord({{"Has WM 28", "False"},
                 {"Has H264 100", "True"},
                 {"Has FLASH 56", "False"},
                 {"Has WM 300", "False"}});
    connect();
    newBuild();
    ASSERT_TRUE(build->Form_Load());
    const DataRecord* record = build->project().dr().get();
    // The spelling tells where a value came from: lower-case "true" and "false" are the theme's
    // text, "False" with a capital is the project's own.
    EXPECT_EQ(record->GetEntryValue("Has WM 28"), "true");
    EXPECT_EQ(record->GetEntryValue("Has H264 100"), "false");
    EXPECT_EQ(record->GetEntryValue("Has FLASH 56"), "False");
    EXPECT_EQ(record->GetEntryValue("Has WM 300"), "False");
}

TEST_F(PublishTest, TheSwitchesChooseTheEncoderOutputs)
{
    // Gives the twelve format and bandwidth switches one common value, in the order in which the
    // tasks are expected below.
    auto all = [](const char* value) {
        QList<Entry> entries;
        static const char* const labels[] = {
            "Has FLASH 28", "Has FLASH 56", "Has FLASH 100", "Has FLASH 300",
            "Has H264 28",  "Has H264 56",  "Has H264 100",  "Has H264 300",
            "Has WM 28",    "Has WM 56",    "Has WM 100",    "Has WM 300"};
        for (const char* label : labels)
            entries.append(Entry{label, value});
        return entries;
    };
    // Makes and loads a new window each time, so changes to the record and the host take effect. A
    // task is written as format, bandwidth and size, as in "mp4/100 320x240", with " S" added for
    // a screen recording.
    auto tasks = [&](int width, int height) {
        newBuild();
        EXPECT_TRUE(build->Form_Load());
        QList<EncoderTask*> list = build->BuildEncoderTasks(width, height);
        QStringList out;
        for (EncoderTask* t : list) {
            out << QStringLiteral("%1/%2 %3x%4%5")
                       .arg(t->format)
                       .arg(t->bandwidth)
                       .arg(t->video_width)
                       .arg(t->video_height)
                       .arg(t->isScreenCap ? QStringLiteral(" S") : QString());
            EXPECT_EQ(t->Title, "Quarterly Review");
            EXPECT_EQ(t->author, "Pat");
            EXPECT_EQ(t->description, "Numbers");
        }
        // The list holds plain pointers that the caller has to delete, so they are freed here once
        // their values have been copied into strings.
        qDeleteAll(list);
        return out;
    };
    // Without a slide deck, loading does not depend on a deck file being there.
    host.syncType = 0;
    connect();

    // Only the word "true" switches an output on, in any mix of capitals: these three values give
    // no tasks, while "TRUE" below gives all twelve.
    for (const char* off : {"yes", "1", ""}) {
        writeRecord(all(off));
        EXPECT_TRUE(tasks(320, 240).isEmpty()) << off;
    }
    writeRecord(all("TRUE"));
    // A size of 330x250 brings out the difference between the formats: flv and wm keep it, while
    // mp4 goes down to 320x240, where both sides are multiples of 16. The 28 rows carry sound
    // alone and so have no size.
    EXPECT_EQ(tasks(330, 250),
              (QStringList{"flv/28 0x0", "flv/56 330x250", "flv/100 330x250", "flv/300 330x250",
                           "mp4/28 0x0", "mp4/56 320x240", "mp4/100 320x240", "mp4/300 320x240",
                           "wm/28 0x0", "wm/56 330x250", "wm/100 330x250", "wm/300 330x250"}));
    // Only the 100 rows follow a screen recording.
    build->setScreenCapture(true);
    // build still holds the window that the last tasks() call made and loaded, so the list can be
    // built from it again without another load.
    QList<EncoderTask*> list = build->BuildEncoderTasks(320, 240);
    QStringList screen;
    for (EncoderTask* t : list)
        if (t->isScreenCap)
            screen << t->format + QString::number(t->bandwidth);
    qDeleteAll(list);
    EXPECT_EQ(screen, (QStringList{"flv100", "mp4100", "wm100"}));
    // Sound only: the 28 rows alone.
    host.mediaType = 1;
    // The media type is set before tasks() is called, because the new window reads it from the
    // host. Without a picture, the nine rows that have a size drop out.
    EXPECT_EQ(tasks(320, 240), (QStringList{"flv/28 0x0", "mp4/28 0x0", "wm/28 0x0"}));
}

// Needs no emulator and no host. isHidden() reports the widget's own state, so the checks hold
// although the window is never shown.
TEST(HVBuildProgress, TheTaskAndSubTaskBarsShowTheirCaptions)
{
    HVBuild window;
    window.SetSubTaskProgress(QStringLiteral("Removing obsolete assets"), 30);
    EXPECT_FALSE(window.subtaskProgress()->isHidden());
    EXPECT_EQ(window.subtaskLabel()->text(), "Removing obsolete assets");
    // Starting a task's progress also hides the sub-task's bar and label, so that the text of an
    // earlier sub-task does not stay under the new task. The percentage is added to the caption
    // here, whereas the sub-task's label shows the bare caption.
    window.SetTaskProgress(QStringLiteral("Deploying Project"), 0);
    EXPECT_EQ(window.taskLabel()->text(), "Deploying Project (0%)");
    EXPECT_FALSE(window.taskProgress()->isHidden());
    EXPECT_TRUE(window.subtaskProgress()->isHidden());
    EXPECT_TRUE(window.subtaskLabel()->isHidden());
}

TEST(HVBuildPortals, ThePortalAddressesCarryTheTitleAndLinkEncoded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orbette.xml"));
    struct Case {
        const char* name;
        const char* portals;
        QStringList expected;
    };
    // A PARAM's text is the name used in the query, and its mapping attribute picks the value, the
    // title or the link. Dots are encoded too, as %2E. An address without parameters still ends in
    // a question mark, and those that are neither http nor https are left out.
    const Case cases[] = {
        {"none", "", {}},
        {"no parameters", "<PORTALS><PORTAL><ACTION>http://portal.example.com/add</ACTION></PORTAL></PORTALS>",
         {"http://portal.example.com/add?"}},
        {"title and link",
         "<PORTALS><PORTAL><ACTION>https://portal.example.com/add</ACTION><PARAMS>"
         "<PARAM mapping='title'>t</PARAM><PARAM mapping='url'>u</PARAM></PARAMS></PORTAL></PORTALS>",
         {"https://portal.example.com/add?t=My%20Talk%20%26%20Co&"
          "u=http%3A%2F%2Fh%2Eexample%2Ecom%2Fp%3Fa%3D1"}},
        {"not a web address",
         "<PORTALS><PORTAL><ACTION>file:///etc/passwd</ACTION></PORTAL>"
         "<PORTAL><ACTION>javascript:alert(1)</ACTION></PORTAL></PORTALS>",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<SETTINGS>%1</SETTINGS>").arg(QLatin1String(c.portals)).toUtf8());
        // Closing writes out the buffered text before portalAddresses() opens the same path.
        file.close();
        // Set to the opposite of what is expected, so the check fails if the call does not write
        // it. The missing file below is tested the other way round, starting from true.
        bool loaded = false;
        EXPECT_EQ(HVBuild::portalAddresses(path, QStringLiteral("My Talk & Co"),
                                           QStringLiteral("http://h.example.com/p?a=1"), &loaded),
                  c.expected);
        EXPECT_TRUE(loaded);
    }
    bool loaded = true;
    // A missing file gives the same empty list as a file without portals; the flag is what tells
    // the two apart.
    EXPECT_TRUE(HVBuild::portalAddresses(dir.filePath("missing.xml"), {}, {}, &loaded).isEmpty());
    EXPECT_FALSE(loaded);
}

TEST_F(PublishTest, AnAudioPodcastIsEncodedRegisteredAndLinkedAndAFailedUploadIsNoLink)
{
    // Without a video part: the podcast is the run's first asset.
    QList<publishfixture::Entry> entries{{"Title", "Quarterly Review"},
                                         {"PODCAST Audio", "a;b;"},
                                         {"PODCAST Audio Feed", ""},
                                         {"Has PODCAST Audio", "True"},
                                         {"Show Podcast audio", "False"},
                                         {"HF duration", ""}};
    writeRecord(entries);
    connect();
    ASSERT_TRUE(emulator()->inject(QStringLiteral("addAsset_XML"), QStringLiteral("fault"), 1));
    ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
    EXPECT_TRUE(build->failureReason().contains("audio podcast")) << qPrintable(build->failureReason());
    EXPECT_FALSE(operations().contains(QStringLiteral("createDataRecord")));
    const QString podcast = mediaPath() + QStringLiteral("/Quarterly_Review.mp3");
    // The encoding was finished before the upload failed, so the podcast stays in the media
    // folder.
    EXPECT_TRUE(QFileInfo::exists(podcast));

    // A fresh emulator holds no uploads from the failed run, which makes the count of one asset
    // below meaningful.
    resetEmulator(serviceState());
    connect();
    build.reset();
    ASSERT_EQ(publish(), HVBuild::Outcome::Published) << qPrintable(build->failureReason());
    const QJsonArray assets = emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("assets")].toArray();
    ASSERT_EQ(assets.size(), 1);
    const QJsonObject asset = assets.first().toObject();
    // The asset is named after the title with " audio podcast" added. DeleteAssetsByName is tested
    // with names of the same form.
    EXPECT_EQ(asset[QStringLiteral("name")].toString(), "Quarterly Review audio podcast");
    const QJsonObject file = asset[QStringLiteral("representations")].toArray().first().toObject();
    EXPECT_EQ(file[QStringLiteral("repType")].toString(), "Audio");
    EXPECT_EQ(file[QStringLiteral("bandwidth")].toInt(), 28);
    EXPECT_EQ(file[QStringLiteral("size")].toInteger(), QFileInfo(podcast).size());
    const QString guid = asset[QStringLiteral("guid")].toString();
    const QMap<QString, QString> record = serviceRecord();
    // The fields are separated by semicolons. The two existing ones, a and b, are kept, four empty
    // ones follow, and the link to the new asset becomes the seventh.
    EXPECT_EQ(record.value("PODCAST Audio"), "a;b;;;;;fieldLinkID=" + guid + ";");
    EXPECT_EQ(record.value("Has PODCAST Audio"), "True");
    // The record began with "False" here, so the publish itself must have switched the podcast on
    // for display.
    EXPECT_EQ(record.value("Show Podcast audio"), "True");
    // The feed comes from the shared RSS writer: one line without a declaration, every
    // channel element (the copyright sign, ttl 0) and an enclosure with the uploaded
    // file's size and type (the preview page's address names no file type).
    const QString feedText = record.value("PODCAST Audio Feed");
    EXPECT_TRUE(feedText.startsWith("<rss version='2.0'><channel><title>Quarterly Review</title>"))
        << qPrintable(feedText);
    pugi::xml_document feed;
    ASSERT_TRUE(feed.load_string(feedText.toUtf8().constData()));
    const pugi::xml_node channel = feed.select_node("/rss/channel").node();
    EXPECT_STREQ(channel.child_value("language"), "en-us");
    EXPECT_EQ(QString::fromUtf8(channel.child_value("copyright")), QStringLiteral("\u00A9 "));
    EXPECT_STREQ(channel.child_value("ttl"), "0");
    const pugi::xml_node item = channel.child("item");
    EXPECT_STREQ(item.child_value("author"), "Pat");
    EXPECT_STREQ(item.child_value("title"), "Quarterly Review");
    const QString url = QString::fromUtf8(item.child("enclosure").attribute("url").value());
    EXPECT_TRUE(url.endsWith("asset=" + guid)) << qPrintable(url);
    EXPECT_STREQ(item.child("enclosure").attribute("type").value(), "audio/mpeg");
    // The default of -1 stands for a missing attribute and can never equal a file's size.
    EXPECT_EQ(item.child("enclosure").attribute("length").as_llong(-1), QFileInfo(podcast).size());
    // pugixml returns an empty node when there is no further sibling, and that counts as false:
    // the feed has exactly one item.
    EXPECT_FALSE(item.next_sibling("item"));
}

TEST_F(PublishTest, DeleteAssetsByNameDeletesEveryAssetOfThatNameInTheFolderInOrder)
{
    const auto asset = [](const char* guid, int folder, const char* name) {
        return QJsonObject{{"guid", guid}, {"account", 1001}, {"folder", folder}, {"name", name},
                           {"file", "a.mp3"}, {"thumbnail", ""}, {"typeID", 3},
                           {"typeIcon", "audio.gif"}, {"typeText", "Audio"},
                           {"created", "2007-01-01T00:00:00Z"}};
    };
    const auto folder = [](int id, const char* name) {
        return QJsonObject{{"id", id}, {"account", 1001}, {"parentID", 0}, {"name", name}, {"rights", "RWD"}};
    };
    // AS-1 and AS-4 match in both name and folder. AS-2 differs in its name and AS-3 in its
    // folder, so each condition has an asset that only it protects.
    const QJsonObject library{
        {"assetFolders", QJsonArray{folder(0, "Root"), folder(40100, "HVOrbette"), folder(40101, "Other")}},
        {"assetLibrary", QJsonArray{asset("AS-1", 40100, "Talk audio podcast"),
                                    asset("AS-2", 40100, "Talk video podcast"),
                                    asset("AS-3", 40101, "Talk audio podcast"),
                                    asset("AS-4", 40100, "Talk audio podcast")}}};
    // Reads what the library holds now, in contrast to deleted(), which reads what was asked for.
    // The two differ when a deletion is answered with a fault.
    const auto left = [] {
        QStringList guids;
        const QJsonObject body{};
        for (const QJsonValue& a :
             emulator()->controlAction(QStringLiteral("state"), &body)[QStringLiteral("state")]
                                                                 [QStringLiteral("assetLibrary")]
                                                                     .toArray())
            guids << a[QStringLiteral("guid")].toString();
        return guids;
    };
    // Collects the asset GUIDs from the journal's deletion requests in the order they were sent,
    // including requests that failed.
    const auto deleted = [] {
        QStringList guids;
        for (const QJsonObject& request : requests(QStringLiteral("deleteAsset")))
            for (const QJsonValue& p : request[QStringLiteral("params")].toArray())
                if (p[QStringLiteral("name")].toString() == QLatin1String("assetGuid"))
                    guids << p[QStringLiteral("value")].toString();
        return guids;
    };
    ASSERT_TRUE(emulator()->setState(library));
    connect();
    newBuild();
    build->DeleteAssetsByName(QStringLiteral("Talk audio podcast"), 40100);
    EXPECT_EQ(deleted(), (QStringList{"AS-1", "AS-4"}));
    EXPECT_EQ(left(), (QStringList{"AS-2", "AS-3"}));
    // A single query found both assets; the name is not looked up again after each deletion.
    EXPECT_EQ(requests(QStringLiteral("getAssetsByName")).size(), 1);

    // No asset of the name: nothing is deleted.
    ASSERT_TRUE(emulator()->clearJournal());
    build->DeleteAssetsByName(QStringLiteral("Talk audio podcast"), 40100);
    EXPECT_TRUE(deleted().isEmpty());

    // A failed query deletes nothing; a failed deletion does not stop the next.
    ASSERT_TRUE(emulator()->setState(library));
    connect();
    newBuild();
    // The fault hits the query, so there is no list to work from. The next call repeats the query
    // without a fault, and this time the first deletion is the one to fail.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getAssetsByName"), QStringLiteral("fault"), 1));
    build->DeleteAssetsByName(QStringLiteral("Talk audio podcast"), 40100);
    EXPECT_TRUE(deleted().isEmpty());
    ASSERT_TRUE(emulator()->inject(QStringLiteral("deleteAsset"), QStringLiteral("fault"), 1));
    build->DeleteAssetsByName(QStringLiteral("Talk audio podcast"), 40100);
    EXPECT_EQ(deleted(), (QStringList{"AS-1", "AS-4"}));
    // AS-1 is still there because its deletion was answered with the fault, while AS-4 is gone:
    // the loop went on after the failure.
    EXPECT_EQ(left(), (QStringList{"AS-1", "AS-2", "AS-3"}));
}

TEST_F(PublishTest, AVideoPartWithOnlyThePodcastChosenGoesOnToThePodcast)
{
    // The record has a video entry, but its video switches are off and the podcast is on. The run
    // must therefore pass over the video steps instead of ending for want of an output.
    writeRecord({{"Title", "Quarterly Review"},
                 {"ORBETTE Video", "", "MANAGE-VIDEO-FILE"},
                 {"Has WM 100", "False"},
                 {"Has H264 100", "False"},
                 {"PODCAST Audio", "a;b;"},
                 {"Has PODCAST Audio", "True"},
                 {"HF duration", ""}});
    connect();
    // The run is stopped at the podcast's registration: far enough to show it got there.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("addAsset_XML"), QStringLiteral("fault"), 1));
    ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
    EXPECT_TRUE(build->failureReason().contains("audio podcast")) << qPrintable(build->failureReason());
    EXPECT_TRUE(QFileInfo::exists(mediaPath() + QStringLiteral("/Quarterly_Review.mp3")));
    const QJsonArray files =
        emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("files")].toArray();
    // The registration failed, yet the file had already been received: the bytes are sent first
    // and the asset is registered afterwards. One file shows that no video was sent.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0][QStringLiteral("name")].toString().endsWith(".mp3"));

    // Nothing chosen at all is still refused before anything is encoded.
    writeRecord({{"Title", "Quarterly Review"},
                 {"ORBETTE Video", "", "MANAGE-VIDEO-FILE"},
                 {"HF duration", ""}});
    build.reset();
    // Unlike the first record, this one has no podcast either, so there is no output left to make.
    ASSERT_EQ(publish(), HVBuild::Outcome::Failed);
    EXPECT_TRUE(build->failureReason().contains("No output format")) << qPrintable(build->failureReason());
}

TEST_F(PublishTest, EmailLinkOpensTheInvitationWindowForThePublishedLink)
{
    connect();
    newBuild();
    const QString link = emulator()->baseUrl() + QStringLiteral("/p/lobby");
    // Nothing is published here; the link is put into the window by hand, which is where the
    // e-mail button takes it from.
    build->urlText()->setText(link);
    int shown = 0;
    // The callback receives the invitation window in place of it being shown to a user, so it has
    // to call Form_Load() itself before the fields are filled.
    build->setShowEmailLink([&](HVEmailLink& window) {
        ++shown;
        window.Form_Load();
        // The project's title is the subject; its presenter closes the message;
        // the preview carries the link; the folders are the application folder's.
        EXPECT_EQ(window.subjectTxt()->text(), QStringLiteral("Quarterly Review"));
        EXPECT_TRUE(window.previewTxt()->toPlainText().endsWith(QStringLiteral("\n\nPat")));
        EXPECT_TRUE(window.previewTxt()->toPlainText().contains(link + QStringLiteral("?email=")))
            << qPrintable(window.previewTxt()->toPlainText() + " / " + link);
        // The template file keeps the title's space, unlike the encoded outputs, where it becomes
        // an underscore.
        EXPECT_EQ(window.templatePath(),
                  dir.filePath(QStringLiteral("email/Quarterly Review.txt")));
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("email"))).isDir());
    });
    build->emailLink()->click();
    // The count proves that the callback ran; if it had not, the checks inside it would have been
    // skipped without a failure.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join('\n'));
}

// The publish and project commands on a fake host and the emulator, with the
// windows driven through the plug-in's window hooks, and the quota gate.

#include "PublishFixture.h"

#include "HVProjectInfo.h"
#include "QuotaGate.h"
#include "ShownProgress.h"

#include <QPushButton>

using publishfixture::quota;
using publishfixture::unlimitedQuota;

// Drives the commands through owner->Execute and the quota check through CheckQuotas, with windows
// replaced by callbacks that count their showings and act in the user's place. SetUp installs the
// callbacks and then empties the emulator's journal, so operations() and requests() afterwards
// show what the test's own command sent. A test arranges the host, the emulator's account or the
// project record, runs the command, and then compares the counters, host.calls, the journal and
// the saved record. The counters and the journal run on across several commands in one test unless
// the test resets them itself.
class PublishCommandTest : public PublishTest {
protected:
    void SetUp() override
    {
        PublishTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the lines below would go on to use a fixture that is half built.
        if (HasFatalFailure())
            return;
        plugin::Windows windows;
        // Without an onSetup the dialog is cancelled at once, so a set-up that a test did not
        // expect ends the command instead of waiting for a user, and still shows up in setupShown.
        windows.showSetup = [this](HVProjectInfo& dialog) {
            ++setupShown;
            if (onSetup)
                onSetup(dialog);
            else
                dialog.CancelButton_Click();
        };
        // The window gets no event loop here: loading and building are called directly, and the
        // build is left out when Form_Load returns false. The outcome is copied inside the
        // callback, while the window is at hand.
        windows.showPublish = [this](HVBuild& window) {
            ++publishShown;
            shorten(window);
            if (window.Form_Load())
                window.DoBuild();
            publishOutcome = window.outcome();
        };
        // Each prompt is kept as its image number followed by its caption, and the longer text is
        // left out. The answer a test chose counts only for a prompt that offers the upgrade; a
        // plain warning is answered with Ok.
        windows.quota.prompt = [this](int image, const QString& caption, const QString&,
                                      bool offerUpgrade) {
            quotaPrompts << QStringLiteral("%1%2").arg(image).arg(caption);
            return offerUpgrade ? quotaAnswer : QuotaGate::Windows::Answer::Ok;
        };
        windows.quota.showStatus = [this](HVService&) {
            ++statusShown;
            if (onStatus)
                onStatus();
        };
        windows.quota.showOrderForm = [this](const QString& order, const QString& address) {
            orderForms << order + QLatin1Char(' ') + address;
        };
        owner->setWindows(windows);
        ASSERT_TRUE(emulator()->clearJournal());
    }

    void setQuotas(const QJsonArray& quotas) { setAccount({{"quotas", quotas}}); }

    // The host's calls that frame a command.
    QStringList buildStates() const { return host.calls.filter(QStringLiteral("SetBuildState")); }
    // endsWith on the list compares its last element, so this holds only when the logout was the
    // very last operation. A request sent after it makes this false.
    bool loggedOut() { return operations().endsWith(QStringLiteral("userLogout")); }

    int setupShown = 0;
    int publishShown = 0;
    int statusShown = 0;
    HVBuild::Outcome publishOutcome = HVBuild::Outcome::NotRun;
    std::function<void(HVProjectInfo&)> onSetup;
    std::function<void()> onStatus;
    QStringList quotaPrompts;
    QStringList orderForms;
    QuotaGate::Windows::Answer quotaAnswer = QuotaGate::Windows::Answer::No;
};

TEST_F(PublishCommandTest, BuildPublishesAProjectThatIsSetUp)
{
    owner->Execute(QStringLiteral("HalvoraBuild"));
    EXPECT_EQ(setupShown, 0);
    EXPECT_EQ(publishShown, 1);
    EXPECT_EQ(publishOutcome, HVBuild::Outcome::Published) << qPrintable(prompter->messages().join('\n'));
    // The host has to save before anything else is asked of it, hence a check of the first call
    // and not just of its presence.
    EXPECT_EQ(host.calls.first(), "DoSave()");
    EXPECT_EQ(buildStates(), (QStringList{"SetBuildState(false)", "SetBuildState(true)"}));
    EXPECT_TRUE(host.calls.contains("GetSequenceXML(0.5)"));
    EXPECT_TRUE(loggedOut());
    // The project's own usage is left out of the quotas.
    const QList<QJsonObject> asked = requests(QStringLiteral("getQuotaList_Array"));
    // Asserted, not expected, because the next line reads the first request. It also shows that
    // one publish asks for the quotas once. The project guid is found as the last of the request's
    // parameters.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0]["params"].toArray().last()["value"].toString(), "PRJ-1001-0001");
    EXPECT_TRUE(savedRecord().linkUrl().startsWith(emulator()->baseUrl()));
}

TEST_F(PublishCommandTest, ThePublishWindowRunsByItselfWhenShownAndWaitsForOK)
{
    // The real modal window: it starts its run after it is shown and waits for OK.
    plugin::Windows windows = plugin::defaultWindows();
    // The quota hooks go back to a default-constructed set in place of the ones defaultWindows()
    // supplies, so this test is about the publish window.
    windows.quota = QuotaGate::Windows{};
    owner->setWindows(windows);
    QString link;
    // A value other than the expected 1, so the check below fails if the watcher never caught a
    // finished window.
    short result = -2;
    QTimer watcher;
    shownprogress::Quiet quiet;
    // Execute does not return while the modal window is open, so the test acts from a timer that
    // fires inside the window's own event loop. Each tick looks for an active HVBuild and does
    // nothing while another window, or none, is in front.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* window = qobject_cast<HVBuild*>(QApplication::activeModalWidget());
        if (!window)
            return;
        // Failed counts as finished too; otherwise a failing publish would sit there until the
        // hang check. Link and result are read before the click, because OK closes the window.
        if (window->outcome() == HVBuild::Outcome::Published ||
            window->outcome() == HVBuild::Outcome::Failed) {
            link = window->link();
            result = window->result;
            window->cmdOK()->click();
        } else if (quiet.hung()) {
            window->cmdCancel_Click();  // never hang the suite
        }
    });
    watcher.start(20);
    owner->Execute(QStringLiteral("HalvoraBuild"));
    watcher.stop();
    EXPECT_EQ(result, 1) << qPrintable(prompter->messages().join('\n'));
    EXPECT_EQ(savedRecord().linkUrl(), link);
    EXPECT_EQ(buildStates(), (QStringList{"SetBuildState(false)", "SetBuildState(true)"}));
    EXPECT_TRUE(loggedOut());
}

TEST_F(PublishCommandTest, BuildWithoutARecordSetsUpFirstAndACancelledSetUpEndsIt)
{
    QFile::remove(recordPath());
    owner->Execute(QStringLiteral("HalvoraBuild"));
    EXPECT_EQ(setupShown, 1);
    EXPECT_EQ(publishShown, 0);
    EXPECT_EQ(buildStates(), (QStringList{"SetBuildState(false)", "SetBuildState(true)"}));
    EXPECT_TRUE(loggedOut());
    EXPECT_FALSE(operations().contains(QStringLiteral("getQuotaList_Array")));

    // A set-up that completes goes on with an empty project guid.
    host.calls.clear();
    ASSERT_TRUE(emulator()->clearJournal());
    // The callback leaves the dialog alone and just writes the record, which is what the command
    // needs to go on to the publish window. setupShown was not reset, so the second run brings it
    // to 2.
    onSetup = [this](HVProjectInfo&) { writeRecord(publishfixture::videoEntries()); };
    owner->Execute(QStringLiteral("HalvoraBuild"));
    EXPECT_EQ(setupShown, 2);
    EXPECT_EQ(publishShown, 1);
    const QList<QJsonObject> asked = requests(QStringLiteral("getQuotaList_Array"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0]["params"].toArray().last()["value"].toString(), "");
    EXPECT_EQ(publishOutcome, HVBuild::Outcome::Published);
    EXPECT_EQ(buildStates(), (QStringList{"SetBuildState(false)", "SetBuildState(true)"}));
}

TEST_F(PublishCommandTest, EveryWayOutEnablesBuildAndLogsOut)
{
    // The two counts are what one run must show. Where loggedIn is false the loop makes no claim
    // about a logout, since the command ended without a login to undo.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int publishShown;
        int setupShown;
        bool loggedIn;
    };
    const Case cases[] = {
        {"render fails",
         [this] { host.createVideoError = QStringLiteral("Post definition is corrupt"); }, 0, 0,
         false},
        {"login refused",
         [] {
             // An ASSERT inside this lambda leaves only the lambda, so a failed arrangement is
             // reported but the case still runs.
             ASSERT_TRUE(emulator()->setState(QJsonObject{
                 {"users", QJsonArray{QJsonObject{{"username", "presenter@example.com"},
                                                  {"password", "changed"},
                                                  {"accounts", QJsonArray{1001, 1002}}}}}}));
         },
         0, 0, false},
        {"quota blocked",
         [this] { setQuotas(QJsonArray{quota("WH", 70, 60, "MINUTES", false)}); }, 0, 0, true},
        {"quota list fails",
         [] { ASSERT_TRUE(emulator()->inject(QStringLiteral("getQuotaList_Array"),
                                             QStringLiteral("fault"))); },
         0, 0, true},
        {"publish fails",
         [] { ASSERT_TRUE(emulator()->inject(QStringLiteral("createFolder"),
                                             QStringLiteral("fault"))); },
         1, 0, true},
        {"template not readable: set up again",
         [] { ASSERT_TRUE(emulator()->inject(QStringLiteral("hasTemplateAccess"),
                                             QStringLiteral("fault"))); },
         1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is put back before arrange runs: a fault injected by the case before must not
        // reach this one, and arranging earlier would have its own change wiped by the reset.
        resetEmulator(serviceState());
        writeRecord(publishfixture::videoEntries());
        host.createVideoError.clear();
        host.calls.clear();
        prompter->prompts.clear();
        setupShown = publishShown = 0;
        c.arrange();
        owner->Execute(QStringLiteral("HalvoraBuild"));
        EXPECT_EQ(publishShown, c.publishShown);
        EXPECT_EQ(setupShown, c.setupShown);
        EXPECT_EQ(buildStates(), (QStringList{"SetBuildState(false)", "SetBuildState(true)"}));
        if (c.loggedIn) {
            EXPECT_TRUE(loggedOut()) << qPrintable(operations().join(' '));
        }
        // The record keeps its earlier link after every one of these ways out; only a completed
        // publish may replace it.
        EXPECT_EQ(savedRecord().linkUrl(), "http://old.example.com/talk");
    }
    // The render's error was told.
    host.createVideoError = QStringLiteral("Post definition is corrupt");
    prompter->prompts.clear();
    owner->Execute(QStringLiteral("HalvoraBuild"));
    EXPECT_TRUE(prompter->messages().join('\n').contains("Post definition is corrupt"));
}

TEST_F(PublishCommandTest, PropertiesShowsTheSetUpAndLogsOut)
{
    owner->Execute(QStringLiteral("HalvoraProperties"));
    EXPECT_EQ(setupShown, 1);
    EXPECT_TRUE(loggedOut());
    EXPECT_TRUE(buildStates().isEmpty());

    ASSERT_TRUE(emulator()->clearJournal());
    // The command words are matched exactly, including case. A word that does not match opens no
    // window and sends nothing to the service, not even a login.
    for (const char* word : {"", "halvorabuild", "Publish"})
        owner->Execute(QString::fromLatin1(word));
    EXPECT_EQ(setupShown, 1);
    EXPECT_EQ(publishShown, 0);
    EXPECT_TRUE(operations().isEmpty());
}

TEST_F(PublishCommandTest, TheQuotaGateWarnsGivesAChanceAndInvitesToUpgrade)
{
    connect();
    using Answer = QuotaGate::Windows::Answer;
    // As the cases show, a result of 0 lets the publish go on, 1 blocks it and 2 means the user
    // chose to upgrade. status and orders count the showings of the status window and the order
    // form.
    struct Case {
        const char* name;
        QJsonArray quotas;
        double duration;
        Answer answer;
        short result;
        QStringList prompts;
        int status;
        int orders;
    };
    // The duration is in seconds while hosting is counted in minutes: 700 seconds are about 11.7
    // minutes, and 50 + 11.7 passes the limit of 60. Exactly 60 of 60 with nothing added is still
    // within it.
    const Case cases[] = {
        {"would exceed", {quota("WH", 50, 60, "MINUTES", false)}, 700, Answer::No, 1,
         {"2 Publishing would exceed your limits"}, 1, 0},
        {"at the limit", {quota("WH", 60, 60, "MINUTES", false)}, 0, Answer::No, 0, {}, 0, 0},
        {"over another limit", {quota("STORAGE", 600, 500, "MB", false)}, 0, Answer::No, 1,
         {"2 Seems you've exceeded your limits"}, 1, 0},
        // A nil limit is no limit: nothing to exceed, however much is used.
        {"unlimited projects", {unlimitedQuota("PROJECTS", 2, "PROJECTS")}, 0, Answer::No, 0, {},
         0, 0},
        {"unlimited hosting", {unlimitedQuota("WH", 900, "MINUTES")}, 7200, Answer::No, 0, {}, 0,
         0},
        {"unlimited beside an exceeded one",
         {unlimitedQuota("WH", 900, "MINUTES"), quota("STORAGE", 600, 500, "MB", false)}, 0,
         Answer::No, 1, {"2 Seems you've exceeded your limits"}, 1, 0},
        {"free package, no", {quota("WH", 30, 60, "MINUTES", true)}, 10, Answer::No, 0,
         {"1 Would you like to upgrade?"}, 0, 0},
        {"free package, upgrade", {quota("WH", 30, 60, "MINUTES", true)}, 10, Answer::Upgrade, 2,
         {"1 Would you like to upgrade?"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setQuotas(c.quotas);
        quotaPrompts.clear();
        orderForms.clear();
        statusShown = 0;
        quotaAnswer = c.answer;
        EXPECT_EQ(owner->CheckQuotas(service.get(), QString(), c.duration), c.result);
        EXPECT_EQ(quotaPrompts, c.prompts);
        EXPECT_EQ(statusShown, c.status);
        EXPECT_EQ(orderForms.size(), c.orders);
    }
    // This reads the order left by the last case in the table, since each case clears the list
    // first. A case added after it would have to order as well, or this check must move.
    EXPECT_EQ(orderForms.value(0), "SO-1001-0001 https://order.example.com/upgrade");

    // Freed in the status window: the second pass lets the publish go on.
    setQuotas({quota("WH", 70, 60, "MINUTES", false)});
    statusShown = 0;
    // The account starts at 70 of 60 minutes, so the first pass opens the status window, and this
    // callback lowers the use to 10. The second pass adds one minute for 60 seconds, and 11 of 60
    // is allowed.
    onStatus = [this] { setQuotas({quota("WH", 10, 60, "MINUTES", false)}); };
    EXPECT_EQ(owner->CheckQuotas(service.get(), QString(), 60), 0);
    EXPECT_EQ(statusShown, 1);

    // A list that cannot be read blocks.
    onStatus = nullptr;
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getQuotaList_Array"), QStringLiteral("fault")));
    EXPECT_EQ(owner->CheckQuotas(service.get()), 1);
}

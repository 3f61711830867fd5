// Server processes against the emulator: each process started, waited for through
// ProcessWait with the progress its window shows, and collected; the waits that end
// without completing (faults, failures, tokens naming no process or a foreign node,
// cancel, time limit); and what the token members send where.

#include "EmulatorFixture.h"
#include "OpenSession.h"
#include "InjectedFault.h"
#include "ProcessWait.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {

const QString kP1 = QStringLiteral("PRJ-1001-0001");
const QString kMaintenance = QStringLiteral(
    "Could not contact the Halvora service.\r\nThe service is currently undergoing a maintenance "
    "upgrade.\r\nService should be restored in less than 10 minutes.");

ProcessProgress shown(int value, int stepValue = -1, const QString& stepCaption = {},
                      const QString& text = {})
{
    return {value, stepValue, stepCaption, text};
}

}  // namespace

void PrintTo(const ProcessProgress& p, std::ostream* out)
{
    *out << "{" << p.value << ", " << p.stepValue << ", \"" << p.stepCaption.toStdString()
         << "\", \"" << p.text.toStdString() << "\"}";
}

class ServiceProcessTest : public OpenSessionTest {
protected:

    void setProcessState(const char* json)
    {
        ASSERT_TRUE(emulator()->setState(QJsonDocument::fromJson(json).object()))
            << emulator()->errorString().toStdString();
    }

    // Waits with the plan at a short interval; the progress reports in `seen`.
    ProcessWait::Outcome wait(const QString& token, ProcessWait::Plan plan,
                              QList<ProcessProgress>* seen = nullptr, qint64 limitMs = 60000)
    {
        plan.intervalMs = 20;
        waiter = std::make_unique<ProcessWait>(service, token, plan);
        waiter->setTimeLimitMs(limitMs);
        if (seen)
            QObject::connect(waiter.get(), &ProcessWait::progressChanged,
                             [seen](const ProcessProgress& p) { *seen << p; });
        return waiter->run();
    }

    int count(const QString& operation) { return int(requests(operation).size()); }

    std::unique_ptr<ProcessWait> waiter;
};

// ---- completing -----------------------------------------------------------------------

struct Completion {
    const char* name;
    std::function<QString(HVService&)> start;
    std::function<ProcessWait::Plan()> plan;
    QList<ProcessProgress> progress;  // the initial report first
    const char* resultOperation;       // "" when nothing is collected
    const char* resultPath;
    std::function<bool(HVService&, const QString&)> collect;
};

TEST_F(ServiceProcessTest, eachProcessCompletesOnItsNodeWithTheProgressItsWindowShows)
{
    const QString steps = QStringLiteral("Removing templates");
    const QString records = QStringLiteral("Removing data records");
    const Completion cases[] = {
        {"theme preparation", [](HVService& s) { return s.clearProject_Async(kP1); },
         &ProcessWait::themePreparation,
         {shown(0), shown(0, -1, {}, QStringLiteral("Preparing theme 0% complete")),
          shown(40, -1, {}, QStringLiteral("Preparing theme 40% complete")),
          shown(80, -1, {}, QStringLiteral("Preparing theme 80% complete"))},
         "clearProject_Result", "/services/Halvora",
         [](HVService& s, const QString& t) { return s.clearProject_Result(t); }},
        {"project undeployment", [](HVService& s) { return s.undeployProject_Async(kP1); },
         &ProcessWait::projectUndeployment,
         {shown(0), shown(0), shown(20, 50, steps), shown(40, 100, records)},
         "undeployProject_Result", "/services/Halvora",
         [](HVService& s, const QString& t) { return s.undeployProject_Result(t); }},
        {"account termination", [](HVService& s) { return s.terminateUserAccount_Async(); },
         &ProcessWait::accountTermination,
         {shown(0), shown(0), shown(40, 50, steps), shown(80, 100, records)},
         "terminateUserAccount_Result", "/services/Accounts",
         [](HVService& s, const QString& t) { return s.terminateUserAccount_Result(t); }},
        {"asset unpublishing", [](HVService& s) { return s.clearProject_Async(kP1); },
         &ProcessWait::assetUnpublishing,
         {shown(50), shown(50), shown(70), shown(90), shown(100)}, "", "", nullptr},
        {"obsolete asset removal", [](HVService& s) { return s.clearProject_Async(kP1); },
         &ProcessWait::obsoleteAssetRemoval, {shown(5), shown(0), shown(40), shown(80)}, "", "",
         nullptr},
    };
    for (const Completion& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QString token = c.start(service);
        const auto parts = HVService::splitProcessToken(token);
        ASSERT_TRUE(parts) << token.toStdString() << service.lastErrMsg().toStdString();
        // The node is another address than the service's.
        EXPECT_NE(QUrl(parts->second).authority(), QUrl(emulator()->baseUrl()).authority());

        QList<ProcessProgress> seen;
        EXPECT_EQ(wait(token, c.plan(), &seen), ProcessWait::Outcome::Completed)
            << waiter->reason().toStdString();
        EXPECT_EQ(seen, c.progress);
        EXPECT_EQ(waiter->plan().caption.isEmpty(), false);
        if (c.collect) {
            EXPECT_TRUE(c.collect(service, token));
            const QList<QJsonObject> result = requests(QString::fromLatin1(c.resultOperation));
            ASSERT_EQ(result.size(), 1);
            EXPECT_EQ(result.first()[QStringLiteral("address")].toString(), parts->second);
            EXPECT_EQ(result.first()[QStringLiteral("path")].toString(),
                      QString::fromLatin1(c.resultPath));
        }
        for (const QJsonValue& entry : emulator()->journal()) {
            const QString op = entry[QStringLiteral("operation")].toString();
            if (op.startsWith(QLatin1String("isProcess")) || op.startsWith(QLatin1String("getProcess"))) {
                EXPECT_EQ(entry[QStringLiteral("address")].toString(), parts->second) << op.toStdString();
            }
        }
        EXPECT_TRUE(refusedRequests().isEmpty())
            << refusedRequests().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(prompter->prompts.isEmpty());
        EXPECT_EQ(service.lastErrID(), 0);
    }
}

TEST_F(ServiceProcessTest, aPreparedProjectTakesTheThemeAndPollsDrawNoSessionKey)
{
    const QString token = service.clearProject_Async(kP1);
    ASSERT_EQ(wait(token, ProcessWait::themePreparation()), ProcessWait::Outcome::Completed);
    ASSERT_TRUE(service.clearProject_Result(token));
    EXPECT_TRUE(service.applyTheme(QStringLiteral("THM-CORPORATE"), kP1))
        << service.lastErrMsg().toStdString();
    std::unique_ptr<Collection> templates(service.getProjectTemplateList(kP1));
    ASSERT_NE(templates, nullptr);
    EXPECT_EQ(templates->Count(), 2);

    const int started = requests(QStringLiteral("clearProject_Async")).first()
                            [QStringLiteral("keyCounter")].toInt();
    const int collected = requests(QStringLiteral("clearProject_Result")).first()
                              [QStringLiteral("keyCounter")].toInt();
    EXPECT_EQ(count(QStringLiteral("isProcessComplete")), 3);
    EXPECT_EQ(collected, started + 1);
    for (const QJsonObject& poll : requests(QStringLiteral("getProcessMessage")))
        EXPECT_EQ(poll[QStringLiteral("params")].toArray().size(), 1);
}

TEST_F(ServiceProcessTest, aProcessThatFailsOnTheServiceCompletesAndItsResultSaysSo)
{
    setProcessState(R"({"process": {"steps": ["Only:50"], "results": {"undeployProject": false}}})");
    const QString token = service.undeployProject_Async(kP1);
    EXPECT_EQ(wait(token, ProcessWait::projectUndeployment()), ProcessWait::Outcome::Completed);
    EXPECT_FALSE(service.undeployProject_Result(token));
    EXPECT_EQ(service.lastErrID(), 0);
}

// ---- ending without completing ----------------------------------------------------------

TEST_F(ServiceProcessTest, aFaultOrFailureWhilePollingEndsTheWaitWithTheServicesText)
{
    struct Case {
        const char* operation;
        const char* kind;
        int id;
        QString reason;
    };
    const Case cases[] = {
        {"isProcessComplete", "fault", HVService::ServiceFault, QStringLiteral("Injected reason")},
        {"getProcessMessage", "reset", HVService::Unavailable, kMaintenance},
        {"isProcessComplete", "http500", HVService::OtherFailure, QStringLiteral("Disk full")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.kind);
        SetUp();
        const QString token = service.clearProject_Async(kP1);
        QJsonObject extra = kFaultExtra;
        if (QLatin1String(c.kind) == QLatin1String("http500"))
            extra = {{QStringLiteral("faultstring"), QStringLiteral("Disk full")}};
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(c.operation), QString::fromLatin1(c.kind),
                                       1, extra));
        EXPECT_EQ(wait(token, ProcessWait::accountTermination()), ProcessWait::Outcome::Failed);
        EXPECT_EQ(waiter->reason(), c.reason);
        EXPECT_EQ(service.lastErrID(), c.id);
        // Nothing is polled after the failure.
        EXPECT_EQ(count(QStringLiteral("isProcessComplete")),
                  QLatin1String(c.operation) == QLatin1String("isProcessComplete") ? 1 : 0);
        if (QLatin1String(c.kind) == QLatin1String("fault")) {
            ASSERT_EQ(prompter->messages().size(), 1);
            EXPECT_EQ(prompter->messages().first(), faultText(hvsc::SoapFault::Form::ThreePart));
        }
    }
    // Percentages that are not 16-bit whole numbers are a failure too.
    SetUp();
    const QString token = service.clearProject_Async(kP1);
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getProcessPercentComplete"), QStringLiteral("nil")));
    EXPECT_EQ(wait(token, ProcessWait::obsoleteAssetRemoval()), ProcessWait::Outcome::Failed);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_EQ(waiter->reason(), service.lastErrMsg());
    EXPECT_TRUE(waiter->reason().contains(QLatin1String("percentage"))) << waiter->reason().toStdString();
}

TEST_F(ServiceProcessTest, aTokenThatNamesNoProcessEndsTheWaitAtOnce)
{
    // A start that faulted: its reason.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("clearProject_Async"), QStringLiteral("fault"), 1,
                                   kFaultExtra));
    const QString none = service.clearProject_Async(kP1);
    EXPECT_EQ(none, QString());
    EXPECT_EQ(wait(none, ProcessWait::themePreparation()), ProcessWait::Outcome::Failed);
    EXPECT_EQ(waiter->reason(), QStringLiteral("Injected reason"));

    // Tokens the service answered with, without a failure of their own.
    const std::pair<const char*, const char*> tokens[] = {
        {R"({"process": {"tokenFormat": "{guid}"}})", "unusable process token \"PROC-"},
        {R"({"process": {"tokenFormat": ""}})", "did not start the process"},
    };
    for (const auto& [state, reason] : tokens) {
        SCOPED_TRACE(state);
        SetUp();
        setProcessState(state);
        const QString token = service.undeployProject_Async(kP1);
        EXPECT_EQ(wait(token, ProcessWait::projectUndeployment()), ProcessWait::Outcome::Failed);
        EXPECT_TRUE(waiter->reason().startsWith(QLatin1String("Undeploying Project: ")))
            << waiter->reason().toStdString();
        EXPECT_TRUE(waiter->reason().contains(QLatin1String(reason))) << waiter->reason().toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("getProcessMessage")) + count(QStringLiteral("isProcessComplete")), 0);
}

TEST_F(ServiceProcessTest, aNodeOutsideTheServicesHostOrDomainIsNeverAsked)
{
    const char* nodes[] = {"http://node.example.com", "https://halvora.example.net:8443",
                           "file:///tmp", ""};
    for (const char* node : nodes) {
        SCOPED_TRACE(node);
        SetUp();
        setProcessState(QJsonDocument(QJsonObject{
                            {QStringLiteral("process"),
                             QJsonObject{{QStringLiteral("tokenFormat"),
                                          QStringLiteral("{guid};") + QString::fromLatin1(node)}}}})
                            .toJson()
                            .constData());
        const QString token = service.clearProject_Async(kP1);
        ASSERT_TRUE(token.endsWith(QLatin1String(node))) << token.toStdString();
        EXPECT_EQ(wait(token, ProcessWait::themePreparation()), ProcessWait::Outcome::Failed);
        EXPECT_TRUE(waiter->reason().contains(QLatin1String("not on its own host or domain")))
            << waiter->reason().toStdString();
        EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
        service.setLastErrMsg(QString());
        EXPECT_FALSE(service.clearProject_Result(token));
        EXPECT_FALSE(service.lastErrMsg().isEmpty());
        // Only the start reached a service: the emulator saw nothing else.
        const QJsonArray journal = emulator()->journal();
        ASSERT_EQ(journal.size(), 1);
        EXPECT_EQ(journal.first()[QStringLiteral("operation")].toString(),
                  QStringLiteral("clearProject_Async"));
    }
    // The key the refused result did not send was not drawn either.
    service.clearProject(kP1);
    const QList<QJsonObject> sent = requests(QStringLiteral("clearProject"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first()[QStringLiteral("keyCounter")].toInt(),
              requests(QStringLiteral("clearProject_Async")).first()[QStringLiteral("keyCounter")].toInt()
                  + 1);
}

TEST_F(ServiceProcessTest, aCancelledWaitSendsNothingMore)
{
    // From the window while a report is shown...
    const QString token = service.clearProject_Async(kP1);
    ProcessWait::Plan plan = ProcessWait::themePreparation();
    plan.intervalMs = 20;
    ProcessWait first(service, token, plan);
    QObject::connect(&first, &ProcessWait::progressChanged, &first, [&first](const ProcessProgress& p) {
        if (!p.text.isEmpty())
            first.cancel();
    });
    EXPECT_EQ(first.run(), ProcessWait::Outcome::Cancelled);
    EXPECT_EQ(count(QStringLiteral("getProcessMessage")), 1);
    EXPECT_EQ(count(QStringLiteral("isProcessComplete")), 0);

    // ...and from the window between passes (or during the first, on a slow machine).
    plan.intervalMs = 20000;
    ProcessWait second(service, token, plan);
    QTimer::singleShot(200, &second, &ProcessWait::cancel);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(second.run(), ProcessWait::Outcome::Cancelled);
    EXPECT_LT(clock.elapsed(), 15000);  // well before the next pass
    EXPECT_EQ(second.reason(), QStringLiteral("Preparing theme: cancelled."));
    EXPECT_LE(count(QStringLiteral("isProcessComplete")), 1);
    EXPECT_LE(count(QStringLiteral("getProcessMessage")), 2);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

TEST_F(ServiceProcessTest, aCancelDuringAPollThatTheServiceHoldsEndsTheWaitAtOnce)
{
    const QString token = service.clearProject_Async(kP1);
    for (const bool percentPoll : {false, true}) {
        SCOPED_TRACE(percentPoll ? "percentage" : "message");
        const char* poll = percentPoll ? "getProcessPercentComplete" : "getProcessMessage";
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(poll), QStringLiteral("stall"), 1,
                                       {{QStringLiteral("seconds"), 30}}));
        ProcessWait::Plan plan =
            percentPoll ? ProcessWait::obsoleteAssetRemoval() : ProcessWait::themePreparation();
        ProcessWait held(service, token, plan);
        QElapsedTimer sinceCancel;
        QTimer::singleShot(500, &held, [&] {
            sinceCancel.start();
            held.cancel();
        });
        EXPECT_EQ(held.run(), ProcessWait::Outcome::Cancelled);
        ASSERT_TRUE(sinceCancel.isValid());
        EXPECT_LT(sinceCancel.elapsed(), 3000);
        EXPECT_FALSE(service.isBusy());
        // The cancelled poll is the user's doing: nothing is shown for it.
        EXPECT_TRUE(prompter->prompts.isEmpty()) << prompter->messages().join('|').toStdString();
        EXPECT_EQ(count(QStringLiteral("isProcessComplete")), 0);
    }
}

TEST_F(ServiceProcessTest, aWaitEndsAtItsTimeLimit)
{
    setProcessState(R"({"process": {"steps": ["A:1", "A:2", "A:3", "A:4", "A:5", "A:6", "A:7",
        "A:8", "A:9", "A:10", "A:11", "A:12", "A:13", "A:14", "A:15", "A:16", "A:17", "A:18",
        "A:19", "A:20", "A:21", "A:22", "A:23", "A:24", "A:25", "A:26", "A:27", "A:28"]}})");
    const QString token = service.clearProject_Async(kP1);
    ProcessWait::Plan plan = ProcessWait::themePreparation();
    plan.intervalMs = 200;
    ProcessWait timed(service, token, plan);
    timed.setTimeLimitMs(500);
    EXPECT_EQ(timed.run(), ProcessWait::Outcome::TimedOut);
    EXPECT_EQ(timed.reason(),
              QStringLiteral("Preparing theme: the Halvora service did not finish within 0.5 seconds."));
    EXPECT_LT(count(QStringLiteral("isProcessComplete")), 28);
}

// ---- the token members -----------------------------------------------------------------

TEST_F(ServiceProcessTest, tokenMembersSendThePartsOfTheTokenToItsNode)
{
    setProcessState(R"({"process": {"tokenFormat": "{guid};{node};ignored;parts"}})");
    const QString token = service.clearProject_Async(kP1, false);
    const auto parts = HVService::splitProcessToken(token);
    ASSERT_TRUE(parts);
    EXPECT_EQ(service.getProcessMessage(token), QStringLiteral("Working:0"));
    EXPECT_EQ(service.getProcessPercentComplete(token), 0);
    EXPECT_FALSE(service.isProcessComplete(token));
    const QJsonObject poll = requests(QStringLiteral("isProcessComplete")).first();
    EXPECT_EQ(poll[QStringLiteral("address")].toString(), parts->second);
    EXPECT_EQ(poll[QStringLiteral("params")].toArray().first()[QStringLiteral("value")].toString(),
              parts->first);
    const QJsonArray sent = requests(QStringLiteral("clearProject_Async")).first()[QStringLiteral("params")].toArray();
    EXPECT_EQ(sent.at(2)[QStringLiteral("value")].toString(), QStringLiteral("false"));

    // A token without ";" sends nothing, shows nothing and records nothing.
    service.setLastErrID(77);
    service.setLastErrMsg(QStringLiteral("before"));
    ASSERT_TRUE(emulator()->clearJournal());
    for (const QString& bad : {QString(), QStringLiteral("PROC-1"), parts->first}) {
        EXPECT_FALSE(service.isProcessComplete(bad));
        EXPECT_EQ(service.getProcessPercentComplete(bad), 0);
        EXPECT_EQ(service.getProcessMessage(bad), QString());
        EXPECT_FALSE(service.clearProject_Result(bad));
        EXPECT_FALSE(service.terminateUserAccount_Result(bad));
    }
    EXPECT_TRUE(emulator()->journal().isEmpty());
    EXPECT_TRUE(prompter->prompts.isEmpty());
    EXPECT_EQ(service.lastErrID(), 77);
    EXPECT_EQ(service.lastErrMsg(), QStringLiteral("before"));
}

TEST_F(ServiceProcessTest, clearProjectClearsAtOnceAndUndeploysUnlessTold)
{
    // Without undeploying, the deployed presentation stands in the way.
    EXPECT_FALSE(service.clearProject(kP1, false));
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().first().startsWith(QLatin1String("Fault:")));
    EXPECT_TRUE(service.clearProject(kP1));
    const QJsonArray sent = requests(QStringLiteral("clearProject")).last()[QStringLiteral("params")].toArray();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.at(1)[QStringLiteral("name")].toString(), QStringLiteral("projectGuid"));
    EXPECT_EQ(sent.at(2)[QStringLiteral("name")].toString(), QStringLiteral("doUndeploy"));
    EXPECT_EQ(sent.at(2)[QStringLiteral("value")].toString(), QStringLiteral("true"));
    std::unique_ptr<Collection> templates(service.getProjectTemplateList(kP1));
    ASSERT_NE(templates, nullptr);
    EXPECT_EQ(templates->Count(), 0);
}

TEST(ProcessServiceUrl, appendsTheServicePathOfItsLetter)
{
    const std::pair<const char*, const char*> cases[] = {
        {"M", "http://node:8080/x/services/Halvora"},
        {"A", "http://node:8080/x/services/Assets"},
        {"C", "http://node:8080/x/services/Accounts"},
        {"m", ""},
        {"", ""},
        {"MA", ""},
    };
    for (const auto& [letter, url] : cases)
        EXPECT_EQ(HVService::getProcessServiceUrl(QStringLiteral("http://node:8080/x"),
                                                  QString::fromLatin1(letter)),
                  QString::fromLatin1(url))
            << letter;
    EXPECT_EQ(HVService::getProcessServiceUrl(QStringLiteral("http://node/"), QStringLiteral("M")),
              QStringLiteral("http://node//services/Halvora"));
}

TEST(ProcessMessage, readsTheWholeProcessAndTheCurrentStep)
{
    struct Case {
        const char* message;
        bool read;
        const char* label;
        int percent;
        bool hasStep;
        const char* stepLabel;
        int stepPercent;
    };
    const Case cases[] = {
        {"Working:40;Removing templates:50", true, "Working", 40, true, "Removing templates", 50},
        {"Working:40", true, "Working", 40, false, "", 0},
        {"Working: 12.5", true, "Working", 12, false, "", 0},  // half to even
        {"Working:13.5;Step:99.5", true, "Working", 14, true, "Step", 100},
        {"At 10:30:75", true, "At 10:30", 75, false, "", 0},
        {"Working:40;Step", true, "Working", 40, false, "", 0},
        {"Working:40;Step:", true, "Working", 40, false, "", 0},
        {"", false, "", 0, false, "", 0},
        {"Working", false, "", 0, false, "", 0},
        {"Working:forty", false, "", 0, false, "", 0},
        {"Working:40000", false, "", 0, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::optional<ProcessMessage> m = ProcessMessage::parse(QString::fromLatin1(c.message));
        ASSERT_EQ(m.has_value(), c.read);
        if (!m)
            continue;
        EXPECT_EQ(m->label, QString::fromLatin1(c.label));
        EXPECT_EQ(m->percent, c.percent);
        EXPECT_EQ(m->hasStep, c.hasStep);
        EXPECT_EQ(m->stepLabel, QString::fromLatin1(c.stepLabel));
        EXPECT_EQ(m->stepPercent, c.stepPercent);
    }
}

TEST(ProcessServiceUrl, aNodeIsFollowedOnlyOnTheServicesHostOrDomain)
{
    struct Case {
        const char* base;
        const char* node;
        bool followed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4000", "http://127.0.0.2:4001", true},  // this computer, as in the tests
        {"http://127.0.0.1:4000", "http://192.168.1.5:4001", false},
        {"https://api.halvora.com", "https://node3.halvora.com:8443", true},
        {"https://api.halvora.com", "https://node3.halvora.com.other.net", false},
        {"https://api.halvora.com", "http://node3.halvora.com", false},  // not over TLS
        {"https://api.halvora.com", "http://127.0.0.1:4001", false},
    };
    for (const Case& c : cases) {
        HVService service;
        service.SetServiceBaseUrl(QString::fromLatin1(c.base));
        EXPECT_EQ(service.isTrustedServiceUrl(
                      HVService::getProcessServiceUrl(QString::fromLatin1(c.node), QStringLiteral("M"))),
                  c.followed)
            << c.base << " -> " << c.node;
    }
}

#pragma once

// Waiting for a server process of the hosting service: the one loop that every window
// which starts an _Async operation runs. It polls the process at the caller's interval
// (progress, then completion), lets the windows run between and during the polls,
// reports what the caller shows, and ends as completed, failed (with the service's
// text), cancelled or timed out. A fault or failure of a poll ends it at once, and so
// does a token that names no process; it never polls without end.
//
// start() runs it from the event loop (connect to progressChanged and finished first);
// run() does the same and returns when it has ended. After Completed the caller
// collects the outcome with the matching _Result member.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class HVService;

// A process message: "label:percent", optionally followed by ";" and the current
// step's "label:percent".
struct ProcessMessage {
    QString label;
    int percent = 0;
    bool hasStep = false;
    QString stepLabel;
    int stepPercent = 0;

    // Nothing for an empty message or one whose first field has no whole number after
    // its ":"; a second field without one is left out.
    static std::optional<ProcessMessage> parse(const QString& message);
};

// What the waiting window shows.
struct ProcessProgress {
    int value = 0;          // the main bar, 0 to 100
    int stepValue = -1;     // the step bar, 0 to 100; -1 when there is no step to show
    QString stepCaption;    // the step's label
    QString text;           // a status text; "" when the window shows none

    bool operator==(const ProcessProgress&) const = default;
};

class ProcessWait : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Running, Completed, Failed, Cancelled, TimedOut };
    Q_ENUM(Outcome)

    // How a window polls and what it shows.
    struct Plan {
        QString caption;            // the window's caption while it waits
        bool percentPoll = false;   // getProcessPercentComplete instead of getProcessMessage
        int intervalMs = 3000;      // the pause between passes
        ProcessProgress initial;    // shown at the start
        std::optional<int> finalValue;  // the main bar once complete
        // What a report shows: the message read (for a percentage, a message whose
        // first field carries it); nothing to leave the window as it is.
        std::function<std::optional<ProcessProgress>(const ProcessMessage&)> show;
    };

    // The callers' plans.
    static Plan themePreparation();     // project setup: "Preparing theme N% complete"
    static Plan obsoleteAssetRemoval(); // publish build: the percentage, from 5
    static Plan projectUndeployment();  // unpublish, project phase: half the main bar
    static Plan assetUnpublishing();    // unpublish, asset phase: the other half, then 100
    static Plan accountTermination();   // account termination: main and step bars

    static constexpr qint64 kDefaultTimeLimitMs = 30 * 60 * 1000;

    ProcessWait(HVService& service, const QString& token, Plan plan, QObject* parent = nullptr);
    ~ProcessWait() override;

    void setTimeLimitMs(qint64 ms) { timeLimitMs_ = ms; }
    qint64 timeLimitMs() const { return timeLimitMs_; }
    const Plan& plan() const { return plan_; }
    QString token() const { return token_; }

    void start();
    Outcome run();
    // Ends the wait at once: a poll in progress is cut off, and nothing more is sent.
    void cancel();

    Outcome outcome() const { return outcome_; }
    // Why it did not complete: the service's text, or the wait's own.
    QString reason() const { return reason_; }
    ProcessProgress progress() const { return progress_; }

signals:
    void progressChanged(const ProcessProgress& progress);
    void finished(ProcessWait::Outcome outcome, const QString& reason);

private:
    template <typename Ask>
    auto poll(Ask ask)
    {
        polling_ = true;
        auto answer = ask();
        polling_ = false;
        return answer;
    }
    void pass();
    void report(const std::optional<ProcessProgress>& shown);
    void failFromService();
    void end(Outcome outcome, const QString& reason);

    HVService& service_;
    QString token_;
    Plan plan_;
    qint64 timeLimitMs_ = kDefaultTimeLimitMs;
    Outcome outcome_ = Outcome::Running;
    bool started_ = false;
    bool polling_ = false;
    QString reason_;
    ProcessProgress progress_;
    QTimer pause_;
    QTimer deadline_;
};

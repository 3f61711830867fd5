/*
 * Follows a process running on the service by polling until it completes, fails, is cancelled or
 * runs out of time. A Plan supplies the caption, the interval and the way an answer becomes
 * progress. start() checks the token and begins the first pass; each pass asks for progress, then
 * for completion, and sets the timer for the next. Events run while a poll waits, so a cancel or
 * the time limit can end the wait in the middle of a pass, and outcome_ is checked again after
 * each step. All endings go through end(), which acts only once.
 */
#include "ProcessWait.h"

#include "Wait.h"

#include "HVService.h"
#include "ProjectRecords.h"


#include <algorithm>
#include <climits>

namespace {

// While one of the service object's requests runs (the windows run meanwhile), a pass
// waits this long and tries again.
constexpr int kBusyRetryMs = 100;

// Keeps a number from the service within the range of a progress bar: 130 shows as 100, -5 as 0.
int bar(int value)
{
    return std::clamp(value, 0, 100);
}

std::optional<int> fieldPercent(const QString& field, QString* label)
{
    // The last colon divides the field, so a label may contain colons itself: "Copying: images:40"
    // gives "Copying: images" and 40.
    const qsizetype colon = field.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    *label = field.left(colon);
    // The label has already been written at this point, even if the number turns out unreadable;
    // parse() clears the step label for that reason.
    const std::optional<qint16> number = DeploymentStatusInfo::toNumber(field.mid(colon + 1));
    if (!number)
        return std::nullopt;
    return *number;
}

// The main bar from the first number, the step bar and caption from the second field.
ProcessProgress withStep(const ProcessMessage& m, int value)
{
    ProcessProgress shown;
    shown.value = bar(value);
    // Without a second field the step value and caption keep their defaults.
    if (m.hasStep) {
        shown.stepValue = bar(m.stepPercent);
        shown.stepCaption = m.stepLabel;
    }
    return shown;
}

}  // namespace

// ---- ProcessMessage ----------------------------------------------------------------------

std::optional<ProcessMessage> ProcessMessage::parse(const QString& message)
{
    if (message.isEmpty())
        return std::nullopt;
    const QStringList fields = message.split(QLatin1Char(';'));
    ProcessMessage parsed;
    // Splitting a text that isn't empty gives at least one field, so at(0) exists.
    // "Files:40;Images:75" yields 40 with the step at 75; fields after the second are ignored.
    const std::optional<int> first = fieldPercent(fields.at(0), &parsed.label);
    if (!first)
        return std::nullopt;
    parsed.percent = *first;
    if (fields.size() > 1) {
        // The second field is optional: an unreadable one only means that there is no step, while
        // an unreadable first one rejects the message.
        if (const std::optional<int> second = fieldPercent(fields.at(1), &parsed.stepLabel)) {
            parsed.hasStep = true;
            parsed.stepPercent = *second;
        } else {
            parsed.stepLabel.clear();
        }
    }
    return parsed;
}

// ---- the callers' plans ---------------------------------------------------------------

ProcessWait::Plan ProcessWait::themePreparation()
{
    Plan plan;
    plan.caption = QStringLiteral("Preparing theme");
    plan.show = [](const ProcessMessage& m) -> std::optional<ProcessProgress> {
        ProcessProgress shown;
        shown.value = bar(m.percent);
        shown.text = QStringLiteral("Preparing theme %1% complete").arg(m.percent);
        return shown;
    };
    return plan;
}

ProcessWait::Plan ProcessWait::obsoleteAssetRemoval()
{
    Plan plan;
    plan.caption = QStringLiteral("Removing obsolete assets");
    // Makes pass() ask for a bare percentage, so the message handed to show has no label and no
    // step.
    plan.percentPoll = true;
    plan.intervalMs = 1000;
    plan.initial.value = 5;
    plan.show = [](const ProcessMessage& m) -> std::optional<ProcessProgress> {
        ProcessProgress shown;
        shown.value = bar(m.percent);
        return shown;
    };
    return plan;
}

ProcessWait::Plan ProcessWait::projectUndeployment()
{
    Plan plan;
    plan.caption = QStringLiteral("Undeploying Project");
    plan.show = [](const ProcessMessage& m) -> std::optional<ProcessProgress> {
        // Uses the lower half of the bar: 60 percent shows as 30. The step bar keeps its full
        // range.
        return withStep(m, qRound(m.percent * 0.5));
    };
    return plan;
}

ProcessWait::Plan ProcessWait::assetUnpublishing()
{
    Plan plan;
    plan.caption = QStringLiteral("Unpublishing assets");
    plan.initial.value = 50;
    plan.finalValue = 100;
    plan.show = [](const ProcessMessage& m) -> std::optional<ProcessProgress> {
        ProcessProgress shown;
        // Uses the upper half, from where projectUndeployment ends: 60 percent shows as 80.
        shown.value = bar(50 + qRound(m.percent * 0.5));
        return shown;
    };
    return plan;
}

ProcessWait::Plan ProcessWait::accountTermination()
{
    Plan plan;
    plan.caption = QStringLiteral("Terminating User Account");
    plan.show = [](const ProcessMessage& m) -> std::optional<ProcessProgress> {
        return withStep(m, m.percent);
    };
    return plan;
}

// ---- the wait ---------------------------------------------------------------------------

ProcessWait::ProcessWait(HVService& service, const QString& token, Plan plan, QObject* parent)
    : QObject(parent), service_(service), token_(token), plan_(std::move(plan))
{
    progress_ = plan_.initial;
    // Single-shot, because each pass sets the timer again at its own end; passes therefore can't
    // overlap, however slowly the service answers.
    pause_.setSingleShot(true);
    deadline_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, &ProcessWait::pass);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        end(Outcome::TimedOut,
            QStringLiteral("%1: the Halvora service did not finish within %2 seconds.")
                .arg(plan_.caption)
                .arg(timeLimitMs_ / 1000.0));
    });
}

ProcessWait::~ProcessWait() = default;

void ProcessWait::start()
{
    if (started_)
        return;
    started_ = true;
    // An unusable token ends the wait inside start(), before any progress is reported, so finished
    // has to be connected before start() is called.
    if (!HVService::splitProcessToken(token_)) {
        // A start that failed has left its reason in the service object.
        QString why = service_.lastErrMsg();
        if (why.isEmpty())
            why = token_.isEmpty()
                      ? QStringLiteral("%1: the Halvora service did not start the process.")
                            .arg(plan_.caption)
                      : QStringLiteral("%1: the Halvora service answered with an unusable "
                                       "process token \"%2\".")
                            .arg(plan_.caption, token_);
        end(Outcome::Failed, why);
        return;
    }
    emit progressChanged(progress_);
    // QTimer takes an int, so a limit beyond INT_MAX milliseconds is cut to that and doesn't
    // overflow.
    deadline_.start(static_cast<int>(std::min<qint64>(timeLimitMs_, INT_MAX)));
    pass();
}

ProcessWait::Outcome ProcessWait::run()
{
    waiting::Loop loop;
    connect(this, &ProcessWait::finished, this, [&loop] { loop.quit(); });
    start();
    // start() may already have ended the wait. The loop would then be entered after its quit() and
    // not return.
    if (outcome_ == Outcome::Running)
        loop.exec();
    return outcome_;
}

void ProcessWait::cancel()
{
    // Read before end(), whose finished signal runs the receivers' code. With no poll under way
    // the service is left alone, as its current request may belong to another caller.
    const bool polling = polling_;
    end(Outcome::Cancelled, QStringLiteral("%1: cancelled.").arg(plan_.caption));
    // A poll that waits for the service ends now, not when the service answers.
    if (polling)
        service_.Cancel();
}

void ProcessWait::pass()
{
    if (outcome_ != Outcome::Running)
        return;
    // Another request is running on the same service object; the pass tries again shortly and
    // reports nothing.
    if (service_.isBusy()) {
        pause_.start(kBusyRetryMs);
        return;
    }
    if (plan_.percentPoll) {
        const std::optional<int> percent =
            poll([&] { return service_.askProcessPercentComplete(token_); });
        // Checked before the answer, so a poll cut short by cancel() isn't reported as a failure
        // of the service.
        if (outcome_ != Outcome::Running)
            return;
        if (!percent)
            return failFromService();
        ProcessMessage m;
        m.percent = *percent;
        report(plan_.show(m));
    } else {
        const std::optional<QString> message =
            poll([&] { return service_.askProcessMessage(token_); });
        if (outcome_ != Outcome::Running)
            return;
        if (!message)
            return failFromService();
        // A message that can't be read is no failure: the last progress stays and the pass goes on
        // to ask for completion.
        if (const std::optional<ProcessMessage> m = ProcessMessage::parse(*message))
            report(plan_.show(*m));
    }
    // A receiver of progressChanged may have called cancel().
    if (outcome_ != Outcome::Running)
        return;

    const std::optional<bool> complete =
        poll([&] { return service_.askProcessComplete(token_); });
    if (outcome_ != Outcome::Running)
        return;
    if (!complete)
        return failFromService();
    if (*complete) {
        if (plan_.finalValue) {
            // Starts from the last progress shown, so the text and step stay and only the main
            // value jumps to its end.
            ProcessProgress last = progress_;
            last.value = *plan_.finalValue;
            report(last);
        }
        // Has no effect if a receiver of the last report cancelled the wait.
        end(Outcome::Completed, {});
        return;
    }
    // The interval runs from the end of this pass, not from its start.
    pause_.start(plan_.intervalMs);
}

void ProcessWait::report(const std::optional<ProcessProgress>& shown)
{
    if (!shown)
        return;
    progress_ = *shown;
    emit progressChanged(progress_);
}

void ProcessWait::failFromService()
{
    QString why = service_.lastErrMsg();
    if (why.isEmpty())
        why = QStringLiteral("%1: the Halvora service could not be asked about the process.")
                  .arg(plan_.caption);
    end(Outcome::Failed, why);
}

void ProcessWait::end(Outcome outcome, const QString& reason)
{
    // The first ending wins; later ones, such as a cancel from a receiver of finished, are
    // ignored.
    if (outcome_ != Outcome::Running)
        return;
    // Outcome and reason are set and both timers stopped before the signal, so receivers see the
    // final state.
    outcome_ = outcome;
    reason_ = reason;
    pause_.stop();
    deadline_.stop();
    emit finished(outcome_, reason_);
}

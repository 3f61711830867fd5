#pragma once

// What the tests of the plug-in's windows share when the user acts while the program
// waits for the service: message boxes that are real modal windows, a stand-in for the
// authoring program's main window, a user who finishes the windows a command shows, and
// the marks of a nested request, a false time-out or a window left open.

#include "ScriptedPrompter.h"
#include "ShownProgress.h"
#include "UserInput.h"
#include "Wait.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <qpa/qwindowsysteminterface.h>

#include <deque>
#include <functional>
#include <limits>

namespace duringwait {

// Records and answers like ScriptedPrompter, and shows each box as the program does:
// modal, so that a click held back during a wait and handled while the box is up is
// refused by the windows under it. The user then presses Return.
class BoxPrompter : public ScriptedPrompter {
public:
    QMessageBox::StandardButton message(QWidget* parent, const QString& text, const QString& title,
                                        QMessageBox::StandardButtons buttons, Icon icon) override
    {
        const QMessageBox::StandardButton answer = ScriptedPrompter::message(parent, text, title, buttons, icon);
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        QTimer::singleShot(0, &box, [&box] { testsupport::userinput::key(&box, Qt::Key_Return); });
        box.exec();
        return answer;
    }
};

// The boxes that tell of a request started inside another one, or of a time-out.
inline QStringList nestedOrTimedOut(const QStringList& messages)
{
    QStringList found;
    for (const QString& text : messages)
        if (text.contains(QLatin1String("cannot start while another request")) ||
            text.contains(QLatin1String("did not answer within")))
            found << text;
    return found;
}

// The authoring program's main window as far as the plug-in's windows meet it: one
// button that runs a command of the plug-in (a menu item, the Build button), and a close
// box. It counts the runs of the command and the requests to close it.
class MainWindow : public QWidget {
public:
    explicit MainWindow(const QString& caption, std::function<void()> command)
        : command_(std::move(command))
    {
        setWindowTitle(QStringLiteral("Orbette"));
        button = new QPushButton(caption, this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(button);
        resize(320, 200);
        QObject::connect(button, &QPushButton::clicked, this, [this] {
            ++runs;
            command_();
            ++finished;
        });
    }

    // Shows it and lets the window system settle.
    bool showAndSettle()
    {
        show();
        const bool shown = testsupport::waitUntil([this] { return isVisible() && windowHandle(); }, 10000);
        testsupport::runEventsFor(20);
        return shown;
    }

    QPushButton* button;
    int runs = 0;
    int finished = 0;
    int closeRequests = 0;
    // What the host does when its main window closes (it lets its plug-ins go), if set.
    std::function<void()> closed;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        QWidget::closeEvent(event);
        if (event->isAccepted() && closed)
            closed();
    }

private:
    std::function<void()> command_;
};

// What the user does next once the program is idle with a window of type T in front:
// steps run one after the other, each as soon as its window is the active modal one, no
// wait is in progress and the user's earlier input has been handled.
class User : public QObject {
public:
    User()
    {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    template <class T>
    User& then(std::function<void(T*)> act)
    {
        steps_.push_back([act](QWidget* window) {
            auto* typed = qobject_cast<T*>(window);
            if (!typed)
                return false;
            act(typed);
            return true;
        });
        return *this;
    }
    // A step that acts on every window of type T that comes in front, until `act` says
    // it is done.
    template <class T>
    User& until(std::function<bool(T*)> act)
    {
        steps_.push_back([act](QWidget* window) {
            auto* typed = qobject_cast<T*>(window);
            if (!typed)
                return false;
            return act(typed);
        });
        return *this;
    }
    bool done() const { return steps_.empty(); }
    int stepsLeft() const { return int(steps_.size()); }

private:
    void poll()
    {
        // The user acts on what the program shows once it has handled what the user did
        // before.
        QWidget* modal = QApplication::activeModalWidget();
        if (steps_.empty() || !modal || !modal->isVisible() || waiting::depth() > 0 ||
            QWindowSystemInterface::windowSystemEventsQueued() > 0)
            return;
        // The window laid out as it now shows, so that a click lands where the user sees
        // its target.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (steps_.front()(modal))
            steps_.pop_front();
    }
    QTimer timer_;
    std::deque<std::function<bool(QWidget*)>> steps_;
};

// Clicks the main window's button (the command it runs shows modal windows that `user`
// finishes) and waits until the command has ended, however long it takes while its windows
// show progress (shownprogress) or the user has steps to make. Once they have shown none for
// `noProgressLimitMs`, which only a fault reaches, the windows still up are closed (from a
// timer: the test's own loop lies under the windows' loops) and the run counts as hung.
// Returns whether the command ended by itself.
inline bool runCommand(MainWindow& main, User& user, int noProgressLimitMs = shownprogress::kNoProgressLimitMs)
{
    bool hung = false;
    QElapsedTimer sinceHung;
    shownprogress::Quiet quiet;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (quiet.ms(QString::number(user.stepsLeft())) < noProgressLimitMs)
            return;
        if (!hung)
            sinceHung.start();
        hung = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->done(QDialog::Rejected);
    });
    watchdog.start(200);
    const int before = main.runs;
    testsupport::userinput::click(main.button);
    // A hung command whose windows do not close either is given up a limit later.
    testsupport::waitUntil(
        [&] {
            return (main.runs > before && main.finished == main.runs && user.done()) ||
                   (hung && sinceHung.elapsed() > noProgressLimitMs);
        },
        std::numeric_limits<int>::max());
    // What was still on its way reaches the windows now.
    testsupport::runEventsFor(50);
    return !hung;
}

// Over the journal's operations: `commands` sessions, one after the other (each logs in
// after the one before has logged out) and the last one logged out. Empty when so, else
// what is wrong.
inline QString sessionsOneAfterAnother(const QStringList& ops, int commands)
{
    int logins = 0;
    int logouts = 0;
    for (const QString& op : ops) {
        if (op == QLatin1String("userLogin")) {
            if (logins != logouts)
                return QStringLiteral("a login inside another session: ") + ops.join(u' ');
            ++logins;
        } else if (op == QLatin1String("userLogout")) {
            ++logouts;
        }
    }
    if (logins != commands || logouts != commands || !ops.endsWith(QStringLiteral("userLogout")))
        return QStringLiteral("%1 logins and %2 logouts for %3 commands: ").arg(logins).arg(logouts).arg(commands) +
               ops.join(u' ');
    return QString();
}

// The class names of the windows of type T still up.
template <class T = QDialog>
QStringList windowsLeftOpen()
{
    QStringList open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<T*>(w) && w->isVisible())
            open << QString::fromLatin1(w->metaObject()->className());
    return open;
}

// The visible top-level window of type T, or null.
template <class T>
T* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// Every visible top-level window of type T.
template <class T>
int shownCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<T*>(widget) && widget->isVisible())
            ++count;
    return count;
}

} // namespace duringwait

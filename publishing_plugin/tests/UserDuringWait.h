#pragma once

// What the tests of the plug-in's windows share when the user acts while the program
// waits for the service: message boxes that are real modal windows, a stand-in for the
// authoring program's main window, and the marks of a nested request or a false time-out.

#include "ScriptedPrompter.h"
#include "UserInput.h"
#include "Wait.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>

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
// box. It writes down each run of the command and how deep runs lay inside each other.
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
            ++running_;
            deepest = std::max(deepest, running_);
            command_();
            --running_;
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
    int deepest = 0;
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        QWidget::closeEvent(event);
    }

private:
    std::function<void()> command_;
    int running_ = 0;
};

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

#pragma once

// For tests of a window that waits for the service while the user acts (HeldAnswer,
// UserInput.h): when the input has been handled, and what must never be seen.

#include "HeldAnswer.h"
#include "ScriptedPrompter.h"
#include "ShownProgress.h"
#include "UserInput.h"
#include "Wait.h"
#include "WaitUntil.h"
#include "WebForm.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>

namespace heldinput {

// Every input made has been handled and no wait runs.
inline bool idle()
{
    return QWindowSystemInterface::windowSystemEventsQueued() == 0 && waiting::depth() == 0;
}

// Waits until `done` holds with every input handled, as long as the windows show progress
// (shownprogress): false once they have shown none for a limit only a fault reaches.
inline bool settle(const std::function<bool()>& done)
{
    shownprogress::Quiet quiet;
    bool settled = false;
    testsupport::waitUntil([&] { return (settled = idle() && done()) || quiet.hung(); },
                           std::numeric_limits<int>::max());
    return settled;
}

// After the held answer went (`arrived`): waits until every input is handled and the requests
// (`operations`) are `complete`, or no more come; then lets whatever else the input set
// off show. False when that never happened.
inline bool settleRequests(const std::function<bool()>& arrived, const std::function<QStringList()>& operations,
                           const std::function<bool(const QStringList&)>& complete)
{
    qsizetype seen = -1;
    QElapsedTimer quiet;
    const bool settled = settle([&] {
        const QStringList ops = operations();
        if (ops.size() != seen) {
            seen = ops.size();
            quiet.restart();
        }
        return arrived() && (complete(ops) || quiet.elapsed() > 2000);
    });
    testsupport::runEventsFor(50);
    return settled && idle();
}

// No request was refused for running inside another, and no wait timed out.
inline void expectNoRefusalNorTimeOut(const ScriptedPrompter& prompter)
{
    for (const QString& text : prompter.messages()) {
        EXPECT_FALSE(text.contains(QStringLiteral("cannot start"))) << qPrintable(text);
        EXPECT_FALSE(text.contains(QStringLiteral("did not answer"))) << qPrintable(text);
    }
}

// The Yes/No questions asked.
inline int questions(const ScriptedPrompter& prompter)
{
    int asked = 0;
    for (const ScriptedPrompter::Prompt& p : prompter.prompts)
        asked += p.kind == ScriptedPrompter::Prompt::Message && p.buttons.testFlag(QMessageBox::Yes) ? 1 : 0;
    return asked;
}

// The order form as the user meets it: a modal window, closed by the user once it is up.
// (A stand-in without the browser: the order page is not reachable here.)
inline void showOrderFormClosedByTheUser(WebForm& form)
{
    QDialog orderForm(form.parentWidget());
    orderForm.setWindowTitle(form.windowTitle());
    orderForm.resize(300, 200);
    QTimer::singleShot(0, &orderForm, [&orderForm] { testsupport::userinput::closeWindow(&orderForm); });
    orderForm.exec();
}

// No window is visible but `open`.
inline void expectNoOtherWindow(std::initializer_list<const QWidget*> open)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && std::find(open.begin(), open.end(), w) == open.end())
            ADD_FAILURE() << "a window is left open: " << qPrintable(w->windowTitle());
}

}  // namespace heldinput

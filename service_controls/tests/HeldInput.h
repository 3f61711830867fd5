#pragma once

// For the tests that compare input made while a window waits for the service (its answer
// held back) with the same input made after the wait.

#include "HeldAnswer.h"
#include "UserInput.h"
#include "Wait.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace heldinput {

// The pointer comes into a newly shown window. Without it, Qt would take a click at the
// place where an earlier window of the test was clicked as made without moving there,
// and drop its press.
inline void pointerInto(QWidget* window)
{
    using WSI = QWindowSystemInterface;
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window->windowHandle(), QPoint(1, 1),
                                                     window->mapToGlobal(QPoint(1, 1)), Qt::NoButton,
                                                     Qt::NoButton, QEvent::MouseMove);
    QApplication::processEvents();
}

// The program's main window as these tests stand it in: shown, with a button of its own
// whose clicks are counted in `clicks`.
inline std::unique_ptr<QWidget> standInMainWindow(QPushButton*& button, int& clicks)
{
    auto main = std::make_unique<QWidget>();
    main->setWindowTitle(QStringLiteral("Main"));
    main->resize(500, 300);
    button = new QPushButton(QStringLiteral("Record"), main.get());
    button->setGeometry(20, 20, 120, 40);
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    main->show();
    return main;
}

// Runs the events until every queued input has been handled, no wait runs and `idle`
// holds; false when that takes longer than any test should.
inline bool settle(const std::function<bool()>& idle = {})
{
    const bool settled = testsupport::waitUntil(
        [&] {
            return QWindowSystemInterface::windowSystemEventsQueued() == 0 && waiting::depth() == 0
                   && (!idle || idle());
        },
        20000);
    QApplication::processEvents();
    return settled;
}

// The captions of the windows on the screen, in alphabetical order.
inline QString shownWindows()
{
    QStringList shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            shown << window->windowTitle();
    shown.sort();
    return QStringLiteral("windows: ") + shown.join(QStringLiteral(", "));
}

// One case, run twice from a fresh start: with the input made after the action (step by
// step, each once the one before has had its effect), and with it made while the action's
// call waits for its held answer. What came of each is compared.
struct Run {
    std::function<void()> start;  // a fresh service, the windows, brought to where the action starts
    std::function<void()> act;    // the action whose call is held
    std::vector<std::function<void()>> input;  // the user's steps
    std::function<void()> settle;              // until everything the input started has ended
    std::function<QStringList()> outcome;      // the requests, the windows, what they show
    std::function<void()> finish;              // closes the windows
};

inline QStringList after(const Run& run)
{
    run.start();
    if (::testing::Test::HasFatalFailure())
        return {};
    run.act();
    run.settle();
    for (const auto& step : run.input) {
        step();
        run.settle();
    }
    QStringList result = run.outcome();
    run.finish();
    return result;
}

inline QStringList during(const Run& run, ServiceEmulator& emulator, const QString& held)
{
    run.start();
    if (::testing::Test::HasFatalFailure())
        return {};
    {
        HeldAnswer answer(emulator, held, [&] {
            for (const auto& step : run.input)
                step();
        });
        EXPECT_TRUE(answer.scripted()) << emulator.errorString().toStdString();
        run.act();
        run.settle();
        EXPECT_TRUE(answer.arrived()) << "the input did not fall inside the wait for " << held.toStdString();
    }
    QStringList result = run.outcome();
    run.finish();
    return result;
}

}  // namespace heldinput

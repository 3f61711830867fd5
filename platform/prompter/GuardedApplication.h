#pragma once

#include <QApplication>

// The application object of the suite's programs. An error that an event
// handler lets through (an exception thrown while an event, a timer or a queued
// call is delivered) would end the program; here it is shown in a message box
// over the active window instead, the event counts as not handled, and the
// program goes on with the next event.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The text the message box shows for an error's description.
    static QString messageFor(const QString& description);
};

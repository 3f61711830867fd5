/*
 * Stands between Qt and the receiver of an event: notify() lets Qt deliver it, and what is thrown
 * on the way becomes a sentence shown through the prompter, so a test's prompter records it too.
 */
#include "GuardedApplication.h"

#include "Prompter.h"

#include <exception>
#include <new>

namespace {

void report(const QString& description)
{
    Prompter::instance().message(QApplication::activeWindow(), GuardedApplication::messageFor(description), {},
        QMessageBox::Ok, Prompter::Icon::Critical);
}

} // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    // std::bad_alloc derives from std::exception, so its handler must stand first to be reached.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        report(QStringLiteral("There is not enough memory for it."));
    } catch (const std::exception& error) {
        report(QString::fromUtf8(error.what()));
    } catch (...) {
        report(QStringLiteral("An error of an unknown kind occurred."));
    }
    return false;
}

QString GuardedApplication::messageFor(const QString& description)
{
    return QStringLiteral("The last action could not be completed: %1").arg(description);
}

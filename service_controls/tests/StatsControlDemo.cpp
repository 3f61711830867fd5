// A window for looking at the statistics report, the project list and the login
// control by eye: it starts the hosting-service emulator, logs in and shows the
// controls on the emulator's sample presentation. Not a test; used to take
// screenshots under Xvfb.
//
//   StatsControlDemo [tab 0-5 | editor | login | pollvis | surveyvis] [seconds, default 20]
//                    [chart: details | question | user, default details]

#include "HVService.h"
#include "Login.h"
#include "ProjectList.h"
#include "ServiceEmulator.h"
#include "StatsControl.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

// Reads up to three positional arguments, starts the emulator, points one HVService at it and then
// takes one of two paths. The login path shows a prefilled Login alone; every other choice logs in
// first and puts the project list above the report. What the report displays is picked later, from
// a timer that fires inside app.exec(), and a last timer ends the run. The emulator and the
// service are declared before the windows that use them, so they are destroyed after them.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("0");
    // Text that is not a number converts to 0, so the program quits almost as soon as its event
    // loop starts.
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20;
    const QString chartChoice = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("details");

    ServiceEmulator emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emulator.errorString()));
        return 1;
    }
    HVService service;
    service.SetServiceBaseUrl(emulator.baseUrl());

    if (what == QLatin1String("login")) {
        Login login;
        login.setWindowTitle(QStringLiteral("Login control"));
        login.Init(&service, QStringLiteral("ORBETTE"));
        login.setLoginURL(emulator.baseUrl());
        login.setUserName(QStringLiteral("presenter@example.com"));
        login.setPassword(QStringLiteral("secret"));
        login.move(40, 40);
        login.show();
        QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
        return app.exec();
    }

    // An empty result counts as a failed login, and || then skips selectAccount, so the account is
    // only selected in an open session.
    if (service.loginUnencryptedPassword(QStringLiteral("presenter@example.com"),
                                         QStringLiteral("secret"))
            .toString()
            .isEmpty()
        || !service.selectAccount(QStringLiteral("1001"))) {
        std::fprintf(stderr, "login: %s\n", qPrintable(service.lastErrMsg()));
        return 1;
    }

    QSplitter window(Qt::Vertical);
    window.setWindowTitle(QStringLiteral("Statistics"));
    auto* projects = new ProjectList(&window);
    projects->setShowPublished(true);
    auto* stats = new StatsControl(&window);
    window.addWidget(projects);
    window.addWidget(stats);
    window.setStretchFactor(1, 4);
    window.resize(1180, 760);
    window.move(20, 20);
    window.show();
    projects->Init(&service, QStringLiteral("O"));
    projects->SelectProject(QStringLiteral("PRJ-1001-0001"));
    // Both bounds are local times, and the end is the first moment of 31 December, not its last.
    stats->Init(&service, QStringLiteral("DEP-P1-PRESENTATION"),
                QDateTime(QDate(2007, 1, 1), QTime(0, 0)), QDateTime(QDate(2007, 12, 31), QTime(0, 0)));

    // The delay lets the first report start before the page is changed; it is a fixed time, not a
    // wait for the report to finish.
    QTimer::singleShot(800, stats, [stats, what, chartChoice] {
        auto* tabs = stats->findChild<QTabWidget*>(QStringLiteral("reportsTabs"));
        if (what == QLatin1String("pollvis") || what == QLatin1String("surveyvis")) {
            const bool polls = what == QLatin1String("pollvis");
            tabs->setCurrentIndex(polls ? StatsControl::Polls : StatsControl::Surveys);
            // Once the results window is open, pick the chart to look at.
            QTimer::singleShot(1500, [chartChoice] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    // "details" or an unknown word leaves the name empty, and the window keeps the
                    // chart it opened with.
                    const QString name = chartChoice == QLatin1String("question") ? QStringLiteral("sortByQuestion")
                        : chartChoice == QLatin1String("user")                     ? QStringLiteral("sortByUser")
                                                                                   : QString();
                    if (auto* option = name.isEmpty() ? nullptr : modal->findChild<QRadioButton*>(name))
                        option->setChecked(true);
                }
            });
            // The results window is modal, so click() returns only when it closes. The timer above
            // must therefore be set first; it fires in that window's own event loop.
            stats->findChild<QPushButton*>(polls ? QStringLiteral("pollVis") : QStringLiteral("dataVis"))->click();
        } else if (what == QLatin1String("editor")) {
            tabs->setCurrentIndex(StatsControl::QandA);
            auto* list = stats->findChild<QTreeWidget*>(QStringLiteral("qaListView"));
            // Takes the second question, at index 1; a shorter list gets no selection here.
            if (list->topLevelItemCount() > 1)
                list->topLevelItem(1)->setSelected(true);
            stats->findChild<QPushButton*>(QStringLiteral("replyCmd"))->click();
        } else {
            // A word that is not a number becomes 0 and shows the first page.
            tabs->setCurrentIndex(what.toInt());
        }
    });
    // An open modal window runs a nested event loop inside app.exec(), so it is closed before
    // quitting to let that loop unwind.
    QTimer::singleShot(seconds * 1000, &app, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        QApplication::quit();
    });
    return app.exec();
}

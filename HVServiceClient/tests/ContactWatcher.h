/*
 * Polls the application's top-level windows every 10 ms, since Connect returns only when its
 * window is finished and the caller cannot act meanwhile. Create the watcher before the call and
 * read its fields afterwards. Title and first label are taken once, at the first sight of the
 * window; the label beside a visible OK is taken just before the click. A window still open after
 * 60 seconds is a test failure and is rejected, so that a hang does not block the run.
 */
#pragma once

// Watches the Connect window of a service object while Connect runs, records
// what it showed and presses its OK button when it waits for one.

#include "ContactHV.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

class ContactWatcher : public QObject {
public:
    ContactWatcher()
    {
        connect(&timer_, &QTimer::timeout, this, &ContactWatcher::poll);
        timer_.start(10);
        clock_.start();
    }

    bool sawWindow = false;
    QString caption;
    QString firstLabel;
    QString labelAtOk;  // "" when no OK button was shown
    bool wholeTextAtOk = false;  // the label had room for all of its lines, the window for the label

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<ContactHV*>(widget);
            if (!window || !window->isVisible())
                continue;
            const auto* label = window->findChild<QLabel*>(QStringLiteral("msgText"));
            auto* ok = window->findChild<QPushButton*>(QStringLiteral("Command1"));
            if (!sawWindow) {
                sawWindow = true;
                caption = window->windowTitle();
                firstLabel = label ? label->text() : QString();
                if (label) {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText);
                }
            }
            if (ok && ok->isVisible()) {
                labelAtOk = label ? label->text() : QString();
                if (label) {
                    // Lets pending layout and resize events run first, so the geometry is final.
                    // heightForWidth gives the height the wrapped text needs at the label's actual
                    // width.
                    QApplication::processEvents();
                    const QRect shown = label->geometry();
                    wholeTextAtOk = shown.height() >= label->heightForWidth(shown.width())
                                    && window->rect().contains(shown)
                                    && window->rect().contains(ok->geometry())
                                    && !shown.intersects(ok->geometry());
                    const QString folder = qEnvironmentVariable("ORBETTE_SCREENSHOT_DIR");
                    static int shots = 0;
                    if (!folder.isEmpty())
                        window->grab().save(folder + QStringLiteral("/contact-hv-%1.png").arg(++shots));
                }
                ok->click();
            } else if (clock_.elapsed() > 60000) {
                ADD_FAILURE() << "the Connect window did not finish";
                window->reject();
            }
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
};


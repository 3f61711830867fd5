// Dialogs on a real X server with a window manager: where they open against their owner.
#include "WaitUntil.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

class DialogPlacementTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "needs an X server with a window manager: QT_QPA_PLATFORM=xcb and DISPLAY, as tools/test.sh "
               "gives the x11 tests";
        WindowPlacement::keepAllWindowsOnScreen();
        available = QGuiApplication::primaryScreen()->availableGeometry();
        owner.setWindowTitle(QStringLiteral("Owner"));
        owner.resize(400, 300);
    }

    // Shows the owner with its frame at `frame` and waits until the window manager framed it.
    void showOwnerAt(const QPoint& frame)
    {
        owner.show();
        ASSERT_TRUE(mapped(&owner));
        owner.move(frame); // a window's place is its frame's
        owner.activateWindow();
        testsupport::waitUntil([&] { return frameOfOwner().topLeft() == frame && owner.isActiveWindow(); }, 5000);
        settle();
    }

    // Waits until the window manager mapped and framed the window.
    QRect frameOfOwner() const { return owner.geometry().marginsAdded(owner.windowHandle()->frameMargins()); }

    static bool mapped(QWidget* window)
    {
        return testsupport::waitUntil(
            [window] {
                const QWindow* handle = window->windowHandle();
                return window->isVisible() && handle && handle->isExposed() && !handle->frameMargins().isNull();
            },
            10000);
    }
    // What the window manager does once a window is framed.
    static void settle() { testsupport::waitUntil([] { return false; }, 300); }

    // The dialog's frame lies on the screen, centred over `over` as far as the screen allows.
    void expectCentredOver(QWidget* dialog, const QRect& over)
    {
        ASSERT_TRUE(mapped(dialog)) << dialog->isVisible() << " " << testing::PrintToString(dialog->geometry()) << " "
                                    << testing::PrintToString(dialog->frameGeometry());
        settle();
        const QRect frame = dialog->geometry().marginsAdded(dialog->windowHandle()->frameMargins());
        EXPECT_TRUE(available.contains(frame)) << testing::PrintToString(frame);
        const QRect wanted = WindowPlacement::centredFrame(frame.size(), over, available);
        EXPECT_LE((frame.center() - wanted.center()).manhattanLength(), 4)
            << testing::PrintToString(frame) << " wanted " << testing::PrintToString(wanted) << " over "
            << testing::PrintToString(over);
    }

    QRect available;
    QMainWindow owner;
};

std::unique_ptr<QDialog> dialogWithText(QWidget* parent, const QSize& size)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowTitle(QStringLiteral("A dialog"));
    (new QVBoxLayout(dialog.get()))->addWidget(new QLabel(QStringLiteral("Some text"), dialog.get()));
    dialog->resize(size);
    return dialog;
}

// Dialogs with an owner, without one (as a plug-in's), and message boxes (which size
// themselves as they show) open centred over the owner, and wholly on the screen where
// the owner is near its edge.
TEST_F(DialogPlacementTest, DialogsOpenCentredOverTheirOwnerAndOnTheScreen)
{
    struct Case {
        const char* what;
        QPoint ownerAt; // from the available area's top left
        bool parented;
    };
    const Case cases[] = {
        { "owner in the middle", { 400, 300 }, true },
        { "owner in the middle, dialog without a parent", { 400, 300 }, false },
        { "owner at the bottom right", { 850, 650 }, true },
        { "owner at the top left, dialog without a parent", { 0, 0 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showOwnerAt(available.topLeft() + c.ownerAt);
        const QRect ownerFrame = frameOfOwner();
        ASSERT_TRUE(available.contains(ownerFrame)) << testing::PrintToString(ownerFrame);

        auto dialog = dialogWithText(c.parented ? &owner : nullptr, QSize(360, 420));
        dialog->show();
        expectCentredOver(dialog.get(), ownerFrame);
        if (!c.parented)
            EXPECT_EQ(dialog->windowHandle()->transientParent(), owner.windowHandle());
        // Shown again after its owner moved: over the owner again.
        dialog->hide();
        showOwnerAt(available.topLeft() + QPoint(200, 100));
        dialog->show();
        expectCentredOver(dialog.get(), frameOfOwner());
        dialog->hide();

        QMessageBox box(QMessageBox::Warning, QStringLiteral("Orbette"),
            QStringLiteral("A message long enough to widen its box past the size it had before it showed, "
                           "as the program's messages do."),
            QMessageBox::Ok, c.parented ? &owner : nullptr);
        showOwnerAt(available.topLeft() + c.ownerAt);
        box.show();
        expectCentredOver(&box, frameOfOwner());
        box.hide();
    }
}

// A dialog the program placed itself stays there; a dialog whose owner is hidden opens
// in the middle of the screen.
TEST_F(DialogPlacementTest, PlacedDialogsStayAndHiddenOwnersGiveTheScreen)
{
    showOwnerAt(available.topLeft() + QPoint(400, 300));
    auto placed = dialogWithText(&owner, QSize(300, 200));
    const QRect where(available.topLeft() + QPoint(40, 60), QSize(300, 200));
    placed->setGeometry(where);
    placed->show();
    ASSERT_TRUE(mapped(placed.get()));
    settle();
    EXPECT_EQ(placed->geometry(), where);
    placed->hide();

    owner.hide();
    auto dialog = dialogWithText(&owner, QSize(360, 300));
    dialog->show();
    expectCentredOver(dialog.get(), available);
}

} // namespace

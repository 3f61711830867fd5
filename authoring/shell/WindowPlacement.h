#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Windows that open wholly on the screen. Rectangles are frame rectangles (title bar
// and borders included) in screen coordinates.
namespace WindowPlacement {

// The frame moved, and shrunk where it is larger than the area (never below
// `minimum`), so that it lies within `available`. A frame that cannot shrink enough
// keeps its top-left corner on the area, so that its title bar stays reachable.
QRect fitFrame(const QRect& frame, const QRect& available, const QSize& minimum = {});

// A place for a window of frame size `size` that belongs to the window with frame
// `owner`: beside it, below or above it (also past the parts kept clear of there), then
// inside it (along its bottom left of a part to keep clear, then in its corners). The
// first place that lies within `available` and meets no part of `keepClear` wins. When
// none is clear, the place on the area that covers least, nearest the owner. `keepClear`
// lists the parts most important first: a place that covers less of a list wins over one
// that covers less of the lists after it.
QRect placeClearOf(const QSize& size, const QRect& owner, const QList<QList<QRect>>& keepClear, const QRect& available);

// Brings a frame that is not wholly on `available` onto it, near where it was, at the
// nearest place that covers least of `keepClear` (ranked as placeClearOf() ranks them)
// where it would meet them by moving the least; a frame wholly on the area stays where it is.
QRect bringBackClearOf(const QRect& frame, const QList<QList<QRect>>& keepClear, const QRect& available,
    const QSize& minimum = {});

// The frame the window system puts around the window: as reported once the window is
// mapped, else the frame last seen around another window, else a likely one; none
// for windows without a frame or on a platform without window frames.
QMargins frameMargins(const QWidget* window);

// The window's frame rectangle from its client geometry and frameMargins().
QRect frameOf(const QWidget* window);

// The available area (screen without panels) of the screen the window is on.
QRect availableArea(const QWidget* window);

// Moves, and shrinks if need be, a top-level window so that its frame lies on the
// available area of its screen. Maximised, full-screen and minimised windows are left
// alone.
void keepOnScreen(QWidget* window);

// Moves a top-level window to `frame` (a frame rectangle).
void moveFrameTo(QWidget* window, const QRect& frame);

// Moves a top-level window so that its frame's top left corner is at `topLeft`. Unlike
// QWidget::move() on a window not framed yet, which lets the window manager put the
// frame there and the client below it later, the client geometry is set at once, so
// that a dialog placed over the window before it is framed is placed over where it
// will be.
void moveFrameTopLeftTo(QWidget* window, const QPoint& topLeft);

// A frame of `size` centred over the frame `owner` (over `available` when `owner` is
// not valid) and brought wholly onto `available`, shrunk no smaller than `minimum`.
QRect centredFrame(const QSize& size, const QRect& owner, const QRect& available, const QSize& minimum = {});

// The window a top-level window belongs to: its parent's, else the one it is transient
// for, else the window the user works in (the modal dialog on top, the active window,
// the main window); none when there is no other.
QWidget* ownerOf(const QWidget* window);

// Makes a window without a parent transient for `owner`, so that the window manager
// keeps it above it.
void lendOwner(QWidget* window, const QWidget* owner);

// Moves a dialog's frame to the centre of its owner's (of the screen when the owner is
// hidden or missing), wholly on the available area.
void placeOverOwner(QWidget* window, const QWidget* owner);

// Marks a part of a window (its bar of buttons, say) that the window's floating windows
// open clear of, as they do of its menu bar. A window the owner owns (its tips, say) may be
// marked too: the floating windows then open clear of it while it is shown.
void keepFloatingWindowsClearOf(QWidget* part);

// Makes a window its owner keeps open beside it (a floating window, the tips) one that the
// window manager offers no minimise or maximise button for, as tool windows have none (it
// asks for its close box alone, and is typed as a tool bar on X11): the
// window manager minimises an owned window together with its owner and the owner's other
// windows, which would leave the screen empty from a small window's button.
void offerNoMinimise(QWidget* window);

// Makes `window` a floating window of `owner`: a window that stays open while the user
// works in the owner (the notes read while recording, a meter, a console). It is owned by
// the owner, so that the window manager keeps it above the owner, and offers no minimise of
// its own (offerNoMinimise()). Each time it is shown it opens beside the owner where the
// screen has room, else over it, wholly on the screen: never over the owner's title and menu
// bars or the parts marked with keepFloatingWindowsClearOf() where any place is clear of
// them, then clear of the owner's other windows that are shown as far as the screen allows;
// over the middle of the screen when the owner is hidden. Once the user moved it, it opens
// where it was left instead, until the program ends, even as a new window of the same object
// name; a place left partly off the screen comes back onto it clear of those parts.
void floatBesideOwner(QWidget* window, QWidget* owner);

// Places `window` at `place` (a frame rectangle) each time it is shown, and again each time
// the window system reports that its owner moved, was resized or was mapped again (it may map
// and frame the owner later than the toolkit showed it), until the user moves the window
// away from where it was put: then it stays where the user left it until it is shown again.
void followOwner(QWidget* window, QWidget* owner, std::function<QRect()> place);

// The window manager lets go of the windows an owner owns when the owner is hidden (a
// project opens with the main window hidden): each time the window system maps `owner`
// again, its shown windows are made its own again and raised over it, so that they stay in
// front of it.
void keepOwnedWindowsInFront(QWidget* owner);

// Where a window owned by `owner` opens beside or over it, as placeClearOf() finds it: clear
// first of the owner's title and menu bars and the parts marked with
// keepFloatingWindowsClearOf(), then of the owner's floating windows that are shown, then of
// `alsoKeepClear`.
QRect placeBesideOwner(const QWidget* window, const QWidget* owner, const QList<QRect>& alsoKeepClear = {});

// Makes the window no narrower than the window manager needs to show its whole title:
// the title in a bold type, as title bars draw it, with room for the bar's icon and
// buttons.
void fitTitle(QWidget* window);

// Keeps every top-level window of the application on the screen when it is shown,
// and opens each dialog that nothing else placed centred over its owner (dialogs
// without a parent are lent the window they were opened from). Installed once;
// later calls do nothing.
void keepAllWindowsOnScreen();

} // namespace WindowPlacement

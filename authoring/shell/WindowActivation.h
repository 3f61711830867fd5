#pragma once

class QWidget;

// Bringing the program's windows to the front through the window manager, which may still
// be carrying out an earlier request (minimising the window, say) or, busy or starting,
// drop one.
namespace WindowActivation {

// Makes a top-level window the active window, shown again first where it is minimised. The
// window's state is read as the window manager reports it, not as the toolkit last set it:
// the request goes to the manager after whatever it was asked before, and is made again
// every quarter second until the manager reports the window shown and active, for at most
// `timeoutMs`. Nothing waits: the event loop runs meanwhile. A later call for the same
// window replaces an earlier one still asking.
void bringToFront(QWidget* window, int timeoutMs = 10000);

// Stops asking for the window, as when it is minimised on purpose: a request still being
// made would show it again.
void stopBringingToFront(QWidget* window);

} // namespace WindowActivation

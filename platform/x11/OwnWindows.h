#pragma once

// Owners of the program's own top-level windows, as the window manager sees them.

class QWindow;

namespace x11 {

// Tells the window manager that the program's own shown top-level `window` belongs to
// `owner` (null: to no window), so that it keeps the window above its owner. It is said on
// the toolkit's own connection, after what the toolkit has told the server of the window so
// far: the toolkit says it of dialogs and tool windows by itself, but of a normal window it
// says, each time it shows it, that it belongs to none. Nothing off X11.
void setOwnerOf(QWindow* window, QWindow* owner);

} // namespace x11

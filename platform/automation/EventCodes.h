#pragma once

// The Button and Shift arguments of the mouse and key events that controls
// raise to their hosts.

#include <Qt>

namespace automation {

// 1 left, 2 right, 4 middle; 0 for any other button.
inline short buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

// The sum of 1 for Shift, 2 for Ctrl and 4 for Alt.
inline short shiftCode(Qt::KeyboardModifiers modifiers)
{
    short code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return code;
}

}  // namespace automation

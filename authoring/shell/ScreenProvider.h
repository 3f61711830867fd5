#pragma once

#include <QSize>

// The size of the screen the main window opens on, in logical pixels.
class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;
    virtual QSize screenSize() const = 0;
};

// The primary screen as Qt reports it (logical pixels, so a scaled display
// counts with its scaled size).
class QtScreenProvider : public ScreenProvider {
public:
    QSize screenSize() const override;
};

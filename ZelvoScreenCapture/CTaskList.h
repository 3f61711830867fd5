#pragma once

// The application windows a user would switch between (task windows), with
// their captions and icons, from the top of the stacking order down.
// Indexes are 1-based; an index outside 1 to Count() gives "", 0, a null
// icon or false.

#include "X11Connection.h"

#include <QImage>
#include <QString>
#include <QVector>

#include <memory>

class CTaskList {
public:
    CTaskList();

    int HungTimeout() const { return m_hungTimeout; }
    void setHungTimeout(int ms); // 0 or less is ignored
    // 0: owned windows count only when their owner is a tool window; tool
    // windows never. 1: owned windows never; tool windows count.
    int Mode() const { return m_mode; }
    void setMode(int mode); // other than 0 or 1 is ignored

    int Count() const { return m_count; }
    QString Caption(int index) const;
    x11::WindowId hwnd(int index) const;
    // The large icon, or the stock icon of the current Mode when it has none.
    QImage hIcon(int index) const;
    // The small icon, or hIcon of the same index when it has none.
    QImage hIconSm(int index) const;
    // 0 when the window's program answers within HungTimeout, 1 when not.
    int Status(int index) const;
    // Whether the entry (chosen by `window` when it is listed, else by
    // `index`) still is a task window; drops it when not.
    bool Valid(int index = 0, x11::WindowId window = 0);
    // Brings the entry's window to the front, restoring it when minimised.
    bool Activate(int index = 0, x11::WindowId window = 0);
    void Refresh();

    // Slots held for entries; grows in steps of 20.
    int capacity() const { return int(m_entries.size()); }
    // Why no windows can be listed ("" when the display is reachable).
    QString error() const;

private:
    struct TaskEntry {
        x11::WindowId hwnd = 0;
        QImage hIcon;
        QImage hIconSm;
        QString Caption;
    };

    bool IsTaskWindow(x11::WindowId window);
    bool IsToolWindow(x11::WindowId window);
    QString WindowClassName(x11::WindowId window);
    void AddWindow(x11::WindowId window);
    int select(int index, x11::WindowId window) const;
    void removeAt(int slot);
    void removeClosed();

    std::unique_ptr<x11::Connection> m_display;
    QVector<TaskEntry> m_entries;
    int m_count = 0;
    int m_mode = 0;
    int m_hungTimeout = 500;
    QImage m_stockIcon[2];
};

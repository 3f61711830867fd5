#include "CTaskList.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace {

constexpr int kGrowth = 20;
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

QImage stockIcon(QStyle::StandardPixmap which)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    return QApplication::style()->standardIcon(which).pixmap(kLargeIcon).toImage();
}

} // namespace

CTaskList::CTaskList()
    : m_display(std::make_unique<x11::Connection>())
    , m_entries(kGrowth)
{
    m_stockIcon[0] = stockIcon(QStyle::SP_DesktopIcon);
    m_stockIcon[1] = stockIcon(QStyle::SP_TitleBarMenuButton);
}

QString CTaskList::error() const
{
    return m_display->error();
}

void CTaskList::setHungTimeout(int ms)
{
    if (ms > 0)
        m_hungTimeout = ms;
}

void CTaskList::setMode(int mode)
{
    if (mode == 0 || mode == 1)
        m_mode = mode;
}

QString CTaskList::Caption(int index) const
{
    return index >= 1 && index <= m_count ? m_entries[index - 1].Caption : QString();
}

x11::WindowId CTaskList::hwnd(int index) const
{
    return index >= 1 && index <= m_count ? m_entries[index - 1].hwnd : 0;
}

QImage CTaskList::hIcon(int index) const
{
    if (index < 1 || index > m_count)
        return {};
    const QImage& icon = m_entries[index - 1].hIcon;
    return icon.isNull() ? m_stockIcon[m_mode] : icon;
}

QImage CTaskList::hIconSm(int index) const
{
    if (index < 1 || index > m_count)
        return {};
    const QImage& icon = m_entries[index - 1].hIconSm;
    return icon.isNull() ? hIcon(index) : icon;
}

int CTaskList::Status(int index) const
{
    if (index < 1 || index > m_count)
        return 0;
    return m_display->answers(m_entries[index - 1].hwnd, m_hungTimeout) ? 0 : 1;
}

int CTaskList::select(int index, x11::WindowId window) const
{
    if (window != 0)
        for (int i = 0; i < m_count; ++i)
            if (m_entries[i].hwnd == window)
                return i + 1;
    return index >= 1 && index <= m_count ? index : 0;
}

void CTaskList::removeAt(int slot)
{
    for (int i = slot; i + 1 < m_count; ++i)
        m_entries[i] = m_entries[i + 1];
    m_entries[m_count - 1] = TaskEntry();
    --m_count;
}

bool CTaskList::Valid(int index, x11::WindowId window)
{
    const int chosen = select(index, window);
    if (chosen == 0)
        return false;
    if (IsTaskWindow(m_entries[chosen - 1].hwnd))
        return true;
    removeAt(chosen - 1);
    return false;
}

bool CTaskList::Activate(int index, x11::WindowId window)
{
    const int chosen = select(index, window);
    if (chosen == 0 || m_entries[chosen - 1].Caption.isEmpty())
        return false;
    return m_display->activate(m_entries[chosen - 1].hwnd);
}

bool CTaskList::IsToolWindow(x11::WindowId window)
{
    return m_display->isToolWindow(window);
}

QString CTaskList::WindowClassName(x11::WindowId window)
{
    return m_display->className(window);
}

bool CTaskList::IsTaskWindow(x11::WindowId window)
{
    if (!m_display->isVisible(window))
        return false;
    const x11::WindowId owner = m_display->owner(window);
    if (m_mode == 0)
        return (owner == 0 || IsToolWindow(owner)) && !IsToolWindow(window);
    // The desktop's own window is no task, even when it is a tool window.
    return owner == 0 && (!IsToolWindow(window) || WindowClassName(window) != QLatin1String("Progman"));
}

void CTaskList::removeClosed()
{
    int kept = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_display->exists(m_entries[i].hwnd))
            m_entries[kept++] = m_entries[i];
    for (int i = kept; i < m_count; ++i)
        m_entries[i] = TaskEntry();
    m_count = kept;
}

void CTaskList::Refresh()
{
    removeClosed();
    for (x11::WindowId window : m_display->topLevelWindows())
        if (IsTaskWindow(window))
            AddWindow(window);
}

void CTaskList::AddWindow(x11::WindowId window)
{
    int slot = -1;
    for (int i = 0; i < m_count && slot < 0; ++i)
        if (m_entries[i].hwnd == window)
            slot = i;
    const QString caption = m_display->caption(window);
    if (caption.isEmpty())
        return;
    // Owned windows show their owner's icon.
    const x11::WindowId owner = m_display->owner(window);
    const x11::WindowId iconOwner = owner != 0 ? owner : window;
    TaskEntry entry;
    entry.hwnd = window;
    entry.Caption = caption;
    entry.hIcon = m_display->icon(iconOwner, kLargeIcon);
    entry.hIconSm = m_display->icon(iconOwner, kSmallIcon);
    if (slot < 0) {
        if (m_count == m_entries.size())
            m_entries.resize(m_entries.size() + kGrowth);
        slot = m_count++;
    }
    m_entries[slot] = entry;
}

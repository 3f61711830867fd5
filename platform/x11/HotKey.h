#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace x11 {

class Connection;

// A global hot key: the key grabbed on the root window through a connection
// of its own, so that it reaches us whichever window has the focus. Only one
// client of a display can hold a given key; a second grab is refused, and
// grab() says so instead of waiting for a key press that never comes.
class HotKey : public QObject {
    Q_OBJECT
public:
    enum Modifier : std::uint16_t { Shift = 1, Control = 4, Alt = 8, Super = 64 };

    explicit HotKey(QObject* parent = nullptr);
    ~HotKey() override;

    // `keysym` is an X key symbol ('q' is 0x71); `modifiers` a combination of
    // Modifier. Caps Lock and Num Lock do not matter. Replaces an earlier grab.
    bool grab(std::uint32_t keysym, std::uint16_t modifiers);
    void release();
    bool isGrabbed() const { return m_keycode != 0; }
    // Why the last grab failed.
    QString error() const { return m_error; }

signals:
    void activated();

private:
    void readEvents();

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    std::uint8_t m_keycode = 0;
    std::uint16_t m_modifiers = 0;
    QString m_error;
};

} // namespace x11

#pragma once

// The plug-in's picture button: drawn from three pictures, one for the normal
// state (ImageUp), one shown while a mouse button is held down on it
// (ImageDown) and one for the disabled state (ImageDisabled). The upgrade
// prompt uses three of them and reacts to their Click.
//
// Five inner elements lie in one place: the up picture on top, the down
// picture under it, the disabled picture at the bottom (always shown), a
// hidden holder that keeps the up picture while the button is pressed, and a
// push button outside the visible area that takes the keyboard focus for the
// control. The control always has the size of its first picture (up, down,
// disabled); without pictures the host's size stands.
//
// `Enabled` is the control's own property, not the widget's enabled state:
// false hides the up and down pictures, so that only the disabled one shows
// and no Click can come. Its saved design is a property bag
// (ReadProperties / WriteProperties) of the properties that differ from
// their defaults.

#include <QColor>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QPushButton;

class TriStateButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledProperty)
    Q_PROPERTY(short BackStyle READ BackStyle WRITE setBackStyle)
    Q_PROPERTY(short BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(QPixmap ImageUp READ ImageUp WRITE setImageUp)
    Q_PROPERTY(QPixmap ImageDown READ ImageDown WRITE setImageDown)
    Q_PROPERTY(QPixmap ImageDisabled READ ImageDisabled WRITE setImageDisabled)
public:
    explicit TriStateButton(QWidget* parent = nullptr);

    // Shows the up and down pictures when Enabled, else only the disabled one.
    Q_INVOKABLE void SetEnabledState();

    // Kept and saved for hosts and property browsers; nothing that is drawn
    // depends on them.
    QColor BackColor() const { return backColor_; }
    void setBackColor(const QColor& colour);
    QColor ForeColor() const { return foreColor_; }
    void setForeColor(const QColor& colour);
    short BackStyle() const { return backStyle_; }
    void setBackStyle(short style);
    short BorderStyle() const { return borderStyle_; }
    void setBorderStyle(short style);

    bool Enabled() const { return enabled_; }
    void setEnabledProperty(bool enabled);

    Q_INVOKABLE void Refresh() {}

    QPixmap ImageUp() const;
    void setImageUp(const QPixmap& picture);
    QPixmap ImageDown() const;
    void setImageDown(const QPixmap& picture);
    QPixmap ImageDisabled() const;
    void setImageDisabled(const QPixmap& picture);

    // A loaded control: the eight properties from the bag in their order (a
    // missing one at its default), then the enabled or disabled look.
    Q_INVOKABLE void ReadProperties(const QVariantMap& bag);
    Q_INVOKABLE QVariantMap WriteProperties() const;

    // The inner elements.
    QLabel* upImage = nullptr;
    QLabel* downImage = nullptr;
    QLabel* disabledImage = nullptr;
    QLabel* hold = nullptr;
    QPushButton* focusHolder = nullptr;

signals:
    // A mouse button pressed and released on the up picture.
    void Click();
    // Declared for the hosts that connect them by name; never raised.
    void DblClick();
    void KeyDown(int KeyCode, short Shift);
    void KeyPress(short KeyAscii);
    // A key released while the control has the focus (shift: 1 Shift, 2 Ctrl, 4 Alt).
    void KeyUp(int KeyCode, short Shift);
    // Declared for the hosts that connect them by name; never raised.
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    // The control's own surface (not the up picture) clicked.
    void OnClick();
    void propertyChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void changed(const char* name);
    void setPicture(QLabel* image, const QPixmap& picture, const char* property);
    void fitToPictures();
    void release();

    QColor backColor_{0, 0, 0};
    QColor foreColor_{0, 0, 0};
    bool enabled_ = true;
    short backStyle_ = 0;
    short borderStyle_ = 0;
    bool pressed_ = false;
    bool surfacePressed_ = false;
};

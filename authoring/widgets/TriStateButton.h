#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

// A push button drawn entirely from three pictures: released (ImageUp),
// pressed (ImageDown) and disabled (ImageDisabled). It takes the size of its
// first picture in the order up, down, disabled, whatever size the host
// gives it, and shows a pointing hand. While a mouse button is down on it,
// the pressed picture shows, until the button is released wherever the
// mouse then is.
//
// Its enabled state is the widget's own (setEnabled): a disabled button
// shows the disabled picture and, like any disabled widget, raises nothing.
class TriStateButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(short BackStyle READ BackStyle WRITE setBackStyle)
    Q_PROPERTY(short BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(QPixmap ImageUp READ ImageUp WRITE setImageUp)
    Q_PROPERTY(QPixmap ImageDown READ ImageDown WRITE setImageDown)
    Q_PROPERTY(QPixmap ImageDisabled READ ImageDisabled WRITE setImageDisabled)
public:
    // Which picture shows now.
    enum class Face { Up, Down, Disabled };

    explicit TriStateButton(QWidget* parent = nullptr);

    QPixmap ImageUp() const { return imageUp_; }
    QPixmap ImageDown() const { return imageDown_; }
    QPixmap ImageDisabled() const { return imageDisabled_; }
    void setImageUp(const QPixmap& picture);
    void setImageDown(const QPixmap& picture);
    void setImageDisabled(const QPixmap& picture);

    // Kept for the forms that set them; they change nothing that is drawn.
    QColor BackColor() const { return backColor_; }
    QColor ForeColor() const { return foreColor_; }
    short BackStyle() const { return backStyle_; }
    short BorderStyle() const { return borderStyle_; }
    void setBackColor(const QColor& color) { backColor_ = color; }
    void setForeColor(const QColor& color) { foreColor_ = color; }
    void setBackStyle(short style) { backStyle_ = style; }
    void setBorderStyle(short style) { borderStyle_ = style; }

    Face currentFace() const;
    // The picture that shows now (empty when that picture is not set).
    QPixmap currentPicture() const;

    // Redraws for the current enabled state.
    void SetEnabledState();

    QSize sizeHint() const override;

signals:
    // Buttons and shift state in the classic codes the main window expects:
    // button 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt (summed).
    // x and y in the button's pixels.
    void MouseDown(short button, short shift, float x, float y);
    void MouseUp(short button, short shift, float x, float y);
    void KeyUp(int keyCode, short shift);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToPicture();

    QPixmap imageUp_;
    QPixmap imageDown_;
    QPixmap imageDisabled_;
    QColor backColor_{0, 0, 0};
    QColor foreColor_{0, 0, 0};
    short backStyle_ = 0;
    short borderStyle_ = 0;
    bool pressed_ = false;
};

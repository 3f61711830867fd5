#pragma once

// The field widgets of a data-record form: a label on the left and an editor on
// the right. The form creates them by ProgID and drives them by member name
// through one protocol (SetLabel, setValue, GetLabel, GetValue, SetLabelWidth),
// so that it treats them alike.
//
// Sizes are pixels (the designer's twips divided by 15, 96 dots per inch): the
// label column and the editor are kept 10 pixels apart.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace fieldwidget {
// Pixels between the label column and the editor.
constexpr int kGap = 10;
// Rounds to a whole number, halves to the even neighbour.
int roundEven(double value);
}  // namespace fieldwidget

class FieldWidget : public QWidget {
    Q_OBJECT
public:
    explicit FieldWidget(QWidget* parent = nullptr);

    Q_INVOKABLE void SetLabel(const QString& val);
    Q_INVOKABLE virtual void setValue(const QString& val) = 0;
    Q_INVOKABLE QString GetLabel() const;
    Q_INVOKABLE virtual QString GetValue() const = 0;
    // Lays the widget out with a label column `w` pixels wide; below 1 only the
    // label's height follows the font.
    Q_INVOKABLE virtual void SetLabelWidth(int w) = 0;

    QLabel* widgetLabel() const { return widgetLabel_; }
    // Resizes the widget and lays it out at once for its new width, the way
    // every resize does (a hidden widget would otherwise do it only when shown,
    // after the host has set its label column).
    void setWidgetWidth(int w);

protected:
    // Every resize lays the widget out again with a label column of 40 % of its width.
    void resizeEvent(QResizeEvent* event) override;
    // The height of the text "Tg" in the widget's font.
    int textHeight() const;

    QLabel* widgetLabel_;

private:
    int laidOutWidth_ = -1;
};

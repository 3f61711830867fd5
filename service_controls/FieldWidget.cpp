/*
 * Keeps the label column of a field at 40 % of its width and leaves placing the parts to
 * SetLabelWidth in the derived class. A width of 300 gives a column of 120 pixels.
 */
#include "FieldWidget.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <cmath>

namespace fieldwidget {
int roundEven(double value)
{
    return int(std::nearbyint(value));
}
}  // namespace fieldwidget

FieldWidget::FieldWidget(QWidget* parent) : QWidget(parent), widgetLabel_(new QLabel(this))
{
    widgetLabel_->setObjectName(QStringLiteral("widgetLabel"));
    widgetLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void FieldWidget::SetLabel(const QString& val)
{
    widgetLabel_->setTextFormat(Qt::PlainText);
    widgetLabel_->setText(val);
}

QString FieldWidget::GetLabel() const
{
    return widgetLabel_->text();
}

void FieldWidget::setWidgetWidth(int w)
{
    resize(w, height());
    // Recorded so that the resize event a hidden widget receives later, on being shown, finds this
    // width and leaves alone a column set since.
    laidOutWidth_ = w;
    SetLabelWidth(fieldwidget::roundEven(w * 0.4));
}

void FieldWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize already laid out by setWidgetWidth is not laid out again.
    if (event->size().width() == laidOutWidth_)
        return;
    laidOutWidth_ = event->size().width();
    SetLabelWidth(fieldwidget::roundEven(width() * 0.4));
}

int FieldWidget::textHeight() const
{
    return QFontMetrics(font()).boundingRect(QStringLiteral("Tg")).height();
}

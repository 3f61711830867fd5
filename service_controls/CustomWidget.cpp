/*
 * A form field with a label and a button, whose text value is edited in a separate browser dialog.
 * The setters only store what the dialog will need; a click hands over the address, label, value
 * and asset dependencies. The value and dependencies are taken back together, and only when the
 * dialog reports 1.
 */
#include "CustomWidget.h"

#include "Automation.h"
#include "CustomWidgetBrowser.h"
#include "HVService.h"
#include "Prompter.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.CustomWidget", CustomWidget);

CustomWidget::CustomWidget(QWidget* parent)
    : FieldWidget(parent),
      widgetButton_(new QPushButton(QStringLiteral("Custom"), this)),
      widgetValue_(new QPlainTextEdit(this))
{
    widgetButton_->setObjectName(QStringLiteral("widgetButton"));
    widgetValue_->setObjectName(QStringLiteral("widgetValue"));
    widgetValue_->hide();
    widgetLabel_->setGeometry(0, 1, 97, 15);
    widgetButton_->setGeometry(104, 0, 65, 22);
    widgetValue_->setGeometry(192, 0, 113, 22);
    resize(320, 24);
    connect(widgetButton_, &QPushButton::clicked, this, &CustomWidget::showPageDialog);
}

void CustomWidget::setHVS(HVService* hvs)
{
    hvs_ = hvs;
}

void CustomWidget::setValue(const QString& val)
{
    value_ = val;
    widgetValue_->setPlainText(val);
}

void CustomWidget::setButtonText(const QString& val)
{
    widgetButton_->setText(val);
}

void CustomWidget::SetDimensions(int Width, int height)
{
    // Zero stands for the default size, 800 by 600, and each side is decided separately: (0, 400)
    // gives 800 by 400.
    dialogWidth_ = qint16(Width) == 0 ? 800 : qint16(Width);
    dialogHeight_ = qint16(height) == 0 ? 600 : qint16(height);
}

QVariant CustomWidget::SetAssetDependencies(const QString& val)
{
    assetDependencies_ = val;
    return QVariant();
}

void CustomWidget::SetLabelWidth(int w)
{
    // The height follows the label text even when `w` is below 1; in that case the widths and the
    // button stay as they are.
    widgetLabel_->resize(widgetLabel_->width(), textHeight());
    if (w < 1)
        return;
    widgetLabel_->resize(w, widgetLabel_->height());
    // The button moves to the label's new right edge plus the gap and is sized to its current
    // caption plus 24 pixels, so set the caption first.
    widgetButton_->setGeometry(w + fieldwidget::kGap, widgetButton_->y(),
                               QFontMetrics(widgetButton_->font())
                                       .horizontalAdvance(widgetButton_->text()) + 24,
                               widgetButton_->height());
}

void CustomWidget::showPageDialog()
{
    if (url_.isEmpty()) {
        Prompter::instance().message(this, tr("This field has no page to edit it with."),
                                     QStringLiteral("ZelvoWebServiceControls"));
        return;
    }
    CustomWidgetBrowser dialog(window());
    openDialog_ = &dialog;
    // When this returns false the dialog is never run and the stored value stays untouched.
    if (dialog.ShowModalDialog(hvs_.data(), url_, GetLabel(), value_, assetDependencies_)) {
        dialog.resize(dialogWidth_, dialogHeight_);
        dialog.exec();
        if (dialog.dialogResult == 1) {
            value_ = dialog.GetValue().toString();
            assetDependencies_ = dialog.getAssetDependencies().toString();
        }
    }
    // The dialog lives on the stack, so the pointer must be cleared before this function returns.
    openDialog_ = nullptr;
}

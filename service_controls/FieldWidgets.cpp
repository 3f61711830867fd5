/*
 * Builds the form fields from a label and a standard Qt editor, placed by hand and laid out again
 * through SetLabelWidth. Values go in and out as strings, and the editor itself holds the current
 * value. TextAssetWidget also keeps a guid beside its text and can fill both from a picker dialog
 * that it drives by member name. For that it needs the service object from setHVS first, and it
 * passes on the extension and folder names set by then.
 */
#include "FieldWidgets.h"

#include "Automation.h"
#include "Collection.h"
#include "HVService.h"
#include "Prompter.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QToolButton>

#include <memory>

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.TextWidget", TextWidget);
ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.TextAreaWidget", TextAreaWidget);
ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.CheckboxWidget", CheckboxWidget);
ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.TextAssetWidget", TextAssetWidget);

using fieldwidget::kGap;

// ---- TextWidget ----------------------------------------------------------------

TextWidget::TextWidget(QWidget* parent) : FieldWidget(parent), widgetValue_(new QLineEdit(this))
{
    widgetValue_->setObjectName(QStringLiteral("widgetValue"));
    widgetLabel_->setGeometry(0, 0, 97, 15);
    widgetValue_->setGeometry(104, 0, 200, 22);
    // These sizes hold until the first layout, since laidOutWidth_ starts at -1 and so matches no
    // real width.
    resize(328, 24);
}

void TextWidget::setValue(const QString& val)
{
    widgetValue_->setText(val);
}

QString TextWidget::GetValue() const
{
    return widgetValue_->text();
}

void TextWidget::SetLabelWidth(int w)
{
    // The label's height follows the font even when w is below 1 and the columns stay as they are.
    widgetLabel_->resize(widgetLabel_->width(), textHeight());
    if (w < 1)
        return;
    widgetLabel_->resize(w, widgetLabel_->height());
    // The editor takes what the label and the gap leave. In a widget 328 wide with w = 131, it
    // starts at 141 and is 187 wide.
    const int left = w + kGap;
    widgetValue_->setGeometry(left, widgetValue_->y(), width() - left, widgetValue_->height());
}

// ---- TextAreaWidget ------------------------------------------------------------

TextAreaWidget::TextAreaWidget(QWidget* parent)
    : FieldWidget(parent), widgetValue_(new QPlainTextEdit(this))
{
    widgetValue_->setObjectName(QStringLiteral("widgetValue"));
    widgetLabel_->setGeometry(0, 16, 97, 25);
    widgetValue_->setGeometry(104, 0, 200, 59);
    resize(328, 64);
}

void TextAreaWidget::setValue(const QString& val)
{
    widgetValue_->setPlainText(val);
}

QString TextAreaWidget::GetValue() const
{
    return widgetValue_->toPlainText();
}

void TextAreaWidget::SetLabelWidth(int w)
{
    // Unlike the one-line fields, the label keeps its height of 25 here, so a w below 1 changes
    // nothing at all.
    if (w < 1)
        return;
    widgetLabel_->resize(w, widgetLabel_->height());
    const int left = w + kGap;
    widgetValue_->setGeometry(left, widgetValue_->y(), width() - left, widgetValue_->height());
}

// ---- CheckboxWidget ------------------------------------------------------------

CheckboxWidget::CheckboxWidget(QWidget* parent)
    : FieldWidget(parent), widgetValue_(new QCheckBox(this))
{
    widgetValue_->setObjectName(QStringLiteral("widgetValue"));
    widgetLabel_->setGeometry(0, 0, 97, 17);
    widgetValue_->setGeometry(104, 0, 25, 17);
    resize(328, 24);
}

void CheckboxWidget::setValue(const QString& val)
{
    // Case does not matter, so "true" and "True" both check the box. Other text, such as "1" or an
    // empty string, unchecks it.
    widgetValue_->setChecked(val.toUpper() == QLatin1String("TRUE"));
}

QString CheckboxWidget::GetValue() const
{
    // setValue accepts both of these strings, so a value read here can be written back unchanged.
    return widgetValue_->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
}

void CheckboxWidget::SetLabelWidth(int w)
{
    widgetLabel_->resize(widgetLabel_->width(), textHeight());
    if (w < 1)
        return;
    widgetLabel_->resize(w, widgetLabel_->height());
    // The box only moves. It keeps its own size instead of filling the rest of the width as a text
    // editor does.
    widgetValue_->move(w + kGap, widgetValue_->y());
}

// ---- TextAssetWidget -----------------------------------------------------------

namespace {

// The picture of the picker button: a small folder.
QIcon folderIcon()
{
    QPixmap pixmap(15, 13);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(120, 90, 20));
    painter.setBrush(QColor(240, 200, 90));
    // With a one-pixel outline this covers 15 by 10 pixels, which reaches exactly to the right and
    // bottom edges of the pixmap.
    painter.drawRect(0, 3, 14, 9);
    painter.drawRect(0, 1, 6, 2);
    return QIcon(pixmap);
}

}  // namespace

TextAssetWidget::TextAssetWidget(QWidget* parent)
    : FieldWidget(parent), widgetValue_(new QLineEdit(this)), command1_(new QToolButton(this))
{
    widgetValue_->setObjectName(QStringLiteral("widgetValue"));
    command1_->setObjectName(QStringLiteral("Command1"));
    command1_->setIcon(folderIcon());
    command1_->setToolTip(tr("Choose an asset"));
    widgetLabel_->setGeometry(0, 0, 97, 25);
    widgetValue_->setGeometry(104, 0, 200, 22);
    command1_->setGeometry(305, 0, 20, 22);
    resize(328, 24);
    // Catches the user emptying the box by hand. Other edits keep the guid, even though the text
    // then differs from what the picker returned.
    connect(widgetValue_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            guid_.clear();
    });
    connect(command1_, &QToolButton::clicked, this, &TextAssetWidget::ShowAssetPicker);
}

void TextAssetWidget::setHVS(HVService* hvs)
{
    hvs_ = hvs;
}

void TextAssetWidget::setValue(const QString& val)
{
    widgetValue_->setText(val);
    // The box sends textChanged only when its text really changes. Setting an empty value on an
    // already empty box sends nothing, so a guid set by setGuid has to be cleared here.
    if (val.isEmpty())
        guid_.clear();
}

QString TextAssetWidget::GetValue() const
{
    return widgetValue_->text();
}

void TextAssetWidget::ShowAssetPicker()
{
    const QString title = QStringLiteral("ZelvoWebServiceControls");
    // hvs_ is a QPointer, so it also becomes null when the service object is destroyed after
    // setHVS.
    if (!hvs_) {
        // The picker lists the account's folders through the service object.
        Prompter::instance().message(this, QStringLiteral("hvs not supplied"), title);
        return;
    }
    QString error;
    std::unique_ptr<QObject> picker(
        automation::createObject(QStringLiteral("ZelvoWebServiceControls.AssetPicker"), &error));
    // The cast yields null both when no object was created and when the object is not a dialog, so
    // one check covers both cases.
    auto* dialog = qobject_cast<QDialog*>(picker.get());
    if (!dialog) {
        Prompter::instance().message(this, tr("The asset library is not available."), title);
        return;
    }
    QVariantList args{QVariant::fromValue<QObject*>(hvs_.data()), ext_,
                      QVariant(restrictedFolders_)};
    // The folder names go first as a string list. Only a refusal of the arguments leads to a
    // second try with a Collection; another failure goes straight to the message below.
    automation::CallResult init = automation::invoke(dialog, QStringLiteral("Init"), args);
    if (init.status == automation::CallStatus::BadArguments) {
        // A picker that takes the folder names as a collection.
        auto* folders = new Collection(dialog);
        for (const QString& name : restrictedFolders_)
            folders->Add(name);
        QVariantList withCollection{QVariant::fromValue<QObject*>(hvs_.data()), ext_,
                                    QVariant::fromValue<QObject*>(folders)};
        init = automation::invoke(dialog, QStringLiteral("Init"), withCollection);
    }
    if (!init) {
        Prompter::instance().message(this, tr("The asset library could not be opened: %1")
                                               .arg(init.error), title);
        return;
    }
    // Gives the dialog the form's window as parent, so that it opens over the form. The unique_ptr
    // still deletes it when this method returns, and that also takes it out of the parent's
    // children.
    dialog->setParent(window(), Qt::Dialog);
    if (automation::hasMember(dialog, QStringLiteral("ShowModal")))
        automation::invoke(dialog, QStringLiteral("ShowModal"));
    else
        dialog->exec();
    // The results are read from the closed dialog, which still exists here. A result other than 1
    // leaves the text and the guid as they were.
    if (automation::invoke(dialog, QStringLiteral("returnValue")).value.toInt() != 1)
        return;
    // The guid has to come before the value. If the picker returns an empty value, setValue then
    // clears this guid, whereas the opposite order would leave a guid without a text.
    setGuid(automation::invoke(dialog, QStringLiteral("guid")).value.toString());
    setValue(automation::invoke(dialog, QStringLiteral("value")).value.toString());
}

void TextAssetWidget::SetLabelWidth(int w)
{
    widgetLabel_->resize(widgetLabel_->width(), textHeight());
    if (w < 1)
        return;
    widgetLabel_->resize(w, widgetLabel_->height());
    const int left = w + kGap;
    // The button stays at the right edge and the text box ends 2 pixels before it. With a width of
    // 328, a button of 20 and w = 131, the button is at 308 and the box runs from 141 for 165
    // pixels.
    const int buttonLeft = width() - command1_->width();
    command1_->move(buttonLeft, command1_->y());
    widgetValue_->setGeometry(left, widgetValue_->y(), buttonLeft - left - 2,
                              widgetValue_->height());
}

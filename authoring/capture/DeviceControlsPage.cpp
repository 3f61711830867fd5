/*
 * Builds one row per device control and keeps it in step with the device through a reading and a
 * writing function. A user's change goes through change(), which writes one value and then has
 * refresh() read all controls again, because one setting can lock or unlock others. restore() and
 * setDefaults() gather their target values from the list read at construction and hand them to
 * writeAll(). Editors are found by control id, and busy_ keeps a second change out while a write
 * is running.
 */
#include "DeviceControlsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

DeviceControlsPage::DeviceControlsPage(Reader read, Writer write, QWidget* parent)
    : QWidget(parent)
    , read_(std::move(read))
    , write_(std::move(write))
{
    opened_ = read_();
    auto* grid = new QGridLayout;
    int row = 0;
    for (const DeviceControl& c : opened_) {
        const quint32 id = c.id;
        QWidget* editor = nullptr;
        switch (c.type) {
        case DeviceControl::Type::Integer: {
            auto* slider = new QSlider(Qt::Horizontal, this);
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(c.step);
            // A tenth of the range, but at least one step: 0 to 255 in steps of 1 pages by 25,
            // while 0 to 5 pages by 1 instead of 0.
            slider->setPageStep(std::max(c.step, (c.maximum - c.minimum) / 10));
            slider->setMinimumWidth(200);
            // Dragging changes the device once, when the slider is let go;
            // keys and clicks change it at once.
            const QString unit = c.unit;
            connect(slider, &QSlider::valueChanged, this, [this, id, slider, unit](int value) {
                if (readouts_.contains(id))
                    readouts_.value(id)->setText(QString::number(value) + unit);
                if (!slider->isSliderDown())
                    change(id, value);
            });
            connect(slider, &QSlider::sliderReleased, this, [this, id, slider] { change(id, slider->value()); });
            auto* readout = new QLabel(this);
            readout->setMinimumWidth(48);
            readouts_.insert(id, readout);
            grid->addWidget(readout, row, 2);
            editor = slider;
            break;
        }
        case DeviceControl::Type::Boolean: {
            auto* box = new QCheckBox(this);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { change(id, on ? 1 : 0); });
            editor = box;
            break;
        }
        case DeviceControl::Type::Menu: {
            auto* list = new QComboBox(this);
            for (const auto& [value, caption] : c.menu)
                list->addItem(caption, value);
            // The activated signal comes only from the user's choice, and the item's data holds
            // the device's value, which need not be the list index.
            connect(list, &QComboBox::activated, this,
                [this, id, list](int index) { change(id, list->itemData(index).toInt()); });
            editor = list;
            break;
        }
        case DeviceControl::Type::Button: {
            auto* button = new QPushButton(c.name, this);
            connect(button, &QPushButton::clicked, this, [this, id] { change(id, 1); });
            editor = button;
            break;
        }
        }
        editor->setObjectName(c.name);
        editors_.insert(id, editor);
        auto* label = new QLabel(c.type == DeviceControl::Type::Button ? QString() : c.name + QLatin1Char(':'), this);
        label->setBuddy(editor);
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        // Must follow the inserts above, since show() finds the editor and its readout by id.
        show(c);
        ++row;
    }
    auto* defaults = new QPushButton(QStringLiteral("&Default"), this);
    defaults->setObjectName(QStringLiteral("defaultButton"));
    defaults->setEnabled(!opened_.isEmpty());
    connect(defaults, &QPushButton::clicked, this, &DeviceControlsPage::setDefaults);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(defaults, 0, Qt::AlignRight);
}

QWidget* DeviceControlsPage::editor(const QString& name) const
{
    for (QWidget* w : editors_)
        if (w->objectName() == name)
            return w;
    return nullptr;
}

QString DeviceControlsPage::valueText(const QString& name) const
{
    for (auto it = editors_.cbegin(); it != editors_.cend(); ++it)
        if (it.value()->objectName() == name && readouts_.contains(it.key()))
            return readouts_.value(it.key())->text();
    return {};
}

void DeviceControlsPage::show(const DeviceControl& c)
{
    QWidget* editor = editors_.value(c.id);
    if (!editor)
        return;
    // Without the blocker, setting a slider or check box here would raise its signal and write the
    // value back to the device.
    const QSignalBlocker block(editor);
    if (auto* slider = qobject_cast<QSlider*>(editor)) {
        slider->setValue(c.value);
        if (readouts_.contains(c.id))
            readouts_.value(c.id)->setText(QString::number(c.value) + c.unit);
    } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        box->setChecked(c.value != 0);
    } else if (auto* list = qobject_cast<QComboBox*>(editor)) {
        // A value missing from the menu gives -1, which leaves the list without a choice.
        list->setCurrentIndex(list->findData(c.value));
    }
    editor->setEnabled(!c.inactive && !c.readOnly);
}

void DeviceControlsPage::refresh()
{
    for (const DeviceControl& c : read_())
        show(c);
}

// Writes one value and then shows what the device holds, whether or not it took the change. A call
// that comes while busy_ is set writes nothing.
void DeviceControlsPage::change(quint32 id, int value)
{
    // Asking PulseAudio lets events run: a second change waits for the first.
    if (busy_)
        return;
    busy_ = true;
    QString error;
    const bool done = write_(id, value, &error);
    // Other settings may have come on or gone off with this one.
    refresh();
    busy_ = false;
    if (!done)
        emit refused(error);
}

void DeviceControlsPage::writeAll(const QHash<quint32, int>& values)
{
    busy_ = true;
    QStringList errors;
    // Values the switches leave changeable now go first (a manual exposure
    // before automatic exposure comes back), then the switches, then the
    // values that the switches have made changeable.
    for (bool switches : { false, true, false }) {
        // The controls are read again for each pass, so that locks changed by the pass before
        // count. With automatic exposure now on and a saved state of manual at 100, the first pass
        // skips the exposure, the second turns automatic off and the third writes 100 if the
        // device holds another value.
        for (const DeviceControl& c : read_()) {
            const bool isSwitch = c.type == DeviceControl::Type::Boolean || c.type == DeviceControl::Type::Menu;
            // Buttons have no value to put back, and a value the device already holds is not
            // written again.
            if (isSwitch != switches || c.type == DeviceControl::Type::Button || c.readOnly || c.inactive
                || !values.contains(c.id) || values.value(c.id) == c.value)
                continue;
            QString error;
            if (!write_(c.id, values.value(c.id), &error))
                errors << error;
        }
    }
    refresh();
    busy_ = false;
    // A refusal does not stop the passes; all reasons are gathered and reported in one signal.
    if (!errors.isEmpty())
        emit refused(errors.join(QLatin1Char('\n')));
}

void DeviceControlsPage::restore()
{
    QHash<quint32, int> values;
    for (const DeviceControl& c : opened_)
        values.insert(c.id, c.value);
    writeAll(values);
}

void DeviceControlsPage::setDefaults()
{
    QHash<quint32, int> values;
    for (const DeviceControl& c : opened_)
        values.insert(c.id, c.defaultValue);
    writeAll(values);
}

#include "TimingOffsetDialog.h"

#include "WindowPlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double Limit = 1.0;
constexpr int SliderSteps = 100;  // the slider shows hundredths of a second

// Accepts the C form and the user's own decimal separator.
bool parseNumber(const QString& text, double& value)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double number = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        number = QLocale().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

}  // namespace

TimingOffsetDialog::TimingOffsetDialog(const QString& title, const QString& inputName,
                                       const QString& sliderName, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    WindowPlacement::fitTitle(this);
    setModal(true);

    input_ = new QLineEdit(this);
    input_->setObjectName(inputName);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(sliderName);
    slider_->setRange(-SliderSteps, SliderSteps);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(10);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("okCmd"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelCmd"));
    cancel->setAutoDefault(false);

    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(new QLabel(tr("Sync"), this));
    valueRow->addWidget(input_);
    valueRow->addWidget(new QLabel(tr("secs"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(valueRow);
    layout->addWidget(slider_);
    layout->addLayout(buttons);

    connect(input_, &QLineEdit::editingFinished, this, &TimingOffsetDialog::leaveInput);
    connect(slider_, &QSlider::valueChanged, this, &TimingOffsetDialog::sliderChanged);
    connect(ok, &QPushButton::clicked, this, &TimingOffsetDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &TimingOffsetDialog::reject);
}

QString TimingOffsetDialog::NumberText(double value)
{
    if (value == 0)
        return QStringLiteral("0");  // never "-0"
    return QString::number(value, 'g', 15);
}

void TimingOffsetDialog::Init(double value)
{
    value_ = value;
    initial_ = value;
    changed = false;
    load();
}

void TimingOffsetDialog::showEvent(QShowEvent* event)
{
    // Each showing starts from the stored value, as a fresh window would.
    if (!event->spontaneous())
        load();
    QDialog::showEvent(event);
}

void TimingOffsetDialog::load()
{
    input_->setText(NumberText(value_));
    leaveInput();
}

void TimingOffsetDialog::leaveInput()
{
    double value = 0;
    if (!parseNumber(input_->text(), value)) {
        input_->setText(NumberText(double(slider_->value()) / SliderSteps));
        return;
    }
    if (value > Limit) {
        value = Limit;
        input_->setText(QStringLiteral("1.0"));
    } else if (value < -Limit) {
        value = -Limit;
        input_->setText(QStringLiteral("-1.0"));
    }
    // The text keeps its finer digits; only the slider is rounded (halves to even).
    const QSignalBlocker blocker(slider_);
    slider_->setValue(int(std::nearbyint(value * SliderSteps)));
}

void TimingOffsetDialog::sliderChanged(int position)
{
    input_->setText(NumberText(double(position) / SliderSteps));
}

void TimingOffsetDialog::okClicked()
{
    leaveInput();
    double value = 0;
    if (parseNumber(input_->text(), value))
        value_ = value;
    result = 1;
    changed = value_ != initial_;
    accept();
}

void TimingOffsetDialog::reject()
{
    result = 2;
    changed = false;
    QDialog::reject();
}

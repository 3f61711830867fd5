/*
 * Shows a quota as one row of widgets: a description, the used and limit texts, a bar and a
 * percentage. The description, both texts and the bar's value live in the child widgets
 * themselves, so the constructor has to create those before anything reads or sets them, while
 * colours, font and styles are plain fields. Setters store a value and then emit propertyChanged
 * with the property's name. ReadProperties and WriteProperties move the same values from and to a
 * QVariantMap, and both fall back on the same defaults.
 */
#include "QuotaBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBlack(0, 0, 0);

}  // namespace

const QString QuotaBar::kDefaultDescription = QStringLiteral("Viewer Hours per month");

QuotaBar::QuotaBar(QWidget* parent) : QWidget(parent)
{
    quotaDesc = new QLabel(this);
    quotaDesc->setObjectName(QStringLiteral("quotaDesc"));
    used = new QLabel(QStringLiteral("00:00:00"), this);
    used->setObjectName(QStringLiteral("used"));
    used->setAlignment(Qt::AlignCenter);
    limit = new QLabel(QStringLiteral("00:00:00"), this);
    limit->setObjectName(QStringLiteral("limit"));
    limit->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // The bar's own text is off because percentUsedText shows the figure, which can lie outside
    // the bar's range.
    ProgressBar1->setTextVisible(false);
    percentUsedText = new QLabel(this);
    percentUsedText->setObjectName(QStringLiteral("percentUsedText"));
    percentUsedText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    quotaDesc->setMinimumWidth(140);
    used->setMinimumWidth(64);
    limit->setMinimumWidth(64);
    percentUsedText->setMinimumWidth(48);
    row->addWidget(quotaDesc);
    row->addWidget(used);
    row->addWidget(limit);
    // The stretch of 1 gives the bar the spare width, as the labels have none.
    row->addWidget(ProgressBar1, 1);
    row->addWidget(percentUsedText);

    InitProperties();
}

// `name` has to be spelled as the key used in the property bag, since listeners receive it
// unchanged.
void QuotaBar::changed(const char* name)
{
    emit propertyChanged(QString::fromLatin1(name));
}

// Falls back to the application font for a bar without a parent. The result can differ between
// calls, as it follows the parent's current font.
QFont QuotaBar::ambientFont() const
{
    return parentWidget() ? parentWidget()->font() : QApplication::font();
}

void QuotaBar::setBackColor(const QColor& colour)
{
    backColor_ = colour;
    changed("BackColor");
}

void QuotaBar::setForeColor(const QColor& colour)
{
    foreColor_ = colour;
    changed("ForeColor");
}

void QuotaBar::setEnabledProperty(bool enabled)
{
    enabled_ = enabled;
    changed("Enabled");
}

void QuotaBar::setFontProperty(const QFont& font)
{
    font_ = font;
    changed("Font");
}

void QuotaBar::setBackStyle(short style)
{
    backStyle_ = style;
    changed("BackStyle");
}

void QuotaBar::setBorderStyle(short style)
{
    borderStyle_ = style;
    changed("BorderStyle");
}

// Assigns the fields directly instead of through the setters, so no propertyChanged is emitted
// during construction.
void QuotaBar::InitProperties()
{
    backColor_ = kBlack;
    foreColor_ = kBlack;
    enabled_ = false;
    font_ = ambientFont();
    backStyle_ = 0;
    borderStyle_ = 0;
}

void QuotaBar::ReadProperties(const QVariantMap& bag)
{
    // A key missing from the bag yields the fallback, which is how values left out by
    // WriteProperties come back.
    const auto read = [&bag](const char* name, const QVariant& fallback) {
        return bag.value(QString::fromLatin1(name), fallback);
    };
    backColor_ = read("BackColor", kBlack).value<QColor>();
    foreColor_ = read("ForeColor", kBlack).value<QColor>();
    enabled_ = read("Enabled", false).toBool();
    font_ = read("Font", ambientFont()).value<QFont>();
    backStyle_ = short(read("BackStyle", 0).toInt());
    borderStyle_ = short(read("BorderStyle", 0).toInt());
    quotaDesc->setText(read("description", kDefaultDescription).toString());
    used->setText(read("quotaUsed", QStringLiteral("00:00:00")).toString());
    limit->setText(read("quotaLimit", QStringLiteral("00:00:00")).toString());
    const float percent = read("percentUsed", 0.0f).toFloat();
    // The finite check comes first because clamp would let NaN through and lround has no defined
    // result for it.
    ProgressBar1->setValue(
        int(std::lround(std::clamp(std::isfinite(percent) ? percent : 0.0f, 0.0f, 100.0f))));
}

QVariantMap QuotaBar::WriteProperties() const
{
    QVariantMap bag;
    // Stores only what differs from the default, so each fallback here must equal the one in
    // ReadProperties. A font equal to the ambient one is left out too, and a later read then takes
    // the ambient font of that moment.
    const auto write = [&bag](const char* name, const QVariant& value, const QVariant& fallback) {
        if (value != fallback)
            bag.insert(QString::fromLatin1(name), value);
    };
    write("BackColor", backColor_, kBlack);
    write("ForeColor", foreColor_, kBlack);
    write("Enabled", enabled_, false);
    write("Font", font_, ambientFont());
    write("BackStyle", backStyle_, short(0));
    write("BorderStyle", borderStyle_, short(0));
    write("description", description(), kDefaultDescription);
    write("quotaUsed", quotaUsed(), QStringLiteral("00:00:00"));
    write("quotaLimit", quotaLimit(), QStringLiteral("00:00:00"));
    write("percentUsed", percentUsed(), 0.0f);
    return bag;
}

QString QuotaBar::description() const { return quotaDesc->text(); }
void QuotaBar::setDescription(const QString& text)
{
    quotaDesc->setText(text);
    emit propertyChanged(QStringLiteral("description"));
}
QString QuotaBar::quotaUsed() const { return used->text(); }
void QuotaBar::setQuotaUsed(const QString& text)
{
    used->setText(text);
    emit propertyChanged(QStringLiteral("quotaUsed"));
}
QString QuotaBar::quotaLimit() const { return limit->text(); }
void QuotaBar::setQuotaLimit(const QString& text)
{
    limit->setText(text);
    emit propertyChanged(QStringLiteral("quotaLimit"));
}

// Returns the bar's whole number from 0 to 100, not the value last set: after setPercentUsed(42.6)
// it gives 43, and that is also what goes into the bag.
float QuotaBar::percentUsed() const { return float(ProgressBar1->value()); }

// Both limits are exclusive: 76 is still Normal, 76.5 is Warning, 90 is still Warning and 90.5 is
// Critical.
QuotaBar::Level QuotaBar::levelOf(float percent)
{
    if (percent > 90)
        return Level::Critical;
    if (percent > 76)
        return Level::Warning;
    return Level::Normal;
}

void QuotaBar::setPercentUsed(float percent)
{
    // NaN and both infinities count as 0, so an infinite value shows an empty bar, not a full one.
    const float shown = std::isfinite(percent) ? percent : 0.0f;
    ProgressBar1->setValue(int(std::lround(std::clamp(shown, 0.0f, 100.0f))));
    // The level uses the value before rounding and clamping: 90.4 puts the bar at 90 yet is
    // Critical.
    level_ = levelOf(shown);
    const char* colour = level_ == Level::Critical  ? "#ff0000"
                         : level_ == Level::Warning ? "#ffff00"
                                                    : "#00ff00";
    ProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(QLatin1String(colour)));
    // The empty style sheet takes the red off again once the level drops below Critical.
    used->setStyleSheet(level_ == Level::Critical ? QStringLiteral("color: #ff0000;") : QString());
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The text keeps the unclamped value with up to seven significant digits: 123.4 fills the bar
    // at 100 but reads 123.4 with the locale's decimal sign.
    percentUsedText->setText(locale.toString(shown, 'g', 7) + QLatin1Char('%'));
    emit propertyChanged(QStringLiteral("percentUsed"));
}

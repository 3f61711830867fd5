#include "QuotaBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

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
    row->addWidget(ProgressBar1, 1);
    row->addWidget(percentUsedText);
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

float QuotaBar::percentUsed() const { return float(ProgressBar1->value()); }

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
    const float shown = std::isfinite(percent) ? percent : 0.0f;
    ProgressBar1->setValue(int(std::lround(std::clamp(shown, 0.0f, 100.0f))));
    level_ = levelOf(shown);
    const char* colour = level_ == Level::Critical  ? "#ff0000"
                         : level_ == Level::Warning ? "#ffff00"
                                                    : "#00ff00";
    ProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(QLatin1String(colour)));
    used->setStyleSheet(level_ == Level::Critical ? QStringLiteral("color: #ff0000;") : QString());
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    percentUsedText->setText(locale.toString(shown, 'g', 7) + QLatin1Char('%'));
    emit propertyChanged(QStringLiteral("percentUsed"));
}

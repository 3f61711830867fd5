#include "SlideTrimDialog.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace {

QString markText(double seconds) { return seconds > 0 ? QString::number(seconds, 'f', 2) : QString(); }

double markValue(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v > 0 ? v : 0;
}

} // namespace

SlideTrimDialog::SlideTrimDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TrimVideo"));
    setWindowTitle(QStringLiteral("Trim Video"));
    auto* form = new QFormLayout(this);
    markIn_ = new QLineEdit(this);
    markIn_->setObjectName(QStringLiteral("markIn"));
    markOut_ = new QLineEdit(this);
    markOut_->setObjectName(QStringLiteral("markOut"));
    form->addRow(QStringLiteral("Start (seconds from the slide's start):"), markIn_);
    form->addRow(QStringLiteral("End (seconds from the slide's start):"), markOut_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SlideTrimDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SlideTrimDialog::Init(const QString& file, double clipStart, double clipEnd, double markIn, double markOut)
{
    length_ = clipEnd - clipStart;
    setWindowTitle(QStringLiteral("Trim Video - %1 (%2 s)").arg(QFileInfo(file).fileName()).arg(length_, 0, 'f', 2));
    markIn_->setText(markText(markIn));
    markOut_->setText(markText(markOut));
}

void SlideTrimDialog::okClicked()
{
    g_startOffset = markValue(markIn_->text());
    g_endOffset = markValue(markOut_->text());
    result = true;
    accept();
}

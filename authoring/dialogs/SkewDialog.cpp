#include "SkewDialog.h"

SkewDialog::SkewDialog(QWidget* parent)
    : TimingOffsetDialog(tr("Adjust Slide Sync"), QStringLiteral("skewInput"),
                         QStringLiteral("skewSlider"), parent)
{
    setObjectName(QStringLiteral("SkewDialog"));
}

#include "SyncDialog.h"

SyncDialog::SyncDialog(QWidget* parent)
    : TimingOffsetDialog(tr("Adjust Audio Sync"), QStringLiteral("syncInput"),
                         QStringLiteral("syncSlider"), parent)
{
    setObjectName(QStringLiteral("SyncDialog"));
}

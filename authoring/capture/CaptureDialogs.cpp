#include "CaptureDialogs.h"

#include "CaptureGraphDialog.h"
#include "CapturePropertiesDialog.h"

CaptureDialogs::CaptureDialogs(std::function<QWidget*()> parent)
    : parent_(std::move(parent))
{
}

bool CaptureDialogs::showDialog(CaptureEngine& engine, int id, QString* error)
{
    CapturePropertiesDialog dialog(engine, id, parent_ ? parent_() : nullptr);
    if (dialog.pageCount() == 0) {
        if (error)
            *error = QStringLiteral("%1: the present devices have nothing to set").arg(CapturePropertiesDialog::titleOf(id));
        return false;
    }
    dialog.exec();
    return true;
}

bool CaptureDialogs::showGraph(CaptureEngine&, const QString& text, QString*)
{
    CaptureGraphDialog dialog(text, parent_ ? parent_() : nullptr);
    dialog.exec();
    return true;
}

#include "CaptureDialogs.h"

#include "CaptureGraphDialog.h"
#include "CapturePropertiesDialog.h"

#include <QApplication>

namespace {

// A window that waits for the user shows the normal pointer, also when it
// opens in the middle of a command that shows the hourglass.
class NormalPointer {
public:
    NormalPointer()
        : pushed_(QApplication::overrideCursor() != nullptr)
    {
        if (pushed_)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalPointer()
    {
        if (pushed_)
            QApplication::restoreOverrideCursor();
    }
    NormalPointer(const NormalPointer&) = delete;
    NormalPointer& operator=(const NormalPointer&) = delete;

private:
    bool pushed_;
};

} // namespace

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
    const NormalPointer pointer;
    dialog.exec();
    return true;
}

bool CaptureDialogs::showGraph(CaptureEngine&, const QString& text, QString*)
{
    CaptureGraphDialog dialog(text, parent_ ? parent_() : nullptr);
    const NormalPointer pointer;
    dialog.exec();
    return true;
}

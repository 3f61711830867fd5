#include "captureForm.h"

#include <QLayout>
#include <QStyle>
#include <QTreeWidget>

namespace {
constexpr int kStatusTag = Qt::UserRole + 1;
}

captureForm::captureForm(QWidget* parent)
    : WindowListForm(
          QStringLiteral("Click on one of the applications listed below for screen capture"), parent)
{
    setWindowTitle(QStringLiteral("Orbette Screen Capture"));
}

bool captureForm::Init()
{
    if (!initRecorder())
        return false;
    ImageList1.insert(QStringLiteral("null"), style()->standardIcon(QStyle::SP_FileIcon));
    layout()->activate(); // the list's width is known from here on
    Listview1->setHeaderLabels({QStringLiteral("Task"), QStringLiteral("Status")});
    Listview1->setColumnWidth(0, Listview1->width() * 65 / 100);
    Listview1->setColumnWidth(1, Listview1->width() * 15 / 100);
    Listview1->clearSelection();
    RefreshWindowList();
    Listview1->setCurrentItem(nullptr);
    SetHotkey();
    return true;
}

void captureForm::RefreshWindowList()
{
    addWindowRows();
    for (int i = 0; i < Listview1->topLevelItemCount() && i < tasks->Count(); ++i) {
        QTreeWidgetItem* row = Listview1->topLevelItem(i);
        const QString status = QString::number(tasks->Status(i + 1));
        if (row->data(0, kStatusTag).toString() != status) {
            row->setText(1, status == QLatin1String("0") ? QStringLiteral("Running")
                                                          : QStringLiteral("Not Responding"));
            row->setData(0, kStatusTag, status);
        }
    }
}

void captureForm::rowChosen(int rowPosition)
{
    const int entry = rowPosition;
    const ScreenRecorder::Mode mode = captureMode();
    ltmmCapture->setSourceWindow(tasks->hwnd(entry));
    runStart([&]() -> QString {
        if (QString error = ltmmCapture->prepare(mode); !error.isEmpty())
            return error;
        minimiseForRecording();
        emit ScreenCaptureStart();
        if (isUnloaded())
            return {};
        tasks->Activate(entry);
        processPendingMessages();
        return startRecording(mode);
    });
}

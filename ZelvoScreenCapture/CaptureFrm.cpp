#include "CaptureFrm.h"

#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QStyle>
#include <QTreeWidget>

CaptureFrm::CaptureFrm(QWidget* parent)
    : WindowListForm(QStringLiteral("Select 'Full screen capture' to record the entire desktop or click "
                                    "on one of the other applications listed above to capture only "
                                    "that application's window"),
                     parent)
{
    setWindowTitle(QStringLiteral("Screen Capture"));
}

bool CaptureFrm::Init()
{
    if (!initRecorder())
        return false;
    ImageList1.insert(QStringLiteral("null"), style()->standardIcon(QStyle::SP_FileIcon));
    ImageList1.insert(QStringLiteral("fullscreencap"), style()->standardIcon(QStyle::SP_ComputerIcon));
    layout()->activate(); // the list's width is known from here on
    Listview1->setHeaderLabels({QStringLiteral("Application")});
    Listview1->setColumnWidth(0, Listview1->width() * 85 / 100);
    Listview1->clearSelection();
    RefreshWindowList();
    Listview1->setCurrentItem(nullptr);
    SetHotkey();
    return true;
}

void CaptureFrm::RefreshWindowList()
{
    if (!rowByKey(QStringLiteral("h0"))) {
        auto* row = new QTreeWidgetItem(Listview1, {QStringLiteral("Full screen capture")});
        row->setData(0, Qt::UserRole, QStringLiteral("h0"));
        row->setIcon(0, ImageList1.value(QStringLiteral("fullscreencap")));
    }
    addWindowRows();
}

void CaptureFrm::rowChosen(int rowPosition)
{
    if (Listview1->topLevelItem(rowPosition - 1)->data(0, Qt::UserRole).toString() == QLatin1String("h0"))
        StartFullScreenCapture();
    else
        StartWindowCapture(rowPosition);
}

void CaptureFrm::StartWindowCapture(int rowPosition)
{
    const int entry = rowPosition - 1;
    const ScreenRecorder::Mode mode = captureMode();
    ltmmCapture->setSourceWindow(tasks->hwnd(entry));
    runStart([&]() -> QString {
        if (QString error = ltmmCapture->prepare(mode); !error.isEmpty())
            return error;
        tasks->Activate(entry);
        minimiseForRecording();
        processPendingMessages();
        emit ScreenCaptureStart();
        processPendingMessages();
        return startRecording(mode);
    });
}

void CaptureFrm::StartFullScreenCapture()
{
    const ScreenRecorder::Mode mode = captureMode();
    ltmmCapture->setSourceWindow(0);
    runStart([&]() -> QString {
        if (QString error = ltmmCapture->prepare(mode); !error.isEmpty())
            return error;
        minimiseForRecording();
        setWindowTitle(QStringLiteral("Click to Stop Screen Capture"));
        processPendingMessages();
        emit FullScreenCaptureStart();
        processPendingMessages();
        return startRecording(mode);
    });
}

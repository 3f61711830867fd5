#include "WindowListForm.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>
#include <QVBoxLayout>

WindowListForm::WindowListForm(const QString& label, QWidget* parent)
    : CaptureFormBase(parent)
    , Listview1(new QTreeWidget(this))
    , Label1(new QLabel(label, this))
{
    Listview1->setObjectName(QStringLiteral("Listview1"));
    Listview1->setRootIsDecorated(false);
    Listview1->setIconSize(QSize(16, 16));
    Listview1->setSortingEnabled(false);
    Listview1->setSelectionMode(QAbstractItemView::SingleSelection);
    Listview1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Listview1->viewport()->installEventFilter(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Listview1, 1);
    layout->addWidget(Label1);
    resize(420, 320);
}

QString WindowListForm::rowKey(x11::WindowId window)
{
    return QStringLiteral("h") + QString::number(window, 16).toUpper();
}

QTreeWidgetItem* WindowListForm::rowByKey(const QString& key) const
{
    for (int i = 0; i < Listview1->topLevelItemCount(); ++i)
        if (Listview1->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
            return Listview1->topLevelItem(i);
    return nullptr;
}

void WindowListForm::addWindowRows()
{
    tasks = std::make_unique<CTaskList>();
    tasks->setMode(0);
    tasks->Refresh();
    const x11::WindowId own = testAttribute(Qt::WA_WState_Created) ? x11::WindowId(winId()) : 0;
    for (int i = 1; i <= tasks->Count(); ++i) {
        if (tasks->hwnd(i) == own)
            continue;
        const QString key = rowKey(tasks->hwnd(i));
        QTreeWidgetItem* row = rowByKey(key);
        if (!row) {
            row = new QTreeWidgetItem(Listview1, {tasks->Caption(i)});
            row->setData(0, Qt::UserRole, key);
        }
        if (row->icon(0).isNull()) {
            const QImage icon = tasks->hIconSm(i);
            if (!icon.isNull())
                ImageList1.insert(key, QIcon(QPixmap::fromImage(icon)));
            row->setIcon(0, ImageList1.value(key));
        }
        if (row->text(0) != tasks->Caption(i))
            row->setText(0, tasks->Caption(i));
    }
}

bool WindowListForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Listview1->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* row = Listview1->itemAt(mouse->position().toPoint());
        if (!row) {
            Listview1->clearSelection();
            return false;
        }
        const int position = Listview1->indexOfTopLevelItem(row) + 1;
        // An answer that comes after the window has unloaded (its recording ended meanwhile)
        // starts nothing.
        if (confirmCapture() && !isUnloaded())
            rowChosen(position);
        return true;
    }
    return CaptureFormBase::eventFilter(watched, event);
}

#pragma once

// A capture window that offers the application windows in a list: the task
// list behind the rows, the rows' icons by key, and a choice made by
// releasing the mouse button over a row.

#include "CaptureFormBase.h"
#include "CTaskList.h"

#include <QHash>
#include <QIcon>

#include <memory>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class WindowListForm : public CaptureFormBase {
    Q_OBJECT
public:
    explicit WindowListForm(const QString& label, QWidget* parent = nullptr);

    QTreeWidget* list() const { return Listview1; }
    const CTaskList* taskList() const { return tasks.get(); }

protected:
    // The row's key: "h" and the window in upper-case hexadecimal.
    static QString rowKey(x11::WindowId window);
    QTreeWidgetItem* rowByKey(const QString& key) const;
    // A new task list; one row per entry after the rows already there,
    // reusing a row whose key exists.
    void addWindowRows();
    virtual void rowChosen(int rowPosition) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

    QTreeWidget* Listview1;
    QLabel* Label1;
    QHash<QString, QIcon> ImageList1;
    std::unique_ptr<CTaskList> tasks;
};

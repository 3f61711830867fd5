#pragma once

#include <QMainWindow>

class QAction;
class QMenu;

// The authoring program's only top-level window; its life is the program's life.
class MainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainFrm(QWidget* parent = nullptr);

    // A menu or menu item of the window by its control name, matched without
    // regard to case; nullptr when no item bears that name.
    QAction* menuByName(const QString& name) const;

private:
    void createMenus();

    QMenu* menuFile_ = nullptr;
};

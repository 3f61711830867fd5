#include "MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

MainFrm::MainFrm(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Orbette"));
    createMenus();
    resize(640, 480);
}

void MainFrm::createMenus()
{
    menuFile_ = menuBar()->addMenu(tr("&File"));
    menuFile_->menuAction()->setObjectName(QStringLiteral("menuFile"));

    QAction* exit = menuFile_->addAction(tr("E&xit"));
    exit->setObjectName(QStringLiteral("menuFileExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

QAction* MainFrm::menuByName(const QString& name) const
{
    const QList<QAction*> actions = findChildren<QAction*>();
    for (QAction* action : actions)
        if (action->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return action;
    // Menus' own actions belong to their QMenu, which the search above also reaches.
    return nullptr;
}

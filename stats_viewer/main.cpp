#include "StatsMainFrm.h"

#include "AppPath.h"
#include "GuardedApplication.h"
#include "Prompter.h"

#include <QApplication>

#include <memory>

namespace {

// Message boxes without a title of their own carry the program's name.
class ViewerPrompter : public QtPrompter {
public:
    QMessageBox::StandardButton message(QWidget* parent, const QString& text, const QString& title,
                                        QMessageBox::StandardButtons buttons, Icon icon) override
    {
        return QtPrompter::message(parent, text,
                                   title.isEmpty() ? QApplication::applicationName() : title,
                                   buttons, icon);
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    // The order form shows pages of the hosting service in QtWebEngine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrbetteStats"));
    Prompter::install(std::make_unique<ViewerPrompter>());
    MainFrm window;
    window.show();
    window.Form_Load(GetAppPath());
    return app.exec();
}

#include "StatsMainFrm.h"

#include "HVService.h"
#include "ProjectList.h"
#include "Prompter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <pugixml.hpp>

namespace {

const QString kSourceSystem = QStringLiteral("ORBETTEV4");

QMessageBox::StandardButton tell(QWidget* parent, const QString& text, const QString& title,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 Prompter::Icon icon = Prompter::Icon::None)
{
    return Prompter::instance().message(parent, text, title, buttons, icon);
}

}  // namespace

MainFrm::MainFrm(QWidget* parent) : HVProjectStatus(parent)
{
    setWindowTitle(QStringLiteral("Presentation Statistics"));
    setWindowFlags(Qt::Window);
    // The viewer shows no storage or audience totals in the project panel: each
    // box goes with its caption and unit beside it.
    auto* panel = ProjectFrame ? qobject_cast<QGridLayout*>(ProjectFrame->layout()) : nullptr;
    for (QWidget* w : {static_cast<QWidget*>(pStorage), static_cast<QWidget*>(summaryTotalHits),
                       static_cast<QWidget*>(summaryUniqueHits),
                       static_cast<QWidget*>(totalViewLength)}) {
        if (!w)
            continue;
        w->hide();
        const int index = panel ? panel->indexOf(w) : -1;
        if (index < 0)
            continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        panel->getItemPosition(index, &row, &column, &rows, &columns);
        for (int beside : {column - 1, column + 1})
            if (QLayoutItem* item = panel->itemAtPosition(row, beside); item && item->widget())
                item->widget()->hide();
    }
    cmdRetry = new QPushButton(QStringLiteral("Retry"), this);
    cmdRetry->setObjectName(QStringLiteral("cmdRetry"));
    cmdRetry->hide();
    // Retry sits with Refresh and Close.
    if (QLayout* top = layout())
        for (int i = 0; i < top->count(); ++i)
            if (auto* row = qobject_cast<QBoxLayout*>(top->itemAt(i)->layout());
                row && row->indexOf(cmdClose) >= 0) {
                row->insertWidget(row->indexOf(cmdClose), cmdRetry);
                break;
            }
    // The account may have been mended in the authoring program meanwhile.
    connect(cmdRetry, &QPushButton::clicked, this, [this] {
        settings_.ReadSettings(appPath_);
        login();
    });
}

MainFrm::~MainFrm()
{
    if (hvs_)
        hvs_->logout();
}

bool MainFrm::Form_Load(const QString& appPath)
{
    appPath_ = appPath;
    settings_.ReadSettings(appPath);
    // The invitations carry the presenter's name stored by the authoring program.
    Windows windows = defaultWindows();
    auto showEmail = windows.showEmail;
    windows.showEmail = [this, showEmail](QWidget* parent, HVService* hvs, const QString& link,
                                          const QString& folder, const QString& title,
                                          const QString&) {
        showEmail(parent, hvs, link, folder, title, GetPresenter());
    };
    setWindows(windows);
    return login();
}

bool MainFrm::login()
{
    hvs_ = ConnectToHV();
    setConnected(hvs_ != nullptr);
    if (!hvs_)
        return false;
    Init(nullptr, hvs_.get(), &settings_, QString());
    initialised_ = true;
    Timer1_Timer();
    return true;
}

void MainFrm::setConnected(bool connected)
{
    for (QWidget* w : {static_cast<QWidget*>(quotaFrame), static_cast<QWidget*>(projList),
                       static_cast<QWidget*>(ProjectFrame), static_cast<QWidget*>(cmdRefresh)})
        if (w)
            w->setEnabled(connected);
    cmdRetry->setVisible(!connected);
    cmdRetry->setEnabled(!connected);
}

std::unique_ptr<HVService> MainFrm::ConnectToHV()
{
    const QString title = QApplication::applicationName();
    if (!settings_.isLoginValid()) {
        tell(this,
             QStringLiteral("Your account is not properly set up. Click OK to go to the Account "
                            "Setup Screen"),
             title, QMessageBox::Ok | QMessageBox::Cancel);
        QApplication::processEvents();
        return nullptr;
    }
    auto service = std::make_unique<HVService>();
    if (service->Connect(settings_.GetHVPath(), settings_.GetUserName(),
                         settings_.GetUserPassword(), kSourceSystem, settings_.getAccountGuid(),
                         false, false)) {
        QApplication::processEvents();
        return service;
    }
    if (settings_.isLoginActivated() && service->lastErrID() == HVService::Incompatible)
        tell(this,
             QStringLiteral("The version of the application you are currently running is "
                            "incompatible with the Halvora service.\r\n Would you like to "
                            "upgrade to the newest version?"),
             QStringLiteral("Upgrade Required"), QMessageBox::Yes | QMessageBox::No,
             Prompter::Icon::Question);
    QApplication::processEvents();
    return nullptr;
}

QString MainFrm::GetPresenter() const
{
    pugi::xml_document doc;
    const QString path = appPath_ + QStringLiteral("/orbette.xml");
    if (!doc.load_file(path.toLocal8Bit().constData()))
        return QString();
    return QString::fromUtf8(doc.child("SETTINGS").child("LOCAL").child("PRESENTER").text().as_string());
}

void MainFrm::closeEvent(QCloseEvent* event)
{
    if (hvs_) {
        hvs_->logout();
        hvs_.reset();
    }
    HVProjectStatus::closeEvent(event);
}

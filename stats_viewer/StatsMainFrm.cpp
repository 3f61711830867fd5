/*
 * Logs in with the stored account and fills the inherited status window from it, or leaves the
 * window disabled with Retry. Form_Load and Retry take the same path: readSettings, then login,
 * which ends any earlier session, gets a service from ConnectToHV, sets the widgets' state and
 * hands the service to Init. Form_Load must come first, since it sets the folder that Retry reads
 * again. The session lives in hvs_, and logout empties it, so each way of closing may call logout.
 * The window's height follows the quota frame through the event filter.
 */
#include "StatsMainFrm.h"

#include "HVService.h"
#include "LoginMessages.h"
#include "PluginModule1.h"
#include "PluginSettingsFile.h"
#include "ProjectList.h"
#include "Prompter.h"
#include "PublishDocuments.h"
#include "SettingsKey.h"
#include "Wait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <pugixml.hpp>

namespace {

const QString kSourceSystem = QStringLiteral("ORBETTEV4");
// The title of message boxes without one of their own.
const QString kTitle = QStringLiteral("OrbetteStats");

// Messages go through the installed Prompter, so the one that main installs sees them too. The
// result is the button the user pressed.
QMessageBox::StandardButton tell(QWidget* parent, const QString& text, const QString& title,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 Prompter::Icon icon = Prompter::Icon::None)
{
    return Prompter::instance().message(parent, text, title, buttons, icon);
}

// A text of the settings file below SETTINGS, or the key's default.
QString settingText(const pugi::xml_document& document, const SettingsKey& key)
{
    // The path of a key is relative to SETTINGS. An empty document has no match for it, so a file
    // that did not load ends in the defaults by this same route.
    const QByteArray path = QByteArrayLiteral("SETTINGS/") + key.path;
    return Module1::NodeTextOr(document.select_node(path.constData()).node(),
                               QString::fromUtf8(key.defaultValue))
        .toString();
}

}  // namespace

// Only arranges widgets; nothing is read or sent before Form_Load, so main can show the window
// first.
MainFrm::MainFrm(QWidget* parent) : HVProjectStatus(parent)
{
    setWindowTitle(QStringLiteral("Presentation Statistics"));
    // Replaces the dialog's flags with those of a plain top-level window. Qt hides a visible
    // widget when its flags change, so this belongs before the first show.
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
        // -1 means the box is not directly in the grid; then it is hidden without looking for
        // neighbours.
        const int index = panel ? panel->indexOf(w) : -1;
        if (index < 0)
            continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        panel->getItemPosition(index, &row, &column, &rows, &columns);
        // For a box in column 1 these are the caption in column 0 and the unit in column 2. A
        // position without an item gives null and is skipped.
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
                // Inserting at the index of Close puts Retry just before it.
                row->insertWidget(row->indexOf(cmdClose), cmdRetry);
                break;
            }
    // The account may have been mended in the authoring program meanwhile.
    connect(cmdRetry, &QPushButton::clicked, this, [this] {
        readSettings();
        login();
    });
    // The window is taller while it shows the account's quotas, which it
    // has none of before the login.
    quotaFrame->hide();
    // The filter is installed after the hide above, so the starting height comes from the resize
    // below; later shows and hides go through fitHeight.
    quotaFrame->installEventFilter(this);
    resize(width(), kHeightWithoutQuotas);
    setWindows(defaultWindows());
}

MainFrm::~MainFrm() { logout(); }

bool MainFrm::Form_Load(const QString& appPath)
{
    appPath_ = appPath;
    readSettings();
    return login();
}

void MainFrm::setWindows(Windows windows)
{
    // The wrapper below calls this handler without a check, and calling an empty std::function
    // throws, so a missing one is filled in first.
    if (!windows.showEmail)
        windows.showEmail = defaultWindows().showEmail;
    // The wrapper drops the last text it is given and passes the presenter instead. It asks for
    // the presenter at each call, so a name read anew by Retry is used.
    windows.showEmail = [this, showEmail = std::move(windows.showEmail)](
                            QWidget* parent, HVService* hvs, const QString& link,
                            const QString& folder, const QString& title, const QString&) {
        showEmail(parent, hvs, link, folder, title, GetPresenter());
    };
    HVProjectStatus::setWindows(std::move(windows));
}

// The file is read twice: once into settings_ for the account, and once as a document for the
// presenter and the upgrade address. A failure is not returned; it shows up later as an account
// that is not valid.
void MainFrm::readSettings()
{
    const QString path = appPath_ + QStringLiteral("/orbette.xml");
    // A missing file needs no message of its own: the empty account it gives
    // is reported as not set up.
    if (!settings_.ReadSettingsQuietly(appPath_)) {
        const QString unloadable = PluginSettingsFile::unloadableText(path);
        if (!unloadable.isEmpty())
            tell(this, unloadable, kTitle);
    }
    pugi::xml_document document;
    // Whatever a failed load left in the document is dropped, so both texts fall back to their
    // defaults.
    if (!PluginSettingsFile::load(path, document))
        document.reset();
    presenter_ = settingText(document, SettingsKeys::Presenter);
    upgradeAddress_ = settingText(document, SettingsKeys::Upgrade);
}

bool MainFrm::login()
{
    // Ends the earlier session before a new one replaces it.
    logout();
    hvs_ = ConnectToHV();
    setConnected(hvs_ != nullptr);
    if (!hvs_)
        return false;
    Init(nullptr, hvs_.get(), &settings_, QString());
    // No project is open here, so none is chosen.
    Timer1_Timer();
    return true;
}

// Does nothing without a service, so done, closeEvent and the destructor can follow one another
// and still send one logout.
void MainFrm::logout()
{
    if (hvs_) {
        hvs_->logout();
        hvs_.reset();
    }
}

// A success only enables the quota frame and does not show it; a failure hides it, which also
// shrinks the window through the event filter.
void MainFrm::setConnected(bool connected)
{
    for (QWidget* w : {static_cast<QWidget*>(quotaFrame), static_cast<QWidget*>(projList),
                       static_cast<QWidget*>(ProjectFrame), static_cast<QWidget*>(cmdRefresh)})
        if (w)
            w->setEnabled(connected);
    // Without a login there is no account to show the quotas of.
    if (!connected)
        quotaFrame->hide();
    cmdRetry->setVisible(!connected);
    cmdRetry->setEnabled(!connected);
}

std::unique_ptr<HVService> MainFrm::ConnectToHV()
{
    // An account that is not valid never reaches the service. Cancel skips the hint about where to
    // set it up.
    if (!settings_.isLoginValid()) {
        if (tell(this, LoginMessages::NotSetUp(), kTitle, QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok)
            pointToAccountSetup();
        waiting::pump();
        return nullptr;
    }
    // The service client's own alerts stay on: they say why a login failed.
    auto service = std::make_unique<HVService>();
    if (service->Connect(settings_.GetHVPath(), settings_.GetUserName(),
                         settings_.GetUserPassword(), kSourceSystem, settings_.getAccountGuid(),
                         false, false)) {
        waiting::pump();
        return service;
    }
    // The code is kept in the service, so it is read before the service is released.
    const int code = service->lastErrID();
    service.reset();
    // The order matters: a cancelled login gets no further message, and an account that is not
    // activated is reported as such whatever the other codes say. A code without a case here adds
    // no message.
    if (code == HVService::Cancelled) {
        // The user's own Cancel: the contact window has said so.
    } else if (!settings_.isLoginActivated()) {
        tell(this, LoginMessages::NotActivated(), LoginMessages::NotActivatedTitle());
    } else if (code == HVService::Incompatible) {
        if (tell(this, LoginMessages::UpgradeRequired(), LoginMessages::UpgradeRequiredTitle(),
                 QMessageBox::Yes | QMessageBox::No, Prompter::Icon::Question)
            == QMessageBox::Yes)
            PublishDocuments::OpenWebAddress(upgradeAddress_);
    } else if (code == HVService::LoginRefused) {
        pointToAccountSetup();
    }
    waiting::pump();
    return nullptr;
}

void MainFrm::pointToAccountSetup()
{
    tell(this,
         QStringLiteral("The Halvora account is set up in the Halvora Account tab of the "
                        "Orbette Settings dialog. Correct it there, then click Retry."),
         QStringLiteral("Account Setup"), QMessageBox::Ok, Prompter::Icon::Information);
}

void MainFrm::fitHeight()
{
    // Lays the window out again first, so that the minimum height below already counts the frame
    // just shown or hidden.
    if (QLayout* top = layout())
        top->activate();
    // isHidden asks about the frame's own state; isVisible would also be false while the window
    // itself is not shown. With quotas the height is 557, or more if the layout needs it, say 600.
    const int height = quotaFrame->isHidden() ? kHeightWithoutQuotas : kHeightWithQuotas;
    resize(width(), std::max(height, minimumSizeHint().height()));
}

bool MainFrm::eventFilter(QObject* watched, QEvent* event)
{
    // These two events come from showing or hiding the frame itself, even while the window is not
    // on screen.
    if (watched == quotaFrame
        && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        fitHeight();
    return HVProjectStatus::eventFilter(watched, event);
}

void MainFrm::showEvent(QShowEvent* event)
{
    // Calls QDialog directly and so skips the start timer of HVProjectStatus; login calls
    // Timer1_Timer itself.
    QDialog::showEvent(event);
}

void MainFrm::keyPressEvent(QKeyEvent* event)
{
    // QDialog would close on a plain Escape, so the key stops here. Escape with a modifier still
    // goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    HVProjectStatus::keyPressEvent(event);
}

void MainFrm::done(int result)
{
    logout();
    HVProjectStatus::done(result);
}

void MainFrm::closeEvent(QCloseEvent* event)
{
    // QDialog's own close handling can lead on to done, whose logout then finds no service.
    logout();
    HVProjectStatus::closeEvent(event);
}

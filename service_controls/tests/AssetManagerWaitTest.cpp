// The asset manager while it waits for the service. Each row holds back the answer of one
// call that loading the folders, choosing a folder, deleting an asset or a folder, or
// making a folder sends, and during that wait the user clicks the manager's own controls,
// clicks the main window, presses Escape or closes a window. What follows must be what the
// same input made after the wait does (or nothing, where it was aimed at a control that the
// wait had disabled): the same requests in the same order, the same tree, list and buttons,
// with no request started inside another and no box.

#include "AssetManager.h"
#include "HVNewAssetFolder.h"

#include "HeldInput.h"
#include "OpenSession.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <memory>

namespace {

namespace input = testsupport::userinput;

enum class Action {
    Reload,        // Init again: the folder tree is built anew
    ChooseFolder,  // a click on "Media"
    DeleteAsset,   // Delete of a selected asset, then Yes
    NewFolder,     // New (folder), a name, OK
    DeleteFolder,  // Delete of an empty folder, then Yes
};

enum class Input {
    OwnControl,  // a control of the manager (which one depends on the action)
    MainWindow,
    Escape,
    CloseDialog,
    CloseMain,
};

// The input's effect: that of the same input made after the wait, or none, where it was
// aimed at a control that the wait had disabled.
enum class Effect { AsAfter, Refused };

struct Row {
    const char* name;
    Action action;
    const char* held;
    Input input;
    Effect effect = Effect::AsAfter;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name;
}

const Row kRows[] = {
    {"ReloadTreeClickedWhileItLoads", Action::Reload, "getFolderTree", Input::OwnControl},
    {"ReloadMainWindow", Action::Reload, "getFolderTree", Input::MainWindow},
    {"ReloadEscape", Action::Reload, "getFolderTree", Input::Escape},
    {"ReloadCloseDialog", Action::Reload, "getFolderTree", Input::CloseDialog},
    {"ReloadCloseMain", Action::Reload, "getFolderTree", Input::CloseMain},
    {"ChooseFolderAnotherFolder", Action::ChooseFolder, "getAssets", Input::OwnControl, Effect::Refused},
    {"ChooseFolderMainWindow", Action::ChooseFolder, "getAssets", Input::MainWindow},
    {"ChooseFolderEscape", Action::ChooseFolder, "getAssets", Input::Escape},
    {"ChooseFolderCloseDialog", Action::ChooseFolder, "getAssets", Input::CloseDialog},
    {"DeleteAssetTwice", Action::DeleteAsset, "deleteAsset", Input::OwnControl},
    {"DeleteAssetReloadTwice", Action::DeleteAsset, "getAssets", Input::OwnControl},
    {"DeleteAssetMainWindow", Action::DeleteAsset, "deleteAsset", Input::MainWindow},
    {"DeleteAssetEscape", Action::DeleteAsset, "deleteAsset", Input::Escape},
    {"DeleteAssetCloseMain", Action::DeleteAsset, "getAssets", Input::CloseMain},
    {"NewFolderTwice", Action::NewFolder, "createChildFolder", Input::OwnControl},
    {"NewFolderRightsTwice", Action::NewFolder, "getFolderRights", Input::OwnControl},
    {"NewFolderMainWindow", Action::NewFolder, "createChildFolder", Input::MainWindow},
    {"NewFolderCloseDialog", Action::NewFolder, "createChildFolder", Input::CloseDialog},
    {"DeleteFolderTwice", Action::DeleteFolder, "deleteFolder", Input::OwnControl},
    {"DeleteFolderReloadClicked", Action::DeleteFolder, "getFolderTree", Input::OwnControl},
    {"DeleteFolderEscape", Action::DeleteFolder, "deleteFolder", Input::Escape},
    {"DeleteFolderCloseMain", Action::DeleteFolder, "getFolderTree", Input::CloseMain},
};

}  // namespace

class AssetManagerWaitTest : public OpenSessionTest, public ::testing::WithParamInterface<Row> {
protected:
    void TearDown() override { closeWindows(); }

    // The main window with a button of its own, and the modal window of the manager over it.
    void openWindows()
    {
        main = heldinput::standInMainWindow(mainButton, mainClicks);
        dialog = new QDialog(main.get());
        dialog->setWindowTitle(QStringLiteral("Asset Manager"));
        dialog->setWindowModality(Qt::ApplicationModal);
        manager = new AssetManager(dialog);
        manager->setThumbnailTimeout(300);
        QObject::connect(manager, &AssetManager::AssetSelected, [this] { events << "AssetSelected"; });
        QObject::connect(manager, &AssetManager::FolderSelected, [this] { events << "FolderSelected"; });
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(manager);
        dialog->resize(900, 520);
        dialog->show();
        ASSERT_TRUE(testsupport::waitUntil(
            [this] { return dialog->windowHandle() && dialog->windowHandle()->isExposed(); }, 10000));
        heldinput::pointerInto(dialog);
        // Names each new folder and presses OK whenever the new-folder dialog opens.
        helper.setInterval(10);
        QObject::connect(&helper, &QTimer::timeout, [this] {
            HVNewAssetFolder& newFolder = HVNewAssetFolder::shared();
            if (waiting::depth() > 0 || !newFolder.isVisible())
                return;
            newFolder.folderNameTxt->setText(QStringLiteral("Maps %1").arg(++foldersNamed));
            newFolder.okCmd->click();
        });
        helper.start();
    }

    void closeWindows()
    {
        helper.stop();
        helper.disconnect();
        main.reset();
        dialog = nullptr;
        manager = nullptr;
        mainClicks = 0;
        foldersNamed = 0;
        events.clear();
    }

    void settle()
    {
        ASSERT_TRUE(heldinput::settle([] { return !HVNewAssetFolder::shared().isVisible(); }));
    }

    QTreeWidgetItem* node(const char* key) { return manager->nodeByKey(QString::fromLatin1(key)); }

    // Where a folder's node is in the tree, for a click made there later.
    QPoint placeOf(const char* key)
    {
        QTreeWidgetItem* item = node(key);
        EXPECT_NE(item, nullptr) << key;
        return item ? manager->assetFolderView->visualItemRect(item).center() : QPoint();
    }

    void chooseFolder(const char* key)
    {
        ASSERT_NE(node(key), nullptr) << key;
        manager->assetFolderView->setCurrentItem(node(key));
    }

    // Brings the manager to where the action starts.
    void prepare(Action action)
    {
        openWindows();
        if (HasFatalFailure())
            return;
        manager->Init(&service);
        settle();
        media = placeOf("l13");
        shared = placeOf("l18");
        switch (action) {
        case Action::DeleteAsset:
            chooseFolder("l13");
            manager->assetList->selectionModel()->select(manager->assetRows->index(0, 0),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
            break;
        case Action::NewFolder: chooseFolder("l11"); break;
        case Action::DeleteFolder: chooseFolder("l12"); break;
        default: break;
        }
        settle();
    }

    void act(Action action)
    {
        switch (action) {
        case Action::Reload: manager->Init(&service); break;
        case Action::ChooseFolder: chooseFolder("l13"); break;
        case Action::DeleteAsset: manager->deleteAsset->click(); break;
        case Action::NewFolder: manager->newFolder->click(); break;
        case Action::DeleteFolder: manager->deleteFolder->click(); break;
        }
    }

    void give(const Row& row)
    {
        switch (row.input) {
        case Input::OwnControl:
            switch (row.action) {
            case Action::Reload: input::click(manager->assetFolderView->viewport(), media); break;
            case Action::ChooseFolder: input::click(manager->assetFolderView->viewport(), shared); break;
            case Action::DeleteAsset: input::click(manager->deleteAsset); break;
            case Action::NewFolder: input::click(manager->newFolder); break;
            case Action::DeleteFolder: input::click(manager->deleteFolder); break;
            }
            break;
        case Input::MainWindow: input::click(mainButton); break;
        case Input::Escape: input::key(dialog, Qt::Key_Escape); break;
        case Input::CloseDialog: input::closeWindow(dialog); break;
        case Input::CloseMain: input::closeWindow(main.get()); break;
        }
    }

    // The requests since the action, the tree, the list, the buttons and the windows.
    QStringList snapshot()
    {
        QStringList lines;
        for (const QJsonValue& value : emulator()->journal()) {
            QString line = value[QStringLiteral("operation")].toString();
            // Thumbnails download beside the calls, as fast as the service sends them.
            if (line == QLatin1String("thumbnail"))
                continue;
            if (!value[QStringLiteral("accepted")].toBool())
                line += QStringLiteral(" REFUSED ") + value[QStringLiteral("reason")].toString();
            lines << line;
        }
        QStringList tree;
        for (QTreeWidgetItemIterator it(manager->assetFolderView); *it; ++it)
            tree << (*it)->text(0);
        lines << QStringLiteral("tree: ") + tree.join(QLatin1Char(','));
        QTreeWidgetItem* current = manager->assetFolderView->currentItem();
        lines << QStringLiteral("current node %1, folder %2, \"%3\"")
                     .arg(current ? current->text(0) : QStringLiteral("none"))
                     .arg(manager->currentFolderID())
                     .arg(manager->assetListFrame->title());
        QStringList rows;
        for (int r = 0; r < manager->assetRows->rowCount(); ++r)
            rows << manager->assetRows->item(r, 0)->text();
        lines << QStringLiteral("rows: ") + rows.join(QLatin1Char(','));
        QStringList enabled;
        for (QWidget* w : std::initializer_list<QWidget*>{manager->assetFolderView, manager->newFolder,
                                                          manager->deleteFolder, manager->newAsset,
                                                          manager->deleteAsset})
            enabled << w->objectName() + (w->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        lines << enabled.join(QStringLiteral(", "));
        lines << QStringLiteral("events: ") + events.join(QLatin1Char(','));
        lines << heldinput::shownWindows();
        lines << QStringLiteral("main window clicks %1").arg(mainClicks);
        lines << QStringLiteral("boxes: ") + prompter->messages().join(QStringLiteral(" | "));
        return lines;
    }

    heldinput::Run run(const Row& row, bool withInput = true)
    {
        heldinput::Run r;
        r.start = [this, row] {
            freshStart();
            if (!HasFatalFailure())
                prepare(row.action);
            emulator()->clearJournal();
            prompter->prompts.clear();
            events.clear();
        };
        r.act = [this, row] { act(row.action); };
        if (withInput)
            r.input = {[this, row] { give(row); }};
        r.settle = [this] { settle(); };
        r.outcome = [this] { return snapshot(); };
        r.finish = [this] { closeWindows(); };
        return r;
    }

    void freshStart()
    {
        ASSERT_TRUE(emulator()->reset({{QStringLiteral("thumbnailDelay"), 0}}))
            << emulator()->errorString().toStdString();
        openSession();
        ASSERT_TRUE(emulator()->clearJournal());
        prompter->prompts.clear();
        service.ShowAlerts(true);
    }

    std::unique_ptr<QWidget> main;
    QPushButton* mainButton = nullptr;
    QDialog* dialog = nullptr;
    AssetManager* manager = nullptr;
    int mainClicks = 0;
    int foldersNamed = 0;
    QStringList events;
    QPoint media;
    QPoint shared;
    QTimer helper;
};

TEST_P(AssetManagerWaitTest, InputDuringAWaitActsAsAfterIt)
{
    const Row& row = GetParam();
    const QStringList after = heldinput::after(run(row, row.effect == Effect::AsAfter));
    ASSERT_FALSE(HasFatalFailure());
    const QStringList during = heldinput::during(run(row), *emulator(), QString::fromLatin1(row.held));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(during.join(QLatin1Char('\n')).toStdString(), after.join(QLatin1Char('\n')).toStdString());
    const QStringList boxes = prompter->messages().filter(QStringLiteral("cannot start"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, AssetManagerWaitTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

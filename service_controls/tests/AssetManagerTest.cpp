// The asset manager, its new-folder dialog and the asset picker against the
// hosting-service emulator: browsing folders, both views with thumbnails (good,
// broken, missing and slow ones), uploads with progress, new and deleted
// folders and assets, and the choice the picker hands back.

#include "WaitUntil.h"
#include "AssetManager.h"
#include "AssetPicker.h"
#include "AssetTypePictures.h"
#include "HVNewAssetFolder.h"
#include "WebImageList.h"

#include "AssetRecords.h"
#include "CMD5.h"
#include "HVService.h"
#include "ScriptedPrompter.h"
#include "ServiceEmulatorSuite.h"
#include "UserInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <utility>

namespace {

// The account name SetUp logs in with. The login has to succeed before a test body runs, because
// the folder and asset calls made by the tests go through that logged-in service.
const QString kUser = QStringLiteral("presenter@example.com");

// What a picture looks like once the web image list has fitted it to 120 x 90.
QImage fitted(const QPixmap& picture)
{
    // The result is compared pixel by pixel with what the image list holds, so the canvas is
    // cleared to transparent first; a new QPixmap has undefined content. A 48 x 64 picture lands
    // at ((120 - 48) / 2, (90 - 64) / 2) = (36, 13), the offsets the two colour helpers below use.
    QPixmap canvas(120, 90);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawPixmap((120 - picture.width()) / 2, (90 - picture.height()) / 2, picture);
    // The painter must let go of the pixmap before the pixmap is converted and returned.
    painter.end();
    return canvas.toImage();
}

// The colour of the band across a type's large picture, once fitted: the
// band runs across the picture's lower middle, left of its label.
QColor bandColour(const QPixmap& fittedPicture)
{
    // 36 and 13 are the margins fitted() leaves around a 48 x 64 picture, and 4 and 32 the point
    // inside it, so the pixel read is (40, 45). A change to the picture size or to the 120 x 90
    // canvas moves this point.
    return fittedPicture.toImage().pixelColor(36 + 4, 13 + 32);
}

// The colour at the middle of the broken picture's cross.
QColor crossColour(const QPixmap& fittedPicture)
{
    // With the same margins as for the band, the point (24, 34) of the picture becomes (60, 47) on
    // the canvas.
    return fittedPicture.toImage().pixelColor(36 + 24, 13 + 34);
}

}  // namespace

// Gives each test a freshly reset emulator, a logged-in service and its own manager that has not
// been initialised: a test calls manager.Init itself, often after changing the emulator's state.
// Tests drive the manager through its public widgets, then check both sides, the widgets and the
// requests or uploads the emulator recorded. Signals of the manager are collected in `events` and
// message boxes in `prompter`, so a test clears them before the step it wants to look at.
class AssetManagerTest : public ServiceEmulatorSuite {
protected:
    // Runs before each test body. The order matters: the service needs the emulator's address
    // before it can log in, and a login before it can select the account.
    void SetUp() override
    {
        // The delay of 6 is in seconds and is far longer than the thumbnail time-out set below, so
        // a slow picture fails by time-out unless a test changes both values.
        resetEmulator({{QStringLiteral("thumbnailDelay"), 6}});
        // A fatal assertion inside resetEmulator leaves that function only, so SetUp has to look
        // for it and stop by itself.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        service.SetServiceBaseUrl(emulator()->baseUrl());
        // The service is given the MD5 digest of the password, not the password itself. An empty
        // result counts as a failed login, and the service's last error is then printed.
        ASSERT_FALSE(service.login(kUser, CMD5().MD5(QStringLiteral("secret"))).toString().isEmpty())
            << service.lastErrMsg().toStdString();
        ASSERT_TRUE(service.selectAccount(QStringLiteral("1001")));
        service.setUploadStallTimeoutMs(5000);
        // 700 ms against the emulator's 6 s delay: the time-out ends a slow download early enough
        // for waitThumbnails, which waits 5 s at the most.
        manager.setThumbnailTimeout(700);
        // These two connections record the names in the order the signals arrive, so a test can
        // compare the whole list and also notice a signal that came twice or should not have come.
        QObject::connect(&manager, &AssetManager::AssetSelected, [this] { events << "AssetSelected"; });
        QObject::connect(&manager, &AssetManager::FolderSelected, [this] { events << "FolderSelected"; });
    }

    bool setState(const char* json)
    {
        // Text that is not valid JSON turns into an empty object here and is not reported, so a
        // slip in a test's literal shows up as unexpected folders or assets, not as a parse error.
        return emulator()->setState(QJsonDocument::fromJson(json).object());
    }

    // The folders below a node, as "key:text" depth first.
    QStringList tree(QTreeWidgetItem* node = nullptr) const
    {
        // A null node stands for the top of the tree. Each level of recursion puts two more spaces
        // before what lies below it: "l12:Logos" is found under l11, becomes "  l12:Logos" there
        // on return to l0, and "    l12:Logos" in the final list.
        QStringList found;
        const int count = node ? node->childCount() : manager.assetFolderView->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* child = node ? node->child(i) : manager.assetFolderView->topLevelItem(i);
            // The key is kept in the item's Qt::UserRole data: "l" followed by the folder's id.
            // The role after it holds the folder's rights, which some tests read directly.
            found << child->data(0, Qt::UserRole).toString() + QLatin1Char(':') + child->text(0);
            const QStringList below = tree(child);
            for (const QString& b : below)
                found << QStringLiteral("  ") + b;
        }
        return found;
    }

    // The upload page answers each of the next `count` files a little later, so that input
    // comes while one is sent.
    static void slowUploads(int count)
    {
        QJsonObject slow{{QStringLiteral("page"), QStringLiteral("managed")},
                         {QStringLiteral("kind"), QStringLiteral("slow")},
                         {QStringLiteral("seconds"), 0.3},
                         {QStringLiteral("count"), count}};
        // This has to be sent before the save button is clicked, because the click does not return
        // until the upload has ended.
        emulator()->controlAction(QStringLiteral("uploads/script"), &slow);
    }

    // Runs `act` once, as the first progress of a file being sent is reported; `given` tells
    // whether it ran.
    QMetaObject::Connection atFirstFileProgress(bool& given, std::function<void()> act)
    {
        // `given` is held by reference, so the caller's variable must live as long as the
        // connection. The tests disconnect right after the upload, before the variable goes out of
        // scope.
        given = false;
        return QObject::connect(&service, &HVService::CreateAssetFileProgress,
                                [&given, act = std::move(act)](int, const QString&) {
                                    // Progress can be reported many times for one file, and the
                                    // input is to be given once.
                                    if (given)
                                        return;
                                    // Set before act() runs: should the action let events through
                                    // and cause another progress report, the check above already
                                    // stops a second run.
                                    given = true;
                                    act();
                                });
    }

    void clickFolder(const char* key)
    {
        // Makes the folder current as a click would, without needing the window on screen. The
        // assets are loaded by the time it returns. A key that is not in the tree ends this helper
        // only, and the calling test goes on with its failure recorded.
        QTreeWidgetItem* node = manager.nodeByKey(QString::fromLatin1(key));
        ASSERT_NE(node, nullptr) << key;
        // Qt reports a change of the current item only if it differs from the old one, so calling
        // this for the folder already shown loads nothing again.
        manager.assetFolderView->setCurrentItem(node);
    }

    QStringList rows(int column = 0) const
    {
        // Reads the model behind the list, so the names come in their present order, sorted or
        // not. Rows count from 0 here, while manager.largePicture counts from 1: row 0 has
        // largePicture(1).
        QStringList names;
        for (int r = 0; r < manager.assetRows->rowCount(); ++r)
            names << manager.assetRows->item(r, column)->text();
        return names;
    }

    void selectRows(std::initializer_list<int> which)
    {
        // Select adds to what is selected already, so {0, 2} ends with both rows chosen and an
        // earlier selection stays. Rows extends it over the columns, which selectedRows() needs
        // before it counts a row.
        for (int r : which)
            manager.assetList->selectionModel()->select(
                manager.assetRows->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        // The file lies in the test's temporary directory and goes with it. Using a name again
        // overwrites the file, as the upload loop does with big.wmv for each of its cases.
        const QString path = dir.filePath(name);
        QFile out(path);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. The QFile closes on return, so the caller gets a path to a completely written
        // file.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    QString picture(const QString& name, QColor colour, QSize size = QSize(64, 48))
    {
        QImage image(size, QImage::Format_RGB32);
        // A QImage made from a size has undefined pixels until it is filled.
        image.fill(colour);
        const QString path = dir.filePath(name);
        // The format follows from the extension in `name`: one.png is written as PNG, three.bmp as
        // BMP. The manager therefore finds content it can read as a picture.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }

    // Lets events run until every thumbnail has arrived or failed (at most 5 s).
    bool waitThumbnails()
    {
        // Returns false when the 5 s run out, so callers wrap it in ASSERT_TRUE. A test that
        // raises the thumbnail time-out must keep its downloads shorter than this limit.
        return testsupport::waitUntil([this] { return manager.WebImageList1->IsComplete(); }, 5000);
    }

    // Runs `step` once the next modal dialog is up.
    static void whenModal(std::function<void(QWidget*)> step)
    {
        // Must be called before the click or ShowModal that opens the dialog, since those block.
        // The timer then fires inside the dialog's own event loop. The step has to close the
        // dialog, or the blocked call does not return.
        QTimer::singleShot(0, [step] {
            QWidget* modal = QApplication::activeModalWidget();
            // Events may run before the dialog is up; the step is then queued again, until a modal
            // window is found.
            if (!modal) {
                whenModal(step);
                return;
            }
            step(modal);
        });
    }

    // Declared first, so it exists before the manager is built and until after the manager is
    // gone. Tests queue `answers` and `files`, which are used up in order. With no answer left, a
    // question is taken as agreed to, which is why a second delete click goes through; with no
    // file left, a file dialog counts as cancelled.
    ScopedScriptedPrompter prompter;
    QTemporaryDir dir;
    // Stands before the manager so that it is destroyed after it; the manager works on this object
    // from Init onwards.
    HVService service;
    AssetManager manager;
    QStringList events;
};

// ---- folders -----------------------------------------------------------------------------------

TEST_F(AssetManagerTest, theTreeShowsReadableFoldersUnderAllFoldersAndHidesRestrictedOnes)
{
    manager.Init(&service);
    // Init alone fills the tree, and the root appears under the name "All Folders". The checks
    // below add that nothing is chosen yet, so no assets are listed and the four buttons are off.
    EXPECT_EQ(tree(), (QStringList{"l0:All Folders", "  l11:Pictures", "    l12:Logos", "  l13:Media",
                                   "  l14:HVOrbette", "    l15:Quarterly Review", "  l18:Shared"}));
    EXPECT_EQ(manager.nodeByKey(QStringLiteral("l11"))->data(0, Qt::UserRole + 1).toString(),
              QStringLiteral("RWD"));
    EXPECT_TRUE(manager.nodeByKey(QStringLiteral("l12"))->isExpanded());
    EXPECT_EQ(manager.assetRows->rowCount(), 0);
    EXPECT_EQ(manager.assetFolderView->currentItem(), nullptr);
    for (QPushButton* b : {manager.newFolder, manager.deleteFolder, manager.newAsset, manager.deleteAsset})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    // A second Init rebuilds the tree instead of adding to it. The names passed last are left out:
    // "HVOrbette" takes l14 away and with it l15, whose parent is then not shown, and "Logos"
    // takes l12.
    manager.Init(&service, AssetManager::kDefaultFormats, {QStringLiteral("HVOrbette"), QStringLiteral("Logos")});
    EXPECT_EQ(tree(), (QStringList{"l0:All Folders", "  l11:Pictures", "  l13:Media", "  l18:Shared"}));
}

TEST_F(AssetManagerTest, foldersGoUnderTheirParentOnlyWhenItIsShownAlready)
{
    // The service lists these folders in this order.
    ASSERT_TRUE(setState(R"({"folderTreeOrder": "state", "assetFolders": [
        {"id": 3, "account": 1001, "parentID": 0, "name": "Before root", "rights": "R"},
        {"id": 0, "account": 1001, "parentID": 0, "name": "Root", "rights": "RW"},
        {"id": 5, "account": 1001, "parentID": 0, "name": "Five", "rights": "RWD"},
        {"id": 6, "account": 1001, "parentID": 5, "name": "Six", "rights": "RW"},
        {"id": 12, "account": 1001, "parentID": 13, "name": "Before parent", "rights": "R"},
        {"id": 13, "account": 1001, "parentID": 0, "name": "Thirteen", "rights": "R"},
        {"id": 7, "account": 1001, "parentID": 0, "name": "Secret", "rights": "RWD"},
        {"id": 8, "account": 1001, "parentID": 7, "name": "Eight", "rights": "RWD"},
        {"id": 9, "account": 1001, "parentID": 9, "name": "Self", "rights": "R"},
        {"id": 10, "account": 1001, "parentID": 5, "name": "No R", "rights": "WD"},
        {"id": 11, "account": 1001, "parentID": 10, "name": "Under no R", "rights": "RWD"},
        {"id": 40000, "account": 1001, "parentID": 6, "name": "Deep", "rights": "R"}]})"));
    manager.Init(&service, AssetManager::kDefaultFormats, {QStringLiteral("Secret")});
    // Traced through the list above: 3 comes before the root and 12 before its parent 13, so both
    // are dropped. 7 is hidden by name and takes 8 along; 10 lacks the R right and takes 11 along.
    // 9 names itself as parent and goes under the root. 40000, beyond a signed 16-bit number,
    // keeps its id.
    EXPECT_EQ(tree(), (QStringList{"l0:All Folders", "  l5:Five", "    l6:Six", "      l40000:Deep",
                                   "  l13:Thirteen", "  l9:Self"}));
    EXPECT_EQ(manager.nodeByKey(QStringLiteral("l6"))->data(0, Qt::UserRole + 1).toString(),
              QStringLiteral("RW"));
}

TEST_F(AssetManagerTest, clickingFoldersLoadsTheirAssetsOnceAndSetsTheButtonsFromTheRights)
{
    manager.Init(&service);
    // Forgets the requests made by SetUp and Init, so that the count of getAssets further down
    // belongs to the clicks alone.
    emulator()->clearJournal();

    // The first click loads the root's own list.
    clickFolder("l0");
    EXPECT_EQ(manager.assetListFrame->title(), QStringLiteral("Assets in All Folders"));
    EXPECT_EQ(rows(), QStringList{"Welcome"});
    EXPECT_EQ(events, QStringList{"FolderSelected"});
    EXPECT_TRUE(manager.newAsset->isEnabled());
    EXPECT_TRUE(manager.newFolder->isEnabled());
    EXPECT_FALSE(manager.deleteFolder->isEnabled());  // the root has no parent

    clickFolder("l18");  // read only
    EXPECT_EQ(rows(), QStringList{"Brochure"});
    EXPECT_FALSE(manager.newAsset->isEnabled());
    EXPECT_FALSE(manager.newFolder->isEnabled());
    // A selected asset is not enough to enable deletion: the folder grants reading only, so the
    // button has to stay off.
    selectRows({0});
    EXPECT_FALSE(manager.deleteAsset->isEnabled());

    clickFolder("l12");  // empty, no sub-folder, "D"
    EXPECT_EQ(rows(), QStringList());
    EXPECT_TRUE(manager.deleteFolder->isEnabled());
    clickFolder("l11");  // has a sub-folder and assets
    // The rights of l11 are "RWD", so the D right is there; what keeps the button off is the
    // folder's content. Both conditions have to hold.
    EXPECT_FALSE(manager.deleteFolder->isEnabled());

    // Every list asked for the allowed formats only.
    const QList<QJsonObject> asked = requests(QStringLiteral("getAssets"));
    // One request for each folder clicked: l0, l18, l12 and l11.
    ASSERT_EQ(asked.size(), 4);
    for (const QJsonObject& request : asked)
        EXPECT_EQ(request[QStringLiteral("params")].toArray()[6][QStringLiteral("value")].toString(),
                  AssetManager::kDefaultFormats);
    // Clicking the current folder again changes nothing.
    manager.assetFolderView->setCurrentItem(manager.nodeByKey(QStringLiteral("l11")));
    EXPECT_EQ(requests(QStringLiteral("getAssets")).size(), 4);
}

// ---- the list and its thumbnails ---------------------------------------------------------------

TEST_F(AssetManagerTest, slowAndBrokenThumbnailsNeverHoldTheListAndShowTheBrokenPicture)
{
    manager.Init(&service);
    // Started before the click, so it measures both how long the click itself blocks and, further
    // down, when the last thumbnail was settled.
    QElapsedTimer clock;
    clock.start();
    clickFolder("l11");
    // The rows are there at once, the folders usable; the thumbnails follow.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(manager.assetFolderView->isEnabled());
    EXPECT_TRUE(manager.newAsset->isEnabled());
    EXPECT_EQ(rows(), (QStringList{"Sunrise", "Harbour", "Mountains", "Diagram", "Sketch"}));
    EXPECT_EQ(rows(1), (QStringList{"Morning over the bay", "Boats at rest", "Snow peaks",
                                    "Flow of orders", "No thumbnail yet"}));
    // The service's time is 08:15 UTC and the list shows local time in the locale's short format.
    // The expected text is worked out the same way, so the test does not depend on the machine's
    // time zone.
    EXPECT_EQ(manager.assetRows->item(0, 2)->text(),
              QLocale().toString(QDateTime(QDate(2007, 3, 4), QTime(8, 15), Qt::UTC).toLocalTime(),
                                 QLocale::ShortFormat));
    const QImage image = fitted(AssetTypePictures::large(QStringLiteral("Image")));
    // largePicture(3) belongs to the third row, "Mountains". Until its download ends it shows the
    // picture of its asset type, so the user sees something useful meanwhile.
    EXPECT_EQ(manager.largePicture(3).toImage(), image);  // still coming
    EXPECT_EQ(bandColour(manager.largePicture(3)), QColor(0x2e, 0x7d, 0x32));  // the image type's green

    // The slow picture would take 6 s; its own time-out ends it as broken.
    ASSERT_TRUE(waitThumbnails());
    // Less than the 6 s the emulator holds the slow picture back, so a pass proves that the
    // time-out ended the wait and not the picture's arrival.
    EXPECT_LT(clock.elapsed(), 4000);
    // A type picture starts 36 pixels from the left, so at (3, 3) it would be transparent. Finding
    // this colour there shows that the downloaded thumbnail itself is displayed.
    EXPECT_EQ(QColor(manager.largePicture(1).toImage().pixel(3, 3)), QColor(0xff, 0x8f, 0x00));
    const QImage broken = fitted(AssetTypePictures::large(QStringLiteral("Broken")));
    // The broken picture is the same whether the download failed or ran out of time; the slow
    // third row is among these.
    for (int row : {2, 3, 4}) {
        EXPECT_EQ(manager.largePicture(row).toImage(), broken) << row;
        EXPECT_EQ(crossColour(manager.largePicture(row)), QColor(0xd0, 0x20, 0x20)) << row;
    }
    // "Sketch" has no thumbnail, so nothing was downloaded that could fail, and it keeps its type
    // picture instead of the broken one.
    EXPECT_EQ(manager.largePicture(5).toImage(), image);
    EXPECT_TRUE(manager.assetList->selectionModel()->selectedRows().isEmpty());

    manager.thumbnailMode->setChecked(true);
    // The list and the thumbnail view are pages of one stacked widget, so the mode buttons are
    // checked by asking which page is in front.
    EXPECT_EQ(qobject_cast<QStackedWidget*>(manager.assetList->parentWidget())->currentWidget(),
              manager.assetThumbnails);
    manager.listMode->setChecked(true);
    EXPECT_EQ(qobject_cast<QStackedWidget*>(manager.assetList->parentWidget())->currentWidget(),
              manager.assetList);
}

TEST_F(AssetManagerTest, thumbnailsOfAFolderLeftBehindDoNotReachTheNextOne)
{
    // Here the slow picture has to arrive, not time out: 0.3 s of delay against a limit of 5 s.
    // Its download can then end while another folder is already shown.
    ASSERT_TRUE(emulator()->setState({{QStringLiteral("thumbnailDelay"), 0.3}}));
    manager.setThumbnailTimeout(5000);
    manager.Init(&service);
    clickFolder("l11");
    // Leaves l11 while its downloads are still under way; they must be given up or ignored from
    // here on.
    clickFolder("l18");
    ASSERT_TRUE(waitThumbnails());
    testsupport::runEventsFor(800);  // longer than the slow picture takes
    ASSERT_EQ(rows(), QStringList{"Brochure"});
    // The colour of the thumbnail of "Brochure" itself. A late picture from l11 put into the first
    // place would show up here.
    EXPECT_EQ(QColor(manager.largePicture(1).toImage().pixel(3, 3)), QColor(0x6a, 0x1b, 0x9a));
    // One asset is listed, yet the count is 2: the image list holds one picture besides those of
    // the assets. Pictures left over from l11 would raise the number.
    EXPECT_EQ(manager.WebImageList1->images()->Count(), 2);
    EXPECT_EQ(manager.WebImageList1->running(), 0);
}

TEST_F(AssetManagerTest, assetsWithoutADownloadableThumbnailShowTheirTypePicture)
{
    // Three ways to have no picture to fetch: "Clip" names no thumbnail, "Loud" has an address
    // whose scheme is in capitals, and "Odd" has neither a thumbnail nor a known type.
    ASSERT_TRUE(setState(R"({"assetLibrary": [
        {"guid": "A1", "account": 1001, "folder": 13, "name": "Clip", "file": "c.wmv", "thumbnail": "",
         "typeID": 2, "typeIcon": "video.gif", "typeText": "Video", "created": "2007-01-01T00:00:00Z"},
        {"guid": "A2", "account": 1001, "folder": 13, "name": "Loud", "file": "l.wma", "thumbnail": "good",
         "thumbnailUrl": "HTTP://127.0.0.1:1/never.png", "typeID": 3, "typeIcon": "audio.gif",
         "typeText": "Audio", "created": "2007-01-01T00:00:00Z"},
        {"guid": "A3", "account": 1001, "folder": 13, "name": "Odd", "file": "o.mov", "thumbnail": "",
         "typeID": 0, "typeIcon": "x.gif", "typeText": "Hologram", "created": "2007-01-01T00:00:00Z"}]})"));
    manager.Init(&service);
    clickFolder("l13");
    ASSERT_EQ(rows(), (QStringList{"Clip", "Loud", "Odd"}));
    EXPECT_EQ(manager.largePicture(1).toImage(), fitted(AssetTypePictures::large(QStringLiteral("Video"))));
    // The type picture, not the broken one, shows that the address of "Loud" was not tried: a
    // failed download would have left the cross.
    EXPECT_EQ(manager.largePicture(2).toImage(), fitted(AssetTypePictures::large(QStringLiteral("Audio"))));
    // "Hologram" is no type the pictures know, so the large one falls back to "Other".
    EXPECT_EQ(manager.largePicture(3).toImage(), fitted(AssetTypePictures::large(QStringLiteral("Other"))));
    // Each type in its own colour, the unknown one in grey.
    EXPECT_EQ(bandColour(manager.largePicture(1)), QColor(0xc6, 0x28, 0x28));
    EXPECT_EQ(bandColour(manager.largePicture(2)), QColor(0x6a, 0x1b, 0x9a));
    EXPECT_EQ(bandColour(manager.largePicture(3)), QColor(0x75, 0x75, 0x75));
    // The small icon's fallback goes by the name "Unknown Type", unlike the large picture's
    // "Other"; both use the same grey.
    EXPECT_EQ(manager.assetRows->item(2, 0)->icon().pixmap(16, 16).toImage(),
              AssetTypePictures::small(QStringLiteral("Unknown Type")).toImage());
    EXPECT_EQ(manager.assetRows->item(2, 0)->icon().pixmap(16, 16).toImage().pixelColor(2, 10),
              QColor(0x75, 0x75, 0x75));
    // Checked without waiting for events first, so 0 means that no download was started, not that
    // one has finished.
    EXPECT_EQ(manager.WebImageList1->running(), 0);
    EXPECT_TRUE(prompter->prompts.isEmpty());
}

TEST_F(AssetManagerTest, selectionReportsTheAssetAndHeaderClicksSortByTheShownText)
{
    manager.Init(&service);
    clickFolder("l13");
    // With no row selected the guid is a variant that holds an empty string, not an invalid
    // variant, and the asset pointer is null. Callers can convert the guid without a check but
    // have to test the pointer.
    EXPECT_EQ(manager.getSelectedAssetGuid(), QVariant(QString()));
    EXPECT_EQ(manager.getSelectedAsset(), nullptr);
    events.clear();
    selectRows({1});
    // Selecting a whole row touches several columns, yet the signal is to come once.
    EXPECT_EQ(events, QStringList{"AssetSelected"});
    EXPECT_TRUE(manager.deleteAsset->isEnabled());
    EXPECT_EQ(manager.getSelectedAssetGuid().toString(), QStringLiteral("AS-INTRO"));
    ASSERT_NE(manager.getSelectedAsset(), nullptr);
    EXPECT_EQ(manager.getSelectedAsset()->name(), QStringLiteral("Intro"));

    manager.assetList->clearSelection();
    // The header's signal is emitted directly, which stands for a click and needs no visible
    // window. The first click on the column sorts downwards, so "Intro" comes before "Interview"
    // ('r' after 'e'); the second turns the order round.
    emit manager.assetList->header()->sectionClicked(0);
    EXPECT_EQ(rows(), (QStringList{"Slides", "Keynote", "Intro", "Interview"}));
    emit manager.assetList->header()->sectionClicked(0);
    EXPECT_EQ(rows(), (QStringList{"Interview", "Intro", "Keynote", "Slides"}));
    emit manager.assetList->header()->sectionClicked(1);  // descriptions, descending
    EXPECT_EQ(rows(1), (QStringList{"The keynote video", "Radio interview", "Opening titles", "Board deck"}));
}

TEST_F(AssetManagerTest, aClickInTheThumbnailViewSelectsTheWholeRow)
{
    // Mouse clicks need real positions, so the window is given a size and shown before the view is
    // asked where an item lies.
    manager.resize(900, 500);
    manager.show();
    manager.Init(&service);
    clickFolder("l13");
    manager.thumbnailMode->setChecked(true);
    // Lets the newly raised page do its layout; the rectangle read next would otherwise not be
    // that of the item on screen.
    QApplication::processEvents();
    const QModelIndex intro = manager.assetRows->index(1, 0);
    const QPoint at = manager.assetThumbnails->visualRect(intro).center();
    events.clear();
    // visualRect gives coordinates of the viewport, so the click is sent to the viewport and not
    // to the view around it.
    QTest::mouseClick(manager.assetThumbnails->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(manager.getSelectedAssetGuid().toString(), QStringLiteral("AS-INTRO"));
    EXPECT_TRUE(manager.deleteAsset->isEnabled());
    EXPECT_TRUE(events.contains(QStringLiteral("AssetSelected")));
    // The thumbnail view shows one item per asset, but selectedRows() counts a row only if its
    // columns are all selected. One row here means that the click was extended to the whole row.
    EXPECT_EQ(manager.assetList->selectionModel()->selectedRows().size(), 1);

    // A click with Ctrl takes the item out of the selection again. The other columns have to go
    // with it, hence the check below that no index at all stays selected.
    QTest::mouseClick(manager.assetThumbnails->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(manager.getSelectedAssetGuid().toString(), QString());
    EXPECT_FALSE(manager.deleteAsset->isEnabled());
    EXPECT_TRUE(manager.assetList->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(AssetManagerTest, deletingAssetsAsksOnceAndDeletesEverySelectedOne)
{
    manager.Init(&service);
    clickFolder("l13");
    selectRows({0, 2});
    // Serves the first click only. It is used up then, so the second click below, given no answer,
    // goes ahead with the deletion.
    prompter->answers = {QMessageBox::No};
    manager.deleteAsset->click();
    EXPECT_EQ(prompter->messages(),
              QStringList{"Are you sure you want to delete these 2 assets? This action can not be undone."});
    EXPECT_EQ(requests(QStringLiteral("deleteAsset")).size(), 0);
    EXPECT_EQ(rows().size(), 4);

    prompter->prompts.clear();
    manager.deleteAsset->click();
    // One question for the user, but one request to the service for each of the two assets.
    EXPECT_EQ(requests(QStringLiteral("deleteAsset")).size(), 2);
    EXPECT_EQ(rows(), (QStringList{"Intro", "Slides"}));
    EXPECT_FALSE(manager.deleteAsset->isEnabled());

    // The rows have moved up after the deletion: row 1 is now "Slides". With a single asset the
    // question uses the singular.
    selectRows({1});
    prompter->prompts.clear();
    manager.deleteAsset->click();
    EXPECT_EQ(prompter->messages(),
              QStringList{"Are you sure you want to delete this asset? This action can not be undone."});
    EXPECT_EQ(rows(), QStringList{"Intro"});
}

// ---- folders made and deleted -----------------------------------------------------------------

TEST_F(AssetManagerTest, aNewFolderIsMadeSelectedAndDeletedAgain)
{
    manager.Init(&service);
    clickFolder("l11");
    // Set up before newFolder is clicked, since that click stays inside the dialog until this step
    // presses OK.
    whenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<HVNewAssetFolder*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Folder"));
        EXPECT_FALSE(dialog->okCmd->isEnabled());
        dialog->folderNameTxt->setText(QStringLiteral("Maps"));
        EXPECT_TRUE(dialog->okCmd->isEnabled());
        dialog->okCmd->click();
    });
    // Drops the FolderSelected of the click on l11, so that the one found later belongs to the new
    // folder.
    events.clear();
    manager.newFolder->click();
    const QList<QJsonObject> made = requests(QStringLiteral("createChildFolder"));
    ASSERT_EQ(made.size(), 1);
    const QJsonArray params = made.first()[QStringLiteral("params")].toArray();
    // The second parameter is the parent's id, the folder that was current when the button was
    // pressed. Going through a variant accepts a number as well as its text.
    EXPECT_EQ(params[1][QStringLiteral("value")].toVariant().toInt(), 11);
    EXPECT_EQ(params[2][QStringLiteral("value")].toString(), QStringLiteral("Maps"));
    QTreeWidgetItem* node = manager.assetFolderView->currentItem();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), QStringLiteral("Maps"));
    EXPECT_EQ(node->parent(), manager.nodeByKey(QStringLiteral("l11")));
    EXPECT_EQ(node->data(0, Qt::UserRole + 1).toString(), QStringLiteral("RWD"));
    // The id is given by the service, so it is read back from the node: the key without its
    // leading "l".
    const int id = node->data(0, Qt::UserRole).toString().mid(1).toInt();
    EXPECT_EQ(manager.currentFolderID(), id);
    EXPECT_EQ(events, QStringList{"FolderSelected"});
    EXPECT_EQ(manager.assetListFrame->title(), QStringLiteral("Assets in Maps"));
    EXPECT_TRUE(manager.deleteFolder->isEnabled());

    prompter->answers = {QMessageBox::No};
    manager.deleteFolder->click();
    EXPECT_EQ(prompter->messages(), QStringList{"Are you sure you want to delete this folder?"});
    EXPECT_EQ(requests(QStringLiteral("deleteFolder")).size(), 0);

    // No answer is queued any more, so this click confirms the question that the first one
    // refused.
    manager.deleteFolder->click();
    ASSERT_EQ(requests(QStringLiteral("deleteFolder")).size(), 1);
    EXPECT_EQ(manager.nodeByKey(QStringLiteral("l") + QString::number(id)), nullptr);
    // The current node is gone, so the manager moves to its parent and lists the parent's five
    // assets again. The current folder's id must follow, or later actions would go to the deleted
    // folder.
    EXPECT_EQ(manager.assetFolderView->currentItem(), manager.nodeByKey(QStringLiteral("l11")));
    EXPECT_EQ(manager.currentFolderID(), 11);
    EXPECT_EQ(rows().size(), 5);
}

TEST_F(AssetManagerTest, theNewFolderDialogNeedsANameAndStartsOverEachTime)
{
    // One dialog is shared by its callers, so what was typed last time would still be there if
    // ShowModal did not clear it. The three openings below run on this same object to show that it
    // does.
    HVNewAssetFolder& dialog = HVNewAssetFolder::shared();
    whenModal([&dialog](QWidget*) {
        // Spaces count as a name: OK works and the text is handed back untrimmed. The result is 1
        // for OK and 2 for a cancelled dialog.
        dialog.folderNameTxt->setText(QStringLiteral("   "));
        dialog.okCmd->click();
    });
    EXPECT_EQ(dialog.ShowModal(nullptr), 1);
    EXPECT_EQ(dialog.folderName, QStringLiteral("   "));

    whenModal([&dialog](QWidget*) {
        EXPECT_TRUE(dialog.folderNameTxt->text().isEmpty());
        EXPECT_FALSE(dialog.okCmd->isEnabled());
        dialog.folderNameTxt->setText(QStringLiteral("x"));
        dialog.cancelCmd->click();
    });
    EXPECT_EQ(dialog.ShowModal(nullptr), 2);
    // After a cancel the name is empty, neither the "x" just typed nor the spaces accepted in the
    // opening before.
    EXPECT_EQ(dialog.folderName, QString());

    // OK with an empty name (reached by a keyboard default) is refused.
    whenModal([this, &dialog](QWidget*) {
        // The button is off while the field is empty, and click() does nothing on a disabled
        // button, so it is switched on by hand to reach the check behind it.
        dialog.okCmd->setEnabled(true);
        dialog.okCmd->click();
        EXPECT_EQ(prompter->messages(), QStringList{"Please supply a folder name"});
        EXPECT_TRUE(dialog.isVisible());
        // The refused OK leaves the dialog open, so it has to be closed here for ShowModal to
        // return.
        dialog.reject();
    });
    EXPECT_EQ(dialog.ShowModal(nullptr), 2);
}

// ---- uploads --------------------------------------------------------------------------------

TEST_F(AssetManagerTest, aSingleFileUploadsWithProgressAndShowsInTheList)
{
    manager.Init(&service);
    clickFolder("l12");
    manager.newAsset->click();
    // The manager is not shown in this test, so isVisible() would be false for each of its panes.
    // isVisibleTo tells whether a pane would be seen if the manager were shown.
    EXPECT_TRUE(manager.newAssetFrame->isVisibleTo(&manager));
    EXPECT_FALSE(manager.assetListFrame->isVisibleTo(&manager));
    EXPECT_FALSE(manager.singleNewAssetSave->isEnabled());

    // A picture file that is no picture is refused; a video is taken as it is.
    prompter->files = {file(QStringLiteral("fake.png"), "not a picture"),
                       file(QStringLiteral("talk.wmv"), QByteArray(3000, 'v'))};
    manager.singleNewAssetBrowse->click();
    EXPECT_EQ(prompter->messages(),
              QStringList{QStringLiteral("The image you have selected (") + dir.filePath("fake.png")
                          + QStringLiteral(") uses a format that cannot be read by Orbette")});
    EXPECT_EQ(prompter->prompts.last().title, QStringLiteral("Invalid Image Format"));
    EXPECT_TRUE(manager.singleNewAssetUrl->text().isEmpty());
    manager.singleNewAssetBrowse->click();
    EXPECT_EQ(manager.singleNewAssetUrl->text(), dir.filePath("talk.wmv"));
    // The file dialog is recorded among the prompts as well, while messages() holds message boxes
    // only; hence one message above but "Select Asset" as the first prompt.
    EXPECT_EQ(prompter->prompts[0].text, QStringLiteral("Select Asset"));

    const QString beach = picture(QStringLiteral("beach.png"), QColor(0x20, 0x60, 0xa0));
    manager.singleNewAssetUrl->setText(beach);
    // A name made of spaces keeps Save off, in contrast to the folder dialog, which accepts one.
    manager.singleNewAssetName->setText(QStringLiteral("  "));
    EXPECT_FALSE(manager.singleNewAssetSave->isEnabled());
    manager.singleNewAssetName->setText(QStringLiteral("Beach"));
    manager.singleNewAssetDescription->setText(QStringLiteral("Sand and sea"));
    ASSERT_TRUE(manager.singleNewAssetSave->isEnabled());

    // Connected before Save is clicked, because the whole upload runs inside that click and the
    // values would otherwise be missed.
    QList<int> overall;
    QObject::connect(manager.overallProgress, &QProgressBar::valueChanged, [&](int v) { overall << v; });
    QList<int> perFile;
    QObject::connect(manager.fileProgress, &QProgressBar::valueChanged, [&](int v) { perFile << v; });
    manager.singleNewAssetSave->click();

    const QJsonArray assets = emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("assets")].toArray();
    ASSERT_EQ(assets.size(), 1) << service.lastErrMsg().toStdString();
    EXPECT_EQ(assets[0][QStringLiteral("name")].toString(), QStringLiteral("Beach"));
    EXPECT_EQ(assets[0][QStringLiteral("description")].toString(), QStringLiteral("Sand and sea"));
    EXPECT_EQ(assets[0][QStringLiteral("folder")].toInt(), 12);
    // The overall bar signals changed values only. A single file moves it to 0 and 50 and does not
    // reach 100, while the bar of the file itself does.
    EXPECT_EQ(overall, (QList<int>{0, 50}));
    ASSERT_FALSE(perFile.isEmpty());
    EXPECT_EQ(perFile.last(), 100);
    EXPECT_EQ(manager.fileProgressTxt->text(), QStringLiteral("Uploading beach.png"));
    EXPECT_FALSE(manager.progressFrame->isVisibleTo(&manager));
    EXPECT_FALSE(manager.newAssetFrame->isVisibleTo(&manager));
    EXPECT_TRUE(manager.assetListFrame->isVisibleTo(&manager));
    // The new asset is listed, its thumbnail the uploaded picture itself.
    ASSERT_EQ(rows(), QStringList{"Beach"});
    ASSERT_TRUE(waitThumbnails());
    // Read in the middle, not in the corner: a picture of 64 x 48 centred on 120 x 90 starts at
    // (28, 21), so (3, 3) could lie outside it.
    EXPECT_EQ(QColor(manager.largePicture(1).toImage().pixel(60, 45)), QColor(0x20, 0x60, 0xa0));
    EXPECT_TRUE(manager.newAsset->isEnabled());
    EXPECT_TRUE(manager.assetFolderView->isEnabled());
}

// The progress window's Cancel during a single file's upload: nothing is added, and the
// user hears so as information, no error.
TEST_F(AssetManagerTest, aSingleFileUploadTheUserCancelledAddsNothingAndSaysSo)
{
    namespace input = testsupport::userinput;
    manager.resize(900, 520);
    manager.show();
    // The Cancel is given as window input, so the window must really be on screen first; show()
    // alone does not wait for that.
    ASSERT_TRUE(testsupport::waitUntil([this] { return manager.windowHandle() && manager.windowHandle()->isExposed(); },
                                       10000));
    manager.Init(&service);
    clickFolder("l12");
    manager.newAsset->click();
    // One megabyte, sent to a page that answers late, leaves time for the Cancel to arrive while
    // the file is on its way.
    manager.singleNewAssetUrl->setText(file(QStringLiteral("big.wmv"), QByteArray(1 << 20, 'b')));
    manager.singleNewAssetName->setText(QStringLiteral("Big"));
    ASSERT_TRUE(manager.singleNewAssetSave->isEnabled());
    slowUploads(1);
    prompter->prompts.clear();
    bool given = false;
    const QMetaObject::Connection during = atFirstFileProgress(given, [this] { input::click(manager.uploadCancel); });
    manager.singleNewAssetSave->click();
    // Ends the connection before `given` goes out of scope. If it is still false, no progress was
    // reported and the checks below would prove nothing.
    QObject::disconnect(during);
    ASSERT_TRUE(given);
    EXPECT_TRUE(emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("assets")].toArray().isEmpty());
    EXPECT_EQ(prompter->messages(),
              QStringList{QStringLiteral("Uploading big.wmv was cancelled.\nNothing was added to the asset library.")});
    // value(0) gives a default entry if nothing was prompted, so a missing message fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(prompter->prompts.value(0).icon, Prompter::Icon::Information);
    EXPECT_FALSE(manager.progressFrame->isVisible());
    EXPECT_TRUE(manager.assetFolderView->isEnabled());
    EXPECT_EQ(rows(), QStringList());
}

TEST_F(AssetManagerTest, aBatchSkipsFilesThatAreNoPicturesAndUploadsTheRest)
{
    manager.Init(&service);
    clickFolder("l12");
    manager.newAsset->click();
    // Stands for a click on the second tab, the one for several files.
    emit manager.newAssetTabStrip->tabBarClicked(1);
    EXPECT_TRUE(manager.batchFrame->isVisibleTo(&manager));
    EXPECT_FALSE(manager.singleFrame->isVisibleTo(&manager));
    EXPECT_FALSE(manager.batchNewAssetSave->isEnabled());
    EXPECT_FALSE(manager.removeBatch->isEnabled());

    const QStringList chosen{picture(QStringLiteral("one.png"), Qt::red),
                             file(QStringLiteral("two.jpg"), "garbage"),
                             picture(QStringLiteral("three.bmp"), Qt::green),
                             file(QStringLiteral("four.avi"), QByteArray(2000, 'a'))};
    // A file dialog that returns several files joins them by line breaks. So the first click on
    // Add takes four paths, of which the garbage .jpg is refused with one message, and the second
    // takes one.
    prompter->files = {chosen.join(QLatin1Char('\n')), picture(QStringLiteral("five.jpg"), Qt::blue)};
    manager.addBatch->click();
    manager.addBatch->click();
    EXPECT_EQ(prompter->messages().size(), 1);
    QStringList listed;
    for (int i = 0; i < manager.batchList->count(); ++i)
        listed << manager.batchList->item(i)->text();
    EXPECT_EQ(listed, (QStringList{chosen[0], chosen[2], chosen[3], dir.filePath("five.jpg")}));
    EXPECT_TRUE(manager.batchNewAssetSave->isEnabled());

    // Removing the last path selects the new last one.
    manager.batchList->setCurrentRow(3);
    EXPECT_TRUE(manager.removeBatch->isEnabled());
    manager.removeBatch->click();
    ASSERT_EQ(manager.batchList->count(), 3);
    EXPECT_EQ(manager.batchList->currentRow(), 2);
    EXPECT_TRUE(manager.batchList->item(2)->isSelected());
    manager.addBatch->click();  // cancelled: nothing added
    EXPECT_EQ(manager.batchList->count(), 3);
    // Puts the removed file back, so that four files go up.
    prompter->files = {dir.filePath("five.jpg")};
    manager.addBatch->click();

    QList<int> overall;
    QObject::connect(manager.overallProgress, &QProgressBar::valueChanged, [&](int v) { overall << v; });
    manager.batchNewAssetSave->click();
    // The bar shows the share of files finished before the current one: 0, 1, 2 and 3 of 4 give 0,
    // 25, 50 and 75.
    EXPECT_EQ(overall, (QList<int>{0, 25, 50, 75}));
    QStringList names;
    for (const QJsonValue& a : emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("assets")].toArray())
        names << a[QStringLiteral("name")].toString();
    // In a batch each asset takes its file name as its name, and the files go up in the order of
    // the list.
    EXPECT_EQ(names, (QStringList{"one.png", "three.bmp", "four.avi", "five.jpg"}));
    EXPECT_EQ(manager.batchList->count(), 0);
    EXPECT_EQ(rows(), (QStringList{"one.png", "three.bmp", "four.avi", "five.jpg"}));
    // The third asset, four.avi, has no thumbnail of its own, so it shows the picture for videos.
    EXPECT_EQ(manager.largePicture(3).toImage(), fitted(AssetTypePictures::large(QStringLiteral("Video"))));
}

// While files go up, the upload's progress window takes the user's Cancel, Escape and close
// box, which stop the file being sent and every file after it, and say so; Return and Space
// typed into it stop nothing; the program's other windows refuse input meanwhile (the
// progress window is modal), so a click on them changes nothing.
TEST_F(AssetManagerTest, onlyTheProgressWindowAnswersDuringAnUploadAndItsCancelStopsIt)
{
    namespace input = testsupport::userinput;
    // One input given during an upload: its description for the failure trace, the action, and
    // whether it should stop the upload.
    struct Case {
        const char* input;
        std::function<void()> give;
        bool stops;
    };
    // The actions are stored here and run later, during the upload. The table is built before Init
    // fills the tree, so the folder's node has to be looked up inside the action.
    const Case cases[] = {
        {"the progress window's Cancel", [this] { input::click(manager.uploadCancel); }, true},
        {"Escape in the progress window", [this] { input::key(manager.progressFrame, Qt::Key_Escape); }, true},
        {"the progress window's close box", [this] { input::closeWindow(manager.progressFrame); }, true},
        {"Return in the progress window", [this] { input::key(manager.progressFrame, Qt::Key_Return); }, false},
        {"Space in the progress window",
         [this] { input::key(manager.progressFrame, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")); }, false},
        {"the New Asset pane's Cancel", [this] { input::click(manager.batchNewAssetCancel); }, false},
        {"a folder of the tree",
         [this] {
             QTreeWidgetItem* media = manager.nodeByKey(QStringLiteral("l13"));
             input::click(manager.assetFolderView->viewport(),
                          manager.assetFolderView->visualItemRect(media).center());
         },
         false},
        {"the manager window's close box", [this] { input::closeWindow(&manager); }, false},
    };
    manager.resize(900, 520);
    manager.show();
    ASSERT_TRUE(testsupport::waitUntil([this] { return manager.windowHandle() && manager.windowHandle()->isExposed(); },
                                       10000));
    manager.Init(&service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        prompter->prompts.clear();
        clickFolder("l12");
        manager.newAsset->click();
        emit manager.newAssetTabStrip->tabBarClicked(1);
        // A stopped case leaves its two files in the list, so the list is emptied before the next
        // case adds its own.
        manager.batchList->clear();
        prompter->files = {file(QStringLiteral("big.wmv"), QByteArray(1 << 20, 'b')) + QLatin1Char('\n')
                           + file(QStringLiteral("next.wmv"), QByteArray(1000, 'n'))};
        manager.addBatch->click();
        ASSERT_EQ(manager.batchList->count(), 2);
        slowUploads(2);
        // The emulator keeps the assets of the earlier cases, so the files of this case are
        // counted as a difference.
        const qsizetype before =
            emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("assets")].toArray().size();
        bool given = false;
        // Runs inside the click on Save below. The checks before the input make sure that it comes
        // while the progress window is up and the folder tree is locked.
        const QMetaObject::Connection during = atFirstFileProgress(given, [&] {
            EXPECT_TRUE(manager.progressFrame->isVisible());
            EXPECT_FALSE(manager.assetFolderView->isEnabled());
            c.give();
        });
        // The user works in the manager's window, which has the keyboard; the progress
        // window takes it when it comes up.
        manager.activateWindow();
        // Activation takes effect some time after the request, so the test waits until the manager
        // is the active window; otherwise it would not see the progress window take the keyboard
        // over.
        ASSERT_TRUE(testsupport::waitUntil([this] { return QApplication::activeWindow() == &manager; }, 10000));
        manager.batchNewAssetSave->click();
        QObject::disconnect(during);
        ASSERT_TRUE(given);
        // The input reaches the windows after the upload when they refuse it: let it come.
        ASSERT_TRUE(testsupport::waitUntil([] { return QWindowSystemInterface::windowSystemEventsQueued() == 0; }, 10000));
        // The queue is empty now, but what the windows posted in response may still be waiting. It
        // is handled before the checks, so that an effect coming late is not missed.
        QApplication::processEvents();
        const qsizetype sent =
            emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("assets")].toArray().size() - before;
        // The input comes with the first progress of the first file, so a stop lets neither file
        // through: 0 of 2.
        EXPECT_EQ(sent, c.stops ? 0 : 2);
        // The file stopped and those after it stay for another try.
        EXPECT_EQ(manager.batchList->count(), c.stops ? 2 : 0);
        // The user's own Cancel ends with what was kept, as information; no error.
        if (c.stops) {
            EXPECT_EQ(prompter->messages(),
                      QStringList{QStringLiteral("Uploading the files was cancelled.\nNothing was added to the "
                                                 "asset library; the files stay in the list.")});
            EXPECT_EQ(prompter->prompts.last().icon, Prompter::Icon::Information);
        } else {
            EXPECT_EQ(prompter->messages(), QStringList());
        }
        EXPECT_FALSE(manager.progressFrame->isVisible());
        EXPECT_TRUE(manager.isVisible());
        EXPECT_TRUE(manager.assetFolderView->isEnabled());
        // Still the folder chosen at the start of the case. The click on "Media" in the tree would
        // have changed it to 13.
        EXPECT_EQ(manager.currentFolderID(), 12);
        // Save follows the list: it is on while files are left for another try and off once the
        // list is empty.
        EXPECT_EQ(manager.batchNewAssetSave->isEnabled(), c.stops);
        EXPECT_TRUE(prompter->messages().filter(QStringLiteral("cannot start")).isEmpty());
    }
}

TEST_F(AssetManagerTest, theFileFilterListsEveryAllowedFormat)
{
    // Works before Init too, with the default formats. The text consists of pairs of description
    // and pattern, each part ended by "|": first one entry for the formats together, then one per
    // format in the order given, then "All (*.*)".
    EXPECT_EQ(manager.BuildFileFilter(),
              QStringLiteral("All Formats|*.bmp;*.jpg;*.gif;*.png;*.avi;*.wmv;*.wma;*.asf;*.mov;*.ppt|"
                             "Bitmap (.bmp)|*.bmp|JPEG (.jpg)|*.jpg|GIF (.gif)|*.gif|PNG (.png)|*.png|"
                             "Microsoft AVI (.avi)|*.avi|Windows Media Video (.wmv)|*.wmv|"
                             "Windows Media Audio (.wma)|*.wma|Advanced Streaming Format (.asf)|*.asf|"
                             "Quicktime (.mov)|*.mov|Microsoft PPT (.ppt)|*.ppt|All (*.*)|*.*|"));
    // Spaces around the formats are dropped. "mp4" has no description of its own, so its name in
    // capitals takes that place, while "jpg" keeps "JPEG".
    manager.Init(&service, QStringLiteral(" mp4 , jpg"));
    EXPECT_EQ(manager.BuildFileFilter(),
              QStringLiteral("All Formats|*.mp4;*.jpg|MP4 (.mp4)|*.mp4|JPEG (.jpg)|*.jpg|All (*.*)|*.*|"));
}

// ---- the picker ---------------------------------------------------------------------------------

TEST_F(AssetManagerTest, thePickerHandsBackTheChosenAssetAndItsPreviewAddress)
{
    AssetPicker& picker = AssetPicker::shared();
    // The picker has a manager of its own, so the time-out set in SetUp does not apply to it.
    picker.AssetManager1->setThumbnailTimeout(700);
    picker.Init(&service, QStringLiteral("wmv,avi"));
    whenModal([&picker](QWidget* modal) {
        EXPECT_EQ(modal, &picker);
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Asset Manager"));
        EXPECT_FALSE(picker.okButton->isEnabled());
        AssetManager* m = picker.AssetManager1;
        // From here on the order of the steps is the test: folder, asset, another folder, then the
        // asset again. OK has to follow the selection at each of them.
        m->assetFolderView->setCurrentItem(m->nodeByKey(QStringLiteral("l13")));
        EXPECT_FALSE(picker.okButton->isEnabled());  // a folder alone is no choice
        m->assetList->selectionModel()->select(m->assetRows->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_TRUE(picker.okButton->isEnabled());
        // Another folder leaves no row selected: OK goes off again.
        m->assetFolderView->setCurrentItem(m->nodeByKey(QStringLiteral("l0")));
        EXPECT_FALSE(picker.okButton->isEnabled());
        m->assetFolderView->setCurrentItem(m->nodeByKey(QStringLiteral("l13")));
        m->assetList->selectionModel()->select(m->assetRows->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        picker.okButton->click();
    });
    EXPECT_EQ(picker.ShowModal(), 1);
    EXPECT_EQ(picker.guid(), QStringLiteral("AS-INTRO"));
    // The value is the service's address followed by the preview page with the chosen guid as its
    // parameter.
    EXPECT_EQ(picker.value(), emulator()->baseUrl() + QStringLiteral("/AssetManager/am_Preview.jsp?asset=AS-INTRO"));
    // The folder l13 lists four assets with the default formats; "wmv,avi" leaves two of them.
    EXPECT_EQ(picker.AssetManager1->assetRows->rowCount(), 2);  // only the allowed formats

    // A second opening starts over, without a folder; Cancel keeps the earlier address.
    picker.Init(&service, QStringLiteral("wmv,avi"));
    // Init sets the result back from 1 to 2, so an opening that ends without OK counts as
    // cancelled.
    EXPECT_EQ(picker.returnValue(), 2);
    EXPECT_EQ(picker.guid(), QString());
    EXPECT_EQ(picker.AssetManager1->assetRows->rowCount(), 0);
    EXPECT_EQ(picker.AssetManager1->assetListFrame->title(), QStringLiteral("Assets "));
    whenModal([&picker](QWidget*) { picker.cancelButton->click(); });
    EXPECT_EQ(picker.ShowModal(), 2);
    EXPECT_EQ(picker.guid(), QString());
    // The guid was cleared by Init, but the address chosen in the first opening is still returned.
    // Callers therefore have to look at the result of ShowModal before they use the value.
    EXPECT_TRUE(picker.value().endsWith(QStringLiteral("AS-INTRO")));
}

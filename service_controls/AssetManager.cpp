/*
 * Runs a widget in which the user walks a tree of asset folders kept by a service, views the
 * assets of one folder, uploads files into it and deletes assets or folders. Init takes the
 * service and fills the tree; making a node current leads through folderClicked to LoadAssets,
 * whose rows in assetRows feed a table and a thumbnail view that share one selection model. The
 * rows hold pointers to records owned by assets_, so rows must go before that collection is
 * replaced. Web thumbnails come in later and find their row by a position key. currentFolderID_ is
 * the target of uploads, new folders and reloads, while loading_ mutes selection handlers during
 * rebuilds and setWaiting nests around service calls.
 */
#include "AssetManager.h"

#include "AssetTypePictures.h"
#include "Common.h"
#include "HVNewAssetFolder.h"
#include "WebImageList.h"

#include "AssetRecords.h"
#include "Automation.h"
#include "Cancelling.h"
#include "Collection.h"
#include "HVService.h"
#include "Prompter.h"
#include "Wait.h"
#include "WaitWindows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <initializer_list>

// Written in the form BuildFileFilter splits: extensions without dots, separated by commas.
const QString AssetManager::kDefaultFormats = QStringLiteral("bmp,jpg,gif,png,avi,wmv,wma,asf,mov,ppt");

namespace {

// Roles of a row's first cell and of a folder node.
constexpr int kAssetRole = Qt::UserRole;           // the HVAsset record
constexpr int kLargePictureRole = Qt::UserRole + 1;  // its picture in the thumbnail view
constexpr int kPositionRole = Qt::UserRole + 2;    // its position in the service's list
// Has the same number as kAssetRole, as kRightsRole has with kLargePictureRole. They do not clash
// because these two are set on nodes of the folder tree and the others on cells of assetRows.
constexpr int kKeyRole = Qt::UserRole;             // "l" + folder id
constexpr int kRightsRole = Qt::UserRole + 1;      // the folder's rights letters

// Shown for the folder with id 0 in place of the name the service gives it.
const QString kRootText = QStringLiteral("All Folders");
// Larger than the 120 by 90 icon size of the thumbnail view, which leaves 30 pixels of width and
// 36 of height for spacing and the name.
const QSize kThumbnailGrid(150, 126);

// The hourglass while the control waits for the service.
class BusyPointer {
public:
    // Qt keeps override cursors on a stack, so a BusyPointer inside another one, as when
    // saveSingle calls LoadAssets, leaves the hourglass up until the outer one ends.
    BusyPointer() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away one that an outer BusyPointer
    // had set.
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// The thumbnail view draws each row's large picture instead of its small one.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Lets the base class fill the option from the model and then swaps the icon, so text,
    // selection and font stay as the view would draw them.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QPixmap picture = index.data(kLargePictureRole).value<QPixmap>();
        // A row without a large picture keeps the small icon the base class has set.
        if (picture.isNull())
            return;
        option->icon = QIcon(picture);
        // Takes the picture's own size instead of the view's icon size, so it is not scaled again.
        option->decorationSize = picture.size();
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
};

// The progress of the files being sent, in a window of its own: while the program waits
// for the upload, its Cancel, Escape and close box stop the upload (and nothing else takes
// the user's input). It stays up until the upload has stopped.
class UploadProgressWindow : public QDialog {
public:
    // The callback may be empty; reject tests it before the call.
    UploadProgressWindow(QWidget* owner, std::function<void()> cancel)
        : QDialog(owner), cancel_(std::move(cancel))
    {
    }

    // QDialog sends both Escape and the close box here. The base reject is left out on purpose: it
    // would hide the window while the upload is still stopping. ShowProgress(false) hides it once
    // the upload call has returned.
    void reject() override
    {
        if (cancel_)
            cancel_();
    }

private:
    std::function<void()> cancel_;
};

// The lookup is case-sensitive and its keys are lower case. An extension without an entry is shown
// in capitals, so "jpg" gives "JPEG" and "png" gives "PNG".
QString extensionDescription(const QString& extension)
{
    // Static, so the table is built once, on the first call.
    static const QHash<QString, QString> descriptions{
        {QStringLiteral("jpg"), QStringLiteral("JPEG")},
        {QStringLiteral("bmp"), QStringLiteral("Bitmap")},
        {QStringLiteral("avi"), QStringLiteral("Microsoft AVI")},
        {QStringLiteral("wmv"), QStringLiteral("Windows Media Video")},
        {QStringLiteral("wma"), QStringLiteral("Windows Media Audio")},
        {QStringLiteral("asf"), QStringLiteral("Advanced Streaming Format")},
        {QStringLiteral("mov"), QStringLiteral("Quicktime")},
        {QStringLiteral("ppt"), QStringLiteral("Microsoft PPT")},
    };
    return descriptions.value(extension, extension.toUpper());
}

}  // namespace

// Builds the widgets first and connects the signals near the end, so the starting state set here
// (the checked List button, the hidden frames) runs no handler. Widgets and models get a Qt parent
// and are deleted with it.
AssetManager::AssetManager(QWidget* parent) : QWidget(parent)
{
    // ---- folders --------------------------------------------------------------------------
    foldersFrame = new QGroupBox(QStringLiteral("Asset Folders"), this);
    assetFolderView = new QTreeWidget(foldersFrame);
    assetFolderView->setObjectName(QStringLiteral("assetFolderView"));
    assetFolderView->setHeaderHidden(true);
    assetFolderView->setColumnCount(1);
    newFolder = new QPushButton(QStringLiteral("New"), foldersFrame);
    newFolder->setObjectName(QStringLiteral("newFolder"));
    deleteFolder = new QPushButton(QStringLiteral("Delete"), foldersFrame);
    deleteFolder->setObjectName(QStringLiteral("deleteFolder"));
    auto* folderButtons = new QHBoxLayout;
    folderButtons->addWidget(newFolder);
    folderButtons->addWidget(deleteFolder);
    folderButtons->addStretch(1);
    auto* folderLayout = new QVBoxLayout(foldersFrame);
    folderLayout->addWidget(assetFolderView, 1);
    folderLayout->addLayout(folderButtons);

    // ---- the asset list -----------------------------------------------------------------------
    assetListFrame = new QGroupBox(QStringLiteral("Assets "), this);
    assetRows = new QStandardItemModel(0, 3, this);
    assetRows->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Description"), QStringLiteral("Created")});
    assetList = new QTreeView(assetListFrame);
    assetList->setObjectName(QStringLiteral("assetList"));
    assetList->setModel(assetRows);
    assetList->setRootIsDecorated(false);
    assetList->setUniformRowHeights(true);
    assetList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    assetList->setSelectionBehavior(QAbstractItemView::SelectRows);
    assetList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own sorting stays off; the sections only need to report clicks, and headerClicked
    // does the sorting.
    assetList->header()->setSectionsClickable(true);
    // Stays hidden until the first header click, since the rows are in the service's order until
    // then.
    assetList->header()->setSortIndicatorShown(false);
    assetList->setColumnWidth(0, 170);
    assetList->setColumnWidth(1, 200);
    assetThumbnails = new QListView(assetListFrame);
    assetThumbnails->setObjectName(QStringLiteral("assetThumbnails"));
    assetThumbnails->setModel(assetRows);
    // Has to come after both setModel calls, because setModel gives a view a selection model of
    // its own. From here on a choice made in one view is also the choice in the other, and
    // switching views keeps it.
    assetThumbnails->setSelectionModel(assetList->selectionModel());
    assetThumbnails->setViewMode(QListView::IconMode);
    assetThumbnails->setMovement(QListView::Static);
    assetThumbnails->setResizeMode(QListView::Adjust);
    assetThumbnails->setWrapping(true);
    assetThumbnails->setWordWrap(true);
    assetThumbnails->setGridSize(kThumbnailGrid);
    assetThumbnails->setIconSize(QSize(120, 90));
    assetThumbnails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    assetThumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    assetThumbnails->setItemDelegate(new ThumbnailDelegate(assetThumbnails));
    // The table is added first and so is the page shown at the start, in step with the List button
    // that is checked below.
    auto* views = new QStackedWidget(assetListFrame);
    views->addWidget(assetList);
    views->addWidget(assetThumbnails);

    newAsset = new QPushButton(QStringLiteral("New"), assetListFrame);
    newAsset->setObjectName(QStringLiteral("newAsset"));
    deleteAsset = new QPushButton(QStringLiteral("Delete"), assetListFrame);
    deleteAsset->setObjectName(QStringLiteral("deleteAsset"));
    listMode = new QRadioButton(QStringLiteral("List"), assetListFrame);
    listMode->setObjectName(QStringLiteral("listMode"));
    thumbnailMode = new QRadioButton(QStringLiteral("Thumbnail"), assetListFrame);
    thumbnailMode->setObjectName(QStringLiteral("thumbnailMode"));
    listMode->setChecked(true);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(newAsset);
    listButtons->addWidget(deleteAsset);
    listButtons->addStretch(1);
    listButtons->addWidget(listMode);
    listButtons->addWidget(thumbnailMode);
    auto* listLayout = new QVBoxLayout(assetListFrame);
    listLayout->addWidget(views, 1);
    listLayout->addLayout(listButtons);

    // ---- the New Asset pane ------------------------------------------------------------------
    newAssetFrame = new QGroupBox(QStringLiteral("New Asset"), this);
    // A bare tab bar without pages: tabClicked shows one of the two frames below it and hides the
    // other.
    newAssetTabStrip = new QTabBar(newAssetFrame);
    newAssetTabStrip->setObjectName(QStringLiteral("newAssetTabStrip"));
    newAssetTabStrip->addTab(QStringLiteral("Single File"));
    newAssetTabStrip->setTabToolTip(0, QStringLiteral("Creates one asset at a time"));
    newAssetTabStrip->addTab(QStringLiteral("Batch"));
    newAssetTabStrip->setTabToolTip(1, QStringLiteral("Creates multiple assets at once"));

    singleFrame = new QWidget(newAssetFrame);
    singleNewAssetName = new QLineEdit(singleFrame);
    singleNewAssetName->setObjectName(QStringLiteral("singleNewAssetName"));
    singleNewAssetDescription = new QLineEdit(singleFrame);
    singleNewAssetDescription->setObjectName(QStringLiteral("singleNewAssetDescription"));
    singleNewAssetUrl = new QLineEdit(singleFrame);
    singleNewAssetUrl->setObjectName(QStringLiteral("singleNewAssetUrl"));
    singleNewAssetBrowse = new QPushButton(QStringLiteral("Browse"), singleFrame);
    singleNewAssetBrowse->setObjectName(QStringLiteral("singleNewAssetBrowse"));
    singleNewAssetSave = new QPushButton(QStringLiteral("Save"), singleFrame);
    singleNewAssetSave->setObjectName(QStringLiteral("singleNewAssetSave"));
    // The name and URL fields start empty; UpdateSingleSave enables the button once both hold
    // text.
    singleNewAssetSave->setEnabled(false);
    singleNewAssetCancel = new QPushButton(QStringLiteral("Cancel"), singleFrame);
    singleNewAssetCancel->setObjectName(QStringLiteral("singleNewAssetCancel"));
    auto* singleLayout = new QGridLayout(singleFrame);
    singleLayout->addWidget(new QLabel(QStringLiteral("Asset Name"), singleFrame), 0, 0);
    singleLayout->addWidget(singleNewAssetName, 0, 1, 1, 2);
    singleLayout->addWidget(new QLabel(QStringLiteral("Description"), singleFrame), 1, 0);
    singleLayout->addWidget(singleNewAssetDescription, 1, 1, 1, 2);
    singleLayout->addWidget(new QLabel(QStringLiteral("URL or File"), singleFrame), 2, 0);
    singleLayout->addWidget(singleNewAssetUrl, 2, 1);
    singleLayout->addWidget(singleNewAssetBrowse, 2, 2);
    auto* singleButtons = new QHBoxLayout;
    singleButtons->addStretch(1);
    singleButtons->addWidget(singleNewAssetSave);
    singleButtons->addWidget(singleNewAssetCancel);
    singleLayout->addLayout(singleButtons, 3, 0, 1, 3);
    // The empty row 4 takes the spare height, so the fields stay together at the top.
    singleLayout->setRowStretch(4, 1);

    batchFrame = new QWidget(newAssetFrame);
    batchList = new QListWidget(batchFrame);
    batchList->setObjectName(QStringLiteral("batchList"));
    addBatch = new QPushButton(QStringLiteral("Add"), batchFrame);
    addBatch->setObjectName(QStringLiteral("addBatch"));
    removeBatch = new QPushButton(QStringLiteral("Remove"), batchFrame);
    removeBatch->setObjectName(QStringLiteral("removeBatch"));
    batchNewAssetSave = new QPushButton(QStringLiteral("Save"), batchFrame);
    batchNewAssetSave->setObjectName(QStringLiteral("batchNewAssetSave"));
    batchNewAssetCancel = new QPushButton(QStringLiteral("Cancel"), batchFrame);
    batchNewAssetCancel->setObjectName(QStringLiteral("batchNewAssetCancel"));
    auto* batchSide = new QVBoxLayout;
    batchSide->addWidget(addBatch);
    batchSide->addWidget(removeBatch);
    batchSide->addStretch(1);
    auto* batchButtons = new QHBoxLayout;
    batchButtons->addStretch(1);
    batchButtons->addWidget(batchNewAssetSave);
    batchButtons->addWidget(batchNewAssetCancel);
    auto* batchLayout = new QGridLayout(batchFrame);
    batchLayout->addWidget(batchList, 0, 0);
    batchLayout->addLayout(batchSide, 0, 1);
    batchLayout->addLayout(batchButtons, 1, 0, 1, 2);
    // Hidden to match the first tab, Single File, which is current at the start.
    batchFrame->hide();

    // The callback runs the same method as the window's Cancel button, so Escape and the close box
    // stop an upload in the same way as a click.
    progressFrame = new UploadProgressWindow(this, [this] { cancelUpload(); });
    progressFrame->setObjectName(QStringLiteral("progressFrame"));
    progressFrame->setWindowTitle(QStringLiteral("Uploading"));
    progressFrame->setMinimumWidth(360);
    fileProgressTxt = new QLabel(QStringLiteral("File Progress"), progressFrame);
    fileProgressTxt->setObjectName(QStringLiteral("fileProgressTxt"));
    fileProgress = new QProgressBar(progressFrame);
    fileProgress->setObjectName(QStringLiteral("fileProgress"));
    overallProgress = new QProgressBar(progressFrame);
    overallProgress->setObjectName(QStringLiteral("overallProgress"));
    uploadCancel = new QPushButton(QStringLiteral("Cancel"), progressFrame);
    uploadCancel->setObjectName(QStringLiteral("uploadCancel"));
    cancelling::clickOnly(uploadCancel);
    auto* progressLayout = new QVBoxLayout(progressFrame);
    progressLayout->addWidget(fileProgressTxt);
    progressLayout->addWidget(fileProgress);
    progressLayout->addWidget(new QLabel(QStringLiteral("Overall Progress"), progressFrame));
    progressLayout->addWidget(overallProgress);
    progressLayout->addWidget(uploadCancel, 0, Qt::AlignRight);
    progressFrame->hide();

    auto* paneLayout = new QVBoxLayout(newAssetFrame);
    paneLayout->addWidget(newAssetTabStrip);
    paneLayout->addWidget(singleFrame, 1);
    paneLayout->addWidget(batchFrame, 1);
    newAssetFrame->hide();

    // ---- pictures -------------------------------------------------------------------------------
    WebImageList1 = new WebImageList(this);
    WebImageList1->setObjectName(QStringLiteral("WebImageList1"));
    WebImageList1->hide();
    // One hidden label per asset type serves as a picture store. The key is "icon_" plus the
    // type's name, which LoadAssets rebuilds from a record's typeText.
    for (const QString& type : AssetTypePictures::boxNames()) {
        auto* box = new QLabel(this);
        box->setObjectName(QStringLiteral("icon_") + type);
        box->setPixmap(AssetTypePictures::large(type));
        box->hide();
        iconBoxes_.insert(box->objectName(), box);
    }
    // The box names must include Broken, as the label found here is used without a test.
    WebImageList1->setBrokenIcon(iconBoxes_.value(QStringLiteral("icon_Broken"))->pixmap());
    connect(WebImageList1, &WebImageList::pictureCompleted, this, &AssetManager::thumbnailArrived);

    auto* right = new QVBoxLayout;
    right->addWidget(assetListFrame, 1);
    right->addWidget(newAssetFrame, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(foldersFrame, 2);
    layout->addLayout(right, 5);

    // No folder is chosen yet, so no rights are known. UpdateButtons enables these later.
    for (QPushButton* button : {newFolder, deleteFolder, newAsset, deleteAsset})
        button->setEnabled(false);

    // ---- behaviour ----------------------------------------------------------------------------
    connect(assetFolderView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) {
                // The node is null when the current item is cleared, and loading_ is set while
                // LoadFolderTree rebuilds the tree; neither counts as a choice by the user.
                if (node && !loading_)
                    folderClicked(node);
            });
    connect(assetFolderView, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* node) {
        node->setIcon(0, AssetTypePictures::folder(true));
    });
    connect(assetFolderView, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* node) {
        node->setIcon(0, AssetTypePictures::folder(false));
    });
    connect(assetList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AssetManager::assetSelectionChanged);
    connect(assetList->header(), &QHeaderView::sectionClicked, this, &AssetManager::headerClicked);
    // The two radio buttons exclude each other, so watching List alone is enough: its toggled
    // signal comes with true when it is chosen and with false when Thumbnail is.
    connect(listMode, &QRadioButton::toggled, this, [views, this](bool on) {
        views->setCurrentWidget(on ? static_cast<QWidget*>(assetList) : assetThumbnails);
    });
    connect(newFolder, &QPushButton::clicked, this, &AssetManager::newFolderClicked);
    connect(deleteFolder, &QPushButton::clicked, this, &AssetManager::deleteFolderClicked);
    // Empties the fields of the single form but leaves the batch list, which may still hold files
    // from a cancelled upload.
    connect(newAsset, &QPushButton::clicked, this, [this] {
        singleNewAssetName->clear();
        singleNewAssetDescription->clear();
        singleNewAssetUrl->clear();
        showNewAssetPane(true);
        // Tested after the pane is shown, because isVisible is false as long as a parent is
        // hidden. With the Batch tab open the name field is hidden and gets no focus.
        if (singleFrame->isVisible())
            singleNewAssetName->setFocus();
    });
    connect(deleteAsset, &QPushButton::clicked, this, &AssetManager::deleteAssetsClicked);
    connect(newAssetTabStrip, &QTabBar::tabBarClicked, this, &AssetManager::tabClicked);
    connect(singleNewAssetBrowse, &QPushButton::clicked, this, &AssetManager::browseSingle);
    connect(singleNewAssetName, &QLineEdit::textChanged, this, &AssetManager::UpdateSingleSave);
    connect(singleNewAssetUrl, &QLineEdit::textChanged, this, &AssetManager::UpdateSingleSave);
    connect(singleNewAssetSave, &QPushButton::clicked, this, &AssetManager::saveSingle);
    connect(singleNewAssetCancel, &QPushButton::clicked, this, &AssetManager::cancelNewAsset);
    connect(addBatch, &QPushButton::clicked, this, &AssetManager::addToBatch);
    connect(removeBatch, &QPushButton::clicked, this, &AssetManager::removeFromBatch);
    connect(batchList, &QListWidget::itemSelectionChanged, this, &AssetManager::UpdateBatchButtons);
    connect(batchNewAssetSave, &QPushButton::clicked, this, &AssetManager::saveBatch);
    connect(batchNewAssetCancel, &QPushButton::clicked, this, &AssetManager::cancelNewAsset);
    connect(uploadCancel, &QPushButton::clicked, this, &AssetManager::cancelUpload);
}

// Members such as assets_ are destroyed before QWidget deletes its children, and assetRows is one
// of those children. Without the clear, its rows would outlive the records they point at.
AssetManager::~AssetManager()
{
    // Rows point at the records; they go first.
    assetRows->clear();
}

void AssetManager::setThumbnailTimeout(int milliseconds)
{
    WebImageList1->setDownloadTimeout(milliseconds);
}

// ---- public members --------------------------------------------------------------------------

void AssetManager::Init(HVService* m_hvs, const QString& allowedFormats,
                        const QStringList& restrictedFolders)
{
    // Drops the connection of an earlier Init. Called twice with the same service, the progress
    // slot would otherwise run twice for each signal.
    if (hvs_)
        disconnect(hvs_, nullptr, this, nullptr);
    hvs_ = m_hvs;
    allowedFormats_ = allowedFormats;
    restrictedFolders_ = restrictedFolders;
    if (hvs_)
        connect(hvs_, &HVService::CreateAssetFileProgress, this, &AssetManager::fileProgressChanged);
    // A host that opens the control again starts without a folder and an empty list.
    WebImageList1->Clear();
    // Must come before assets_ is reset, as the rows point into it. removeRows keeps the column
    // headings, which clear() would drop.
    assetRows->removeRows(0, assetRows->rowCount());
    assets_.reset();
    // 0 is also the id of the root, so the number alone cannot tell "no folder yet" from "root
    // loaded". listLoaded_ makes that difference for folderClicked.
    currentFolderID_ = 0;
    listLoaded_ = false;
    assetListFrame->setTitle(QStringLiteral("Assets "));
    showNewAssetPane(false);
    // Runs last because it needs the service and the restricted names set above, and because its
    // UpdateButtons call looks at the row count. With a null service the tree stays empty.
    LoadFolderTree();
}

// Gives a row counted from 0, or -1 when nothing is selected. The current row counts only while it
// is selected: if Ctrl+click has just deselected row 4 and rows 1 and 2 are still selected, the
// result is 1, the lowest.
int AssetManager::currentRow() const
{
    const QModelIndex current = assetList->selectionModel()->currentIndex();
    // Looks at the first cell because the thumbnail view works with column 0 alone.
    if (current.isValid() && assetList->selectionModel()->isSelected(current.siblingAtColumn(0)))
        return current.row();
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

// With nothing selected the variant holds an empty string; it is not an invalid variant.
QVariant AssetManager::getSelectedAssetGuid() const
{
    const HVAsset* asset = getSelectedAsset();
    return asset ? asset->guid() : QString();
}

// The record belongs to assets_. The pointer is good until the next LoadAssets or Init, so callers
// should not keep it.
HVAsset* AssetManager::getSelectedAsset() const
{
    const int row = currentRow();
    if (row < 0)
        return nullptr;
    return qobject_cast<HVAsset*>(assetRows->item(row, 0)->data(kAssetRole).value<QObject*>());
}

// Decodes the whole picture instead of looking at the file name, and tells the user itself when
// that fails, so callers need no message of their own.
bool AssetManager::IsValidImage(const QString& fname)
{
    QImage picture;
    if (picture.load(fname))
        return true;
    Prompter::instance().message(this,
                                 QStringLiteral("The image you have selected (") + fname
                                     + QStringLiteral(") uses a format that cannot be read by Orbette"),
                                 QStringLiteral("Invalid Image Format"));
    return false;
}

// Counts rows from 1 in the order now shown, after sorting. With five rows, 1 to 5 are valid,
// while 0 and 6 give a null pixmap.
QPixmap AssetManager::largePicture(int row) const
{
    if (row < 1 || row > assetRows->rowCount())
        return {};
    return assetRows->item(row - 1, 0)->data(kLargePictureRole).value<QPixmap>();
}

// ---- the folder tree -------------------------------------------------------------------------

QTreeWidgetItem* AssetManager::nodeByKey(const QString& key) const
{
    // Walks the whole tree, collapsed branches included, and stops at the first match. addNode
    // runs this for each folder, so the cost of a rebuild grows with the square of the folder
    // count.
    for (QTreeWidgetItemIterator it(assetFolderView); *it; ++it)
        if ((*it)->data(0, kKeyRole).toString() == key)
            return *it;
    return nullptr;
}

// A null parent makes a top-level node. If the id is already in the tree nothing is added and the
// result is null, so the first entry of a repeated id wins and callers must test the result.
QTreeWidgetItem* AssetManager::addNode(QTreeWidgetItem* parent, int id, const QString& text,
                                       const QString& rights)
{
    // Folder 12 gets the key "l12"; folderClicked cuts off the first character to get the number
    // back.
    const QString key = QStringLiteral("l") + QString::number(id);
    if (nodeByKey(key))
        return nullptr;
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(assetFolderView);
    node->setText(0, text);
    node->setData(0, kKeyRole, key);
    node->setData(0, kRightsRole, rights);
    node->setIcon(0, AssetTypePictures::folder(false));
    node->setExpanded(true);
    return node;
}

// Compares the full name and its case: with "Private" restricted, "private" is still shown.
bool AssetManager::IsRestrictedFolder(const QString& folderName) const
{
    return restrictedFolders_.contains(folderName);
}

// Builds the tree in one pass over the service's flat list, which therefore has to name a parent
// before its children. No folder is current afterwards, and the asset list is left alone; callers
// choose a node themselves if they want one.
void AssetManager::LoadFolderTree()
{
    // Rebuilding moves the current node; that is not a click.
    const bool wasLoading = loading_;
    // The old value is put back at the end instead of false, so a call made while loading_ is
    // already set does not switch the handlers on early.
    loading_ = true;
    assetFolderView->clear();
    // Owned here and freed on return. That is fine because addNode copies the id, text and rights
    // into the node and keeps no pointer to the record.
    std::unique_ptr<Collection> folders(hvs_ ? hvs_->getAssetFolderTree(0) : nullptr);
    if (folders) {
        QTreeWidgetItem* root = nullptr;
        // Collection counts its items from 1.
        for (int i = 1; i <= folders->Count(); ++i) {
            const HVFolderNode* f = folders->itemAs<HVFolderNode>(i);
            if (!f)
                continue;
            // The root gets a fixed text and skips the tests for restricted names and reading
            // rights below, so it is shown whatever its rights are.
            if (f->id() == 0) {
                root = addNode(nullptr, 0, kRootText, f->rights());
                continue;
            }
            // Leaving out a folder also leaves out everything beneath it. If folder 7 is
            // restricted, folder 9 with parentID 7 looks for "l7", finds no node and is dropped
            // even if its own rights contain R.
            if (IsRestrictedFolder(f->name()) || !f->rights().contains(QLatin1Char('R')))
                continue;
            // A folder whose parent is not in the tree (hidden, or listed later) stays out;
            // so does every top-level folder listed before the root.
            QTreeWidgetItem* parent =
                f->id() != f->parentID() && f->parentCount() != 0
                    ? nodeByKey(QStringLiteral("l") + QString::number(f->parentID()))
                    : root;
            // A folder that names itself as parent, or has a parentCount of 0, hangs under the
            // root. Folder 5 with parentID 5 goes there; folder 9 with parentID 5 and parentCount
            // 1 goes under node "l5".
            if (parent)
                addNode(parent, f->id(), f->name(), f->rights());
        }
        assetFolderView->expandAll();
    }
    // Done while loading_ is still set, so clearing the current node runs no folder click.
    assetFolderView->setCurrentItem(nullptr);
    assetFolderView->clearSelection();
    loading_ = wasLoading;
    UpdateButtons();
}

// Reached through currentItemChanged, so it runs for mouse, keyboard and setCurrentItem alike.
// Returning to the folder whose list is already loaded does not ask the service again.
void AssetManager::folderClicked(QTreeWidgetItem* node)
{
    deleteFolder->setEnabled(false);
    assetListFrame->setTitle(QStringLiteral("Assets in ") + node->text(0));
    // The key "l12" without its first character gives 12.
    const int id = node->data(0, kKeyRole).toString().mid(1).toInt();
    // The first click loads the list even for the root, whose id the current
    // folder starts at.
    if (id != currentFolderID_ || !listLoaded_) {
        currentFolderID_ = id;
        listLoaded_ = true;
        LoadAssets(id);
    }
    newAsset->setEnabled(true);
    newFolder->setEnabled(true);
    // Has the last word on the buttons enabled above: without W in the folder's rights, both New
    // buttons go off again.
    UpdateButtons();
    // Comes after the list is loaded, so a host that reacts to it finds the rows of the new
    // folder.
    emit FolderSelected();
}

// Derives the four buttons from the current node's rights, the selection and the loaded rows, so
// it must run after a change to any of these. Rights of "RW" allow both New buttons and neither
// Delete button; with no current node the rights are empty and all four are off.
void AssetManager::UpdateButtons()
{
    const int selected = static_cast<int>(selectedRows().size());
    // The current node is the selected one (a click makes a node current before
    // it selects it).
    QTreeWidgetItem* node = assetFolderView->currentItem();
    const QString rights = node ? node->data(0, kRightsRole).toString() : QString();
    deleteAsset->setEnabled(selected > 0 && rights.contains(QLatin1Char('D')));
    newAsset->setEnabled(rights.contains(QLatin1Char('W')));
    // A folder can be deleted only when its list shows no rows, it has no child nodes, it is not
    // the root and its rights contain D. The row count is that of the list on screen, so the list
    // must already belong to the current node.
    deleteFolder->setEnabled(assetRows->rowCount() == 0 && node && node->childCount() == 0
                             && node->parent() && rights.contains(QLatin1Char('D')));
    newFolder->setEnabled(rights.contains(QLatin1Char('W')));
}

// ---- the asset list ------------------------------------------------------------------------------

QList<int> AssetManager::selectedRows() const
{
    // The thumbnail view selects the first cell of a row only.
    QList<int> rows;
    // A fully selected table row reports three cells, so repeated row numbers are skipped. Cells
    // picked in the order of rows 4 and 2 give 2, 4 after the sort.
    for (const QModelIndex& index : assetList->selectionModel()->selectedIndexes())
        if (!rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Turns the tree and the folder and asset buttons off during a service call and back on
// afterwards. Calls may nest but must come in pairs, as a missing false would leave the controls
// disabled.
void AssetManager::setWaiting(bool waiting)
{
    static const char* kWasEnabled = "assetManagerWasEnabled";
    // Only the outermost pair acts. In saveSingle the depth goes from 0 to 1 and the controls go
    // off; LoadAssets takes it to 2 and back to 1 without effect; the last call reaches 0 and
    // restores them.
    if (waiting ? waitDepth_++ > 0 : --waitDepth_ > 0)
        return;
    for (QWidget* w : std::initializer_list<QWidget*>{assetFolderView, newFolder, deleteFolder,
                                                      newAsset, deleteAsset}) {
        if (waiting) {
            // Each widget carries its own earlier state, so a button that was off before the wait
            // does not come back on.
            w->setProperty(kWasEnabled, w->isEnabled());
            w->setEnabled(false);
        } else {
            // Brings back the state from before the wait, which may no longer fit the new list.
            // That is why callers run UpdateButtons after the last setWaiting(false).
            w->setEnabled(w->property(kWasEnabled).toBool());
        }
    }
}

// Replaces the rows with the records of one folder and clears the selection. It emits no selection
// signal of its own and does not refresh the buttons, so callers finish with UpdateButtons.
void AssetManager::LoadAssets(int folderID)
{
    BusyPointer busy;
    setWaiting(true);
    const bool wasLoading = loading_;
    // Keeps assetSelectionChanged quiet while selected rows disappear and the list is half filled.
    loading_ = true;

    std::unique_ptr<Collection> found(
        hvs_ ? hvs_->getAssets(folderID, 0, 0, 0, 0, allowedFormats_, QString(), QString(), false,
                               QString())
             : nullptr);
    // The old rows go before the assignment below, which destroys the records they point at.
    // Fetching comes earlier still, so the old list stays in place during the service call.
    assetRows->removeRows(0, assetRows->rowCount());
    assets_ = std::move(found);
    // Thumbnails of the list shown before are dropped with it.
    WebImageList1->Clear();

    // A null service or a null answer counts as an empty folder.
    const int count = assets_ ? assets_->Count() : 0;
    for (int i = 1; i <= count; ++i) {
        HVAsset* a = assets_->itemAs<HVAsset>(i);
        if (!a)
            continue;
        // The position as text names the row both in WebImageList1 and in kPositionRole. It still
        // fits after sorting, when the row number no longer does.
        const QString key = QString::number(i);
        QLabel* typeBox = iconBoxes_.value(QStringLiteral("icon_") + a->typeText());
        if (!typeBox)
            typeBox = iconBoxes_.value(QStringLiteral("icon_Other"));
        auto* name = new QStandardItem(a->name());
        // "http" at the start covers https addresses too. An empty thumbnail, or one with another
        // beginning, gets the type picture for good.
        const bool download =
            !a->thumbnail().isEmpty() && a->thumbnail().startsWith(QLatin1String("http"));
        if (download) {
            // The type picture stands in until the thumbnail has arrived.
            name->setData(WebImageListImages::fitted(typeBox->pixmap(), WebImageList1->images()->imageSize()),
                          kLargePictureRole);
            // Asks for the picture under the row's key; thumbnailArrived puts it in place when it
            // is complete.
            WebImageList1->Add(key, a->thumbnail());
        } else {
            WebImageList1->AddIcon(key, typeBox);
            name->setData(WebImageList1->images()->picture(WebImageList1->getIndex(key)),
                          kLargePictureRole);
        }
        // A type without a small picture of its own uses the one for "Unknown Type", just as the
        // large picture falls back to icon_Other.
        const QString smallKey = AssetTypePictures::smallKeys().contains(a->typeText())
                                     ? a->typeText()
                                     : QStringLiteral("Unknown Type");
        name->setIcon(AssetTypePictures::small(smallKey));
        // Stored as a QObject pointer, which getSelectedAsset casts back. assets_ stays the owner.
        name->setData(QVariant::fromValue<QObject*>(a), kAssetRole);
        name->setData(key, kPositionRole);
        // The model takes over the three items. Record, key and large picture sit on the first
        // cell, so readers must ask column 0.
        assetRows->appendRow({name, new QStandardItem(a->description()),
                              new QStandardItem(QLocale().toString(a->created(), QLocale::ShortFormat))});
    }
    // sortColumn_ is below zero until a header has been clicked. After that each newly loaded
    // folder is sorted the same way.
    if (sortColumn_ >= 0)
        assetRows->sort(sortColumn_, sortOrder_);
    assetList->clearSelection();
    loading_ = wasLoading;
    setWaiting(false);
}

// Puts a finished download into its row. The row is searched by key because sorting may have moved
// it since LoadAssets asked for the picture.
void AssetManager::thumbnailArrived(const QString& key)
{
    const QModelIndexList rows =
        assetRows->match(assetRows->index(0, 0), kPositionRole, key, 1, Qt::MatchExactly);
    // No row carries the key, so there is nothing to fill.
    if (rows.isEmpty())
        return;
    // setData makes the model report the change, and the thumbnail view repaints the cell.
    assetRows->setData(rows.first(),
                       WebImageList1->images()->picture(WebImageList1->getIndex(key)),
                       kLargePictureRole);
}

void AssetManager::assetSelectionChanged(const QItemSelection& selected,
                                         const QItemSelection& deselected)
{
    // LoadAssets changes the rows and clears the selection itself; its callers update the buttons
    // afterwards.
    if (loading_)
        return;
    // The thumbnail view selects and deselects the first cell of a row only; the
    // rest of the row follows it, so that both views show the same rows.
    QItemSelectionModel* selection = assetList->selectionModel();
    const int last = assetRows->columnCount() - 1;
    QItemSelection add;
    QItemSelection drop;
    // Looks at the changed rows alone, not at the whole list. Both sets are needed, as a move from
    // one thumbnail to another deselects one row and selects the next.
    for (const QItemSelection* changed : {&selected, &deselected}) {
        for (const QItemSelectionRange& range : *changed) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                const bool chosen = selection->isSelected(assetRows->index(row, 0));
                bool uniform = true;
                // The first cell decides for its row. A click on the thumbnail of row 3 selects
                // cell (3,0) while (3,1) and (3,2) are not, so the row goes into add and all three
                // cells are selected below.
                for (int column = 1; column <= last; ++column)
                    uniform = uniform && selection->isSelected(assetRows->index(row, column)) == chosen;
                if (!uniform)
                    (chosen ? add : drop).select(assetRows->index(row, 0), assetRows->index(row, last));
            }
        }
    }
    if (!add.isEmpty() || !drop.isEmpty()) {
        // Each change comes back here with whole rows.
        selection->select(drop, QItemSelectionModel::Deselect);
        selection->select(add, QItemSelectionModel::Select);
        // The calls above have re-entered this method with rows that are uniform, and that inner
        // run has updated the buttons and sent the signal. Going on would do it again.
        return;
    }
    UpdateButtons();
    emit AssetSelected();
}

// Keeps column and order for LoadAssets, which sorts the next folder by them. There is one order
// for all columns and it flips on each click: after an ascending sort by Name, a click on
// Description sorts descending.
void AssetManager::headerClicked(int column)
{
    sortColumn_ = column;
    sortOrder_ = sortOrder_ == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    assetRows->sort(sortColumn_, sortOrder_);
    assetList->header()->setSortIndicatorShown(true);
    assetList->header()->setSortIndicator(sortColumn_, sortOrder_);
}

// ---- the New Asset pane -------------------------------------------------------------------

void AssetManager::showNewAssetPane(bool show)
{
    // List and pane take turns in the same part of the layout; one of them is shown at a time.
    assetListFrame->setVisible(!show);
    newAssetFrame->setVisible(show);
}

void AssetManager::tabClicked(int index)
{
    // The tab bar reports -1 for a click beside the tabs.
    if (index < 0)
        return;
    newAssetTabStrip->setCurrentIndex(index);
    singleFrame->setVisible(index == 0);
    batchFrame->setVisible(index == 1);
    if (index == 1)
        UpdateBatchButtons();
}

void AssetManager::cancelNewAsset()
{
    // Nothing typed or listed is cleared here. The single form is emptied when New is pressed; the
    // batch list stays as it is.
    showNewAssetPane(false);
}

// Runs while saveSingle or saveBatch is still on the call stack, reached from the progress window.
// It leaves a mark in uploadCancelled_, which the save method reads once the upload call returns
// and then does the tidying up.
void AssetManager::cancelUpload()
{
    // Without a running upload there is nothing to stop, and a second request, such as Escape
    // after Cancel, must not reach the service again.
    if (!uploading_ || uploadCancelled_)
        return;
    // Stops the file being sent and every file after it.
    uploadCancelled_ = true;
    uploadCancel->setEnabled(false);
    if (hvs_)
        hvs_->Cancel();
}

// Opens the window with everything the last upload left reset, or closes it and ends the input
// rule that came with it. Both save methods call it in pairs.
void AssetManager::ShowProgress(bool show)
{
    if (!show) {
        progressFrame->hide();
        progressThrough_.reset();
        return;
    }
    fileProgress->setValue(0);
    overallProgress->setValue(0);
    fileProgressTxt->clear();
    // cancelUpload disables the button, so each new upload has to enable it again.
    uploadCancel->setEnabled(true);
    // Modal over the control's window while the files go up: its Cancel is the one
    // control that answers during the upload.
    progressThrough_ = std::make_unique<waiting::LetThrough>(progressFrame);
    progressFrame->show();
}

// Driven by the service's signal for the file being sent. The overall bar is set by the save
// methods, as they know how many files there are.
void AssetManager::fileProgressChanged(int percentComplete, const QString& filename)
{
    fileProgress->setValue(percentComplete);
    fileProgressTxt->setText(QStringLiteral("Uploading ") + filename);
}

// Builds a filter of descriptions and patterns separated by bars. "jpg, png" gives "All
// Formats|*.jpg;*.png|JPEG (.jpg)|*.jpg|PNG (.png)|*.png|All (*.*)|*.*|"; blanks around an
// extension are trimmed.
QString AssetManager::BuildFileFilter() const
{
    QString perFormat;
    QString all;
    for (const QString& part : allowedFormats_.split(QLatin1Char(','))) {
        const QString e = part.trimmed();
        perFormat += extensionDescription(e) + QStringLiteral(" (.") + e + QStringLiteral(")|*.") + e
                     + QLatin1Char('|');
        if (!all.isEmpty())
            all += QLatin1Char(';');
        all += QStringLiteral("*.") + e;
    }
    return QStringLiteral("All Formats|") + all + QLatin1Char('|') + perFormat
           + QStringLiteral("All (*.*)|*.*|");
}

QStringList AssetManager::chooseFiles(bool multiSelect)
{
    return Common::ShowOpenFileDialog(this, QStringLiteral("Select Asset"), QStringLiteral("*.*"),
                                      BuildFileFilter(), QString(), multiSelect);
}

bool AssetManager::acceptChosenFile(const QString& path)
{
    // Pictures must load as pictures; video, sound and decks go up as they are.
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    // The lower-cased suffix is compared with the formats Qt can read here, which depend on the
    // installed image plugins. "Photo.JPG" is tested as "jpg"; "clip.avi" is no picture format and
    // passes without being opened.
    if (!QImageReader::supportedImageFormats().contains(suffix))
        return true;
    return IsValidImage(path);
}

void AssetManager::UpdateSingleSave()
{
    // Blanks do not count as text, so a name of spaces keeps Save off.
    singleNewAssetSave->setEnabled(!singleNewAssetName->text().trimmed().isEmpty()
                                   && !singleNewAssetUrl->text().trimmed().isEmpty());
}

void AssetManager::browseSingle()
{
    const QStringList chosen = chooseFiles(false);
    // Cancelling the dialog or choosing a picture that does not load leaves the earlier text in
    // the field.
    if (!chosen.isEmpty() && acceptChosenFile(chosen.first()))
        singleNewAssetUrl->setText(chosen.first());
    UpdateSingleSave();
}

// Sends one file into the current folder. Returns when the service call does; whether it was
// cancelled meanwhile is for the caller to read from uploadCancelled_.
void AssetManager::uploadFile(const QString& path, const QString& name,
                              const QString& description)
{
    if (!hvs_)
        return;
    // Lives on the stack, so CreateAsset has to be done with the collection when it returns.
    Collection reps;
    auto* rep = new Representation;
    rep->setLocalPath(path);
    reps.Add(QVariant::fromValue<QObject*>(rep));
    hvs_->CreateAsset(name, description, QString(), &reps, currentFolderID_, false, nullptr,
                      QString());
}

// Uploads the file in the form, reloads the folder and returns to the list. The steps after the
// upload also run when it was cancelled, so the controls come back either way.
void AssetManager::saveSingle()
{
    BusyPointer busy;
    setWaiting(true);
    singleNewAssetSave->setEnabled(false);
    ShowProgress(true);
    // From here on cancelUpload takes effect; before this line it would return without doing
    // anything.
    uploading_ = true;
    uploadCancelled_ = false;
    // There is just one file, so the overall bar stands at half for the whole upload while the
    // file bar moves.
    overallProgress->setValue(50);
    const QString path = singleNewAssetUrl->text();
    uploadFile(path, singleNewAssetName->text(), singleNewAssetDescription->text());
    uploading_ = false;
    ShowProgress(false);
    LoadAssets(currentFolderID_);
    showNewAssetPane(false);
    setWaiting(false);
    // Must follow setWaiting(false), which restores the button states from before the upload.
    UpdateButtons();
    UpdateSingleSave();
    // Told last, when the progress window is gone and the controls work again. uploadCancelled_
    // keeps its value until the next save.
    if (uploadCancelled_)
        cancelling::tell(this, QStringLiteral("Uploading %1").arg(QFileInfo(path).fileName()),
                         QStringLiteral("Nothing was added to the asset library."),
                         progressFrame->windowTitle());
}

void AssetManager::addToBatch()
{
    // Each file is judged alone: one that is refused is left out and the others are still added.
    for (const QString& path : chooseFiles(true))
        if (acceptChosenFile(path))
            batchList->addItem(path);
    UpdateBatchButtons();
}

void AssetManager::UpdateBatchButtons()
{
    removeBatch->setEnabled(!batchList->selectedItems().isEmpty());
    // The test of uploading_ keeps Save off if the list changes its selection while files are
    // being sent.
    batchNewAssetSave->setEnabled(batchList->count() > 0 && !uploading_);
}

void AssetManager::removeFromBatch()
{
    const int row = batchList->currentRow();
    if (row < 0 || batchList->selectedItems().isEmpty())
        return;
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete batchList->takeItem(row);
    if (batchList->count() > 0) {
        // The selection moves to the file that took the removed one's place, or to the new last
        // one. Of four files, removing row 1 selects row 1 again; removing row 3 selects row 2.
        // Remove can thus be pressed repeatedly.
        const int next = qMin(row, batchList->count() - 1);
        batchList->setCurrentRow(next);
        batchList->item(next)->setSelected(true);
    }
    UpdateBatchButtons();
}

void AssetManager::saveBatch()
{
    BusyPointer busy;
    setWaiting(true);
    batchNewAssetSave->setEnabled(false);
    ShowProgress(true);
    uploading_ = true;
    uploadCancelled_ = false;
    const int count = batchList->count();
    int sent = 0;
    // sent is both the index of the next file and the count of files done. If the third of five is
    // cancelled, sent stays at 2, so the first two leave the list below and three remain.
    for (; sent < count && !uploadCancelled_; ++sent) {
        // Shows the share finished before this file: the third of five starts at 40. The
        // multiplication uses 64 bits so that it cannot overflow, and with an empty list the loop
        // body, and so the division, is never reached.
        overallProgress->setValue(static_cast<int>(static_cast<qint64>(sent) * 100 / count));
        // Repaints; of the user's input only the progress window's Cancel is taken.
        waiting::pump();
        // The pump may have delivered a Cancel; without this second test one more file would still
        // be started.
        if (uploadCancelled_)
            break;
        const QString path = batchList->item(sent)->text();
        // Takes the text after the last slash of either kind, so "C:\pics\a.jpg" gives "a.jpg".
        // With no slash both searches give -1 and the whole path is the name.
        const QString name = path.mid(qMax(path.lastIndexOf(QLatin1Char('/')),
                                           path.lastIndexOf(QLatin1Char('\\')))
                                      + 1);
        uploadFile(path, name, QString());
        // The file whose upload was cancelled was not sent.
        if (uploadCancelled_)
            break;
    }
    uploading_ = false;
    // What was not sent stays in the list for another try.
    for (int i = 0; i < sent; ++i)
        delete batchList->takeItem(0);
    ShowProgress(false);
    LoadAssets(currentFolderID_);
    showNewAssetPane(false);
    setWaiting(false);
    UpdateButtons();
    // uploading_ is false by now, so Save comes back on if files are left in the list.
    UpdateBatchButtons();
    if (uploadCancelled_)
        cancelling::tell(this, QStringLiteral("Uploading the files"),
                         sent == 0 ? QStringLiteral("Nothing was added to the asset library; the "
                                                    "files stay in the list.")
                                   : QStringLiteral("The first %1 of the %2 files were sent to the "
                                                    "asset library; the others stay in the list.")
                                         .arg(sent)
                                         .arg(count),
                         progressFrame->windowTitle());
}

// ---- folders and deleting ---------------------------------------------------------------------

void AssetManager::newFolderClicked()
{
    // The dialog is shared, so the name is copied out of it before anything else can use it again.
    HVNewAssetFolder& dialog = HVNewAssetFolder::shared();
    if (dialog.ShowModal(this) != 1 || !hvs_)
        return;
    const QString name = dialog.folderName;
    int id = 0;
    {
        BusyPointer busy;
        // The new folder goes under the current one, the same folder whose node is looked up as
        // parent below.
        id = hvs_->createChildAssetFolder(currentFolderID_, name);
    }
    // An id of 0 or less is taken as "nothing created", and the tree stays as it was.
    if (id <= 0)
        return;
    QTreeWidgetItem* parent = nodeByKey(QStringLiteral("l") + QString::number(currentFolderID_));
    if (!parent)
        return;
    // Rights are asked for anew, as the child's may differ from its parent's. The node needs them
    // for UpdateButtons.
    QTreeWidgetItem* node = addNode(parent, id, name, hvs_->getAssetFolderRights(id));
    if (!node)
        return;
    parent->setExpanded(true);
    node->setExpanded(true);
    node->setIcon(0, AssetTypePictures::folder(true));
    // The click also moves currentFolderID_ to the new folder, so the next upload or New goes into
    // it.
    assetFolderView->setCurrentItem(node);  // runs the folder click
    node->setSelected(true);
}

void AssetManager::deleteFolderClicked()
{
    QTreeWidgetItem* node = assetFolderView->currentItem();
    if (!node || !hvs_)
        return;
    if (!node->parent()) {
        Prompter::instance().message(this, QStringLiteral("You can not delete the root folder"));
        return;
    }
    // Kept as text because LoadFolderTree destroys all nodes; pointers to the node or its parent
    // would not survive it, while the key finds the rebuilt one.
    const QString parentKey = node->parent()->data(0, kKeyRole).toString();
    if (Prompter::instance().message(this, QStringLiteral("Are you sure you want to delete this folder?"),
                                     QString(), QMessageBox::Yes | QMessageBox::No,
                                     Prompter::Icon::Question)
        != QMessageBox::Yes)
        return;
    {
        BusyPointer busy;
        // currentFolderID_ matches the current node, since folderClicked sets it whenever another
        // node becomes current.
        hvs_->deleteAssetFolder(currentFolderID_);
    }
    LoadFolderTree();
    QTreeWidgetItem* parent = nodeByKey(parentKey);
    // If the parent is no longer in the rebuilt tree, the first top-level node takes its place.
    if (!parent && assetFolderView->topLevelItemCount() > 0)
        parent = assetFolderView->topLevelItem(0);
    if (parent) {
        assetFolderView->setCurrentItem(parent);  // runs the folder click
        parent->setSelected(true);
    }
}

void AssetManager::deleteAssetsClicked()
{
    if (!hvs_)
        return;
    // The ids are copied before the question and the deletions, so the loop below does not depend
    // on rows or records that may be replaced.
    QStringList guids;
    for (int row : selectedRows())
        if (const auto* a = qobject_cast<HVAsset*>(
                assetRows->item(row, 0)->data(kAssetRole).value<QObject*>()))
            guids << a->guid();
    BusyPointer busy;
    setWaiting(true);
    // One id gives "this asset", three give "these 3 assets".
    const QString what = guids.size() <= 1
                             ? QStringLiteral("this asset")
                             : QStringLiteral("these ") + QString::number(guids.size())
                                   + QStringLiteral(" assets");
    if (Prompter::instance().message(this,
                                     QStringLiteral("Are you sure you want to delete ") + what
                                         + QStringLiteral("? This action can not be undone."),
                                     QString(), QMessageBox::Yes | QMessageBox::No,
                                     Prompter::Icon::Question)
        == QMessageBox::Yes) {
        for (const QString& guid : guids)
            hvs_->deleteAsset(guid);
        // One reload after the last deletion, rather than one per asset. If the answer is No, the
        // list and its selection stay untouched.
        LoadAssets(currentFolderID_);
    }
    setWaiting(false);
    // Follows setWaiting(false), which would otherwise leave Delete enabled although the reload
    // has cleared the selection.
    UpdateButtons();
}

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.AssetManager", AssetManager);

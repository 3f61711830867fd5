#pragma once

// The asset manager (ProgID "ZelvoWebServiceControls.AssetManager"): the asset
// folders of the logged-in hosting account as a tree, the assets of the chosen
// folder as a report list or as thumbnails, and a "New Asset" pane that uploads
// one file or a batch of files into that folder. Folders and assets are made
// and deleted as far as the folder's rights letters allow ("R" shown, "W" new
// assets and folders, "D" delete).
//
// The host hands a connected service object to Init; the control makes every
// call on it and never logs in or out. The rows of a folder show at once;
// their thumbnails download in the background, each with a time-out, and take
// their place in the thumbnail view as they arrive (a slow or broken one shows
// the broken picture). Choosing another folder drops the downloads still running.
// While files are sent, a progress window of the control's own offers Cancel.

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <memory>

class Collection;
class HVAsset;
class HVService;
class QButtonGroup;
class QGroupBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class WebImageList;
namespace waiting {
class LetThrough;
}

class AssetManager : public QWidget {
    Q_OBJECT
public:
    static const QString kDefaultFormats;

    explicit AssetManager(QWidget* parent = nullptr);
    ~AssetManager() override;

    // Keeps the service object, the extensions offered and listed, and the
    // names of folders to hide; builds the folder tree.
    Q_INVOKABLE void Init(HVService* m_hvs, const QString& allowedFormats = kDefaultFormats,
                          const QStringList& restrictedFolders = QStringList());
    // The guid of the selected asset ("" when no row is selected).
    Q_INVOKABLE QVariant getSelectedAssetGuid() const;
    // The record of the selected asset (owned by the control), or nullptr.
    Q_INVOKABLE HVAsset* getSelectedAsset() const;
    // Whether the file loads as a picture; says why not in a box.
    Q_INVOKABLE bool IsValidImage(const QString& fname);

    // How long one thumbnail may take to arrive (tests shorten it).
    void setThumbnailTimeout(int milliseconds);
    int currentFolderID() const { return currentFolderID_; }
    // The filter of the file choosers, in the common-dialog form.
    QString BuildFileFilter() const;

    // ---- the parts of the control (their names are the control's own) ----------------
    QGroupBox* foldersFrame = nullptr;
    QTreeWidget* assetFolderView = nullptr;
    QPushButton* newFolder = nullptr;
    QPushButton* deleteFolder = nullptr;
    QGroupBox* assetListFrame = nullptr;
    QTreeView* assetList = nullptr;           // the report view
    QListView* assetThumbnails = nullptr;     // the same rows as thumbnails
    QPushButton* newAsset = nullptr;
    QPushButton* deleteAsset = nullptr;
    QRadioButton* listMode = nullptr;
    QRadioButton* thumbnailMode = nullptr;
    QGroupBox* newAssetFrame = nullptr;
    QTabBar* newAssetTabStrip = nullptr;
    QWidget* singleFrame = nullptr;
    QLineEdit* singleNewAssetName = nullptr;
    QLineEdit* singleNewAssetDescription = nullptr;
    QLineEdit* singleNewAssetUrl = nullptr;
    QPushButton* singleNewAssetBrowse = nullptr;
    QPushButton* singleNewAssetSave = nullptr;
    QPushButton* singleNewAssetCancel = nullptr;
    QWidget* batchFrame = nullptr;
    QListWidget* batchList = nullptr;
    QPushButton* addBatch = nullptr;
    QPushButton* removeBatch = nullptr;
    QPushButton* batchNewAssetSave = nullptr;
    QPushButton* batchNewAssetCancel = nullptr;
    // The upload's progress: a window of the control's own, up while files are sent.
    QWidget* progressFrame = nullptr;
    QProgressBar* fileProgress = nullptr;
    QLabel* fileProgressTxt = nullptr;
    QProgressBar* overallProgress = nullptr;
    QPushButton* uploadCancel = nullptr;
    WebImageList* WebImageList1 = nullptr;
    QStandardItemModel* assetRows = nullptr;

    // The rows' large pictures as the thumbnail view shows them (1-based row).
    QPixmap largePicture(int row) const;
    // The folder node of a key ("l" + folder id), or nullptr.
    QTreeWidgetItem* nodeByKey(const QString& key) const;

signals:
    void AssetSelected();
    void FolderSelected();

private:
    void LoadFolderTree();
    bool IsRestrictedFolder(const QString& folderName) const;
    void UpdateButtons();
    void LoadAssets(int folderID);
    void thumbnailArrived(const QString& key);
    void UpdateBatchButtons();
    void UpdateSingleSave();
    void ShowProgress(bool show);

    void folderClicked(QTreeWidgetItem* node);
    void assetSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void headerClicked(int column);
    void showNewAssetPane(bool show);
    void tabClicked(int index);
    void browseSingle();
    void saveSingle();
    void addToBatch();
    void removeFromBatch();
    void saveBatch();
    void cancelNewAsset();
    void cancelUpload();
    void newFolderClicked();
    void deleteFolderClicked();
    void deleteAssetsClicked();
    void fileProgressChanged(int percentComplete, const QString& filename);

    // Runs the upload of one file into the current folder.
    void uploadFile(const QString& path, const QString& name, const QString& description);
    // Keeps the control's own buttons and tree off while it waits (loads, uploads).
    void setWaiting(bool waiting);
    QStringList chooseFiles(bool multiSelect);
    // Whether a chosen file may be taken: a picture type must load as a picture.
    bool acceptChosenFile(const QString& path);
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, int id, const QString& text,
                             const QString& rights);
    QList<int> selectedRows() const;
    int currentRow() const;

    QPointer<HVService> hvs_;
    QString allowedFormats_ = kDefaultFormats;
    QStringList restrictedFolders_;
    int currentFolderID_ = 0;
    bool listLoaded_ = false;
    bool loading_ = false;
    bool uploading_ = false;
    bool uploadCancelled_ = false;
    std::unique_ptr<waiting::LetThrough> progressThrough_;
    std::unique_ptr<Collection> assets_;
    QHash<QString, QLabel*> iconBoxes_;  // "icon_" + type -> picture box
    int waitDepth_ = 0;
    int sortColumn_ = -1;  // -1 until a column header is clicked
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

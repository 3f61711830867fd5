#pragma once

#include <QDialog>

class CaptureEngine;
class QLabel;
class QLineEdit;
class QPushButton;

// "Allocate Capture File": the capture target and the megabytes to set
// aside for it on disk, with the space the drive has for it.
class AllocCapFileFrm : public QDialog {
    Q_OBJECT
public:
    AllocCapFileFrm(CaptureEngine& engine, QWidget* parent = nullptr);

    QLineEdit* edtCaptureFile;
    QPushButton* btnBrowse;
    QLineEdit* edtCapFileSize;
    QLabel* lblFreeDiskSpace;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void CheckOKButton();
    // Shows the free space for `path` and its present size; returns the megabytes free.
    qint64 UpdateFileSize(const QString& path);
    // The file's size in bytes; 0 when it cannot be read.
    static qint64 GetSize(const QString& path);
    // Free kilobytes of the drive that holds `path`; -1 when unknown.
    static qint64 GetFreeDiskSpaceInKB(const QString& path);

private:
    void btnBrowse_Click();
    void btnOK_Click();

    CaptureEngine& engine_;
};

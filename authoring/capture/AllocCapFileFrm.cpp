#include "AllocCapFileFrm.h"

#include "CaptureEngine.h"
#include "CaptureFields.h"
#include "Prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <cmath>

AllocCapFileFrm::AllocCapFileFrm(CaptureEngine& engine, QWidget* parent)
    : QDialog(parent)
    , engine_(engine)
{
    setObjectName(QStringLiteral("AllocCapFileFrm"));
    setWindowTitle(QStringLiteral("Allocate Capture File"));
    edtCaptureFile = new QLineEdit(this);
    edtCaptureFile->setObjectName(QStringLiteral("edtCaptureFile"));
    edtCaptureFile->setMinimumWidth(300);
    btnBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    edtCapFileSize = new QLineEdit(this);
    edtCapFileSize->setObjectName(QStringLiteral("edtCapFileSize"));
    lblFreeDiskSpace = new QLabel(this);
    lblFreeDiskSpace->setObjectName(QStringLiteral("lblFreeDiskSpace"));

    auto* fileLabel = new QLabel(QStringLiteral("Capture &file:"), this);
    fileLabel->setBuddy(edtCaptureFile);
    auto* sizeLabel = new QLabel(QStringLiteral("Capture file &size:"), this);
    sizeLabel->setBuddy(edtCapFileSize);
    auto* freeLabel = new QLabel(QStringLiteral("Free disk space:"), this);
    auto* grid = new QGridLayout;
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(edtCaptureFile, 0, 1);
    grid->addWidget(btnBrowse, 0, 2);
    grid->addWidget(sizeLabel, 1, 0);
    grid->addWidget(edtCapFileSize, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("MB"), this), 1, 2);
    grid->addWidget(freeLabel, 2, 0);
    grid->addWidget(lblFreeDiskSpace, 2, 1);
    auto* note = new QLabel(QStringLiteral("Enter the amount of disk space to set aside for the capture file.  "
                                           "Existing video data in the file will be lost."),
        this);
    note->setWordWrap(true);
    QHBoxLayout* buttons = capturefields::okCancelRow(this, &btnOK, &btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note);
    layout->addLayout(buttons);
    capturefields::acceptDigitsOnly(edtCapFileSize);

    edtCaptureFile->setText(engine_.TargetFile());
    UpdateFileSize(edtCaptureFile->text());
    CheckOKButton();
    connect(edtCaptureFile, &QLineEdit::textChanged, this, &AllocCapFileFrm::CheckOKButton);
    connect(edtCapFileSize, &QLineEdit::textChanged, this, &AllocCapFileFrm::CheckOKButton);
    connect(btnBrowse, &QPushButton::clicked, this, &AllocCapFileFrm::btnBrowse_Click);
    connect(btnOK, &QPushButton::clicked, this, &AllocCapFileFrm::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AllocCapFileFrm::CheckOKButton()
{
    btnOK->setEnabled(!edtCapFileSize->text().isEmpty() && !edtCaptureFile->text().isEmpty());
}

qint64 AllocCapFileFrm::GetSize(const QString& path)
{
    const QFileInfo file(path);
    return file.isFile() ? file.size() : 0;
}

qint64 AllocCapFileFrm::GetFreeDiskSpaceInKB(const QString& path)
{
    // The drive of the file's folder; a file not there yet is measured where it will be.
    const QStorageInfo drive(QFileInfo(QDir::current(), path).absolutePath());
    if (!drive.isValid() || !drive.isReady())
        return -1;
    return qint64(std::llround(drive.bytesAvailable() / 1024.0));
}

qint64 AllocCapFileFrm::UpdateFileSize(const QString& path)
{
    const qint64 size = GetSize(path);
    const qint64 free = GetFreeDiskSpaceInKB(path);
    qint64 megabytes = 0;
    if (free == -1) {
        lblFreeDiskSpace->hide();
    } else {
        // The file is overwritten, so the space it takes now counts as free.
        megabytes = (size / 1024 + free) / 1024;
        lblFreeDiskSpace->setText(QStringLiteral("%1 MB").arg(megabytes));
        lblFreeDiskSpace->show();
    }
    edtCapFileSize->setText(QString::number(size / 1048576));
    return megabytes;
}

void AllocCapFileFrm::btnBrowse_Click()
{
    const QString chosen = Prompter::instance().openFile(this, QStringLiteral("Select Capture File"),
        edtCaptureFile->text(), QStringLiteral("Microsoft AVI|*.avi|"), QStringLiteral("avi"));
    if (chosen.isEmpty())
        return;
    edtCaptureFile->setText(chosen);
    UpdateFileSize(chosen);
}

void AllocCapFileFrm::btnOK_Click()
{
    bool ok = false;
    const int megabytes = edtCapFileSize->text().toInt(&ok);
    QString error;
    if (!ok)
        error = QStringLiteral("The size is not a number of megabytes");
    else if (!engine_.setTargetFile(edtCaptureFile->text()) || !engine_.AllocateTargetFile(megabytes))
        error = engine_.lastError();
    if (!error.isEmpty()) {
        Prompter::instance().message(this, error, {}, QMessageBox::Ok);
        return;
    }
    accept();
}

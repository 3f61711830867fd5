/*
 * Runs a small modal dialog that is built once and used again for each new folder name. ShowModal
 * resets the state through load(), places the dialog, blocks in exec() and returns the code that a
 * button handler left behind. The fields keep their values after closing, so the caller has to
 * read them before the next opening.
 */
#include "HVNewAssetFolder.h"

#include "Prompter.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

HVNewAssetFolder::HVNewAssetFolder(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("New Folder"));
    auto* frame = new QGroupBox(QStringLiteral("Folder Properties"), this);
    folderNameTxt = new QLineEdit(frame);
    folderNameTxt->setObjectName(QStringLiteral("folderNameTxt"));
    auto* form = new QFormLayout(frame);
    form->addRow(QStringLiteral("Folder Name"), folderNameTxt);

    okCmd = new QPushButton(QStringLiteral("OK"), this);
    okCmd->setObjectName(QStringLiteral("okCmd"));
    okCmd->setDefault(true);
    okCmd->setEnabled(false);
    cancelCmd = new QPushButton(QStringLiteral("Cancel"), this);
    cancelCmd->setObjectName(QStringLiteral("cancelCmd"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okCmd);
    buttons->addWidget(cancelCmd);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    setWindowModality(Qt::ApplicationModal);

    // OK follows the text at each change. A name made only of spaces counts as text.
    connect(folderNameTxt, &QLineEdit::textChanged, this,
            [this](const QString& text) { okCmd->setEnabled(!text.isEmpty()); });
    connect(okCmd, &QPushButton::clicked, this, &HVNewAssetFolder::okCmd_Click);
    connect(cancelCmd, &QPushButton::clicked, this, &HVNewAssetFolder::cancelCmd_Click);
}

HVNewAssetFolder& HVNewAssetFolder::shared()
{
    // Created at the first call, which needs a running QApplication. It is held by pointer and not
    // deleted, so no widget destructor runs after the application object is gone.
    static HVNewAssetFolder* dialog = new HVNewAssetFolder;
    return *dialog;
}

int HVNewAssetFolder::ShowModal(QWidget* owner)
{
    // The dialog outlives every owner, so it is placed over the owner rather
    // than made its child.
    load();
    // The final size has to be known before centring. A window centre of (499, 399) and a dialog
    // of 320 by 120, whose own centre is (159, 59), give the position (340, 340).
    adjustSize();
    if (owner)
        move(owner->window()->geometry().center() - rect().center());
    exec();
    return returnValue;
}

void HVNewAssetFolder::load()
{
    // Closing with Escape runs neither button handler, so this 2 is what the caller gets then.
    // folderName is not reset here and counts only after a 1.
    returnValue = 2;
    folderNameTxt->clear();
    okCmd->setEnabled(false);
}

void HVNewAssetFolder::showEvent(QShowEvent* event)
{
    folderNameTxt->setFocus();
    QDialog::showEvent(event);
}

void HVNewAssetFolder::okCmd_Click()
{
    folderName = folderNameTxt->text();
    // The button is disabled while the box is empty, but this public method can also be called
    // directly. The dialog then stays open.
    if (folderName.isEmpty()) {
        Prompter::instance().message(this, QStringLiteral("Please supply a folder name"));
        return;
    }
    returnValue = 1;
    accept();
}

void HVNewAssetFolder::cancelCmd_Click()
{
    folderName.clear();
    returnValue = 2;
    reject();
}

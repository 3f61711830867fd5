/*
 * Wraps an AssetManager in a modal dialog and records which asset was confirmed. Init resets the
 * outcome and must run before each ShowModal, because the shared instance is reused. Selection and
 * folder signals re-evaluate the OK button. ok() stores the choice and sets the result to 1, while
 * every other way of closing leaves the 2 that Init set.
 */
#include "AssetPicker.h"

#include "AssetManager.h"

#include "Automation.h"
#include "HVService.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

AssetPicker::AssetPicker(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Asset Manager"));
    AssetManager1 = new AssetManager(this);
    AssetManager1->setObjectName(QStringLiteral("AssetManager1"));
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setEnabled(false);
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AssetManager1, 1);
    layout->addLayout(buttons);
    resize(860, 520);
    setWindowModality(Qt::ApplicationModal);

    connect(AssetManager1, &AssetManager::AssetSelected, this, &AssetPicker::updateOk);
    connect(AssetManager1, &AssetManager::FolderSelected, this, &AssetPicker::updateOk);
    connect(okButton, &QPushButton::clicked, this, &AssetPicker::ok);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

AssetPicker& AssetPicker::shared()
{
    // Lives as long as the program; never a child of the windows that open it.
    static AssetPicker* picker = new AssetPicker;
    return *picker;
}

void AssetPicker::Init(HVService* m_hvs, const QString& ext, const QStringList& restrictedFolders)
{
    guid_.clear();
    returnValue_ = 2;
    hvs_ = m_hvs;
    okButton->setEnabled(false);
    // An empty `ext` is swapped here because passing it on would override the manager's own
    // default argument.
    AssetManager1->Init(m_hvs, ext.isEmpty() ? AssetManager::kDefaultFormats : ext, restrictedFolders);
}

int AssetPicker::ShowModal()
{
    // The code from exec() is ignored; only ok() turns the result into 1.
    exec();
    return returnValue_;
}

void AssetPicker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Undoes the disabling in done(), without which a second showing would not react to input.
    setEnabled(true);
}

void AssetPicker::done(int r)
{
    QDialog::done(r);
    // What the user did while the manager asked the service comes after: once the
    // dialog has closed, a click still on its way no longer changes the choice.
    setEnabled(false);
}

void AssetPicker::updateOk()
{
    okButton->setEnabled(!AssetManager1->getSelectedAssetGuid().toString().isEmpty());
}

void AssetPicker::ok()
{
    // The selection is read afresh, so an empty one keeps the dialog open whatever the button's
    // state.
    const QString chosen = AssetManager1->getSelectedAssetGuid().toString();
    if (chosen.isEmpty())
        return;
    guid_ = chosen;
    value_ = hvs_ ? hvs_->getAssetPreviewUrl(guid_).toString() : QString();
    // Set before accept(), whose signals may already lead a handler to read the outcome.
    returnValue_ = 1;
    accept();
}

ORBETTE_REGISTER_CLASS("ZelvoWebServiceControls.AssetPicker", AssetPicker);

#pragma once

// "Asset Manager": a modal dialog in which the user chooses one asset of the
// hosting account's asset library, with the whole asset manager to browse,
// upload and organise. One dialog serves the whole program (shared()): the
// opener calls Init, shows it modally (ShowModal()) and, when returnValue is 1,
// reads guid and value (the asset's preview address). OK needs a selected
// asset.

#include <QDialog>
#include <QString>
#include <QStringList>

class AssetManager;
class HVService;
class QPushButton;

class AssetPicker : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString value READ value)
    Q_PROPERTY(QString guid READ guid)
    Q_PROPERTY(int returnValue READ returnValue)
public:
    explicit AssetPicker(QWidget* parent = nullptr);

    static AssetPicker& shared();

    // Starts a new choice: returnValue 2, no guid; builds the folder tree. Without
    // `ext` the manager offers its default formats.
    Q_INVOKABLE void Init(HVService* m_hvs, const QString& ext = QString(),
                          const QStringList& restrictedFolders = QStringList());
    // Shows the dialog modally; returns returnValue.
    Q_INVOKABLE int ShowModal();

    QString value() const { return value_; }
    QString guid() const { return guid_; }
    int returnValue() const { return returnValue_; }

    AssetManager* AssetManager1 = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void updateOk();
    void ok();

    HVService* hvs_ = nullptr;
    QString value_;
    QString guid_;
    int returnValue_ = 2;
};

#pragma once

// "New Folder": asks for the name of a new asset folder. One dialog serves the
// whole program (shared()); each opening starts with returnValue 2 and an
// empty name box, and the caller reads returnValue (1 after OK with a name, 2
// otherwise) and folderName after it closes.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class HVNewAssetFolder : public QDialog {
    Q_OBJECT
public:
    explicit HVNewAssetFolder(QWidget* parent = nullptr);

    static HVNewAssetFolder& shared();

    // Opens the dialog modally over `owner` and returns returnValue.
    int ShowModal(QWidget* owner);

    QString folderName;
    int returnValue = 2;

    QLineEdit* folderNameTxt = nullptr;
    QPushButton* okCmd = nullptr;
    QPushButton* cancelCmd = nullptr;

    void okCmd_Click();
    void cancelCmd_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
};

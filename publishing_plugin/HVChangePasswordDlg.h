#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// "Change Password": the old password and the new one twice. The caller
// reads result (1 OK, 2 Cancel, 0 closed otherwise), oldPassword and
// newPassword after it closes.
class HVChangePasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit HVChangePasswordDlg(QWidget* parent = nullptr);

    short result = 0;
    QString newPassword;
    QString oldPassword;

    void OKButton_Click();
    void CancelButton_Click();

    QLineEdit* pwOld = nullptr;
    QLineEdit* pw = nullptr;
    QLineEdit* confirmpw = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

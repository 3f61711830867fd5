/*
 * Asks for the old password and, twice, for the new one, and hands them back through public
 * fields. The constructor builds the form and wires both buttons. Each button handler sets result
 * before it closes the dialog, so the fields are ready when the caller gets control back. The old
 * password is only collected here, not checked.
 */
#include "HVChangePasswordDlg.h"

#include "Prompter.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

HVChangePasswordDlg::HVChangePasswordDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Change Password"));
    auto* form = new QFormLayout;
    // Takes the member pointer by reference, so creating the box also sets pwOld, pw or confirmpw.
    auto field = [this, form](QLineEdit*& edit, const char* name, const char* label) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        form->addRow(QString::fromLatin1(label), edit);
    };
    field(pwOld, "pwOld", "Old Password");
    field(pw, "pw", "New Password");
    field(confirmpw, "confirmpw", "Confirm Password");
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(340);
    connect(OKButton, &QPushButton::clicked, this, &HVChangePasswordDlg::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &HVChangePasswordDlg::CancelButton_Click);
}

void HVChangePasswordDlg::OKButton_Click()
{
    // Runs before anything is stored: on a mismatch the dialog stays open and result and both
    // password fields keep their earlier values.
    if (pw->text() != confirmpw->text()) {
        Prompter::instance().message(this, QStringLiteral("Passwords do not match"),
                                     QStringLiteral("ZelvoHV"));
        return;
    }
    newPassword = pw->text();
    oldPassword = pwOld->text();
    result = 1;
    accept();
}

void HVChangePasswordDlg::CancelButton_Click()
{
    result = 2;
    reject();
}

#include "CapAutoSeqFrm.h"

#include "CaptureEngine.h"
#include "CaptureFields.h"
#include "Prompter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace capturefields;

CapAutoSeqFrm::CapAutoSeqFrm(CaptureEngine& engine, QWidget* parent)
    : QDialog(parent)
    , engine_(engine)
{
    setObjectName(QStringLiteral("CapAutoSeqFrm"));
    setWindowTitle(QStringLiteral("Capture Automatic Frame Sequence"));
    setMinimumWidth(360); // room for the caption
    edtFrameDelay = new QLineEdit(this);
    edtFrameDelay->setObjectName(QStringLiteral("edtFrameDelay"));
    edtFrameDelay->setMaxLength(6);
    auto* lblDelay = new QLabel(QStringLiteral("Frame &Delay:"), this);
    lblDelay->setBuddy(edtFrameDelay);
    chkUseTimeLimit = new QCheckBox(QStringLiteral("&Time Limit:"), this);
    chkUseTimeLimit->setObjectName(QStringLiteral("chkUseTimeLimit"));
    edtTimeLimit = new QLineEdit(this);
    edtTimeLimit->setObjectName(QStringLiteral("edtTimeLimit"));
    edtTimeLimit->setMaxLength(6);
    auto* grid = new QGridLayout;
    grid->addWidget(lblDelay, 0, 0);
    grid->addWidget(edtFrameDelay, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("sec"), this), 0, 2);
    grid->addWidget(chkUseTimeLimit, 1, 0);
    grid->addWidget(edtTimeLimit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("sec"), this), 1, 2);
    QHBoxLayout* buttons = capturefields::okCancelRow(this, &btnOK, &btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    acceptDigitsOnly(edtTimeLimit);
    acceptDigitsOnly(edtFrameDelay);

    Result = 2;
    edtTimeLimit->setText(numberText(engine_.TimeLimit()));
    edtFrameDelay->setText(numberText(engine_.FrameDelay()));
    chkUseTimeLimit->setChecked(engine_.UseTimeLimit());
    CheckOKButton();

    connect(edtTimeLimit, &QLineEdit::textChanged, this, [this] {
        if (chkUseTimeLimit->isChecked())
            CheckOKButton();
    });
    connect(edtFrameDelay, &QLineEdit::textChanged, this, &CapAutoSeqFrm::CheckOKButton);
    connect(chkUseTimeLimit, &QCheckBox::clicked, this, &CapAutoSeqFrm::CheckOKButton);
    connect(btnOK, &QPushButton::clicked, this, &CapAutoSeqFrm::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CapAutoSeqFrm::CheckOKButton()
{
    btnOK->setEnabled(!edtFrameDelay->text().isEmpty()
        && !(chkUseTimeLimit->isChecked() && edtTimeLimit->text().isEmpty()));
}

void CapAutoSeqFrm::btnOK_Click()
{
    double limit = 0, delay = 0;
    if ((chkUseTimeLimit->isChecked() && !readNumber(edtTimeLimit->text(), limit))
        || !readNumber(edtFrameDelay->text(), delay)) {
        Prompter::instance().message(this, QStringLiteral("The times must be numbers of seconds"), {}, QMessageBox::Ok);
        return;
    }
    if (chkUseTimeLimit->isChecked())
        engine_.setTimeLimit(limit);
    engine_.setUseTimeLimit(chkUseTimeLimit->isChecked());
    if (!engine_.setFrameDelay(delay)) {
        Prompter::instance().message(this, engine_.lastError(), {}, QMessageBox::Ok);
        return;
    }
    Result = 1;
    accept();
}

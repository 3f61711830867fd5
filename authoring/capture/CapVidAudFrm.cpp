#include "CapVidAudFrm.h"

#include "CaptureEngine.h"
#include "CaptureFields.h"
#include "Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace capturefields;

CapVidAudFrm::CapVidAudFrm(CaptureEngine& engine, QWidget* parent)
    : QDialog(parent)
    , engine_(engine)
{
    setObjectName(QStringLiteral("CapVidAudFrm"));
    setWindowTitle(QStringLiteral("Capture Video and Audio"));
    cmbMode = new QComboBox(this);
    cmbMode->setObjectName(QStringLiteral("cmbMode"));
    auto* lblMode = new QLabel(QStringLiteral("&Mode:"), this);
    lblMode->setBuddy(cmbMode);
    cmbMasterStream = new QComboBox(this);
    cmbMasterStream->setObjectName(QStringLiteral("cmbMasterStream"));
    lblMasterStream = new QLabel(QStringLiteral("Master &Stream:"), this);
    lblMasterStream->setBuddy(cmbMasterStream);
    chkUseTimeLimit = new QCheckBox(QStringLiteral("&Time Limit:"), this);
    chkUseTimeLimit->setObjectName(QStringLiteral("chkUseTimeLimit"));
    edtTimeLimit = new QLineEdit(this);
    edtTimeLimit->setObjectName(QStringLiteral("edtTimeLimit"));
    edtTimeLimit->setMaxLength(6);
    chkUseFrameRate = new QCheckBox(QStringLiteral("&Frame Rate:"), this);
    chkUseFrameRate->setObjectName(QStringLiteral("chkUseFrameRate"));
    edtFrameRate = new QLineEdit(this);
    edtFrameRate->setObjectName(QStringLiteral("edtFrameRate"));
    edtFrameRate->setMaxLength(6);
    lblFPS = new QLabel(QStringLiteral("f/sec"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(lblMode, 0, 0);
    grid->addWidget(cmbMode, 0, 1, 1, 2);
    grid->addWidget(lblMasterStream, 1, 0);
    grid->addWidget(cmbMasterStream, 1, 1, 1, 2);
    grid->addWidget(chkUseTimeLimit, 2, 0);
    grid->addWidget(edtTimeLimit, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("sec"), this), 2, 2);
    grid->addWidget(chkUseFrameRate, 3, 0);
    grid->addWidget(edtFrameRate, 3, 1);
    grid->addWidget(lblFPS, 3, 2);
    QHBoxLayout* buttons = capturefields::okCancelRow(this, &btnOK, &btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    acceptDigitsOnly(edtTimeLimit);
    acceptDigitsOnly(edtFrameRate);

    // Opening: the control's values.
    Result = 2;
    CheckOKButton();
    edtTimeLimit->setText(numberText(engine_.TimeLimit()));
    edtFrameRate->setText(numberText(engine_.FrameRate()));
    chkUseTimeLimit->setChecked(engine_.UseTimeLimit());
    edtTimeLimit->setEnabled(chkUseTimeLimit->isChecked());
    chkUseFrameRate->setChecked(engine_.UseFrameRate());
    edtFrameRate->setEnabled(chkUseFrameRate->isChecked());
    static const char* const names[] = {"Video and Audio", "Video only", "Audio only"};
    for (int mode = 1; mode <= 3; ++mode) {
        if (engine_.IsModeAvailable(mode)) {
            cmbMode->addItem(QLatin1String(names[mode - 1]));
            modes_.append(mode);
        }
    }
    cmbMode->setCurrentIndex(modes_.isEmpty() ? -1 : 0);
    cmbMasterStream->addItems({QStringLiteral("None"), QStringLiteral("Video"), QStringLiteral("Audio")});
    cmbMasterStream->setCurrentIndex(engine_.MasterStream() + 1);
    ModeChanged();
    CheckOKButton();

    connect(cmbMode, &QComboBox::activated, this, [this] {
        ModeChanged();
        CheckOKButton();
    });
    connect(edtTimeLimit, &QLineEdit::textChanged, this, &CapVidAudFrm::CheckOKButton);
    connect(edtFrameRate, &QLineEdit::textChanged, this, &CapVidAudFrm::CheckOKButton);
    connect(chkUseTimeLimit, &QCheckBox::clicked, this, [this] {
        edtTimeLimit->setEnabled(chkUseTimeLimit->isChecked());
        CheckOKButton();
    });
    connect(chkUseFrameRate, &QCheckBox::clicked, this, [this] {
        edtFrameRate->setEnabled(chkUseFrameRate->isChecked());
        CheckOKButton();
    });
    connect(btnOK, &QPushButton::clicked, this, &CapVidAudFrm::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        Result = 2;
        reject();
    });
}

void CapVidAudFrm::ModeChanged()
{
    const int index = cmbMode->currentIndex();
    CaptureMode = index >= 0 && index < modes_.size() ? modes_.at(index) : 0;
    lblMasterStream->setEnabled(CaptureMode == 1);
    cmbMasterStream->setEnabled(CaptureMode == 1);
    const bool video = CaptureMode == 1 || CaptureMode == 2;
    edtFrameRate->setEnabled(video && chkUseFrameRate->isChecked());
    chkUseFrameRate->setEnabled(video);
    lblFPS->setEnabled(video);
}

void CapVidAudFrm::CheckOKButton()
{
    const auto empty = [](QCheckBox* box, QLineEdit* edit) {
        return box->isChecked() && box->isEnabled() && edit->text().isEmpty();
    };
    // Without a mode the devices allow there is nothing to capture.
    btnOK->setEnabled(!modes_.isEmpty() && !empty(chkUseTimeLimit, edtTimeLimit) && !empty(chkUseFrameRate, edtFrameRate));
}

void CapVidAudFrm::btnOK_Click()
{
    double rate = 0, limit = 0;
    if (chkUseFrameRate->isChecked() && chkUseFrameRate->isEnabled()) {
        if (!readNumber(edtFrameRate->text(), rate) || rate < 0.0 || rate > 30.0) {
            Prompter::instance().message(this, QStringLiteral("Choose a value between 0.0 and 30.0 for frame rate"), {},
                QMessageBox::Ok);
            return;
        }
    }
    if (chkUseTimeLimit->isChecked() && !readNumber(edtTimeLimit->text(), limit)) {
        Prompter::instance().message(this, QStringLiteral("The time limit is not a number of seconds"), {},
            QMessageBox::Ok);
        return;
    }
    if (chkUseFrameRate->isChecked() && chkUseFrameRate->isEnabled())
        engine_.setFrameRate(rate);
    if (chkUseTimeLimit->isChecked())
        engine_.setTimeLimit(limit);
    engine_.setUseTimeLimit(chkUseTimeLimit->isChecked());
    engine_.setUseFrameRate(chkUseFrameRate->isChecked());
    engine_.setMasterStream(cmbMasterStream->currentIndex() - 1);
    Result = 1;
    accept();
}

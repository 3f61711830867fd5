#include "PPTConversionDialog.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

PPTConversionDialog::PPTConversionDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PPTConversionDialog"));
    setWindowTitle(QStringLiteral("PowerPoint Conversion"));
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox(QStringLiteral("Convert PowerPoint to Image Format"), this);
    auto* options = new QVBoxLayout(frame);
    jpegOption_ = new QRadioButton(QStringLiteral("My Presentation is mostly pictures. Use JPEG encoding"), frame);
    jpegOption_->setObjectName(QStringLiteral("jpegOption"));
    gifOption_ = new QRadioButton(QStringLiteral("My Presentation is mostly text. Use GIF encoding"), frame);
    gifOption_->setObjectName(QStringLiteral("gifOption"));
    pngOption_ = new QRadioButton(
        QStringLiteral("My Presentation requires the highest quality regardless of file size. Use PNG encoding"), frame);
    pngOption_->setObjectName(QStringLiteral("pngOption"));
    for (QRadioButton* option : {jpegOption_, gifOption_, pngOption_})
        options->addWidget(option);
    jpegOption_->setChecked(true);
    layout->addWidget(frame);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &PPTConversionDialog::OKButton_Click);
}

void PPTConversionDialog::Init(short format)
{
    selectedFormat = format;
    (format == 1 ? gifOption_ : format == 2 ? pngOption_ : jpegOption_)->setChecked(true);
}

void PPTConversionDialog::OKButton_Click()
{
    selectedFormat = gifOption_->isChecked() ? 1 : pngOption_->isChecked() ? 2 : 0;
    accepted = true;
    accept();
}

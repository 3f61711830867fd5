#include "ThemeFrm.h"

#include "ThemeList.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ThemeFrm::ThemeFrm(QWidget* parent)
    : QDialog(parent),
      themeList1_(new ThemeList(this)),
      okCmd_(new QPushButton(tr("OK"), this)),
      cancelCmd_(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("ThemeFrm"));
    setWindowTitle(tr("Themes"));
    themeList1_->setObjectName(QStringLiteral("ThemeList1"));
    okCmd_->setObjectName(QStringLiteral("okCmd"));
    cancelCmd_->setObjectName(QStringLiteral("cancelCmd"));
    okCmd_->setEnabled(false);
    okCmd_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okCmd_);
    buttons->addWidget(cancelCmd_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(themeList1_);
    layout->addLayout(buttons);

    connect(themeList1_, &ThemeList::ThemeSelected, this, [this] { okCmd_->setEnabled(true); });
    connect(okCmd_, &QPushButton::clicked, this, &ThemeFrm::okCmd_Click);
    connect(cancelCmd_, &QPushButton::clicked, this, &ThemeFrm::reject);
}

void ThemeFrm::Init(HVService* hvs, const QString& appVersion, const QString& flags)
{
    hvs_ = hvs;
    selectedTheme_ = nullptr;
    result = 2;
    okCmd_->setEnabled(false);
    themeList1_->Init(hvs, appVersion, flags);
}

void ThemeFrm::okCmd_Click()
{
    ThemeInfo* theme = themeList1_->getSelectedTheme();
    if (!theme)
        return;  // nothing to take: the picker stays open
    selectedTheme_ = theme;
    result = 1;
    accept();
}

void ThemeFrm::reject()
{
    result = 2;
    QDialog::reject();
}

void ThemeFrm::setVisible(bool visible)
{
    // Qt makes the window system's window before it sizes a window nobody has sized, so the
    // picker's window would be made at the widget's first size (100x30) and then resized; the
    // window manager may report and show those sizes, cutting the picker's contents, before
    // the real one arrives. Sized first, the window is made at the size it keeps.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Resized)) {
        adjustSize();
        setAttribute(Qt::WA_Resized, false);  // each opening is sized anew, as Qt does
    }
    QDialog::setVisible(visible);
}

void ThemeFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setEnabled(true);
}

void ThemeFrm::done(int r)
{
    QDialog::done(r);
    // What the user did while a theme's templates were asked for comes after: once the
    // picker has closed, a Cancel made after OK (or OK after Cancel) no longer changes
    // the answer.
    setEnabled(false);
}

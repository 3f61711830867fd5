#pragma once

// The theme picker "Themes": the themes of the service that suit the program
// and the project, from which the presenter takes one with OK. OK is offered
// once a theme was clicked; Cancel and the close box return nothing.

#include "HVService.h"

#include <QDialog>
#include <QPointer>


class QPushButton;

class ThemeList;

class ThemeFrm : public QDialog {
    Q_OBJECT
public:
    explicit ThemeFrm(QWidget* parent = nullptr);

    // Lists the themes for `appVersion` and the requirements `flags`
    // ("media:X;sync:Y"); forgets the theme taken before.
    void Init(HVService* hvs, const QString& appVersion, const QString& flags);

    // 1 after OK, 2 after Cancel or the close box.
    short result = 2;
    // The theme taken with OK (it lives as long as the picker); null otherwise.
    ThemeInfo* selectedTheme() const { return selectedTheme_; }

    ThemeList* themeList1() const { return themeList1_; }
    QPushButton* okCmd() const { return okCmd_; }
    QPushButton* cancelCmd() const { return cancelCmd_; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void done(int r) override;

private:
    void okCmd_Click();

    QPointer<HVService> hvs_;
    ThemeList* themeList1_;
    QPushButton* okCmd_;
    QPushButton* cancelCmd_;
    QPointer<ThemeInfo> selectedTheme_;
};

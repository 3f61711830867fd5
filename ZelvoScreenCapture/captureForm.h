#pragma once

#include "WindowListForm.h"

// The capture window of ScreenCapture_old: one application window, chosen
// from a list that also says whether each program responds.
class captureForm : public WindowListForm {
    Q_OBJECT
public:
    explicit captureForm(QWidget* parent = nullptr);
    bool Init() override;

private:
    void RefreshWindowList();
    void rowChosen(int rowPosition) override;
};

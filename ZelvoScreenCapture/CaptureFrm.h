#pragma once

#include "WindowListForm.h"

// The capture window of ScreenCapture: "Full screen capture" or one
// application window, chosen from a list.
class CaptureFrm : public WindowListForm {
    Q_OBJECT
public:
    explicit CaptureFrm(QWidget* parent = nullptr);
    bool Init() override;

private:
    void RefreshWindowList();
    void rowChosen(int rowPosition) override;
    void StartWindowCapture(int rowPosition);
    void StartFullScreenCapture();
};

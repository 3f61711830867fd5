#pragma once

#include "CaptureEngine.h"

#include <functional>

class QWidget;

// The capture engine's windows as the main window shows them: each modal,
// over the window that `parent` gives.
class CaptureDialogs : public CaptureWindows {
public:
    explicit CaptureDialogs(std::function<QWidget*()> parent);

    bool showDialog(CaptureEngine& engine, int id, QString* error) override;
    bool showGraph(CaptureEngine& engine, const QString& text, QString* error) override;

private:
    std::function<QWidget*()> parent_;
};

#pragma once

// Draws a chart model with QPainter: the 3-D clustered bars with their value
// axis and the 3-D pie with its legend, on the geometry of ChartModel.h.

#include "ChartModel.h"

#include <QWidget>

class QPainter;

namespace chart {

void paintChart(const ChartModel& model, QPainter& painter, const QRectF& bounds);

// The chart pane: shows one model.
class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);
    const ChartModel& model() const { return model_; }
    void setModel(const ChartModel& model);
    void setRotation(int degrees);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChartModel model_;
};

}  // namespace chart

#pragma once

// What the chart pane shows, apart from pixels: the chart kind, its one
// series (categories and values), title, labels, legend, value axis and the
// 3-D view (rotation, inclination, depth). The geometry functions place the
// bars and slices in a rectangle; the renderer draws exactly that geometry, so
// the model can be checked without looking at a picture.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace chart {

struct ChartModel {
    enum Kind { None, ClusteredBar3D = 50, Pie3D = 58 };
    Kind kind = None;
    QString title;
    bool titleBold = false;
    QString seriesCaption;
    QString categoriesRef;  // "'Responses'!$B$1:$C$1"
    QString valuesRef;
    QStringList categories;
    QVector<double> values;

    // Value axis of the bar chart.
    double axisMaximum = 1.0;
    double majorUnit = 0.2;
    QString axisNumberFormat = QStringLiteral("#%");

    // Data labels.
    bool labels = false;
    bool labelValue = false;
    bool labelPercent = false;
    QString labelSeparator;
    int labelPointSize = 10;
    bool labelBold = false;
    QColor labelColor;                // invalid: the text colour
    QVector<bool> pointLabelVisible;  // one per point

    bool legend = false;

    // The 3-D view: rotation in degrees (0 to 359), inclination and perspective.
    int rotation = 23;
    int inclination = 15;
    int perspective = 20;
    int gapWidth = 150;

    int pointCount() const { return values.size(); }
};

// One step of the turning chart: (step + rotation) rounded half to even, modulo
// 360 with the sign of the sum.
int nextRotation(int rotation, int step);

// A value as the bar labels and the value axis write it under "#%": 0.5 "50%".
QString percentText(double fraction);

// The text of point i's data label ("" when it has none).
QString pointLabel(const ChartModel& model, int i);

// ---- geometry ------------------------------------------------------------------------

struct BarGeometry {
    QRectF plot;                // the plot area (value 0 at its bottom, the maximum at its top)
    QVector<QRectF> fronts;     // the front face of each bar
    QPointF depth;              // offset of the back face from the front face
};

// The bars in `bounds`: equal slots with gaps of gapWidth percent of a bar;
// a bar's height is its value over the axis maximum (clamped to 0..maximum).
BarGeometry barGeometry(const ChartModel& model, const QRectF& bounds);

struct PieSlice {
    double startDegrees = 0;  // counter-clockwise from 3 o'clock, as QPainter counts
    double spanDegrees = 0;   // proportional to the value; 0 for a value of 0 or less
    double fraction = 0;      // of the sum of the positive values
};

struct PieGeometry {
    QRectF top;       // the ellipse of the pie's top face
    double thickness = 0;
    QVector<PieSlice> slices;
};

PieGeometry pieGeometry(const ChartModel& model, const QRectF& bounds);

// The fill colour of point i of a pie, and of every bar.
QColor sliceColor(int i);
QColor barColor();

}  // namespace chart

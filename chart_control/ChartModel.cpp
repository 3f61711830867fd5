/*
 * Turns a ChartModel into what a painter needs: label texts, colours, and the rectangles and
 * angles of bars and slices. The functions keep no state and compute everything from their
 * arguments, so the same model and bounds give the same geometry. Bars and slices are returned in
 * the order of the values, one entry per value, and the index i passed to pointLabel() and
 * sliceColor() refers to that same order.
 */
#include "ChartModel.h"

#include <QtMath>

#include <cmath>

namespace chart {

int nextRotation(int rotation, int step)
{
    // Adding as double keeps two large ints from overflowing. The remainder keeps the sign: 350 +
    // 15 gives 5, but 10 - 20 gives -10, so callers must cope with negative angles.
    const double sum = static_cast<double>(step) + static_cast<double>(rotation);
    const long long whole = static_cast<long long>(std::nearbyint(sum));  // halves to even
    return static_cast<int>(whole % 360);
}

QString percentText(double fraction)
{
    // Halves round away from zero: 0.125 becomes 12.5 and then "13%".
    return QString::number(std::round(fraction * 100.0), 'f', 0) + QLatin1Char('%');
}

namespace {

double positiveSum(const QVector<double>& values)
{
    double sum = 0;
    for (double v : values)
        if (v > 0)
            sum += v;
    return sum;
}

QString numberText(double v)
{
    // The test for zero also catches negative zero, which would otherwise be written with a minus
    // sign. Fifteen digits hide binary noise: 0.1 + 0.2 reads "0.3".
    return v == 0 ? QStringLiteral("0") : QString::number(v, 'g', 15);
}

}  // namespace

QString pointLabel(const ChartModel& model, int i)
{
    if (!model.labels || i < 0 || i >= model.values.size())
        return {};
    // A visibility list shorter than the values hides nothing past its end.
    if (i < model.pointLabelVisible.size() && !model.pointLabelVisible.at(i))
        return {};
    const double v = model.values.at(i);
    QStringList parts;
    if (model.kind == ChartModel::Pie3D) {
        if (model.labelValue)
            parts << numberText(v);
        if (model.labelPercent) {
            // With values 3 and 1 and the separator " - ", point 0 reads "3 - 75%". Values of zero
            // or less count as 0% and add nothing to the sum.
            const double sum = positiveSum(model.values);
            parts << percentText(sum > 0 && v > 0 ? v / sum : 0.0);
        }
    } else if (model.labelValue) {
        parts << (model.axisNumberFormat == QLatin1String("#%") ? percentText(v) : numberText(v));
    }
    return parts.join(model.labelSeparator);
}

QColor barColor()
{
    return QColor(0x33, 0x66, 0x99);
}

QColor sliceColor(int i)
{
    static const QColor palette[] = {
        QColor(0x99, 0x99, 0xff), QColor(0x99, 0x33, 0x66), QColor(0xff, 0xff, 0xcc),
        QColor(0xcc, 0xff, 0xff), QColor(0x66, 0x00, 0x66), QColor(0xff, 0x80, 0x80),
        QColor(0x00, 0x66, 0xcc), QColor(0xcc, 0xcc, 0xff), QColor(0x00, 0x00, 0x80),
        QColor(0xff, 0x00, 0xff), QColor(0xff, 0xcc, 0x00), QColor(0x00, 0xcc, 0x99),
    };
    constexpr int count = int(sizeof(palette) / sizeof(palette[0]));
    // The second modulo brings negative indices into range: with 12 colours, 12 gives entry 0 and
    // -1 gives entry 11.
    return palette[((i % count) + count) % count];
}

namespace {

constexpr double kTitleHeight = 30;

QRectF belowTitle(const ChartModel& model, const QRectF& bounds)
{
    return model.title.isEmpty() ? bounds : bounds.adjusted(0, kTitleHeight, 0, 0);
}

}  // namespace

BarGeometry barGeometry(const ChartModel& model, const QRectF& bounds)
{
    BarGeometry g;
    const QRectF area = belowTitle(model, bounds);
    // At least one slot, so that an empty chart doesn't divide by zero.
    const int n = qMax(1, model.pointCount());
    // This first estimate of the slot serves only to find the depth, because the plot's final
    // width depends on the depth in turn. For a width of 660, 3 points and a gap of 150, the slot
    // is 200, the bar 200 / 2.5 = 80, and the depth 48 is capped at 24.
    const double slot = qMax(1.0, (area.width() - 60) / n);
    const double bar = slot / (1.0 + model.gapWidth / 100.0);
    const double d = qMin(bar * 0.6, 24.0);
    const double angle = qDegreesToRadians(static_cast<double>(model.rotation));
    // The y part is negative, so the back always lies above the front; the x part follows the
    // cosine and points left for rotations such as 180.
    g.depth = QPointF(d * std::cos(angle), -d * (0.35 + 0.65 * qAbs(std::sin(qDegreesToRadians(
                                                                  double(model.inclination) + 30)))));
    // Room for the axis labels at the left, the category labels below and the
    // depth of the bars above and to the side.
    g.plot = QRectF(area.left() + 50 + qMax(0.0, -g.depth.x()), area.top() + 28 - g.depth.y(),
                    area.width() - 60 - qAbs(g.depth.x()), area.height() - 68 + g.depth.y());
    // The slot is taken again from the real plot width, and the bar is centred in it with half the
    // gap on either side.
    const double width = g.plot.width() / n;
    const double barWidth = width / (1.0 + model.gapWidth / 100.0);
    for (int i = 0; i < model.pointCount(); ++i) {
        const double v = qBound(0.0, model.values.at(i), model.axisMaximum);
        const double h = model.axisMaximum > 0 ? g.plot.height() * v / model.axisMaximum : 0.0;
        const double x = g.plot.left() + i * width + (width - barWidth) / 2;
        g.fronts.append(QRectF(x, g.plot.bottom() - h, barWidth, h));
    }
    return g;
}

PieGeometry pieGeometry(const ChartModel& model, const QRectF& bounds)
{
    PieGeometry g;
    QRectF area = belowTitle(model, bounds);
    if (model.legend)
        area.setWidth(area.width() * 0.7);
    // After these insets a small pane can leave a negative size, which the lower limit of 1 below
    // catches.
    area = area.adjusted(40, 30, -40, -30);
    // Seen from above at a slant: the top face is an ellipse half as high as wide.
    const double flatten = 0.5;
    // Top face and rim together are 0.5 + 0.12 = 0.62 of the width high, so a height of 186 allows
    // a width of 300, with a face 150 high and a rim of 36.
    double width = qMin(area.width(), area.height() / (flatten + 0.12));
    width = qMax(width, 1.0);
    const double height = width * flatten;
    g.thickness = width * 0.12;
    g.top = QRectF(area.center().x() - width / 2,
                   area.center().y() - (height + g.thickness) / 2, width, height);
    const double sum = positiveSum(model.values);
    double start = model.rotation;
    for (double v : model.values) {
        PieSlice s;
        s.fraction = sum > 0 && v > 0 ? v / sum : 0.0;
        s.spanDegrees = 360.0 * s.fraction;
        // Slices follow one another from the rotation on: at 23 degrees a quarter spans 90 and the
        // next starts at 113. Values without a span are appended too, which keeps slice indices
        // equal to value indices.
        s.startDegrees = std::fmod(start, 360.0);
        start += s.spanDegrees;
        g.slices.append(s);
    }
    return g;
}

}  // namespace chart

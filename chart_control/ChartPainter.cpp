/*
 * Paints a chart model in layers, later shapes covering earlier ones, and shows it in a widget.
 * paintChart() clears the bounds, draws the title and passes on to the bar or pie painter by the
 * model's kind. These take positions from barGeometry() or pieGeometry() and texts from
 * pointLabel(), computed anew at every paint. ChartView holds its own copy of the model; its
 * setters change the copy and request a repaint, which reaches paintChart() through paintEvent().
 */
#include "ChartPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace chart {

namespace {

QFont chartFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

void paintTitle(const ChartModel& model, QPainter& p, const QRectF& bounds)
{
    if (model.title.isEmpty())
        return;
    p.setPen(Qt::black);
    p.setFont(chartFont(12, model.titleBold));
    // The title's band, from 4 to 28 below the top, fits into the 30 that the geometry functions
    // leave free when a title is set.
    p.drawText(QRectF(bounds.left(), bounds.top() + 4, bounds.width(), 24),
               Qt::AlignCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(model.title, Qt::ElideRight, int(bounds.width()) - 8));
}

void paintBars(const ChartModel& model, QPainter& p, const QRectF& bounds)
{
    const BarGeometry g = barGeometry(model, bounds);
    const QPointF d = g.depth;

    // The back wall and floor of the plot, with the value gridlines.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0xc0, 0xc0, 0xc0));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    // The back wall is the plot rectangle moved by the bars' depth, so gridlines on it line up
    // with the back edges of the bars.
    p.drawRect(g.plot.translated(d));
    p.setFont(chartFont(9, false));
    if (model.majorUnit > 0 && model.axisMaximum > 0) {
        // Rounding evens out a quotient that lands just beside a whole number. A maximum of 1.0
        // with a unit of 0.2 gives 5 steps and thus 6 lines, from 0% to 100%.
        const int steps = int(std::round(model.axisMaximum / model.majorUnit));
        for (int i = 0; i <= steps; ++i) {
            const double value = i * model.majorUnit;
            const double y = g.plot.bottom() - g.plot.height() * value / model.axisMaximum;
            p.setPen(QColor(0xc0, 0xc0, 0xc0));
            // Each gridline has two parts: along the depth from the front edge to the back, then
            // across the back wall.
            p.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.left(), y) + d);
            p.drawLine(QPointF(g.plot.left(), y) + d, QPointF(g.plot.right(), y) + d);
            p.setPen(Qt::black);
            p.drawText(QRectF(g.plot.left() - 48, y - 8, 42, 16), Qt::AlignRight | Qt::AlignVCenter,
                       percentText(value));
        }
    }
    p.setPen(Qt::black);
    p.drawLine(g.plot.bottomLeft(), g.plot.bottomRight());

    // Back to front: the bar farthest from the viewer first.
    QVector<int> order;
    for (int i = 0; i < g.fronts.size(); ++i)
        order.append(i);
    // The side face of a bar reaches towards the neighbour on the side the depth leans to. That
    // neighbour must be painted later to cover it, so a depth to the left reverses the order.
    if (d.x() < 0)
        std::reverse(order.begin(), order.end());
    const QColor front = barColor();
    for (int i : order) {
        const QRectF f = g.fronts.at(i);
        if (f.height() <= 0)
            continue;
        // Only the side that the depth leans towards can be seen: the right one for a depth to the
        // right, else the left.
        const QPointF sideA = d.x() >= 0 ? f.topRight() : f.topLeft();
        const QPointF sideB = d.x() >= 0 ? f.bottomRight() : f.bottomLeft();
        p.setPen(Qt::NoPen);
        p.setBrush(front.darker(150));
        p.drawPolygon(QPolygonF{sideA, sideA + d, sideB + d, sideB});
        p.setBrush(front.lighter(140));
        p.drawPolygon(QPolygonF{f.topLeft(), f.topLeft() + d, f.topRight() + d, f.topRight()});
        p.setBrush(front);
        p.drawRect(f);
    }

    // Value labels above the bars, category labels below them.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Without bars the loop below doesn't run; the 0 just avoids a division by zero.
    const double slot = g.fronts.isEmpty() ? 0 : g.plot.width() / g.fronts.size();
    for (int i = 0; i < g.fronts.size(); ++i) {
        const QRectF f = g.fronts.at(i);
        const QString label = pointLabel(model, i);
        if (!label.isEmpty()) {
            p.setFont(chartFont(model.labelPointSize, model.labelBold));
            // Darkened because the background is white, where a pale label colour would hardly be
            // readable.
            p.setPen(model.labelColor.isValid() ? model.labelColor.darker(160) : QColor(Qt::black));
            // d.y() is negative, so the label sits above the back edge of the bar's top, not over
            // the top face.
            p.drawText(QRectF(f.center().x() - slot / 2, f.top() + d.y() - 20, slot, 18),
                       Qt::AlignHCenter | Qt::AlignBottom, label);
        }
        p.setFont(chartFont(9, false));
        p.setPen(Qt::black);
        // value() returns an empty string when there are fewer categories than bars, where at()
        // would be out of range.
        const QString category = model.categories.value(i);
        p.drawText(QRectF(f.center().x() - slot / 2, g.plot.bottom() + 4, slot, 34),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   p.fontMetrics().elidedText(category, Qt::ElideRight, int(slot * 2)));
    }
}

void paintPie(const ChartModel& model, QPainter& p, const QRectF& bounds)
{
    const PieGeometry g = pieGeometry(model, bounds);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The rim: the pie stacked downwards in darker colours, then the top face.
    p.setPen(Qt::NoPen);
    // The deepest layer comes first and the layer just below the top face last, one unit apart.
    // Thickness is rounded up, so a rim of 35.2 gets 36 layers.
    for (int layer = int(std::ceil(g.thickness)); layer >= 1; --layer) {
        const QRectF r = g.top.translated(0, layer);
        for (int i = 0; i < g.slices.size(); ++i) {
            const PieSlice& s = g.slices.at(i);
            if (s.spanDegrees <= 0)
                continue;
            p.setBrush(sliceColor(i).darker(160));
            // A single positive value spans the full 360 degrees and is drawn as an ellipse, which
            // needs no start or end angle.
            if (s.spanDegrees >= 360)
                p.drawEllipse(r);
            else
                p.drawPie(r, int(std::round(s.startDegrees * 16)), int(std::round(s.spanDegrees * 16)));
        }
    }
    for (int i = 0; i < g.slices.size(); ++i) {
        const PieSlice& s = g.slices.at(i);
        if (s.spanDegrees <= 0)
            continue;
        p.setBrush(sliceColor(i));
        if (s.spanDegrees >= 360)
            p.drawEllipse(g.top);
        else
            p.drawPie(g.top, int(std::round(s.startDegrees * 16)), int(std::round(s.spanDegrees * 16)));
    }

    // Labels outside the rim, at each slice's middle.
    p.setFont(chartFont(model.labelPointSize, model.labelBold));
    p.setPen(Qt::black);
    for (int i = 0; i < g.slices.size(); ++i) {
        const QString label = pointLabel(model, i);
        if (label.isEmpty())
            continue;
        const PieSlice& s = g.slices.at(i);
        const double mid = qDegreesToRadians(s.startDegrees + s.spanDegrees / 2);
        const double rx = g.top.width() / 2 + 8, ry = g.top.height() / 2 + g.thickness / 2 + 10;
        // Angles run counter-clockwise while y grows downwards on the screen, hence the minus. In
        // the lower half the rim hangs below the face, so labels there move down by its thickness.
        const QPointF at(g.top.center().x() + rx * std::cos(mid),
                         g.top.center().y() - ry * std::sin(mid) + (std::sin(mid) < 0 ? g.thickness : 0));
        const double w = p.fontMetrics().horizontalAdvance(label) + 4;
        // Labels grow away from the pie: on the right the box starts at the point, on the left it
        // ends there.
        const QRectF box(std::cos(mid) >= 0 ? at.x() : at.x() - w, at.y() - 9, w, 18);
        p.drawText(box, Qt::AlignCenter, label);
    }

    if (model.legend) {
        // The 30 and the 0.7 repeat the title height and the pie's share of the width in
        // ChartModel.cpp. Change them together, or legend and pie will overlap or drift apart.
        const QRectF area = model.title.isEmpty() ? bounds : bounds.adjusted(0, 30, 0, 0);
        const double left = area.left() + area.width() * 0.7 + 8;
        p.setFont(chartFont(9, false));
        const double lineHeight = 18;
        // Centres the rows: three categories take 54, so the first starts 27 above the middle.
        double top = area.center().y() - lineHeight * model.categories.size() / 2;
        for (int i = 0; i < model.categories.size(); ++i, top += lineHeight) {
            p.setPen(Qt::NoPen);
            // Same index as the slices, so the colours match as long as categories and values are
            // in the same order.
            p.setBrush(sliceColor(i));
            p.drawRect(QRectF(left, top + 4, 10, 10));
            p.setPen(Qt::black);
            p.drawText(QRectF(left + 16, top, area.right() - left - 20, lineHeight),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(model.categories.at(i), Qt::ElideRight,
                                                  int(area.right() - left - 20)));
        }
    }
}

}  // namespace

void paintChart(const ChartModel& model, QPainter& painter, const QRectF& bounds)
{
    painter.save();
    painter.fillRect(bounds, Qt::white);
    paintTitle(model, painter, bounds);
    // Any other kind, such as None, leaves the white background and the title, if there is one.
    if (model.kind == ChartModel::ClusteredBar3D)
        paintBars(model, painter, bounds);
    else if (model.kind == ChartModel::Pie3D)
        paintPie(model, painter, bounds);
    painter.restore();
}

ChartView::ChartView(QWidget* parent) : QWidget(parent)
{
    // paintChart() fills the whole widget itself, so Qt needn't clear it first.
    setAutoFillBackground(false);
    setMinimumSize(120, 90);
}

void ChartView::setModel(const ChartModel& model)
{
    model_ = model;
    update();
}

void ChartView::setRotation(int degrees)
{
    // The angle is stored as given, also when negative: the geometry uses it through cosine, sine
    // and fmod, which accept either sign.
    model_.rotation = degrees;
    update();
}

void ChartView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChart(model_, painter, QRectF(rect()));
}

}  // namespace chart

// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/TrendChart.h"

#include "platform/Convert.h"
#include "platform/SafeWrite.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QFile>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace monitor {

namespace {

constexpr int kRedrawMs = 500;
constexpr int kMaxPointsPerLine = 1000;
// An added series shares the chart with up to seven others: fewer points each keep a redraw
// of all of them short.
constexpr int kMaxPointsPerAddedLine = 250;
constexpr int kMinPointsPerLine = 200;
constexpr double kZoomStep = 1.5;

} // namespace

double NiceStep(double raw) {
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * decade * (1 + 1e-9))
            return m * decade;
    return 10 * decade;
}

NiceScale NiceScaleFor(double low, double high, double minStep, int ticks) {
    if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 1;
    }
    const double raw = (high - low) / std::max(1, ticks - 1);
    const double step = std::max(raw > 0 ? NiceStep(raw) : 0.0, minStep > 0 ? minStep : 1.0);
    NiceScale scale{std::floor(low / step) * step, std::ceil(high / step) * step, step};
    if (scale.max - scale.min < step / 2) { // one value: a step either side, the value in the middle
        scale.min -= step;
        scale.max += step;
    }
    return scale;
}

namespace {

// The axis from `low` to `high` on whole steps of 1, 2 or 5 times a power of ten, labelled at
// every step with as many decimals as the step needs.
void FitAxis(QValueAxis* axis, double low, double high, double minStep) {
    const NiceScale scale = NiceScaleFor(low, high, minStep);
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(scale.step) - 1e-9)));
    const QString format = QStringLiteral("%.%1f").arg(decimals);
    if (axis->labelFormat() != format)
        axis->setLabelFormat(format);
    if (axis->tickType() != QValueAxis::TicksDynamic)
        axis->setTickType(QValueAxis::TicksDynamic);
    if (axis->tickAnchor() != scale.min)
        axis->setTickAnchor(scale.min);
    if (axis->tickInterval() != scale.step)
        axis->setTickInterval(scale.step);
    axis->setRange(scale.min, scale.max);
}

// Steps of the time axis in seconds, each a whole part of the next larger unit.
constexpr double kTimeSteps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};

} // namespace

TrendChart::TrendChart(QWidget* parent) : QChartView(parent) {
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* position = new QLineSeries(chart);
    position->setName(tr("Position [Schritte]"));
    auto* speed = new QLineSeries(chart);
    speed->setName(tr("Drehzahl [U/min]"));
    chart->addSeries(position);
    chart->addSeries(speed);

    // The time axis is labelled with the wall clock, at whole seconds (or minutes) of it.
    time_ = new QCategoryAxis(chart);
    time_->setTitleText(tr("Uhrzeit"));
    time_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    connect(time_, &QValueAxis::rangeChanged, this, &TrendChart::labelTime);
    positionAxis_ = new QValueAxis(chart);
    speedAxis_ = new QValueAxis(chart);
    chart->addAxis(time_, Qt::AlignBottom);
    chart->addAxis(positionAxis_, Qt::AlignLeft);
    chart->addAxis(speedAxis_, Qt::AlignRight);
    position->attachAxis(time_);
    position->attachAxis(positionAxis_);
    speed->attachAxis(time_);
    speed->attachAxis(speedAxis_);
    // Thin cosmetic lines are drawn as plain lines, without the stroker.
    for (QLineSeries* series : {position, speed}) {
        QPen pen = series->pen();
        pen.setWidth(1);
        pen.setCosmetic(true);
        series->setPen(pen);
    }
    positionAxis_->setLinePenColor(position->pen().color());
    speedAxis_->setLinePenColor(speed->pen().color());
    position_.series.push_back(position);
    speed_.series.push_back(speed);

    setChart(chart);
    setRenderHint(QPainter::Antialiasing, false);
    setCacheMode(QGraphicsView::CacheBackground);
    // Every redraw moves the lines, the grid and the labels together: one update of the whole
    // view is cheaper than working out the region of each item, and a scene whose items all
    // move gains nothing from an index of where they are.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    if (scene())
        scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    chart->setDropShadowEnabled(false);
    setRubberBand(QChartView::RectangleRubberBand);
    setMouseTracking(true);
    setMinimumSize(420, 240);
    setFocusPolicy(Qt::StrongFocus); // for the zoom keys

    origin_ = QDateTime::currentDateTime();
    sinceRedraw_.start();
}

void TrendChart::addSample(const Sample& sample) {
    KeepTrendSample(samples_, sample);
    dirty_ = true;
    // Drawn right after the poll that brought the sample has ended: the poll is not made longer,
    // and the next one is a full period away.
    if (isVisible() && !redrawQueued_ && sinceRedraw_.elapsed() >= redrawIntervalMs()) {
        redrawQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                redrawQueued_ = false;
                redraw();
            },
            Qt::QueuedConnection);
    }
}

void TrendChart::setSamples(std::deque<Sample> samples) {
    samples_ = std::move(samples);
    dirty_ = true;
    if (isVisible())
        redraw();
}

void TrendChart::clear() {
    samples_.clear();
    dirty_ = true;
    redraw();
}

void TrendChart::setSpanSeconds(double seconds) {
    span_ = std::clamp(seconds, 1.0, kLongestSpanSeconds);
    zoomed_ = false;
    dirty_ = true;
    redraw();
}

void TrendChart::setPaused(bool paused) {
    paused_ = paused;
    if (!paused) {
        dirty_ = true;
        redraw();
    }
}

void TrendChart::resetZoom() {
    chart()->zoomReset();
    zoomed_ = false;
    emit zoomChanged(false);
    dirty_ = true;
    redraw();
}

int TrendChart::maxPointsPerLine() const {
    return std::clamp(static_cast<int>(chart()->plotArea().width()), kMinPointsPerLine, kMaxPointsPerLine);
}

qint64 TrendChart::redrawIntervalMs() const {
    // The live view moves by the time of one pixel per pixel: drawing it more often than that
    // shows nothing new (the 10-minute span moves a pixel about every second).
    const double pixels = chart()->plotArea().width();
    if (zoomed_ || pixels < 1) // zoomed, or not laid out yet
        return kRedrawMs;
    const double pixelMs = span_ * 1000.0 / pixels;
    return std::max<qint64>(kRedrawMs, static_cast<qint64>(pixelMs));
}

void TrendChart::redraw() {
    dirty_ = false;
    sinceRedraw_.restart();
    if (paused_)
        return;
    double now = samples_.empty() ? 0.0 : samples_.back().t;
    for (const Extra& extra : extras_)
        if (!extra.samples.empty())
            now = std::max(now, extra.samples.back().t);
    const double from = zoomed_ ? time_->min() : now - span_;
    const double to = zoomed_ ? time_->max() : now;

    // Samples in view, thinned to about one a pixel column. The columns are fixed in time, not
    // counted from the first sample in view, so a point drawn stays where it is while the view
    // moves on. A line breaks before a sample that starts it afresh and where samples lack its
    // value, also among those thinned out.
    auto first = std::lower_bound(samples_.begin(), samples_.end(), from,
                                  [](const Sample& s, double t) { return s.t < t; });
    const auto count = static_cast<size_t>(std::distance(first, samples_.end()));
    const int maxPoints = maxPointsPerLine();
    const double column = count > static_cast<size_t>(maxPoints) ? (to - from) / maxPoints : 0.0;
    std::vector<QList<QPointF>> positions(1), speeds(1);
    const auto expected = static_cast<qsizetype>(std::min<size_t>(count, static_cast<size_t>(maxPoints)) + 2);
    positions.front().reserve(expected);
    speeds.front().reserve(expected);
    double pLow = INFINITY, pHigh = -INFINITY, sLow = INFINITY, sHigh = -INFINITY;
    bool positionBreaks = false, speedBreaks = false;
    auto add = [](std::vector<QList<QPointF>>& stretches, bool& breaks, QPointF point) {
        if (breaks && !stretches.back().isEmpty())
            stretches.emplace_back();
        breaks = false;
        stretches.back().append(point);
    };
    double lastColumn = -INFINITY;
    for (size_t i = 0; i < count; ++i) {
        const Sample& s = *(first + static_cast<std::ptrdiff_t>(i));
        if (s.t > to)
            break;
        positionBreaks = positionBreaks || s.startsLine || !s.position;
        speedBreaks = speedBreaks || s.startsLine || !s.rpm;
        if (column > 0) {
            const double at = std::floor(s.t / column);
            if (at == lastColumn)
                continue;
            lastColumn = at;
        }
        if (s.position) {
            add(positions, positionBreaks, {s.t, *s.position});
            pLow = std::min(pLow, *s.position);
            pHigh = std::max(pHigh, *s.position);
        }
        if (s.rpm) {
            add(speeds, speedBreaks, {s.t, *s.rpm});
            sLow = std::min(sLow, *s.rpm);
            sHigh = std::max(sHigh, *s.rpm);
        }
    }
    draw(position_, positions, positionAxis_);
    draw(speed_, speeds, speedAxis_);
    if (!extras_.empty())
        drawExtras(from, to, pLow, pHigh, sLow, sHigh);
    showChartedAxes();
    if (!zoomed_) {
        time_->setRange(now - span_, now);
        if (positionAxis_->isVisible())
            FitAxis(positionAxis_, pLow, pHigh, 1); // whole steps
        if (speedAxis_->isVisible())
            FitAxis(speedAxis_, std::min(sLow, 0.0), std::max(sHigh, 0.0), 0.1);
    }
}

void TrendChart::showChartedAxes() {
    // An axis is shown for a quantity that is charted: with added series, for theirs; with the
    // chart's own two lines, both, unless the samples carry only the other one (the speed mode
    // has no position), whose axis would be an empty scale beside the line.
    bool position = true, speed = true;
    if (!extras_.empty()) {
        position = std::any_of(extras_.begin(), extras_.end(),
                               [](const Extra& e) { return e.quantity == Quantity::Position; });
        speed = !position || std::any_of(extras_.begin(), extras_.end(),
                                         [](const Extra& e) { return e.quantity == Quantity::Speed; });
    } else {
        const bool hasPosition = Points(position_) > 0, hasSpeed = Points(speed_) > 0;
        position = hasPosition || !hasSpeed;
        speed = hasSpeed || !hasPosition;
    }
    if (positionAxis_->isVisible() != position)
        positionAxis_->setVisible(position);
    if (speedAxis_->isVisible() != speed)
        speedAxis_->setVisible(speed);
}

void TrendChart::draw(Line& line, std::vector<QList<QPointF>>& stretches, QValueAxis* axis) {
    // Rare in practice (each parametrization or pause of the poll makes one); beyond the cap the
    // oldest stretches in view are joined, so the number of series stays bounded.
    if (stretches.size() > static_cast<size_t>(kMaxStretches)) {
        const auto joined = static_cast<std::ptrdiff_t>(stretches.size()) - kMaxStretches;
        for (auto it = stretches.begin() + 1; it != stretches.begin() + joined + 1; ++it)
            stretches.front().append(*it);
        stretches.erase(stretches.begin() + 1, stretches.begin() + joined + 1);
    }
    QLineSeries* named = line.series.front();
    while (line.series.size() < stretches.size()) {
        auto* series = new QLineSeries(chart());
        series->setPen(named->pen());
        chart()->addSeries(series);
        series->attachAxis(time_);
        series->attachAxis(axis);
        for (QLegendMarker* marker : chart()->legend()->markers(series))
            marker->setVisible(false);
        line.series.push_back(series);
    }
    for (size_t i = 0; i < line.series.size(); ++i) {
        if (i < stretches.size() && !(stretches[i].isEmpty() && line.series[i]->count() == 0))
            line.series[i]->replace(stretches[i]); // all points at once: one update of the item
        else if (line.series[i]->count() > 0)
            line.series[i]->clear();
    }
}

qsizetype TrendChart::Points(const Line& line) {
    qsizetype points = 0;
    for (const QLineSeries* series : line.series)
        points += series->count();
    return points;
}

int TrendChart::Stretches(const Line& line) {
    return static_cast<int>(std::count_if(line.series.begin(), line.series.end(),
                                          [](const QLineSeries* series) { return series->count() > 0; }));
}

qsizetype TrendChart::drawnPositionPoints() const {
    return Points(position_);
}

qsizetype TrendChart::drawnSpeedPoints() const {
    return Points(speed_);
}

int TrendChart::drawnPositionLines() const {
    return Stretches(position_);
}

int TrendChart::drawnSpeedLines() const {
    return Stretches(speed_);
}

QString TrendChart::valueAt(double t) const {
    if (samples_.empty())
        return {};
    auto it = std::lower_bound(samples_.begin(), samples_.end(), t,
                               [](const Sample& s, double v) { return s.t < v; });
    if (it == samples_.end())
        --it;
    else if (it != samples_.begin() && std::abs(std::prev(it)->t - t) < std::abs(it->t - t))
        --it;
    QString text = QStringLiteral("t = %1 s").arg(it->t, 0, 'f', 2);
    if (it->position)
        text += tr("   Position %1 Schritte").arg(*it->position, 0, 'f', 0);
    if (it->rpm)
        text += tr("   Drehzahl %1 U/min").arg(*it->rpm, 0, 'f', 2);
    return text;
}

QByteArray TrendChart::pngBytes(const QString& title) {
    redraw();
    QPixmap picture = grab();
    if (!title.isEmpty()) {
        // A band above the chart, so that the window's chart itself needs no title.
        QFont font = this->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        const int band = QFontMetrics(font).height() * 2;
        QPixmap titled(picture.width(), picture.height() + band);
        titled.setDevicePixelRatio(picture.devicePixelRatio());
        titled.fill(Qt::white);
        QPainter painter(&titled);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QRectF logical(0, 0, picture.width() / picture.devicePixelRatio(), band);
        painter.drawText(logical, Qt::AlignCenter | Qt::TextSingleLine, title);
        painter.drawPixmap(QPointF(0, band), picture);
        painter.end();
        picture = titled;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    return bytes;
}

bool TrendChart::exportPng(const QString& path, const QString& title, QString* error) {
    const QByteArray bytes = pngBytes(title);
    try {
        if (bytes.isEmpty())
            throw platform::IoError("the picture could not be encoded");
        platform::WriteRules rules;
        rules.what = "PNG export";
        rules.replaceExisting = true; // the save dialog has asked before an existing file is chosen
        platform::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                                      rules);
    } catch (const platform::IoError& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    const QPointF value = chart()->mapToValue(event->position(), position_.series.front());
    if (chart()->plotArea().contains(event->position()))
        emit cursorText(valueAt(value.x()));
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
    const double min0 = time_->min();
    const double max0 = time_->max();
    QChartView::mouseReleaseEvent(event);
    // The rubber band (or a zoom out) has set the axes: keep them until the zoom is reset.
    if (!zoomed_ && (time_->min() != min0 || time_->max() != max0)) {
        zoomed_ = true;
        emit zoomChanged(true);
    }
}

void TrendChart::setTimeOrigin(const QDateTime& origin) {
    origin_ = origin;
    labelTime();
}

void TrendChart::labelTime() {
    const double from = time_->min();
    const double to = time_->max();
    // About one label per 100 pixels of the plot, on a step that is a whole part of a minute
    // (or an hour) of the clock.
    const double pixels = std::max(100.0, chart()->plotArea().width());
    const double wanted = (to - from) / std::max(2.0, pixels / 100.0);
    double step = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const double s : kTimeSteps) {
        if (s >= wanted) {
            step = s;
            break;
        }
    }
    const double originSeconds = static_cast<double>(origin_.toMSecsSinceEpoch()) / 1000.0 +
                                 static_cast<double>(origin_.offsetFromUtc());
    const QString format = step < 1 ? QStringLiteral("HH:mm:ss.z") : QStringLiteral("HH:mm:ss");
    QStringList labels;
    std::vector<double> values;
    // The first whole step of local time in view, and every one after it.
    for (double wall = std::ceil((originSeconds + from) / step - 1e-9) * step;
         wall - originSeconds <= to + 1e-9 && labels.size() < 64; wall += step) {
        const double t = wall - originSeconds;
        values.push_back(t);
        labels << origin_.addMSecs(static_cast<qint64>(std::llround(t * 1000.0))).toString(format);
    }
    // Made again only when a label enters or leaves the view: the axis lays out its items anew
    // at every change of its categories.
    if (labels == timeLabels_ && values == timeValues_)
        return;
    timeLabels_ = labels;
    timeValues_ = values;
    for (const QString& label : time_->categoriesLabels())
        time_->remove(label);
    time_->setStartValue(from);
    for (qsizetype i = 0; i < labels.size(); ++i)
        time_->append(labels[i], values[static_cast<size_t>(i)]);
}

void TrendChart::zoomBy(double factor) {
    chart()->zoom(factor);
    if (!zoomed_) {
        zoomed_ = true;
        emit zoomChanged(true);
    }
}

void TrendChart::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kZoomStep);
        return;
    case Qt::Key_Minus:
        zoomBy(1.0 / kZoomStep);
        return;
    case Qt::Key_0:
        resetZoom();
        return;
    default:
        QChartView::keyPressEvent(event);
    }
}

void TrendChart::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        QChartView::wheelEvent(event);
        return;
    }
    zoomBy(steps > 0 ? kZoomStep : 1.0 / kZoomStep);
    event->accept();
}

void TrendChart::showEvent(QShowEvent* event) {
    QChartView::showEvent(event);
    if (dirty_)
        redraw();
}

int TrendChart::addSeries(const QString& name, Quantity quantity) {
    auto* series = new QLineSeries(chart());
    series->setName(name);
    chart()->addSeries(series); // takes the theme's next colour
    QPen pen = series->pen();
    pen.setWidth(1);
    pen.setCosmetic(true);
    series->setPen(pen);
    // A chart of added series shows only them in its legend: its own lines stay empty.
    for (QLineSeries* own : {position_.series.front(), speed_.series.front()})
        for (QLegendMarker* marker : chart()->legend()->markers(own))
            marker->setVisible(false);
    series->attachAxis(time_);
    series->attachAxis(quantity == Quantity::Position ? positionAxis_ : speedAxis_);
    Extra extra{{}, quantity, {}};
    extra.line.series.push_back(series);
    extras_.push_back(std::move(extra));
    dirty_ = true;
    return static_cast<int>(extras_.size()) - 1;
}

void TrendChart::addSample(int series, const Sample& sample) {
    KeepTrendSample(extras_.at(static_cast<size_t>(series)).samples, sample);
    dirty_ = true;
    if (isVisible() && !redrawQueued_ && sinceRedraw_.elapsed() >= redrawIntervalMs()) {
        redrawQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                redrawQueued_ = false;
                redraw();
            },
            Qt::QueuedConnection);
    }
}

void TrendChart::removeAllSeries() {
    for (Extra& extra : extras_)
        for (QLineSeries* series : extra.line.series) {
            chart()->removeSeries(series);
            delete series;
        }
    extras_.clear();
    dirty_ = true;
    redraw();
}

const std::deque<TrendChart::Sample>& TrendChart::samples(int series) const {
    return extras_.at(static_cast<size_t>(series)).samples;
}

qsizetype TrendChart::drawnPoints(int series) const {
    return Points(extras_.at(static_cast<size_t>(series)).line);
}

void TrendChart::drawExtras(double from, double to, double& pLow, double& pHigh, double& sLow,
                            double& sHigh) {
    for (Extra& extra : extras_) {
        const bool position = extra.quantity == Quantity::Position;
        auto first = std::lower_bound(extra.samples.begin(), extra.samples.end(), from,
                                      [](const Sample& s, double t) { return s.t < t; });
        const auto count = static_cast<size_t>(std::distance(first, extra.samples.end()));
        const size_t step =
            std::max<size_t>(1, (count + kMaxPointsPerAddedLine - 1) / kMaxPointsPerAddedLine);
        std::vector<QList<QPointF>> stretches(1);
        bool breaks = false;
        double& low = position ? pLow : sLow;
        double& high = position ? pHigh : sHigh;
        for (size_t i = 0; i < count; ++i) {
            const Sample& s = *(first + static_cast<std::ptrdiff_t>(i));
            if (s.t > to)
                break;
            const std::optional<double>& value = position ? s.position : s.rpm;
            breaks = breaks || s.startsLine || !value;
            if (i % step != 0 || !value)
                continue;
            if (breaks && !stretches.back().isEmpty())
                stretches.emplace_back();
            breaks = false;
            stretches.back().append({s.t, *value});
            low = std::min(low, *value);
            high = std::max(high, *value);
        }
        draw(extra.line, stretches, position ? positionAxis_ : speedAxis_);
    }
}

} // namespace monitor

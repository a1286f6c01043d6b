// SPDX-License-Identifier: GPL-3.0-or-later
// The live trend of one encoder: position (left axis, steps) and speed (right axis, rpm) over
// a chosen span, with pause, zoom by dragging a rectangle, the value under the cursor and PNG
// export. Samples come in at the poll's rate; the chart redraws at most twice a second (on a
// long span as often as its line moves by a pixel) from about one point per pixel column.
#pragma once

#include "monitor/TrendSample.h"

#include <QChartView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointF>
#include <QStringList>

#include <deque>
#include <vector>

class QCategoryAxis;
class QLineSeries;
class QValueAxis;

namespace monitor {

// An axis range on whole steps of 1, 2 or 5 times a power of ten (at least minStep), from
// `low` rounded down to `high` rounded up, with about `ticks` steps; a single value gets a step
// on either side.
struct NiceScale {
    double min;
    double max;
    double step;
};
NiceScale NiceScaleFor(double low, double high, double minStep, int ticks = 5);
// The 1-2-5 step nearest above `raw`.
double NiceStep(double raw);

class TrendChart : public QChartView {
    Q_OBJECT

public:
    explicit TrendChart(QWidget* parent = nullptr);

    using Sample = TrendSample;

    void addSample(const Sample& sample);
    void clear();
    // Takes the samples gathered before the chart existed (oldest first, kept as KeepTrendSample
    // keeps them) in place of those it holds.
    void setSamples(std::deque<Sample> samples);

    // The wall-clock time of sample time 0, with which the time axis is labelled (by default the
    // time the chart was made).
    void setTimeOrigin(const QDateTime& origin);
    const QDateTime& timeOrigin() const { return origin_; }

    void setSpanSeconds(double seconds);
    double spanSeconds() const { return span_; }
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    bool zoomed() const { return zoomed_; }
    void resetZoom(); // back to the live span, following the newest sample
    // Zooms around the middle of the view by `factor` (above 1: in), held until resetZoom. The
    // keys + and - and the mouse wheel do the same, 0 resets.
    void zoomBy(double factor);

    // The chart as PNG, with `title` above it (empty: none), written as a whole by platform's
    // safe writer: a failure (a full disk, a FIFO at the path) leaves no partial file and gives
    // false with the reason in *error.
    bool exportPng(const QString& path, const QString& title = {}, QString* error = nullptr);
    QByteArray pngBytes(const QString& title = {});
    // The samples kept (at most the longest span).
    const std::deque<Sample>& samples() const { return samples_; }
    // What the cursor at chart value x shows; empty when no sample is near.
    QString valueAt(double t) const;
    // Points currently drawn (after thinning), for the tests.
    qsizetype drawnPositionPoints() const;
    qsizetype drawnSpeedPoints() const;
    // Separate stretches of each line currently drawn.
    int drawnPositionLines() const;
    int drawnSpeedLines() const;

    // A line broken more often than this in view joins its oldest stretches.
    static constexpr int kMaxStretches = 32;

    void redraw(); // draws at once (otherwise the samples do, twice a second)

    static constexpr double kLongestSpanSeconds = kLongestTrendSeconds;

    // Further lines beside the chart's own two, each from samples of its own (several encoders in
    // one chart): a line per added series, showing the samples' position (on the left axis) or
    // their speed (on the right axis). A chart without them looks as it always did.
    enum class Quantity { Position, Speed };
    int addSeries(const QString& name, Quantity quantity); // its index
    void addSample(int series, const Sample& sample);
    void removeAllSeries();
    int seriesCount() const { return static_cast<int>(extras_.size()); }
    const std::deque<Sample>& samples(int series) const;
    qsizetype drawnPoints(int series) const;

signals:
    void cursorText(const QString& text);
    void zoomChanged(bool zoomed);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One line of the chart: a series per stretch, the first one named in the legend.
    struct Line {
        std::vector<QLineSeries*> series;
    };
    void draw(Line& line, std::vector<QList<QPointF>>& stretches, QValueAxis* axis);
    void labelTime();
    void showChartedAxes();
    int maxPointsPerLine() const;
    qint64 redrawIntervalMs() const;
    static qsizetype Points(const Line& line);
    static int Stretches(const Line& line);

    struct Extra {
        Line line;
        Quantity quantity;
        std::deque<Sample> samples;
    };
    // Draws the added series over [from, to]; widens the axes' ranges by what they show.
    void drawExtras(double from, double to, double& pLow, double& pHigh, double& sLow, double& sHigh);
    std::vector<Extra> extras_;

    Line position_;
    Line speed_;
    QCategoryAxis* time_;
    QDateTime origin_;
    QStringList timeLabels_;
    std::vector<double> timeValues_;
    QValueAxis* positionAxis_;
    QValueAxis* speedAxis_;
    QElapsedTimer sinceRedraw_;
    std::deque<Sample> samples_;
    double span_ = 10;
    bool paused_ = false;
    bool zoomed_ = false;
    bool dirty_ = false;
    bool redrawQueued_ = false;
};

} // namespace monitor

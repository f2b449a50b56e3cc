#pragma once
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

#include "gui/model/GraphChartModel.h"

class QCustomPlot;
class QCPGraph;
class CGraphPointLabels;
class System;
struct SocketReadings;

// One socket's Graph chart: eight live series drawn by QCustomPlot from a GraphChartModel,
// which holds the values, the rounding and the follow rule. The wheel zooms the x axis, a drag
// scrolls it; both go through the model so its limits hold.
class CGraphForm : public QWidget {
    Q_OBJECT
public:
    CGraphForm(System& system, QWidget* parent = nullptr);
    ~CGraphForm() override;

    // Builds the socket's readings record and the chart. False, with nothing to tick, when the
    // socket has no samplers.
    bool InitChart(unsigned socket);
    bool IsInitialised() const { return m_readings != nullptr; }
    unsigned Socket() const { return m_socket; }

    void SampleCpu();
    void SampleMem();
    // Appends the sampled values to every series, keeps the x axis and redraws.
    void AddPoints();
    // The same with the values of one tick already read.
    void AddTick(const GraphTickValues& tick);
    void ResetData();
    void SetLabelsVisible(bool on);
    void SetMarkersVisible(bool on);

    const GraphChartModel& Model() const { return m_model; }
    QCustomPlot* Plot() const { return m_plot; }
    QCPGraph* Series(int i) const { return m_series[static_cast<size_t>(i)]; }
    // The point labels of the last drawing, all series, in drawing order.
    QStringList DrawnLabels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupDiagram();
    void ApplyXRange();
    void ChooseLineDrawing();
    void GrowValueAxes(const std::array<double, kGraphSeriesCount>& values);

    System& m_system;
    unsigned m_socket = 0;
    std::unique_ptr<SocketReadings> m_readings;
    GraphChartModel m_model;
    QCustomPlot* m_plot = nullptr;
    std::array<QCPGraph*, kGraphSeriesCount> m_series{};
    CGraphPointLabels* m_labels = nullptr;
    bool m_dragging = false;
    QPoint m_dragFrom;
};

#include "ui/ChartsDock.h"

#include "ui/RunCharts.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLegend>
#include <QPainter>

#include <utility>

namespace {

// A dock shares the window with the map: the charts' titles, labels and legends in a smaller
// type than the report's, and thin margins, so that both charts read at the window's default size.
void Compact(QChart& chart, const QFont& base) {
    QFont title = base;
    title.setPixelSize(12);
    title.setBold(true);
    QFont small = base;
    small.setPixelSize(10);
    chart.setTitleFont(title);
    chart.legend()->setFont(small);
    for (QAbstractAxis* axis : chart.axes()) {
        axis->setLabelsFont(small);
        axis->setTitleFont(small);
    }
    chart.setMargins(QMargins(2, 2, 2, 2));
    chart.layout()->setContentsMargins(0, 0, 0, 0);
    chart.setBackgroundRoundness(0);
}

// A chart view that asks for room enough to read its labels, while it can shrink below that.
class CChartView final : public QChartView {
  public:
    using QChartView::QChartView;
    QSize sizeHint() const override { return {240, 220}; }
};

} // namespace

CChartsDock::CChartsDock(QWidget* parent) : QDockWidget(QStringLiteral("Graphiques"), parent) {
    setObjectName(QStringLiteral("ChartsDock"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* contents = new QWidget(this);
    auto* layout = new QHBoxLayout(contents);
    layout->setContentsMargins(2, 2, 2, 2);
    // The views own their charts.
    m_cycleView = new CChartView(MakeCycleChart().release(), contents);
    m_hourlyView = new CChartView(MakeHourlyChart().release(), contents);
    for (QChartView* view : {m_cycleView, m_hourlyView}) {
        view->setRenderHint(QPainter::Antialiasing);
        // Small enough that the map keeps its own minimum in the smallest window: the dock
        // gives way first. At the window's default size the view's size hint, room for every
        // label, holds.
        view->setMinimumSize(120, 90);
        Compact(*view->chart(), font());
        layout->addWidget(view);
    }
    setWidget(contents);
}

CChartsDock::~CChartsDock() = default;

QChart& CChartsDock::CycleChart() const {
    return *m_cycleView->chart();
}
QChart& CChartsDock::HourlyChart() const {
    return *m_hourlyView->chart();
}

void CChartsDock::Clear() {
    m_recordsRead = 0;
    m_cyclesShown = 0;
    m_lastCycle.clear();
    m_wholeCycle.clear();
    ShowCycles(CycleChart(), {});
    ShowLastCycle(HourlyChart(), {});
}

void CChartsDock::Refresh(const CRunTables& tables) {
    // Fewer records than read: the tables were emptied and refilled since the last look.
    if (tables.RecordCount() < m_recordsRead)
        Clear();
    const std::vector<CHourRecord> fresh = tables.RecordsFrom(m_recordsRead);
    if (!fresh.empty()) {
        m_recordsRead += fresh.size();
        // One cycle is drawn: the one under way once it has as many records as the last whole
        // one, which is drawn until then, so that the chart does not flicker at each cycle end.
        for (const CHourRecord& record : fresh) {
            if (!m_lastCycle.empty() && m_lastCycle.back().cycle != record.cycle)
                m_wholeCycle = std::exchange(m_lastCycle, {});
            m_lastCycle.push_back(record);
        }
        ShowLastCycle(HourlyChart(), ShownCycle());
    }
    const std::vector<CCycleRow> cycles = tables.Cycles();
    if (cycles.size() != m_cyclesShown) {
        m_cyclesShown = cycles.size();
        ShowCycles(CycleChart(), cycles);
    }
}

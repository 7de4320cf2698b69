#pragma once
// "Affichage > Graphiques": a dock with the run's two charts, the floor heat and source energy
// of each cycle and the last cycle's hourly temperatures. It reads the view's tables, which the
// worker fills under their own mutex, so a refresh never waits for a step; it keeps the records
// of the cycle it shows and takes only the new ones at each refresh.

#include "files/RunTables.h"

#include <QDockWidget>

#include <vector>

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
QT_END_NAMESPACE

class CChartsDock : public QDockWidget {
    Q_OBJECT
  public:
    explicit CChartsDock(QWidget* parent = nullptr);
    ~CChartsDock() override;

    // Takes what the tables hold that this dock has not shown yet. Cheap when nothing is new.
    void Refresh(const CRunTables& tables);
    // Forgets what it showed: the tables were emptied for a new initialisation.
    void Clear();

    QChart& CycleChart() const;
    QChart& HourlyChart() const;
    // Rows and records shown now.
    size_t CyclesShown() const { return m_cyclesShown; }
    // The records on the hourly chart.
    size_t LastCycleRecords() const { return ShownCycle().size(); }

  private:
    QChartView* m_cycleView = nullptr;
    QChartView* m_hourlyView = nullptr;
    size_t m_recordsRead = 0;
    size_t m_cyclesShown = 0;
    const std::vector<CHourRecord>& ShownCycle() const {
        return m_lastCycle.size() >= m_wholeCycle.size() ? m_lastCycle : m_wholeCycle;
    }
    std::vector<CHourRecord> m_lastCycle;  // the records of the last cycle read
    std::vector<CHourRecord> m_wholeCycle; // those of the cycle before it
};

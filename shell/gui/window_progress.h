#pragma once
// The main window's progress display: Gauge1, Label13 and, beside the count, the time since the work
// began and an estimate of the time left from the pace so far.

#include "core/dialogs.h"

#include <QDateTime>
#include <QString>

class QLabel;
class QProgressBar;

namespace gatherly {

// Repainted at once, so progress shows while a run blocks the window. A run passes thousands of
// workbooks a second: the display repaints at most about ten times a second, and always for the start
// of a piece of work, its first step and its last; a value held back meanwhile is shown by a timer as soon as
// the window handles its events.
class WindowProgress : public ProgressDisplay {
public:
    WindowProgress(QProgressBar* gauge, QLabel* counter, QLabel* times, const Clock& clock);
    void setGauge(int percent) override;
    void setCounter(const QString& text) override;

private:
    bool due(const QDateTime& shown) const;
    void showGauge();
    void showCounter();
    void showLater();
    // The times beside the counter; true when the counter is no step of a piece of work, or its last.
    bool updateTimes(const QString& counter);

    QProgressBar* m_gaugeBar;
    QLabel* m_counterLabel;
    QLabel* m_timeLabel;
    const Clock& m_clock;
    QDateTime m_start;
    int m_doneAtStart = 0;
    int m_lastDone = 0;
    int m_gauge = 0;
    QString m_counter, m_times;
    QDateTime m_gaugeShown, m_counterShown;
    bool m_showPending = false;
};

} // namespace gatherly

#pragma once
// A clock the test sets. Each reading can advance it by a step, to show that two readings differ.

#include "core/dialogs.h"

namespace gatherly::testing {

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime now = QDateTime(QDate(2015, 3, 1), QTime(14, 5, 9))) : m_now(std::move(now)) {}
    void set(const QDateTime& now) { m_now = now; }
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }
    // Seconds added after every reading (0: the clock stands still).
    void setStepPerReading(int seconds) { m_step = seconds; }
    QDateTime now() const override
    {
        QDateTime reading = m_now;
        m_now = m_now.addSecs(m_step);
        return reading;
    }

private:
    mutable QDateTime m_now;
    int m_step = 0;
};

} // namespace gatherly::testing

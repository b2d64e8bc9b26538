#include "shell/gui/window_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace gatherly {

namespace {

constexpr qint64 kRepaintMs = 100;

// "m:ss", or "h:mm:ss" from an hour on.
QString durationText(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 sec = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
}

} // namespace

WindowProgress::WindowProgress(QProgressBar* gauge, QLabel* counter, QLabel* times, const Clock& clock)
    : m_gaugeBar(gauge), m_counterLabel(counter), m_timeLabel(times), m_clock(clock)
{
}

void WindowProgress::setGauge(int percent)
{
    m_gauge = percent;
    // The start, the first step after it (the user sees the work move at once) and the end are shown
    // at once; the steps between when their time comes.
    const bool firstStep = m_gaugeBar->value() == 0 && percent > 0;
    if (percent == 0 || firstStep || percent >= 100 || due(m_gaugeShown))
        showGauge();
    else
        showLater();
}

void WindowProgress::setCounter(const QString& text)
{
    m_counter = text;
    const bool lastStep = updateTimes(text);
    const bool firstStep = m_lastDone > 0 && m_lastDone == m_doneAtStart + (m_doneAtStart == 0 ? 1 : 0);
    if (lastStep || firstStep || due(m_counterShown))
        showCounter();
    else
        showLater();
}

bool WindowProgress::due(const QDateTime& shown) const
{
    return !shown.isValid() || shown.msecsTo(m_clock.now()) >= kRepaintMs;
}

void WindowProgress::showGauge()
{
    m_gaugeShown = m_clock.now();
    m_gaugeBar->setValue(m_gauge);
    m_gaugeBar->repaint();
}

void WindowProgress::showCounter()
{
    m_counterShown = m_clock.now();
    m_counterLabel->setText(m_counter);
    m_counterLabel->repaint();
    m_timeLabel->setText(m_times);
    m_timeLabel->repaint();
}

void WindowProgress::showLater()
{
    if (m_showPending)
        return;
    m_showPending = true;
    QTimer::singleShot(kRepaintMs, m_gaugeBar, [this] {
        m_showPending = false;
        if (m_gaugeBar->value() != m_gauge)
            showGauge();
        if (m_counterLabel->text() != m_counter)
            showCounter();
    });
}

bool WindowProgress::updateTimes(const QString& counter)
{
    const QDateTime now = m_clock.now();
    const qsizetype slash = counter.indexOf(QLatin1Char('/'));
    bool doneOk = false;
    bool countOk = false;
    const int done = slash > 0 ? counter.left(slash).toInt(&doneOk) : 0;
    const int count = slash > 0 ? counter.mid(slash + 1).toInt(&countOk) : 0;
    if (!doneOk || !countOk || count <= 0) {
        // A new piece of work begins (or none goes on): the clock starts from here.
        m_start = now;
        m_doneAtStart = 0;
        m_lastDone = 0;
        m_times.clear();
        return true;
    }
    if (!m_start.isValid() || done < m_lastDone) {
        m_start = now;
        m_doneAtStart = done;
    }
    m_lastDone = done;
    const qint64 elapsed = m_start.secsTo(now);
    QString text = QStringLiteral("경과 ") + durationText(elapsed);
    const int doneSinceStart = done - m_doneAtStart;
    if (done < count && doneSinceStart > 0)
        text += QStringLiteral(" · 남은 시간 약 ") +
                durationText((elapsed * (count - done) + doneSinceStart - 1) / doneSinceStart);
    m_times = text;
    return done >= count;
}

} // namespace gatherly

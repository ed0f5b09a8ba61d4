#pragma once
// How long the window's thread could not answer: the longest gap between the ticks of a 1 ms
// timer in its event loop, counted from the meter's start to the last call of longest().
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

class StallMeter {
public:
    // Ticks from here on, whenever the thread runs an event loop; onTick runs after each tick.
    explicit StallMeter(std::function<void()> onTick = {}) : m_onTick(std::move(onTick))
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            tick();
            if (m_onTick)
                m_onTick();
        });
        m_clock.start();
        m_ticker.start();
    }

    qint64 elapsed() const { return m_clock.nsecsElapsed(); }
    // The gap since the last tick counts as well.
    qint64 longest()
    {
        tick();
        return m_longest;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_ticker;
    std::function<void()> m_onTick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The crash tests' kills: a command of plinkard-catalog run whole on a fresh
// copy of a catalogue and timed, then run again and again, each time on a
// fresh copy, killed with SIGKILL at a moment the test chooses, and the copy
// checked as the kill left it.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <functional>
#include <utility>

#include <signal.h>

namespace plinkard::test {

// Whether p still runs; a process's state changes only as it is waited for.
inline bool stillRunning(QProcess& p) {
    return !p.waitForFinished(0) && p.state() != QProcess::NotRunning;
}

class KillRuns {
public:
    // args run plinkard-catalog on work, which each run finds as a copy of
    // base; every wait for a run's end gives up after timeoutMs.
    KillRuns(QString base, QString work, QStringList args, int timeoutMs)
        : m_base(std::move(base)), m_work(std::move(work)), m_args(std::move(args)),
          m_timeoutMs(timeoutMs) {}

    // work made anew: a copy of base, with no journal beside it.
    bool fresh() const {
        QFile::remove(m_work);
        QFile::remove(m_work + QStringLiteral("-journal"));
        return QFile::copy(m_base, m_work);
    }

    // The command run whole on a fresh copy, in whole; runMs: how long it
    // took. With a watch, the run is looked at every 100 µs and watch is
    // told the milliseconds since its start each time. False when the copy
    // could not be made or the run did not end in time.
    bool runWhole(QProcess& whole, qint64& runMs,
                  const std::function<void(qint64 ms)>& watch = {}) const {
        if (!fresh())
            return false;
        QElapsedTimer clock;
        clock.start();
        whole.start(exe(), m_args);
        if (watch) {
            for (; stillRunning(whole); QThread::usleep(100))
                watch(clock.elapsed());
        } else if (!whole.waitForFinished(m_timeoutMs)) {
            return false;
        }
        runMs = clock.elapsed();
        return true;
    }

    // kills runs, each on a fresh copy: the command started, moment(child,
    // k) waits for run k's moment and returns its random pause in µs,
    // SIGKILL then unless the run ended first, and verify(k, pausedUs)
    // checks the copy. Stops at the first failure. ranOut: the runs that
    // ended before their moment.
    void killAtMoments(int kills, const std::function<qint64(QProcess& child, int k)>& moment,
                       const std::function<void(int k, qint64 pausedUs)>& verify,
                       int& ranOut) const {
        ranOut = 0;
        for (int k = 0; k < kills; ++k) {
            QVERIFY(fresh());
            QProcess child;
            child.start(exe(), m_args);
            QVERIFY(child.waitForStarted());
            const qint64 pausedUs = moment(child, k);
            if (child.state() == QProcess::Running)
                ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(m_timeoutMs));
            if (child.exitStatus() == QProcess::NormalExit)
                ++ranOut;
            verify(k, pausedUs);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A pause of a random length below upToUs microseconds; returns it.
    qint64 pauseBelow(double upToUs) {
        const auto us = qint64(m_random.bounded(upToUs));
        QThread::usleep(static_cast<unsigned long>(us));
        return us;
    }

private:
    static QString exe() { return QStringLiteral(PLINKARD_CATALOG_EXE); }

    QString m_base, m_work;
    QStringList m_args;
    int m_timeoutMs;
    QRandomGenerator m_random{QRandomGenerator::global()->generate()};
};

} // namespace plinkard::test

// Reading work that takes seconds on a large catalogue (the check, a
// backup, the duplicates, the CDs list), run on the GUI thread as the core
// requires, with the window kept alive meanwhile.
#pragma once

#include "guard.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;

namespace plinkard {

// For its lifetime: the wait cursor; once the work has run half a second,
// what it is doing and for how long in the progress line; and between
// slices of the engine's statements (DBEngine::SetStatementTick) the
// windows repainted and timers run. The user's input waits until the work
// ends, so nothing else reaches the catalogue meanwhile. Only for work that
// reads: a change of the catalogue is one transaction, never interrupted by
// the event loop.
class LongWork {
public:
    // progressLine may be nullptr (no line is shown); what is the line's
    // text, such as "Checking the catalogue".
    LongWork(QLabel* progressLine, const QString& what);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // True while any LongWork lives: a command that would use the catalogue
    // from a timer waits for its end.
    static bool Running();

private:
    void tick();

    WaitCursor m_wait;
    QPointer<QLabel> m_line;
    QString m_what;
    QElapsedTimer m_clock;
    std::function<void()> m_previousTick;
};

} // namespace plinkard

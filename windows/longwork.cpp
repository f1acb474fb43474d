#include "longwork.h"

#include "dbengine.h"

#include <QCoreApplication>
#include <QLabel>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

int running = 0;

// How long work runs before the progress line says what it is.
constexpr qint64 ShowAfterMs = 500;

} // namespace

LongWork::LongWork(QLabel* progressLine, const QString& what) : m_line(progressLine), m_what(what) {
    m_clock.start();
    ++running;
    m_previousTick = DBEngine::SetStatementTick([this] { tick(); });
}

LongWork::~LongWork() {
    DBEngine::SetStatementTick(std::move(m_previousTick));
    --running;
    if (m_line && m_line->isVisible() && m_line->text().startsWith(m_what))
        m_line->hide();
}

bool LongWork::Running() {
    return running > 0;
}

void LongWork::tick() {
    if (m_line && m_clock.elapsed() >= ShowAfterMs) {
        m_line->setText(u"%1 (%2 s)"_s.arg(m_what, QString::number(m_clock.elapsed() / 1000)));
        if (!m_line->isVisible()) {
            m_line->show();
            m_line->raise();
        }
    }
    // Called from inside a statement: nothing that was waiting for the user
    // may run now, only painting, timers and the window system's requests.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace plinkard

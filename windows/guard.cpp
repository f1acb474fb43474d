#include "guard.h"

#include "catalog.h"
#include "prompts.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

bool Guard(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        ShowFailure(FailureText(std::current_exception()));
    }
    return false;
}

void ShowFailure(const QString& text) {
    try {
        MsgBox(text);
    } catch (...) {
        // MsgBox commits first; a catalogue that cannot commit must not hide
        // the message.
        CurrentPrompts()->MsgBox(text);
    }
}

void CommitWhenIdle(QObject* context) {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context, [] {
        static bool running = false; // the failure's message box waits too
        static bool failureShown = false;
        if (running || !CatalogDb.HasPendingWrites())
            return;
        running = true;
        try {
            CatalogDb.Commit();
            failureShown = false;
        } catch (...) {
            if (!failureShown) {
                failureShown = true;
                Guard([failure = std::current_exception()] { std::rethrow_exception(failure); });
            }
        }
        running = false;
    });
}

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace plinkard

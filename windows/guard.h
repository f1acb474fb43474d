// The one place where a window's event handler meets a failure.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace plinkard {

// Runs an event handler. A failure it throws (plinkard::Error or any other
// exception) is shown in a message box with the failure's text, and the
// program goes on. Returns true when the handler ran to its end.
bool Guard(const std::function<void()>& handler);

// Shows text in a message box; when committing the catalogue before the box
// fails too, the box is still shown.
void ShowFailure(const QString& text);

// Commits the catalogue's pending writes whenever the event loop is about to
// wait for the user. The connection lives as long as context. A failing
// commit is shown once, and not again until a commit succeeds.
void CommitWhenIdle(QObject* context);

// Shows the wait cursor for its lifetime.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace plinkard

// The core never shows a widget. It asks for message and input boxes through
// this interface; the windows install a Qt implementation at start-up, tests
// install a scripted one, the command-line tool a terminal one.
#pragma once

#include <QString>
#include <QStringList>

namespace plinkard {

class Prompts {
public:
    virtual ~Prompts() = default;
    // A modal message box with an OK button only.
    virtual void MsgBox(const QString& text) = 0;
    // A modal input box; returns the edited text, or empty text on Cancel.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultAnswer) = 0;
    // The button of a question that Enter presses.
    enum class Default { Accept, Reject };
    // A modal question with two buttons captioned accept and reject; true
    // when the user chose accept. byDefault is the one Enter presses. By
    // default the text is shown as a message and the answer is reject, so
    // nothing is done without the user's word.
    virtual bool Question(const QString& text, const QString& accept, const QString& reject,
                          Default byDefault);
    // A modal question with a button for each of choices, in order, and
    // fallback (an index of choices) the default, the answer to Escape and
    // to closing the box; returns the index of the choice. By default the
    // text is shown as a message and the answer is fallback.
    virtual int Choice(const QString& text, const QStringList& choices, int fallback);
};

// Installs the implementation used from now on (not owned; nullptr restores
// the default, which writes messages to standard error and answers every
// input box with Cancel). Returns the one installed before.
Prompts* SetPrompts(Prompts* prompts);
Prompts* CurrentPrompts();

// Installs prompts for the lifetime of this object and then restores the
// ones installed before, on every path out of the scope.
class ScopedPrompts {
public:
    explicit ScopedPrompts(Prompts* prompts) : m_previous(SetPrompts(prompts)) {}
    ~ScopedPrompts() { SetPrompts(m_previous); }
    ScopedPrompts(const ScopedPrompts&) = delete;
    ScopedPrompts& operator=(const ScopedPrompts&) = delete;

private:
    Prompts* m_previous;
};

// What the core calls. All four commit the catalogue's pending writes first, so
// nothing stays uncommitted while the program waits for the user.
void MsgBox(const QString& text);
QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer);
bool Question(const QString& text, const QString& accept, const QString& reject,
              Prompts::Default byDefault = Prompts::Default::Accept);
int Choice(const QString& text, const QStringList& choices, int fallback);

} // namespace plinkard

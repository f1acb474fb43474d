// Terminal input and output of the command-line tool: UTF-8 text on the
// standard streams, the fix-up prompt asked on the terminal, a progress line,
// and the tab- and comma-separated output formats.
#pragma once

#include "prompts.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace plinkard {

// Write text as UTF-8 to standard output or standard error.
void writeOut(const QString& text);
void writeErr(const QString& text);
// Flushes standard output; false when anything written to it was lost (a
// full disk, a closed pipe).
bool FlushOutput();

bool IsTerminal(std::FILE* stream);

// One line on standard error, rewritten in place, when standard error is a
// terminal; nothing otherwise. Rewritten at most ten times a second.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const QString& text);
    // Removes the line, so other output starts at the left edge.
    void Clear();

private:
    bool m_enabled;
    bool m_shown = false;
    QElapsedTimer m_sinceShown;
};

// Messages go to standard error. An input box is asked on the terminal when
// interactive: the prompt and the default answer are shown, an empty line
// keeps the default, and the end of input answers Cancel. Otherwise every
// input box is answered with Cancel (empty text).
class TerminalPrompts : public Prompts {
public:
    TerminalPrompts(bool interactive, ProgressLine& progress)
        : m_interactive(interactive), m_progress(progress) {}

    void MsgBox(const QString& text) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;

    // Told of every input box answered: the default answer and the answer.
    std::function<void(const QString& defaultAnswer, const QString& answer)> onAnswer;

private:
    bool m_interactive;
    ProgressLine& m_progress;
};

// One line of tab-separated values. A backslash, tab, line feed or carriage
// return inside a value is written as \\, \t, \n or \r, so every line holds
// exactly one row.
QString TsvLine(const QStringList& cells);
// One CSV record (RFC 4180): a value holding a comma, a double quote or a
// line break is put in double quotes, with its quotes doubled. Ends in CRLF.
QString CsvLine(const QStringList& cells);

} // namespace plinkard

// Terminal input and output of the command-line tool: UTF-8 text on the
// standard streams, the fix-up prompt and the questions asked on the
// terminal, a progress line, and writing rows in the output formats
// (rowformat.h).
#pragma once

#include "prompts.h"
#include "rowformat.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdio>
#include <span>
#include <vector>

namespace plinkard {

// Write text as UTF-8 to standard output or standard error. Where the stream
// is a terminal, control characters in the text are shown escaped
// (ShownOnTerminal), so a file name cannot send the terminal commands.
void writeOut(const QString& text);
void writeErr(const QString& text);
// Writes UTF-8 to standard output as it is: only text that needs no escaping
// for a terminal, or where standard output is not one (Escaping::Format).
void writeOutUtf8(QByteArrayView bytes);
// Flushes standard output; false when anything written to it was lost (a
// full disk, a closed pipe).
bool FlushOutput();

bool IsTerminal(std::FILE* stream);

// Terminal where standard output is a terminal, otherwise Format; asked once.
Escaping OutputEscaping();

// One line on standard error, rewritten in place, when standard error is a
// terminal; nothing otherwise. Rewritten at most ten times a second.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether Show would write now; cheap, so a caller builds the text only
    // when it will be shown.
    bool Due() const;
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
// keeps the default, and the end of input (Ctrl-D) answers Cancel; the next
// input box reads afresh. Otherwise every input box is answered with Cancel
// (empty text).
class TerminalPrompts : public Prompts {
public:
    TerminalPrompts(bool interactive, ProgressLine& progress)
        : m_interactive(interactive), m_progress(progress) {}

    void MsgBox(const QString& text) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;

private:
    bool m_interactive;
    ProgressLine& m_progress;
};

// Writes rows of the named columns to standard output: tab-separated lines,
// CSV with a header line, or one JSON object per row keyed by the column
// names. A null value is empty text in TSV and CSV and null in JSON; numbers
// stay numbers in JSON. No rows: nothing, not even a header.
void WriteRows(const QStringList& columns, const std::vector<QVariantList>& rows,
               OutputFormat format);

// Rows written as WriteRows writes them, held as the UTF-8 text of the
// output until Write: rows read in one statement reach standard output only
// after the statement has ended, so a reader that stops reading holds no
// lock on the catalogue, and they take no more memory than their text.
class HeldRows {
public:
    HeldRows(QStringList columns, OutputFormat format)
        : m_columns(std::move(columns)), m_format(format) {}
    void Add(const QVariantList& row);
    // Writes what was added (CSV: after its header line); nothing when no
    // row was.
    void Write();

private:
    QStringList m_columns;
    OutputFormat m_format;
    QByteArray m_text;
    bool m_any = false;
};

// Asks on the terminal until the answer is one of choices (a word, or its
// first letter, in any letter case): the question and the choices on
// standard error, each answer one line of standard input. An empty line and
// the end of input answer the fallback. Returns the index of the choice.
qsizetype AskChoice(const QString& question, const QStringList& choices, qsizetype fallback);
// A yes/no question whose fallback is no.
bool AskYesNo(const QString& question);

} // namespace plinkard

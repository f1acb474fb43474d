#include "cliio.h"

#include <QJsonDocument>

#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

void writeOut(const QString& text) {
    static const bool terminal = IsTerminal(stdout);
    write(stdout, terminal ? ShownOnTerminal(text) : text);
}

void writeOutUtf8(QByteArrayView bytes) {
    std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout);
}

void writeErr(const QString& text) {
    static const bool terminal = IsTerminal(stderr);
    write(stderr, terminal ? ShownOnTerminal(text) : text);
    std::fflush(stderr);
}

bool FlushOutput() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

bool IsTerminal(std::FILE* stream) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

Escaping OutputEscaping() {
    static const Escaping escaping = IsTerminal(stdout) ? Escaping::Terminal : Escaping::Format;
    return escaping;
}

bool ProgressLine::Due() const {
    return m_enabled && !(m_shown && m_sinceShown.isValid() && m_sinceShown.elapsed() < 100);
}

void ProgressLine::Show(const QString& text) {
    if (!Due())
        return;
    // Written as it is: \r returns to the line's start and \x1b[K clears
    // what a longer earlier line left to the right.
    write(stderr, u"\r"_s + ShownOnTerminal(text) + u"\x1b[K"_s);
    std::fflush(stderr);
    m_shown = true;
    m_sinceShown.start();
}

void ProgressLine::Clear() {
    if (!m_shown)
        return;
    write(stderr, u"\r\x1b[K"_s);
    std::fflush(stderr);
    m_shown = false;
}

void TerminalPrompts::MsgBox(const QString& text) {
    m_progress.Clear();
    writeErr(text + u'\n');
}

namespace {

// One line of standard input without its line end, decoded from UTF-8; no
// value at the end of input. The stream's end-of-file mark is cleared first,
// so after a Ctrl-D on a terminal the next question is read afresh.
std::optional<QString> readLine(std::FILE* in) {
    clearerr(in);
    QByteArray line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, in)) {
        line += buffer;
        if (line.endsWith('\n')) {
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            return QString::fromUtf8(line);
        }
    }
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(line);
}

} // namespace

QString TerminalPrompts::InputBox(const QString& prompt, const QString& title,
                                  const QString& defaultAnswer) {
    if (!m_interactive)
        return {};
    m_progress.Clear();
    writeErr(u"%1: %2\n[%3]: "_s.arg(title, prompt, defaultAnswer));
    const std::optional<QString> line = readLine(stdin);
    if (!line) {
        writeErr(u"\n"_s); // end of input: Cancel
        return {};
    }
    return line->isEmpty() ? defaultAnswer : *line;
}

void WriteRows(const QStringList& columns, const std::vector<QVariantList>& rows,
               OutputFormat format) {
    if (rows.empty())
        return; // a script tells "none" by empty output
    if (format == OutputFormat::Csv)
        writeOut(CsvLine(columns, OutputEscaping()));
    for (const QVariantList& row : rows)
        writeOut(FormatRow(columns, row, format, OutputEscaping()));
}

void HeldRows::Add(const QVariantList& row) {
    static const bool terminal = IsTerminal(stdout);
    const QString line = FormatRow(m_columns, row, m_format, OutputEscaping());
    m_text += (terminal ? ShownOnTerminal(line) : line).toUtf8();
    m_any = true;
}

void HeldRows::Write() {
    if (!m_any)
        return; // a script tells "none" by empty output
    if (m_format == OutputFormat::Csv)
        writeOut(CsvLine(m_columns, OutputEscaping()));
    writeOutUtf8(m_text);
    m_text.clear();
    m_any = false;
}

qsizetype AskChoice(const QString& question, const QStringList& choices, qsizetype fallback) {
    QStringList shown;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString letter = choices.at(i).left(1);
        shown << (i == fallback ? letter.toUpper() : letter.toLower());
    }
    for (;;) {
        writeErr(u"%1 [%2] "_s.arg(question, shown.join(u'/')));
        const std::optional<QString> line = readLine(stdin);
        if (!line) {
            writeErr(u"\n"_s);
            return fallback;
        }
        const QString answer = line->trimmed();
        if (answer.isEmpty())
            return fallback;
        for (qsizetype i = 0; i < choices.size(); ++i)
            if (answer.compare(choices.at(i), Qt::CaseInsensitive) == 0 ||
                answer.compare(choices.at(i).left(1), Qt::CaseInsensitive) == 0)
                return i;
        writeErr(u"Please answer %1 or %2.\n"_s.arg(
            choices.mid(0, choices.size() - 1).join(u", "_s), choices.last()));
    }
}

bool AskYesNo(const QString& question) {
    return AskChoice(question, {u"yes"_s, u"no"_s}, 1) == 0;
}

} // namespace plinkard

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

// The escape TSV writes for c (two characters), or none: a backslash, a tab,
// a line feed or a carriage return.
const char* tsvEscape(char16_t c) {
    switch (c) {
    case u'\\':
        return "\\\\";
    case u'\t':
        return "\\t";
    case u'\n':
        return "\\n";
    case u'\r':
        return "\\r";
    default:
        return nullptr;
    }
}

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

// The escape of one control character: \xHH for C0 and DEL, \uHHHH for C1.
void appendControl(QString& out, char16_t c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (c < 0x80) {
        out += u"\\x"_s;
    } else {
        out += u"\\u00"_s;
    }
    out += QChar(char16_t(hex[(c >> 4) & 0xf]));
    out += QChar(char16_t(hex[c & 0xf]));
}

// Appends value to out in one pass: the format's escapes (TSV: backslash,
// tab, line feed, carriage return) and, for a terminal, every other control
// character. Runs without anything to escape are copied whole.
enum class Format { Tsv, Csv, Message };
void appendEscaped(QString& out, QStringView value, Format format, Escaping escaping) {
    const bool terminal = escaping == Escaping::Terminal;
    qsizetype run = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        const char* tsv = format == Format::Tsv ? tsvEscape(c) : nullptr;
        const bool kept = (format == Format::Csv && (c == u'\n' || c == u'\r')) ||
                          (format == Format::Message && (c == u'\n' || c == u'\t'));
        if (!tsv && (!terminal || !isControl(c) || kept))
            continue;
        out += value.mid(run, i - run);
        run = i + 1;
        if (tsv)
            out += QLatin1StringView(tsv);
        else
            appendControl(out, c);
    }
    out += value.mid(run);
}

} // namespace

QString ShownOnTerminal(QStringView text) {
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text, Format::Message, Escaping::Terminal);
    return out;
}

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

QString TsvLine(const QStringList& cells, Escaping escaping) {
    QString line;
    qsizetype size = cells.size();
    for (const QString& cell : cells)
        size += cell.size();
    line.reserve(size);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += u'\t';
        appendEscaped(line, cells[i], Format::Tsv, escaping);
    }
    line += u'\n';
    return line;
}

void AppendTsvLineUtf8(QByteArray& out, std::span<const QByteArrayView> cells) {
    // Room for every byte escaped, written in place, then cut to size.
    qsizetype most = qsizetype(cells.size());
    for (const QByteArrayView value : cells)
        most += 2 * value.size();
    const qsizetype start = out.size();
    out.resize(start + most);
    char* to = out.data() + start;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            *to++ = '\t';
        // The escaped characters are ASCII, and no byte of a longer UTF-8
        // sequence is ASCII: the bytes are escaped as the characters are.
        for (const char c : cells[i]) {
            if (const char* tsv = tsvEscape(static_cast<unsigned char>(c))) {
                *to++ = tsv[0];
                *to++ = tsv[1];
            } else {
                *to++ = c;
            }
        }
    }
    *to++ = '\n';
    out.resize(to - out.constData());
}

QString CsvLine(const QStringList& cells, Escaping escaping) {
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += u',';
        QString cell = cells[i];
        if (escaping == Escaping::Terminal) {
            QString shown;
            appendEscaped(shown, cell, Format::Csv, escaping);
            cell = shown;
        }
        if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') ||
            cell.contains(u'\r'))
            cell = u'"' + cell.replace(u'"', "\"\""_L1) + u'"';
        line += cell;
    }
    line += escaping == Escaping::Terminal ? "\n"_L1 : "\r\n"_L1;
    return line;
}

QString JsonLine(const QJsonObject& object) {
    QString line = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // These can only stand inside a string, where an escape means the same.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line.at(i).unicode();
        if (c >= 0x7f && c <= 0x9f)
            line.replace(i, 1, u"\\u%1"_s.arg(uint(c), 4, 16, QChar(u'0')));
    }
    return line + u'\n';
}

QString FormatRow(const QStringList& columns, const QVariantList& row, OutputFormat format) {
    if (format == OutputFormat::Json) {
        QJsonObject object;
        for (qsizetype i = 0; i < columns.size() && i < row.size(); ++i)
            object.insert(columns.at(i), QJsonValue::fromVariant(row.at(i)));
        return JsonLine(object);
    }
    QStringList cells;
    cells.reserve(row.size());
    for (const QVariant& value : row)
        cells << value.toString();
    return format == OutputFormat::Csv ? CsvLine(cells) : TsvLine(cells);
}

void WriteRows(const QStringList& columns, const std::vector<QVariantList>& rows,
               OutputFormat format) {
    if (rows.empty())
        return; // a script tells "none" by empty output
    if (format == OutputFormat::Csv)
        writeOut(CsvLine(columns));
    for (const QVariantList& row : rows)
        writeOut(FormatRow(columns, row, format));
}

void HeldRows::Add(const QVariantList& row) {
    static const bool terminal = IsTerminal(stdout);
    const QString line = FormatRow(m_columns, row, m_format);
    m_text += (terminal ? ShownOnTerminal(line) : line).toUtf8();
    m_any = true;
}

void HeldRows::Write() {
    if (!m_any)
        return; // a script tells "none" by empty output
    if (m_format == OutputFormat::Csv)
        writeOut(CsvLine(m_columns));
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

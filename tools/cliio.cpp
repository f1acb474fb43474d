#include "cliio.h"

#include <QJsonDocument>
#include <QTextStream>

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

// One line of standard input, null at its end. Every read goes through one
// stream, so what it has buffered is never lost to another reader.
QString readLine() {
    static QTextStream in(stdin);
    return in.readLine();
}

} // namespace

void writeOut(const QString& text) {
    write(stdout, text);
}

void writeErr(const QString& text) {
    write(stderr, text);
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

void ProgressLine::Show(const QString& text) {
    if (!m_enabled || (m_shown && m_sinceShown.isValid() && m_sinceShown.elapsed() < 100))
        return;
    // \x1b[K clears what a longer earlier line left to the right.
    writeErr(u"\r"_s + text + u"\x1b[K"_s);
    m_shown = true;
    m_sinceShown.start();
}

void ProgressLine::Clear() {
    if (!m_shown)
        return;
    writeErr(u"\r\x1b[K"_s);
    m_shown = false;
}

void TerminalPrompts::MsgBox(const QString& text) {
    m_progress.Clear();
    writeErr(text + u'\n');
}

QString TerminalPrompts::InputBox(const QString& prompt, const QString& title,
                                  const QString& defaultAnswer) {
    QString answer;
    if (m_interactive) {
        m_progress.Clear();
        writeErr(u"%1: %2\n[%3]: "_s.arg(title, prompt, defaultAnswer));
        const QString line = readLine();
        if (line.isNull())
            writeErr(u"\n"_s); // end of input: Cancel
        else
            answer = line.isEmpty() ? defaultAnswer : line;
    }
    if (onAnswer)
        onAnswer(defaultAnswer, answer);
    return answer;
}

QString TsvLine(const QStringList& cells) {
    QStringList escaped;
    escaped.reserve(cells.size());
    for (QString cell : cells) {
        cell.replace(u'\\', "\\\\"_L1)
            .replace(u'\t', "\\t"_L1)
            .replace(u'\n', "\\n"_L1)
            .replace(u'\r', "\\r"_L1);
        escaped << cell;
    }
    return escaped.join(u'\t') + u'\n';
}

QString CsvLine(const QStringList& cells) {
    QStringList quoted;
    quoted.reserve(cells.size());
    for (QString cell : cells) {
        if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') ||
            cell.contains(u'\r'))
            cell = u'"' + cell.replace(u'"', "\"\""_L1) + u'"';
        quoted << cell;
    }
    return quoted.join(u',') + "\r\n"_L1;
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

void WriteRows(const QStringList& columns, const std::vector<QVariantList>& rows,
               OutputFormat format) {
    if (rows.empty())
        return; // a script tells "none" by empty output
    const auto texts = [](const QVariantList& row) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QVariant& value : row)
            cells << value.toString();
        return cells;
    };
    if (format == OutputFormat::Csv)
        writeOut(CsvLine(columns));
    for (const QVariantList& row : rows) {
        switch (format) {
        case OutputFormat::Tsv:
            writeOut(TsvLine(texts(row)));
            break;
        case OutputFormat::Csv:
            writeOut(CsvLine(texts(row)));
            break;
        case OutputFormat::Json: {
            QJsonObject object;
            for (qsizetype i = 0; i < columns.size() && i < row.size(); ++i)
                object.insert(columns.at(i), QJsonValue::fromVariant(row.at(i)));
            writeOut(JsonLine(object));
            break;
        }
        }
    }
}

qsizetype AskChoice(const QString& question, const QStringList& choices, qsizetype fallback) {
    QStringList shown;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString letter = choices.at(i).left(1);
        shown << (i == fallback ? letter.toUpper() : letter.toLower());
    }
    for (;;) {
        writeErr(u"%1 [%2] "_s.arg(question, shown.join(u'/')));
        const QString line = readLine();
        if (line.isNull()) {
            writeErr(u"\n"_s);
            return fallback;
        }
        const QString answer = line.trimmed();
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

#include "cliio.h"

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
        static QTextStream in(stdin);
        const QString line = in.readLine();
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

} // namespace plinkard

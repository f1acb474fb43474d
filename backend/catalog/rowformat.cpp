#include "rowformat.h"

#include "error.h"
#include "resultlist.h"

#include <QJsonDocument>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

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

QString FormatRow(const QStringList& columns, const QVariantList& row, OutputFormat format,
                  Escaping escaping) {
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
    return format == OutputFormat::Csv ? CsvLine(cells, escaping) : TsvLine(cells, escaping);
}

QVariant FileSizeValue(const QString& cell) {
    if (cell.isEmpty())
        return {};
    bool isNumber = false;
    const qlonglong size = cell.toLongLong(&isNumber);
    return isNumber ? QVariant(size) : QVariant(cell);
}

QVariantList ListingRowValues(const QStringList& cells) {
    QVariantList row;
    row.reserve(cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i)
        row << (i == 4 ? FileSizeValue(cells[i]) : QVariant(cells[i]));
    return row;
}

const QStringList& SongFieldNames() {
    static const QStringList names{u"artist"_s, u"song"_s, u"album"_s,  u"cd"_s,
                                   u"size"_s,   u"path"_s, u"folder"_s, u"file"_s};
    return names;
}

const QStringList& SongFieldTitles() {
    static const QStringList titles{u"Artist"_s,    u"Song"_s, u"Album"_s,  u"CD"_s,
                                    u"File Size"_s, u"Path"_s, u"Folder"_s, u"File"_s};
    return titles;
}

const std::vector<int>& DefaultSongFields() {
    static const std::vector<int> fields{ArtistField, SongNameField, AlbumField, CdField,
                                         SizeField};
    return fields;
}

const std::vector<int>& JsonSongFields() {
    static const std::vector<int> fields{ArtistField, SongNameField, AlbumField, CdField,
                                         SizeField,   PathField,     FileField};
    return fields;
}

QVariantList SongFieldValues(const QStringList& cells, const std::optional<QString>& file,
                             const std::vector<int>& fields) {
    const QString path = cells.value(PathField);
    QVariantList values;
    values.reserve(qsizetype(fields.size()));
    for (const int field : fields) {
        switch (field) {
        case SizeField:
            values << FileSizeValue(cells.value(SizeField));
            break;
        case PathField:
            values << (path.isEmpty() ? QVariant() : QVariant(path));
            break;
        case FolderField:
            values << FolderOfPath(path);
            break;
        case FileField:
            values << (file ? QVariant(*file) : QVariant());
            break;
        default:
            values << cells.value(field);
        }
    }
    return values;
}

QStringList FieldTitles(const QStringList& titles, const std::vector<int>& fields) {
    QStringList chosen;
    for (const int field : fields)
        chosen << titles.at(field);
    return chosen;
}

std::vector<int> ParseFieldList(const QString& list, const QStringList& names) {
    std::vector<int> fields;
    for (const QString& name : list.split(u',')) {
        const qsizetype field = names.indexOf(name.trimmed());
        if (name.trimmed().isEmpty())
            throw Error(u"--fields has an empty name; give names from %1, separated by "
                        u"commas."_s.arg(names.join(u", "_s)));
        if (field < 0)
            throw Error(
                u"--fields names \"%1\", which is not one of %2."_s.arg(name, names.join(u", "_s)));
        if (std::find(fields.begin(), fields.end(), int(field)) != fields.end())
            throw Error(u"--fields names \"%1\" twice."_s.arg(name.trimmed()));
        fields.push_back(int(field));
    }
    return fields;
}

} // namespace plinkard

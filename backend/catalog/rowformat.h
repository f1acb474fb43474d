// Rows written as text: tab-separated values, CSV and JSON Lines, each value
// written the one way the command line prints it and the windows export it.
#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <span>
#include <vector>

namespace plinkard {

// How values are written: for a pipe or file, only what would break the
// format is escaped; for a terminal, every control character too.
enum class Escaping { Format, Terminal };

// A message for a terminal: C0 controls but the line feed and the tab, DEL,
// and the C1 controls U+0080 to U+009F are written as \xHH or \uHHHH;
// everything else stays.
QString ShownOnTerminal(QStringView text);

// One line of tab-separated values. A backslash, tab, line feed or carriage
// return inside a value is written as \\, \t, \n or \r, so every line holds
// exactly one row; for a terminal, the other control characters are written
// as \xHH (C0, DEL) or \uHHHH (C1) too.
QString TsvLine(const QStringList& cells, Escaping escaping);
// TsvLine(cells, Escaping::Format) in UTF-8, appended to out, for cells in
// valid UTF-8.
void AppendTsvLineUtf8(QByteArray& out, std::span<const QByteArrayView> cells);
// One CSV record (RFC 4180): a value holding a comma, a double quote or a
// line break is put in double quotes, with its quotes doubled. Ends in CRLF.
// For a terminal, control characters other than line breaks are written as
// in ShownOnTerminal, and the record ends in a line feed.
QString CsvLine(const QStringList& cells, Escaping escaping);
// One JSON Lines record: the object on one line, ended by a line feed.
// Besides the escapes JSON requires, DEL and the C1 controls are written as
// \u escapes, so no value can reach a terminal as a control sequence.
QString JsonLine(const QJsonObject& object);

enum class OutputFormat { Tsv, Csv, Json };

// One row of the named columns as one line: tab-separated, CSV (without
// the header line) or a JSON object keyed by the column names. A null value
// is empty text in TSV and CSV and null in JSON; numbers stay numbers in
// JSON.
QString FormatRow(const QStringList& columns, const QVariantList& row, OutputFormat format,
                  Escaping escaping);

// The File Size cell of a listing's row as a value: a number where it holds
// one, none where it is empty, else its text.
QVariant FileSizeValue(const QString& cell);
// A listing's row of five cells (ColumnTitles()) as the values FormatRow
// writes: the texts, and the File Size cell as FileSizeValue gives it.
QVariantList ListingRowValues(const QStringList& cells);

// The fields of a listed song as --fields names them, in this order:
// artist, song, album, cd, size, path, folder (the Path without its file
// name), file (the song's file now, where its CD is reachable).
const QStringList& SongFieldNames();
// Their titles: CSV's header names and JSON's keys.
const QStringList& SongFieldTitles();
enum SongField {
    ArtistField,
    SongNameField,
    AlbumField,
    CdField,
    SizeField,
    PathField,
    FolderField,
    FileField
};
// The fields a listing prints without --fields: the first five.
const std::vector<int>& DefaultSongFields();
// The fields of a JSON object: every one but the folder.
const std::vector<int>& JsonSongFields();
// The values of fields for a row of six cells (ColumnTitles(): the last the
// Path, null or empty where the song has none) and its file now. A song
// without a Path has the path and file null (empty text in TSV and CSV) and
// the folder "".
QVariantList SongFieldValues(const QStringList& cells, const std::optional<QString>& file,
                             const std::vector<int>& fields);
// The titles of fields, in their order.
QStringList FieldTitles(const QStringList& titles, const std::vector<int>& fields);

// A --fields LIST: names from names, separated by commas, each once. Fails
// with a sentence for the user naming the fault (an unknown, repeated or
// empty name).
std::vector<int> ParseFieldList(const QString& list, const QStringList& names);

} // namespace plinkard

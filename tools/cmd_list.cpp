// list and search: print songs of the catalogue as TSV, CSV or JSON Lines.

#include "command.h"

#include "catalog.h"
#include "cliio.h"
#include "listsongs.h"
#include "resultlist.h"
#include "utf8.h"
#include "volumes.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

// The File Size cell in UTF-8 as a TSV line shows it: the text of its
// value (FileSizeValue). A number's digits as the listing writes them are
// that text already.
QByteArrayView tsvFileSize(QByteArrayView cell, QByteArray& converted) {
    const bool digits =
        std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (cell.isEmpty() || (digits && cell.size() <= 18 && (cell[0] != '0' || cell.size() == 1)))
        return cell;
    converted = FileSizeValue(FromUtf8(cell)).toString().toUtf8();
    return converted;
}

// A result list that prints each row once it is complete (when the next one
// begins or the listing's run of appends ends), written out in blocks of a
// few kilobytes: the fields chosen (the first five without --fields; JSON
// every one but the folder). CSV starts with the header line. TSV of the
// first five for a pipe or file takes the rows in UTF-8 and writes their
// bytes, without a decoded copy.
class PrintedRows : public ResultList {
public:
    PrintedRows(OutputFormat format, std::vector<int> fields)
        : m_format(format), m_fields(std::move(fields)),
          m_titles(FieldTitles(SongFieldTitles(), m_fields)),
          m_needsFile(std::find(m_fields.begin(), m_fields.end(), int(FileField)) !=
                      m_fields.end()) {}
    ~PrintedRows() override { write(); }
    void SetCaption(const QString& caption) override { m_caption = caption; }
    QString Caption() const override { return m_caption; }
    int ListItemsAdd(const QString& text) override {
        finishRow();
        m_row = QStringList{text, {}, {}, {}, {}, {}};
        m_pending = true;
        return m_count++;
    }
    void SetSubItem(int, int subItem, const QString& text) override { m_row[subItem] = text; }
    bool TakesUtf8() const override {
        return m_format == OutputFormat::Tsv && OutputEscaping() == Escaping::Format &&
               m_fields == DefaultSongFields();
    }
    void AddRowUtf8(const std::array<QByteArrayView, 6>& cells) override {
        finishRow();
        QByteArray converted;
        const std::array<QByteArrayView, 5> shown = {cells[0], cells[1], cells[2], cells[3],
                                                     tsvFileSize(cells[4], converted)};
        AppendTsvLineUtf8(m_bytes, shown);
        ++m_count;
        if (m_bytes.size() >= BlockChars)
            write();
    }
    void EndAppend() override {
        finishRow();
        write();
    }
    int count() const { return m_count; }

private:
    static constexpr qsizetype BlockChars = 16384;

    void finishRow() {
        if (!m_pending)
            return;
        if (m_format == OutputFormat::Csv && !m_headed) {
            m_text += CsvLine(m_titles, OutputEscaping());
            m_headed = true;
        }
        const QString& path = m_row[PathSubItem];
        const std::optional<QString> file =
            m_needsFile && !path.isEmpty() ? m_files.File(m_row[CdField], path) : std::nullopt;
        m_text +=
            FormatRow(m_titles, SongFieldValues(m_row, file, m_fields), m_format, OutputEscaping());
        m_pending = false;
        if (m_text.size() >= BlockChars)
            write();
    }
    void write() {
        if (!m_text.isEmpty())
            writeOut(m_text);
        m_text.clear();
        if (!m_bytes.isEmpty())
            writeOutUtf8(m_bytes);
        m_bytes.resize(0);
    }

    OutputFormat m_format;
    std::vector<int> m_fields;
    QStringList m_titles;
    bool m_needsFile;
    SongFiles m_files;
    bool m_pending = false;
    bool m_headed = false;
    int m_count = 0;
    QStringList m_row;
    QString m_text;
    QByteArray m_bytes; // the rows taken in UTF-8, not yet written
    QString m_caption;
};

// Streams ListSongs to standard output. Nothing found: the listing's own
// message has gone to standard error, and the status is 1.
int listInto(const CommandLine& line, const std::vector<int>& fields, const QString& searchText,
             const QString& field, const QString& table, Matching matching = Matching::Plain) {
    line.openCatalog(CatalogUse::Stream);
    PrintedRows rows(line.format(), fields);
    try {
        ListSongs(rows, QString(), searchText, field, table, StreamSpoolBytes, matching);
    } catch (const DbError& e) {
        if (!e.isDamage())
            throw;
        throw Error(e.message() + u" The catalogue is damaged; the rows before the damage were "
                                  u"listed."_s);
    }
    return rows.count() == 0 ? Failed : Done;
}

int runList(const Command& c, const QStringList& args) {
    CommandLine line(c, {.rows = true, .fields = SongFieldNames()});
    if (auto status = line.parse(args))
        return *status;
    return listInto(line, line.fields(DefaultSongFields(), JsonSongFields()), {}, {}, {});
}

int runSearch(const Command& c, const QStringList& args) {
    // One option for each of the search dialog's choices.
    struct By {
        QCommandLineOption option;
        QString field, table;
    };
    std::vector<By> choices;
    for (const SearchChoice& s : SearchChoices())
        choices.push_back({QCommandLineOption(s.option, {}, u"TEXT"_s), s.field, s.table});
    QList<QCommandLineOption> options;
    for (const By& b : choices)
        options << b.option;
    options << LooseOption;
    CommandLine line(c, {.options = options, .rows = true, .fields = SongFieldNames()});
    if (auto status = line.parse(args))
        return *status;
    const By* chosen = nullptr;
    for (const By& b : choices) {
        if (!line.isSet(b.option))
            continue;
        if (chosen || line.values(b.option).size() > 1)
            return line.usageError(u"search takes one of --artist, --song, --album, --cd."_s);
        chosen = &b;
    }
    if (!chosen)
        return line.usageError(u"say what to search: --artist, --song, --album or --cd."_s);
    const Matching matching = line.isSet(LooseOption) ? Matching::Loose : Matching::Plain;
    try {
        CheckSearchText(line.value(chosen->option), matching);
    } catch (const Error& e) {
        return line.usageError(e.message());
    }
    return listInto(line, line.fields(DefaultSongFields(), JsonSongFields()),
                    line.value(chosen->option), chosen->field, chosen->table, matching);
}

QString songFieldsHelp() {
    return u"Each song's Path is where it lies below the folder its CD was imported from\n"
           u"(\"Live/Disc 2/[A] B.mp3\"; none for songs recorded before paths were kept);\n"
           u"its File is that file now, where the CD is reachable now (see locate). JSON\n"
           u"objects hold both; --fields puts them in TSV and CSV, and folder is the Path\n"
           u"without the file name.\n\n"
           u"The songs are listed as the catalogue was at one moment: they are read at\n"
           u"once, beyond the first 4 MiB into a temporary file in TMPDIR (default\n"
           u"/tmp), then written out. Without room there it fails and lists nothing.\n\n"_s;
}

} // namespace

Command ListCommand() {
    return {u"list"_s, u"list [--csv | --json] [--fields LIST] [--catalog FILE]"_s,
            u"Lists every song in the catalogue.\n\n"_s + songFieldsHelp() + CsvOptionHelp() +
                JsonOptionHelp() + FieldsOptionHelp(SongFieldNames()) + CatalogOptionHelp(),
            &runList};
}

Command SearchCommand() {
    return {u"search"_s,
            u"search (--artist | --song | --album | --cd) TEXT [--loose] "
            u"[--csv | --json] [--fields LIST] [--catalog FILE]"_s,
            u"Lists the songs whose artist, title, album name or CD name contains TEXT.\n"
            u"TEXT may hold the wildcards * (any run), ? (one character), # (one digit\n"
            u"0-9) and [abc], [a-z], [!abc]. Letter case is ignored one character at a\n"
            u"time: \u00DF finds \u1E9E but not ss (--loose finds ss).\n\n"
            u"  --artist TEXT    search the artists\n"
            u"  --song TEXT      search the song titles\n"
            u"  --album TEXT     search the album names\n"
            u"  --cd TEXT        search the CD names\n"_s +
                LooseOptionHelp() +
                u"                   ? then stands for one character once accents are\n"
                u"                   dropped and case folded (ß is two), and [...] compares\n"
                u"                   such characters\n\n"_s +
                songFieldsHelp() + CsvOptionHelp() + JsonOptionHelp() +
                FieldsOptionHelp(SongFieldNames()) + CatalogOptionHelp(),
            &runSearch};
}

} // namespace plinkard::cli

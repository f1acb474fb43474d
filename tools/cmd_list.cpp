// list and search: print songs of the catalogue as TSV or CSV.

#include "command.h"

#include "catalog.h"
#include "cliio.h"
#include "listsongs.h"
#include "resultlist.h"

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

// A result list that prints each row of five cells (Artist, Song, Album, CD,
// File Size) once it is complete (when the next one begins or the listing's
// run of appends ends), written out in blocks of a few kilobytes. CSV starts
// with the header line.
class PrintedRows : public ResultList {
public:
    explicit PrintedRows(bool csv) : m_csv(csv) {}
    ~PrintedRows() override { write(); }
    void SetCaption(const QString& caption) override { m_caption = caption; }
    QString Caption() const override { return m_caption; }
    int ListItemsAdd(const QString& text) override {
        finishRow();
        m_row = QStringList{text, {}, {}, {}, {}};
        m_pending = true;
        return m_count++;
    }
    void SetSubItem(int, int subItem, const QString& text) override { m_row[subItem] = text; }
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
        if (m_csv && !m_headed) {
            m_text += CsvLine(ColumnTitles());
            m_headed = true;
        }
        m_text += m_csv ? CsvLine(m_row) : TsvLine(m_row);
        m_pending = false;
        if (m_text.size() >= BlockChars)
            write();
    }
    void write() {
        if (!m_text.isEmpty())
            writeOut(m_text);
        m_text.clear();
    }

    bool m_csv;
    bool m_pending = false;
    bool m_headed = false;
    int m_count = 0;
    QStringList m_row;
    QString m_text;
    QString m_caption;
};

// Streams ListSongs to standard output. Nothing found: the listing's own
// message has gone to standard error, and the status is 1.
int listInto(const QCommandLineParser& parser, bool csv, const QString& searchText,
             const QString& field, const QString& table) {
    OpenCatalogFileForReading(catalogFile(parser));
    PrintedRows rows(csv);
    try {
        ListSongs(rows, QString(), searchText, field, table, StreamChunkRows);
    } catch (const DbError& e) {
        if (e.primaryCode() != SQLITE_CORRUPT && e.primaryCode() != SQLITE_NOTADB)
            throw;
        throw Error(e.message() + u" The catalogue is damaged; the rows before the damage were "
                                  u"listed."_s);
    }
    return rows.count() == 0 ? Failed : Done;
}

int runList(const Command& c, const QStringList& args) {
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, {CsvOption}))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"list takes no arguments."_s, &c);
    return listInto(parser, parser.isSet(CsvOption), {}, {}, {});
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
    QList<QCommandLineOption> options{CsvOption};
    for (const By& b : choices)
        options << b.option;
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, options))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            u"unexpected argument \"%1\"."_s.arg(parser.positionalArguments().first()), &c);
    const By* chosen = nullptr;
    for (const By& b : choices) {
        if (!parser.isSet(b.option))
            continue;
        if (chosen || parser.values(b.option).size() > 1)
            return usageError(u"search takes one of --artist, --song, --album, --cd."_s, &c);
        chosen = &b;
    }
    if (!chosen)
        return usageError(u"say what to search: --artist, --song, --album or --cd."_s, &c);
    return listInto(parser, parser.isSet(CsvOption), parser.value(chosen->option), chosen->field,
                    chosen->table);
}

} // namespace

Command ListCommand() {
    return {u"list"_s, u"list [--csv] [--catalog FILE]"_s,
            u"Lists every song in the catalogue.\n\n"_s + CsvOptionHelp() + CatalogOptionHelp(),
            &runList};
}

Command SearchCommand() {
    return {u"search"_s,
            u"search (--artist | --song | --album | --cd) TEXT [--csv] [--catalog FILE]"_s,
            u"Lists the songs whose artist, title, album name or CD name contains TEXT.\n"
            u"TEXT may hold the wildcards * (any run), ? (one character), # (one digit)\n"
            u"and [abc], [a-z], [!abc]. Letter case is ignored.\n\n"
            u"  --artist TEXT    search the artists\n"
            u"  --song TEXT      search the song titles\n"
            u"  --album TEXT     search the album names\n"
            u"  --cd TEXT        search the CD names\n"_s +
                CsvOptionHelp() + CatalogOptionHelp(),
            &runSearch};
}

} // namespace plinkard::cli

// list and search: print songs of the catalogue as TSV or CSV.

#include "command.h"

#include "catalog.h"
#include "cliio.h"
#include "listsongs.h"
#include "resultlist.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

// A result list that keeps its rows of five cells (Artist, Song, Album, CD,
// File Size) for printing.
class CollectedRows : public ResultList {
public:
    void SetCaption(const QString& caption) override { m_caption = caption; }
    QString Caption() const override { return m_caption; }
    int ListItemsAdd(const QString& text) override {
        rows.push_back(QStringList{text, {}, {}, {}, {}});
        return int(rows.size() - 1);
    }
    void SetSubItem(int index, int subItem, const QString& text) override {
        rows.at(size_t(index))[subItem] = text;
    }

    std::vector<QStringList> rows;

private:
    QString m_caption;
};

const QStringList ColumnNames = {u"Artist"_s, u"Song"_s, u"Album"_s, u"CD"_s, u"File Size"_s};

// The File Size cell as a value: a number where it holds one, none where
// it is empty; TSV and CSV show both as the text they were.
QVariant fileSizeValue(const QString& cell) {
    if (cell.isEmpty())
        return {};
    bool isNumber = false;
    const qlonglong size = cell.toLongLong(&isNumber);
    return isNumber ? QVariant(size) : QVariant(cell);
}

void printRows(const std::vector<QStringList>& rows, OutputFormat format) {
    std::vector<QVariantList> values;
    values.reserve(rows.size());
    for (const QStringList& row : rows)
        values.push_back({row.at(0), row.at(1), row.at(2), row.at(3), fileSizeValue(row.at(4))});
    WriteRows(ColumnNames, values, format);
}

// Runs ListSongs into collected rows and prints them. Nothing found: the
// listing's own message has gone to standard error, and the status is 1.
int listInto(const QCommandLineParser& parser, OutputFormat format, const QString& searchText,
             const QString& field, const QString& table) {
    OpenCatalogFile(catalogFile(parser));
    CollectedRows rows;
    ListSongs(rows, QString(), searchText, field, table);
    if (rows.rows.empty())
        return Failed;
    printRows(rows.rows, format);
    return Done;
}

int runList(const Command& c, const QStringList& args) {
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, {CsvOption, JsonOption}))
        return *status;
    OutputFormat format{};
    if (auto status = parseFormat(parser, c, format))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"list takes no arguments."_s, &c);
    return listInto(parser, format, {}, {}, {});
}

int runSearch(const Command& c, const QStringList& args) {
    // The search dialog's options and the field and table each one searches.
    struct By {
        QCommandLineOption option;
        QString field, table;
    };
    const std::vector<By> choices = {
        {QCommandLineOption(u"artist"_s, {}, u"TEXT"_s), u"Artist"_s, u"Song"_s},
        {QCommandLineOption(u"song"_s, {}, u"TEXT"_s), u"Song_Name"_s, u"Song"_s},
        {QCommandLineOption(u"album"_s, {}, u"TEXT"_s), u"Album_Name"_s, u"Album"_s},
        {QCommandLineOption(u"cd"_s, {}, u"TEXT"_s), u"CD_Location"_s, u"Song"_s},
    };
    QList<QCommandLineOption> options{CsvOption, JsonOption};
    for (const By& b : choices)
        options << b.option;
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, options))
        return *status;
    OutputFormat format{};
    if (auto status = parseFormat(parser, c, format))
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
    return listInto(parser, format, parser.value(chosen->option), chosen->field, chosen->table);
}

} // namespace

Command ListCommand() {
    return {u"list"_s, u"list [--csv | --json] [--catalog FILE]"_s,
            u"Lists every song in the catalogue.\n\n"_s + CsvOptionHelp() + JsonOptionHelp() +
                CatalogOptionHelp(),
            &runList};
}

Command SearchCommand() {
    return {u"search"_s,
            u"search (--artist | --song | --album | --cd) TEXT [--csv | --json] "
            u"[--catalog FILE]"_s,
            u"Lists the songs whose artist, title, album name or CD name contains TEXT.\n"
            u"TEXT may hold the wildcards * (any run), ? (one character), # (one digit)\n"
            u"and [abc], [a-z], [!abc]. Letter case is ignored.\n\n"
            u"  --artist TEXT    search the artists\n"
            u"  --song TEXT      search the song titles\n"
            u"  --album TEXT     search the album names\n"
            u"  --cd TEXT        search the CD names\n"_s +
                CsvOptionHelp() + JsonOptionHelp() + CatalogOptionHelp(),
            &runSearch};
}

} // namespace plinkard::cli

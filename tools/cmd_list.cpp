// list and search: print songs of the catalogue as TSV or CSV.

#include "command.h"

#include "catalog.h"
#include "cliio.h"
#include "listsongs.h"
#include "memoryresultlist.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

void printRows(const std::vector<QStringList>& rows, bool csv) {
    QString text;
    if (csv) {
        text += CsvLine(ColumnTitles());
        for (const QStringList& row : rows)
            text += CsvLine(row);
    } else {
        for (const QStringList& row : rows)
            text += TsvLine(row);
    }
    writeOut(text);
}

// Runs ListSongs into collected rows and prints them. Nothing found: the
// listing's own message has gone to standard error, and the status is 1.
int listInto(const QCommandLineParser& parser, bool csv, const QString& searchText,
             const QString& field, const QString& table) {
    OpenCatalogFile(catalogFile(parser));
    MemoryResultList list;
    ListSongs(list, QString(), searchText, field, table);
    if (list.rows.empty())
        return Failed;
    printRows(list.rows, csv);
    return Done;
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

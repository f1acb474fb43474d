// plinkard-catalog: creates a catalogue file, and works on one without a
// screen through the same procedures as the windows: import a folder tree,
// list every song, search by artist, title, album or CD.
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 usage error.

#include "addsong.h"
#include "catalog.h"
#include "dbengine.h"
#include "listsongs.h"
#include "prompts.h"
#include "resultlist.h"
#include "scanner.h"
#include "schema.h"

#include "cliio.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace plinkard;
using namespace Qt::Literals::StringLiterals;

namespace {

enum ExitStatus { Done = 0, Failed = 1, UsageError = 2 };

constexpr auto Program = "plinkard-catalog";

// ---- usage texts ------------------------------------------------------------

struct Command {
    QString name;
    QString synopsis;
    QString help;
};

const QString CatalogOptionHelp =
    u"  --catalog FILE   the catalogue to use (default mpeg3.mdb in the current folder)\n"_s;
const QString CsvOptionHelp =
    u"  --csv            comma-separated values with a header line, instead of\n"
    u"                   tab-separated lines (Artist, Song, Album, CD, File Size)\n"_s;

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {u"create"_s, u"create [FILE] [--unique-albums]"_s,
         u"Writes a new, empty catalogue FILE (default mpeg3.mdb in the current\n"
         u"folder). An existing file is never overwritten.\n\n"
         u"  --unique-albums  no two albums may have the same name\n"_s},
        {u"import"_s, u"import --cd NAME FOLDER [--catalog FILE]"_s,
         u"Imports every *.mp3 file in FOLDER and below it under the CD name NAME;\n"
         u"every folder below FOLDER becomes an album. A file name that is not of the\n"
         u"form \"[Artist] Title.mp3\" is asked about when standard input is a\n"
         u"terminal (an empty line keeps the name), and otherwise given up, which\n"
         u"skips the rest of its folder.\n\n"
         u"  --cd NAME        the CD name stored with every song (may be empty)\n"_s +
             CatalogOptionHelp},
        {u"list"_s, u"list [--csv] [--catalog FILE]"_s,
         u"Lists every song in the catalogue.\n\n"_s + CsvOptionHelp + CatalogOptionHelp},
        {u"search"_s,
         u"search (--artist | --song | --album | --cd) TEXT [--csv] [--catalog FILE]"_s,
         u"Lists the songs whose artist, title, album name or CD name contains TEXT.\n"
         u"TEXT may hold the wildcards * (any run), ? (one character), # (one digit)\n"
         u"and [abc], [a-z], [!abc]. Letter case is ignored.\n\n"
         u"  --artist TEXT    search the artists\n"
         u"  --song TEXT      search the song titles\n"
         u"  --album TEXT     search the album names\n"
         u"  --cd TEXT        search the CD names\n"_s +
             CsvOptionHelp + CatalogOptionHelp},
    };
    return list;
}

QString generalUsage() {
    QString text = u"Usage:\n"_s;
    for (const Command& c : commands())
        text += u"  %1 %2\n"_s.arg(QLatin1StringView(Program), c.synopsis);
    text += u"\nEvery command takes --help.\n"_s;
    return text;
}

QString commandHelp(const Command& c) {
    return u"Usage: %1 %2\n\n%3"_s.arg(QLatin1StringView(Program), c.synopsis, c.help);
}

// A usage error: the reason, then how the command is used.
int usageError(const QString& reason, const Command* c = nullptr) {
    writeErr(u"%1: %2\n"_s.arg(QLatin1StringView(Program), reason));
    if (c)
        writeErr(u"Usage: %1 %2\nTry '%1 %3 --help'.\n"_s.arg(QLatin1StringView(Program),
                                                              c->synopsis, c->name));
    else
        writeErr(generalUsage());
    return UsageError;
}

int failure(const QString& message) {
    writeErr(u"%1: %2\n"_s.arg(QLatin1StringView(Program), message));
    return Failed;
}

// ---- option parsing ---------------------------------------------------------

const QCommandLineOption HelpOption(QStringList{u"h"_s, u"help"_s});
const QCommandLineOption CatalogOption(u"catalog"_s, {}, u"FILE"_s);

// Parses args (without the program and command names) for command c. On a
// usage error or --help, returns the exit status to end with.
std::optional<int> parseArgs(QCommandLineParser& parser, const Command& c, const QStringList& args,
                             const QList<QCommandLineOption>& options) {
    parser.addOption(HelpOption);
    parser.addOption(CatalogOption);
    parser.addOptions(options);
    if (!parser.parse(QStringList{c.name} + args))
        return usageError(parser.errorText(), &c);
    if (parser.isSet(HelpOption)) {
        writeOut(commandHelp(c));
        return Done;
    }
    return std::nullopt;
}

QString catalogFile(const QCommandLineParser& parser) {
    return parser.isSet(CatalogOption) ? parser.value(CatalogOption)
                                       : QString::fromLatin1(CatalogFileName);
}

// ---- create -----------------------------------------------------------------

int runCreate(const Command& c, const QStringList& args) {
    const QCommandLineOption unique(u"unique-albums"_s);
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, {unique}))
        return *status;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(u"create takes one FILE."_s, &c);
    if (!files.isEmpty() && parser.isSet(CatalogOption))
        return usageError(u"give FILE or --catalog FILE, not both."_s, &c);
    const QString file = files.isEmpty() ? catalogFile(parser) : files.first();

    CreateCatalogFile(file, parser.isSet(unique));
    writeOut(u"Created the catalogue %1.\n"_s.arg(QDir::toNativeSeparators(file)));
    return Done;
}

// ---- list and search --------------------------------------------------------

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

void printRows(const std::vector<QStringList>& rows, bool csv) {
    QString text;
    if (csv) {
        text += CsvLine(ColumnNames);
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
    CollectedRows rows;
    ListSongs(rows, QString(), searchText, field, table);
    if (rows.rows.empty())
        return Failed;
    printRows(rows.rows, csv);
    return Done;
}

const QCommandLineOption CsvOption(u"csv"_s);

int runList(const Command& c, const QStringList& args) {
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, {CsvOption}))
        return *status;
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"list takes no arguments."_s, &c);
    return listInto(parser, parser.isSet(CsvOption), {}, {}, {});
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

// ---- import -----------------------------------------------------------------

// Whether AddSong could split this name once it is the answer of the fix-up
// prompt. The recorder asks at most once per name, so an answer that still
// lacks a bracket stays as it is: a prompt answered with its own default
// stands for that.
bool NameSplits(QString name) {
    class KeepDefault : public Prompts {
    public:
        void MsgBox(const QString&) override {}
        QString InputBox(const QString&, const QString&, const QString& def) override {
            return def;
        }
    } keep;
    Prompts* const previous = SetPrompts(&keep);
    bool ok = true;
    try {
        SplitSongFileName(name);
    } catch (const Error&) {
        ok = false;
    }
    SetPrompts(previous);
    return ok;
}

// Counts the Song and Album rows as they are inserted, to show how far the
// import has gone. The engine layer sets no update hook of its own, so this
// one is simply removed afterwards.
class InsertCounter {
public:
    explicit InsertCounter(sqlite3* db) : m_db(db) {
        sqlite3_update_hook(m_db, &InsertCounter::hook, this);
    }
    ~InsertCounter() { sqlite3_update_hook(m_db, nullptr, nullptr); }
    InsertCounter(const InsertCounter&) = delete;
    InsertCounter& operator=(const InsertCounter&) = delete;

    std::function<void()> onInsert;
    qint64 songs = 0;
    qint64 albums = 0;

private:
    static void hook(void* self, int op, const char*, const char* table, sqlite3_int64) {
        auto* counter = static_cast<InsertCounter*>(self);
        if (op != SQLITE_INSERT)
            return;
        if (qstricmp(table, "Song") == 0)
            ++counter->songs;
        else if (qstricmp(table, "Album") == 0)
            ++counter->albums;
        else
            return;
        if (counter->onInsert)
            counter->onInsert();
    }

    sqlite3* m_db;
};

// "1 song", "2 songs".
QString counted(qint64 n, const QString& one, const QString& many) {
    return u"%1 %2"_s.arg(n).arg(n == 1 ? one : many);
}

qint64 countRows(const QString& table) {
    Recordset rs = CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM %1"_s.arg(table));
    return rs.Fields(0).toLongLong();
}

int runImport(const Command& c, const QStringList& args) {
    const QCommandLineOption cdOption(u"cd"_s, {}, u"NAME"_s);
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, {cdOption}))
        return *status;
    if (!parser.isSet(cdOption))
        return usageError(u"import needs --cd NAME."_s, &c);
    if (parser.values(cdOption).size() > 1)
        return usageError(u"import takes one --cd NAME."_s, &c);
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1)
        return usageError(u"import takes one FOLDER."_s, &c);
    const QString cdName = parser.value(cdOption);
    const QFileInfo folderInfo(folders.first());
    if (!folderInfo.isDir())
        return failure(u"Cannot import \"%1\": it is not a folder."_s.arg(
            QDir::toNativeSeparators(folders.first())));
    const QString folder = folderInfo.absoluteFilePath();

    OpenCatalogFile(catalogFile(parser));
    RequireWritableCatalog();

    const qint64 songsBefore = countRows(u"Song"_s);
    const qint64 albumsBefore = countRows(u"Album"_s);
    QElapsedTimer clock;
    clock.start();

    ProgressLine progress(IsTerminal(stderr));
    InsertCounter inserts(CatalogDb.handle());
    inserts.onInsert = [&] {
        progress.Show(u"Importing: %1, %2, %3 s"_s
                          .arg(counted(inserts.songs, u"song"_s, u"songs"_s),
                               counted(inserts.albums, u"album"_s, u"albums"_s))
                          .arg(clock.elapsed() / 1000));
    };

    int givenUp = 0;
    TerminalPrompts prompts(IsTerminal(stdin), progress);
    prompts.onAnswer = [&](const QString& fileName, const QString& answer) {
        if (!answer.isEmpty() && NameSplits(answer))
            return;
        ++givenUp;
        // The recorder fails on this name, and the scan of the folder that
        // holds it ends there: its remaining files and the folders below it.
        // In the top folder that failure ends the import.
        progress.Clear();
        const QString skipped = ScanningFolder();
        if (QDir::cleanPath(skipped) == QDir::cleanPath(QDir::toNativeSeparators(folder)))
            writeErr(u"Gave up on \"%1\" in the folder \"%2\": the import ends here.\n"_s.arg(
                fileName, skipped));
        else
            writeErr(u"Gave up on \"%1\" in the folder \"%2\": skipped the rest of that "
                     u"folder and the folders below it.\n"_s.arg(fileName, skipped));
    };
    const ScopedPrompts installed(&prompts);

    CurrentAlbum = QString();
    std::optional<QString> scanFailure;
    try {
        ScanFolder(cdName, folder);
    } catch (const Error& e) {
        scanFailure = e.message();
    }
    CatalogDb.Commit();
    progress.Clear();

    const qint64 songs = countRows(u"Song"_s) - songsBefore;
    const qint64 albums = countRows(u"Album"_s) - albumsBefore;
    writeOut(u"%1 and %2 written, %3 given up, %4 s.\n"_s
                 .arg(counted(songs, u"song"_s, u"songs"_s),
                      counted(albums, u"album"_s, u"albums"_s),
                      counted(givenUp, u"name"_s, u"names"_s))
                 .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
    if (scanFailure)
        return failure(u"The import ended early: %1"_s.arg(*scanFailure));
    return Done;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    if (args.isEmpty())
        return usageError(u"no command given."_s);
    const QString name = args.takeFirst();
    if (name == "--help"_L1 || name == "-h"_L1) {
        writeOut(generalUsage());
        return Done;
    }
    const Command* command = nullptr;
    for (const Command& c : commands())
        if (c.name == name)
            command = &c;
    if (!command)
        return usageError(u"unknown command \"%1\"."_s.arg(name));

    // Messages of the listing ("Not Matches Found!") go to standard error.
    ProgressLine noProgress(false);
    TerminalPrompts prompts(false, noProgress);
    const ScopedPrompts installed(&prompts);

    int status = Failed;
    try {
        if (command->name == "create"_L1)
            status = runCreate(*command, args);
        else if (command->name == "import"_L1)
            status = runImport(*command, args);
        else if (command->name == "list"_L1)
            status = runList(*command, args);
        else
            status = runSearch(*command, args);
        // Pending writes are committed here; a failure to do so is a failure
        // of the command.
        CatalogDb.Close();
    } catch (const Error& e) {
        status = failure(e.message());
    } catch (const std::exception& e) {
        status = failure(QString::fromLocal8Bit(e.what()));
    }
    if (!FlushOutput() && status == Done)
        status = failure(u"Cannot write the output."_s);
    return status;
}

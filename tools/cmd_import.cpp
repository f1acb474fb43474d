// import: records a folder tree under a CD name.

#include "command.h"

#include "addsong.h"
#include "catalog.h"
#include "cliio.h"
#include "error.h"
#include "prompts.h"
#include "scanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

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
    const ScopedPrompts installed(&keep);
    try {
        SplitSongFileName(name);
    } catch (const Error&) {
        return false;
    }
    return true;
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

Command ImportCommand() {
    return {u"import"_s, u"import --cd NAME FOLDER [--catalog FILE]"_s,
            u"Imports every *.mp3 file in FOLDER and below it under the CD name NAME;\n"
            u"every folder below FOLDER becomes an album. A file name that is not of the\n"
            u"form \"[Artist] Title.mp3\" is asked about when standard input is a\n"
            u"terminal (an empty line keeps the name), and otherwise given up, which\n"
            u"skips the rest of its folder.\n\n"
            u"  --cd NAME        the CD name stored with every song (may be empty)\n"_s +
                CatalogOptionHelp(),
            &runImport};
}

} // namespace plinkard::cli

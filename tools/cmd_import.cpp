// import: records a folder tree under a CD name.

#include "command.h"

#include "addsong.h"
#include "catalog.h"
#include "cliio.h"
#include "error.h"
#include "maintenance.h"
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
// import has gone, and keeps their ids when asked to, so an import that
// replaces a CD can take back what it wrote. The engine layer sets no update
// hook of its own, so this one is simply removed afterwards.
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
    bool keepIds = false;
    std::vector<qint64> songIds, albumIds;

private:
    static void hook(void* self, int op, const char*, const char* table, sqlite3_int64 rowId) {
        auto* counter = static_cast<InsertCounter*>(self);
        if (op != SQLITE_INSERT)
            return;
        std::vector<qint64>* ids = nullptr;
        if (qstricmp(table, "Song") == 0) {
            ++counter->songs;
            ids = &counter->songIds;
        } else if (qstricmp(table, "Album") == 0) {
            ++counter->albums;
            ids = &counter->albumIds;
        } else {
            return;
        }
        if (counter->keepIds)
            ids->push_back(rowId);
        if (counter->onInsert)
            counter->onInsert();
    }

    sqlite3* m_db;
};

qint64 countRows(const QString& table) {
    Recordset rs = CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM %1"_s.arg(table));
    return rs.Fields(0).toLongLong();
}

// After an import that was to replace a CD ended early: its older songs stay,
// and the rows it wrote are removed again. Says which of the two is now the
// case.
QString takeBack(const QString& cdName, const std::vector<qint64>& songIds,
                 const std::vector<qint64>& albumIds) {
    try {
        const Removal removed = RemoveWrittenRows(cdName, songIds, albumIds);
        return u"The CD \"%1\" was not replaced: its older songs were kept, and the %2 and "
               u"%3 this import wrote were removed."_s.arg(
                   cdName, counted(removed.songs, u"song"_s, u"songs"_s),
                   counted(removed.albums, u"album"_s, u"albums"_s));
    } catch (const Error& e) {
        return u"The CD \"%1\" was not replaced, and the songs this import wrote could not be "
               u"removed again (%2): it now holds its older songs and those new ones. Import "
               u"it again with --replace when the catalogue can be written."_s.arg(cdName,
                                                                                   e.message());
    }
}

enum class ExistingCd { Add, Replace, Cancel };

// What to do with the songs the CD already has: --add or --replace, else
// asked on a terminal. Without either and without a terminal, the import is
// refused, since adding by mistake doubles every song.
ExistingCd existingCd(const QCommandLineParser& parser, const QCommandLineOption& add,
                      const QCommandLineOption& replace, const QString& cdName, qint64 songs) {
    if (parser.isSet(add))
        return ExistingCd::Add;
    if (parser.isSet(replace))
        return ExistingCd::Replace;
    const QString has = u"The CD \"%1\" already has %2 in the catalogue \"%3\"."_s.arg(
        cdName, counted(songs, u"song"_s, u"songs"_s),
        QDir::toNativeSeparators(CatalogDb.FileName()));
    if (!IsTerminal(stdin)) {
        failure(has + u" Give --add to add to them, or --replace to import anew and then "
                      u"remove them. Nothing was written."_s);
        return ExistingCd::Cancel;
    }
    writeErr(has + u'\n');
    switch (AskChoice(u"Add to it, replace it, or cancel?"_s, {u"add"_s, u"replace"_s, u"cancel"_s},
                      2)) {
    case 0:
        return ExistingCd::Add;
    case 1:
        return ExistingCd::Replace;
    default:
        writeErr(u"Nothing was changed.\n"_s);
        return ExistingCd::Cancel;
    }
}

int runImport(const Command& c, const QStringList& args) {
    const QCommandLineOption cdOption(u"cd"_s, {}, u"NAME"_s);
    const QCommandLineOption addOption(u"add"_s);
    const QCommandLineOption replaceOption(u"replace"_s);
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, {cdOption, addOption, replaceOption}))
        return *status;
    if (parser.isSet(addOption) && parser.isSet(replaceOption))
        return usageError(u"give --add or --replace, not both."_s, &c);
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
    bool replacing = false;
    if (const qint64 existing = CountCdSongs(cdName); existing > 0) {
        const ExistingCd choice = existingCd(parser, addOption, replaceOption, cdName, existing);
        if (choice == ExistingCd::Cancel)
            return Failed;
        replacing = choice == ExistingCd::Replace;
    }
    // Rows written from here on have higher ids: the CD's older songs are
    // those at or below it.
    const qint64 lastOlderSong = replacing ? LastSongId() : 0;

    const qint64 songsBefore = countRows(u"Song"_s);
    const qint64 albumsBefore = countRows(u"Album"_s);
    QElapsedTimer clock;
    clock.start();

    ProgressLine progress(IsTerminal(stderr));
    InsertCounter inserts(CatalogDb.handle());
    inserts.keepIds = replacing;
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
    if (scanFailure) {
        if (replacing)
            return failure(u"The import ended early: %1 %2"_s.arg(
                *scanFailure, takeBack(cdName, inserts.songIds, inserts.albumIds)));
        return failure(u"The import ended early: %1"_s.arg(*scanFailure));
    }
    if (replacing) {
        Removal older;
        try {
            older = RemoveCdSongsUpTo(cdName, lastOlderSong);
        } catch (const Error& e) {
            return failure(u"The import ran through, but the older songs of the CD \"%1\" "
                           u"could not be removed (%2): it now holds those and the new ones. "
                           u"Import it again with --replace when the catalogue can be "
                           u"written."_s.arg(cdName, e.message()));
        }
        writeOut(
            u"Replaced the CD \"%1\": removed %2 written before this import, %3 and %4.\n"_s.arg(
                cdName, counted(older.songs, u"song"_s, u"songs"_s),
                counted(older.links, u"album link"_s, u"album links"_s),
                counted(older.albums, u"album"_s, u"albums"_s)));
    }
    return Done;
}

} // namespace

Command ImportCommand() {
    return {u"import"_s, u"import --cd NAME [--add | --replace] FOLDER [--catalog FILE]"_s,
            u"Imports every *.mp3 file in FOLDER and below it under the CD name NAME;\n"
            u"every folder below FOLDER becomes an album. A file name that is not of the\n"
            u"form \"[Artist] Title.mp3\" is asked about when standard input is a\n"
            u"terminal (an empty line keeps the name), and otherwise given up, which\n"
            u"skips the rest of its folder.\n\n"
            u"When the catalogue already has songs under NAME, the import asks on a\n"
            u"terminal whether to add to them, replace them or cancel; otherwise it\n"
            u"needs --add or --replace.\n\n"
            u"  --cd NAME        the CD name stored with every song (may be empty)\n"
            u"  --add            add to the songs the CD already has\n"
            u"  --replace        import the folder, then remove the songs the CD had\n"
            u"                   before; when the import ends early, they stay and what\n"
            u"                   it wrote is removed\n"_s +
                CatalogOptionHelp(),
            &runImport};
}

} // namespace plinkard::cli

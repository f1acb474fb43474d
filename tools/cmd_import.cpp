// import: records a folder tree under a CD name.

#include "command.h"

#include "catalog.h"
#include "cliio.h"
#include "error.h"
#include "prompts.h"
#include "scanner.h"
#include "searchindex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <optional>

#include <csignal>
#include <signal.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

// Counts the Song and Album rows this connection inserts, less those the
// engine undid, so the summary tells what this import stored whatever other
// programs write meanwhile. The engine layer sets no hooks of its own, so
// these are simply removed afterwards.
class InsertCounter {
public:
    explicit InsertCounter(sqlite3* db) : m_db(db) {
        sqlite3_update_hook(m_db, &InsertCounter::inserted, this);
        sqlite3_commit_hook(m_db, &InsertCounter::committed, this);
        sqlite3_rollback_hook(m_db, &InsertCounter::undone, this);
    }
    ~InsertCounter() {
        sqlite3_update_hook(m_db, nullptr, nullptr);
        sqlite3_commit_hook(m_db, nullptr, nullptr);
        sqlite3_rollback_hook(m_db, nullptr, nullptr);
    }
    InsertCounter(const InsertCounter&) = delete;
    InsertCounter& operator=(const InsertCounter&) = delete;

    qint64 songs() const { return m_songs.kept + m_songs.pending; }
    qint64 albums() const { return m_albums.kept + m_albums.pending; }

private:
    struct Count {
        qint64 kept = 0, pending = 0;
    };
    static void inserted(void* self, int op, const char*, const char* table, sqlite3_int64) {
        auto* counter = static_cast<InsertCounter*>(self);
        if (op != SQLITE_INSERT)
            return;
        if (qstricmp(table, "Song") == 0)
            ++counter->m_songs.pending;
        else if (qstricmp(table, "Album") == 0)
            ++counter->m_albums.pending;
    }
    static int committed(void* self) {
        auto* counter = static_cast<InsertCounter*>(self);
        for (Count* c : {&counter->m_songs, &counter->m_albums}) {
            c->kept += c->pending;
            c->pending = 0;
        }
        return 0; // go on with the commit
    }
    static void undone(void* self) {
        auto* counter = static_cast<InsertCounter*>(self);
        counter->m_songs.pending = counter->m_albums.pending = 0;
    }

    sqlite3* m_db;
    Count m_songs, m_albums;
};

// The signal that asked the import to stop, 0 while none has. The handler
// only sets it; the scan looks at it before each file and folder.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void requestStop(int signal) {
    stopSignal = signal;
}

// SIGINT and SIGTERM stop the scan, rather than the process, while it runs.
// Without SA_RESTART, so a prompt waiting for input returns at once.
class StopOnSignals {
public:
    StopOnSignals() {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = &requestStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_int);
        sigaction(SIGTERM, &action, &m_term);
    }
    ~StopOnSignals() {
        sigaction(SIGINT, &m_int, nullptr);
        sigaction(SIGTERM, &m_term, nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction m_int = {};
    struct sigaction m_term = {};
};

// "1 song", "2 songs".
QString counted(qint64 n, const QString& one, const QString& many) {
    return u"%1 %2"_s.arg(n).arg(n == 1 ? one : many);
}

// The scan's reports on the terminal: a line per skipped branch, the
// progress line, and the stop asked for by a signal.
class TerminalReport : public ScanReport {
public:
    TerminalReport(ProgressLine& progress, const InsertCounter& inserts, const QElapsedTimer& clock)
        : m_progress(progress), m_inserts(inserts), m_clock(clock) {}

    void Skipped(const SkippedBranch& branch) override {
        ++skippedFolders;
        m_progress.Clear();
        writeErr(u"%1: skipped %2\n"_s.arg(QLatin1StringView(Program), branch.Text()));
    }
    void FileNotRecorded(const QString&, const QString&) override { ++namesGivenUp; }
    void Progress(qint64) override {
        if (!m_progress.Due())
            return;
        m_progress.Show(u"Importing: %1, %2, %3 s"_s
                            .arg(counted(m_inserts.songs(), u"song"_s, u"songs"_s),
                                 counted(m_inserts.albums(), u"album"_s, u"albums"_s))
                            .arg(m_clock.elapsed() / 1000));
    }
    bool StopRequested() override { return stopSignal != 0; }

    qint64 skippedFolders = 0;
    qint64 namesGivenUp = 0;

private:
    ProgressLine& m_progress;
    const InsertCounter& m_inserts;
    const QElapsedTimer& m_clock;
};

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

    QElapsedTimer clock;
    clock.start();
    ProgressLine progress(IsTerminal(stderr));
    const InsertCounter inserts(CatalogDb.handle());
    TerminalReport report(progress, inserts, clock);
    TerminalPrompts prompts(IsTerminal(stdin), progress);
    const ScopedPrompts installed(&prompts);
    const StopOnSignals stopOnSignals;

    CurrentAlbum = QString();
    std::optional<QString> scanFailure;
    bool interrupted = false;
    try {
        ScanFolder(cdName, folder, &report);
    } catch (const ScanStopped&) {
        interrupted = true;
    } catch (const Error& e) {
        scanFailure = e.message();
    }
    // What was recorded is kept, also after a stop, and becomes searchable
    // through the index (after a stop the next import catches the index up).
    // Where even that fails, the summary still counts what is stored.
    try {
        CatalogDb.Commit();
        if (!interrupted)
            UpdateSearchIndex(CatalogDb);
    } catch (const Error& e) {
        if (!scanFailure)
            scanFailure = e.message();
        interrupted = false;
    }
    progress.Clear();

    const QString seconds = u"%1 s"_s.arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1);
    writeOut(u"%1 and %2 written, %3 given up, %4 skipped, %5.\n"_s.arg(
        counted(inserts.songs(), u"song"_s, u"songs"_s),
        counted(inserts.albums(), u"album"_s, u"albums"_s),
        counted(report.namesGivenUp, u"name"_s, u"names"_s),
        counted(report.skippedFolders, u"folder"_s, u"folders"_s),
        interrupted ? u"interrupted after "_s + seconds : seconds));
    if (interrupted)
        return 128 + int(stopSignal);
    if (scanFailure)
        return failure(u"The import ended early: %1"_s.arg(*scanFailure));
    // Something below the folder was not recorded: not a success.
    return report.skippedFolders > 0 ? Failed : Done;
}

} // namespace

Command ImportCommand() {
    return {u"import"_s, u"import --cd NAME FOLDER [--catalog FILE]"_s,
            u"Imports every *.mp3 file in FOLDER and below it under the CD name NAME;\n"
            u"every folder below FOLDER becomes an album. A file name that is not of the\n"
            u"form \"[Artist] Title.mp3\" is asked about when standard input is a\n"
            u"terminal (an empty line keeps the name), and otherwise given up, which\n"
            u"skips the rest of its folder. Every folder skipped is reported on standard\n"
            u"error. The exit status is 1 when anything below FOLDER was not recorded;\n"
            u"Ctrl+C (SIGINT) or SIGTERM stops the import at the next file, keeps what\n"
            u"was recorded and exits with 130 or 143.\n\n"
            u"  --cd NAME        the CD name stored with every song (may be empty)\n"_s +
                CatalogOptionHelp(),
            &runImport};
}

} // namespace plinkard::cli

// import: records a folder tree under a CD name.

#include "command.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cdupdate.h"
#include "cliio.h"
#include "derivedtexts.h"
#include "error.h"
#include "listsongs.h"
#include "prompts.h"
#include "rowformat.h"
#include "scanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>

#include <optional>
#include <variant>
#include <vector>

#include <csignal>
#include <signal.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

// Counts the Song and Album rows this connection inserted that a commit put
// into the file (a row counts once its commit has succeeded, never when the
// commit failed), so the summary tells what this import stored whatever
// other programs write meanwhile. It observes db's writes while it lives.
class InsertCounter : private WriteObserver {
public:
    explicit InsertCounter(Database& db) : m_db(db) { m_db.SetWriteObserver(this); }
    ~InsertCounter() {
        if (m_db.IsOpen())
            m_db.SetWriteObserver(nullptr);
    }
    InsertCounter(const InsertCounter&) = delete;
    InsertCounter& operator=(const InsertCounter&) = delete;

    qint64 songs() const { return m_songs.kept; }
    qint64 albums() const { return m_albums.kept; }

private:
    struct Count {
        qint64 kept = 0, pending = 0;
    };
    void RowInserted(const char* table, qint64) override {
        Count* count = qstricmp(table, "Song") == 0    ? &m_songs
                       : qstricmp(table, "Album") == 0 ? &m_albums
                                                       : nullptr;
        if (!count)
            return;
        ++count->pending;
    }
    void Committed() override {
        for (Count* c : {&m_songs, &m_albums}) {
            c->kept += c->pending;
            c->pending = 0;
        }
    }
    void RolledBack() override {
        for (Count* c : {&m_songs, &m_albums})
            c->pending = 0;
    }

    Database& m_db;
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

// The scan's reports on the terminal: a line per skipped branch, the
// progress line, and the stop asked for by a signal.
class TerminalReport : public ScanReport {
public:
    TerminalReport(ProgressLine& progress, const QElapsedTimer& clock)
        : m_progress(progress), m_clock(clock) {}

    void Skipped(const SkippedBranch& branch) override {
        ++skippedFolders;
        if (branch.hidden)
            ++hiddenFolders;
        m_progress.Clear();
        writeErr(u"%1: skipped %2\n"_s.arg(QLatin1StringView(Program), branch.Text()));
    }
    void FileNotRecorded(const QString&, const QString&) override { ++namesGivenUp; }
    void FileSkipped(const SkippedFile& file) override {
        ++skippedFiles;
        m_progress.Clear();
        writeErr(u"%1: skipped %2\n"_s.arg(QLatin1StringView(Program), file.Text()));
    }
    void SystemEntrySkipped(const SkippedFile& entry) override {
        ++systemEntries;
        m_progress.Clear();
        writeErr(u"%1: skipped %2\n"_s.arg(QLatin1StringView(Program), entry.Text()));
    }
    void OddNameRecorded(NameRecording how, const QString&, const QString&) override {
        ++recorded[int(how)];
    }
    void ReadAsWindows1252(const QString&) override { ++windows1252Names; }
    // The songs the walk recorded: in the catalogue, or staged by a replace.
    void Progress(qint64 songs) override {
        if (!m_progress.Due())
            return;
        m_progress.Show(u"Importing: %1, %2 s"_s.arg(counted(songs, u"song"_s, u"songs"_s))
                            .arg(m_clock.elapsed() / 1000));
    }
    bool StopRequested() override { return stopSignal != 0; }

    qint64 skippedFolders = 0;
    qint64 hiddenFolders = 0; // of skippedFolders: left out as hidden, no failure
    qint64 namesGivenUp = 0;
    qint64 windows1252Names = 0;
    qint64 skippedFiles = 0;
    qint64 systemEntries = 0; // named like songs, but no files: no failure
    qint64 recorded[3] = {};  // by NameRecording

private:
    ProgressLine& m_progress;
    const QElapsedTimer& m_clock;
};

// The summary's part on names that did not fit, for a policy that records
// or skips them one by one; empty for the others.
QString oddNamesSummary(OddNames policy, const TerminalReport& report) {
    if (policy == OddNames::Ask || policy == OddNames::SkipFolder)
        return {};
    const auto count = [&](NameRecording how) { return report.recorded[int(how)]; };
    return u", names that did not fit: %1 kept, %2 split at a dash, %3 read from tags, %4 "
           u"skipped"_s.arg(count(NameRecording::Kept))
               .arg(count(NameRecording::SplitAtDash))
               .arg(count(NameRecording::ReadFromTags))
               .arg(report.skippedFiles);
}

// The scan's options from --odd-names, --ext and --sizes; a usage error's
// status when they are not right.
std::variant<ScanOptions, int> scanOptions(const CommandLine& line, const QCommandLineOption& odd,
                                           const QCommandLineOption& ext,
                                           const QCommandLineOption& sizes) {
    ScanOptions options;
    options.fileSizes = line.isSet(sizes);
    const QString policies = OddNamesPolicyNames().join(u", "_s);
    if (line.values(odd).size() > 1)
        return line.usageError(u"import takes one --odd-names POLICY."_s);
    if (line.isSet(odd)) {
        const std::optional<OddNames> policy = OddNamesPolicy(line.value(odd));
        if (!policy)
            return line.usageError(
                u"--odd-names takes one of %1, not \"%2\"."_s.arg(policies, line.value(odd)));
        if (*policy == OddNames::Ask && !IsTerminal(stdin))
            return line.usageError(u"--odd-names=ask asks on a terminal, and standard input is "
                                   u"not one; give another policy (%1)."_s.arg(policies));
        options.oddNames = *policy;
    } else {
        options.oddNames = IsTerminal(stdin) ? OddNames::Ask : OddNames::SkipFolder;
    }
    if (line.isSet(ext)) {
        options.extensions.clear();
        for (const QString& value : line.values(ext)) {
            for (const QString& extension : value.split(u',')) {
                const QString lower = extension.trimmed().toLower();
                if (!KnownAudioExtensions().contains(lower))
                    return line.usageError(
                        u"--ext takes extensions from %1, separated by commas, not \"%2\"."_s.arg(
                            KnownAudioExtensions().join(u","_s), extension));
                if (!options.extensions.contains(lower))
                    options.extensions << lower;
            }
        }
    }
    return options;
}

enum class ExistingCd { Add, Replace, Cancel };

// What to do with the songs the CD already has: --add or --replace, else
// asked on a terminal. Without either and without a terminal, the import is
// refused, since adding by mistake doubles every song.
ExistingCd existingCd(const CommandLine& line, const QCommandLineOption& add,
                      const QCommandLineOption& replace, const QString& cdName, qint64 songs) {
    if (line.isSet(add))
        return ExistingCd::Add;
    if (line.isSet(replace))
        return ExistingCd::Replace;
    const QString has = u"The CD \"%1\" already has %2 in the catalogue \"%3\"."_s.arg(
        cdName, counted(songs, u"song"_s, u"songs"_s),
        QDir::toNativeSeparators(CatalogDb.FileName()));
    if (!IsTerminal(stdin)) {
        failure(has + u" Give --add to add to them, or --replace to import the folder in their "
                      u"place. Nothing was written."_s);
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

// A song's texts as an update shows them: the album as the listing shows it.
QJsonObject textsObject(const SongTexts& texts) {
    return {{u"Artist"_s, texts.artist},
            {u"Song"_s, texts.song},
            {u"Album"_s, texts.album ? QJsonValue(AlbumText(*texts.album)) : QJsonValue()}};
}

QJsonObject changeObject(const CdChange& change) {
    QJsonObject object = textsObject(change.texts);
    object.insert(u"Change"_s, CdChangeName(change.kind));
    object.insert(u"Path"_s, change.path ? QJsonValue(*change.path) : QJsonValue());
    if (change.kind == CdChangeKind::Changed)
        object.insert(u"Was"_s, textsObject(change.was));
    return object;
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// One change as a line to read: 'changed: "Live/x.mp3": artist "B" (was
// "A"), song "S", album "Live"'.
QString changeLine(const CdChange& change) {
    const bool changed = change.kind == CdChangeKind::Changed;
    const auto album = [](const SongTexts& t) {
        return t.album ? u"album "_s + quoted(AlbumText(*t.album)) : u"no album"_s;
    };
    const auto part = [&](const QString& name, const QString& now, const QString& was) {
        return changed && now != was ? u"%1 %2 (was %3)"_s.arg(name, quoted(now), quoted(was))
                                     : u"%1 %2"_s.arg(name, quoted(now));
    };
    return u"%1: %2: %3, %4, %5\n"_s.arg(
        CdChangeName(change.kind), change.path ? quoted(*change.path) : u"(no path)"_s,
        part(u"artist"_s, change.texts.artist, change.was.artist),
        part(u"song"_s, change.texts.song, change.was.song),
        changed && change.texts.album != change.was.album
            ? u"%1 (was %2)"_s.arg(album(change.texts), album(change.was))
            : album(change.texts));
}

// import --update: the changes, and unless --dry-run, applying them.
int runUpdate(const CommandLine& line, const QString& cdName, const QString& folder,
              const ScanOptions& options, bool dryRun, bool json) {
    // A dry run only reads the catalogue: the walk goes to the
    // connection's own temporary tables.
    line.openCatalog(dryRun ? CatalogUse::Read : CatalogUse::Write);
    QElapsedTimer clock;
    clock.start();
    ProgressLine progress(IsTerminal(stderr));
    TerminalReport report(progress, clock);
    TerminalPrompts prompts(IsTerminal(stdin), progress);
    const ScopedPrompts installed(&prompts);
    const StopOnSignals stopOnSignals;
    CdUpdate update;
    try {
        update = PreviewCdUpdate(cdName, folder, &report, options, !dryRun);
    } catch (const ScanStopped&) {
        progress.Clear();
        return failure(u"The update was interrupted. The CD \"%1\" was not updated: its songs "
                       u"stay as they were."_s.arg(cdName));
    }
    progress.Clear();
    for (const CdChange& change : update.changes)
        writeOut(json ? JsonLine(changeObject(change)) : changeLine(change));
    // With --json standard output holds the JSON Lines alone.
    const auto say = [json](const QString& text) { json ? writeErr(text) : writeOut(text); };
    say(update.Summary() + u'\n');
    if (dryRun)
        return Done;
    const CdUpdateOutcome outcome =
        ApplyCdUpdate(update, [&](const QString& what, const QString& question) {
            return line.confirmed(what, question);
        });
    if (!outcome.applied)
        return Failed; // declined, and said so
    say(u"Updated the CD \"%1\" in %2 s: %3 and %4 written, %5 removed.\n"_s.arg(cdName)
            .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1)
            .arg(counted(update.Count(CdChangeKind::Added), u"song"_s, u"songs"_s),
                 counted(outcome.albumsAdded, u"album"_s, u"albums"_s),
                 counted(outcome.albumsRemoved, u"album"_s, u"albums"_s)));
    const qint64 failedFolders = report.skippedFolders - report.hiddenFolders;
    return failedFolders > 0 || report.skippedFiles > 0 ? Failed : Done;
}

int runImport(const Command& c, const QStringList& args) {
    const QCommandLineOption cdOption(u"cd"_s, {}, u"NAME"_s);
    const QCommandLineOption addOption(u"add"_s);
    const QCommandLineOption replaceOption(u"replace"_s);
    const QCommandLineOption oddNamesOption(u"odd-names"_s, {}, u"POLICY"_s);
    const QCommandLineOption extOption(u"ext"_s, {}, u"LIST"_s);
    const QCommandLineOption sizesOption(u"sizes"_s);
    const QCommandLineOption updateOption(u"update"_s, {}, u"FOLDER"_s);
    const QCommandLineOption dryRunOption(u"dry-run"_s);
    CommandLine line(c,
                     {.options = {cdOption, addOption, replaceOption, YesOption, oddNamesOption,
                                  extOption, sizesOption, updateOption, dryRunOption, JsonOption}});
    if (auto status = line.parse(args))
        return *status;
    const auto parsed = scanOptions(line, oddNamesOption, extOption, sizesOption);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const ScanOptions& options = std::get<ScanOptions>(parsed);
    const bool updating = line.isSet(updateOption);
    if (line.isSet(addOption) && line.isSet(replaceOption))
        return line.usageError(u"give --add or --replace, not both."_s);
    if (updating && (line.isSet(addOption) || line.isSet(replaceOption)))
        return line.usageError(u"--update FOLDER goes with neither --add nor --replace."_s);
    if (!updating && (line.isSet(dryRunOption) || line.isSet(JsonOption)))
        return line.usageError(u"--dry-run and --json go with --update FOLDER."_s);
    if (!line.isSet(cdOption))
        return line.usageError(u"import needs --cd NAME."_s);
    if (line.values(cdOption).size() > 1)
        return line.usageError(u"import takes one --cd NAME."_s);
    if (updating && line.values(updateOption).size() > 1)
        return line.usageError(u"import takes one --update FOLDER."_s);
    const QStringList folders = updating ? line.values(updateOption) : line.arguments();
    if (updating && !line.arguments().isEmpty())
        return line.usageError(u"--update FOLDER names the folder; give no other FOLDER."_s);
    if (folders.size() != 1)
        return line.usageError(u"import takes one FOLDER."_s);
    const QString cdName = line.value(cdOption);
    const QFileInfo folderInfo(folders.first());
    if (!IsFolder(folderInfo.absoluteFilePath()))
        return failure(u"Cannot import \"%1\": it is not a folder."_s.arg(
            QDir::toNativeSeparators(folders.first())));
    const QString folder = folderInfo.absoluteFilePath();
    if (updating)
        return runUpdate(line, cdName, folder, options, line.isSet(dryRunOption),
                         line.isSet(JsonOption));

    line.openCatalog(CatalogUse::Write);
    bool replacing = false;
    if (const qint64 existing = CountCdSongs(cdName); existing > 0) {
        const ExistingCd choice = existingCd(line, addOption, replaceOption, cdName, existing);
        if (choice == ExistingCd::Cancel)
            return Failed;
        replacing = choice == ExistingCd::Replace;
    }
    QElapsedTimer clock;
    clock.start();
    ProgressLine progress(IsTerminal(stderr));
    InsertCounter inserts(CatalogDb);
    TerminalReport report(progress, clock);
    TerminalPrompts prompts(IsTerminal(stdin), progress);
    const ScopedPrompts installed(&prompts);
    const StopOnSignals stopOnSignals;

    CurrentAlbum = QString();
    std::optional<QString> scanFailure;
    bool interrupted = false;
    std::optional<ReplaceOutcome> replaced;
    try {
        if (replacing)
            replaced = ReplaceCd(
                cdName, folder, &report,
                [&](const QString& what, const QString& question) {
                    progress.Clear();
                    return line.confirmed(what, question);
                },
                options);
        else
            ImportFolder(cdName, folder, &report, options);
    } catch (const ScanStopped&) {
        interrupted = true;
    } catch (const Error& e) {
        scanFailure = e.message();
    }
    // What was recorded is kept, also after a stop, and becomes searchable
    // through the index (after a stop the next import catches the index up).
    // Where even that fails, the summary still counts what is stored. A
    // replace has brought the index up to date itself.
    try {
        CatalogDb.Commit();
        if (!interrupted && !replacing)
            for (const QString& note : UpdateSearchIndex(CatalogDb))
                MsgBox(note);
    } catch (const Error& e) {
        if (!scanFailure)
            scanFailure = e.message();
        interrupted = false;
    }
    progress.Clear();

    const QString seconds = u"%1 s"_s.arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1);
    const QString windows1252 = report.windows1252Names == 0
                                    ? QString()
                                    : u", %1 read as Windows-1252"_s.arg(
                                          counted(report.windows1252Names, u"name"_s, u"names"_s));
    const QString systemEntries =
        report.systemEntries == 0
            ? QString()
            : u", %1 skipped"_s.arg(
                  counted(report.systemEntries, u"system entry"_s, u"system entries"_s));
    writeOut(u"%1 and %2 written, %3 given up, %4 skipped%5%6%7, %8.\n"_s.arg(
        counted(inserts.songs(), u"song"_s, u"songs"_s),
        counted(inserts.albums(), u"album"_s, u"albums"_s),
        counted(report.namesGivenUp, u"name"_s, u"names"_s),
        counted(report.skippedFolders, u"folder"_s, u"folders"_s), systemEntries, windows1252,
        oddNamesSummary(options.oddNames, report),
        interrupted ? u"interrupted after "_s + seconds : seconds));
    if (report.namesGivenUp > 0 && !line.isSet(oddNamesOption) && !IsTerminal(stdin))
        writeErr(u"%1: names not of the form \"[Artist] Title.mp3\" were given up with the rest "
                 u"of their folders; --odd-names=skip-file skips such a file alone, and keep, "
                 u"dash or tags record it.\n"_s.arg(QLatin1StringView(Program)));
    if (replacing && interrupted)
        // Nothing half-replaced is left, so the import failed.
        return failure(u"The import was interrupted. The CD \"%1\" was not replaced: its songs "
                       u"stay as they were."_s.arg(cdName));
    if (interrupted)
        return 128 + int(stopSignal);
    if (scanFailure)
        return failure(replacing ? *scanFailure
                                 : u"The import ended early: %1"_s.arg(*scanFailure));
    if (replaced && !replaced->replaced)
        return Failed; // declined, and said so
    if (replaced) {
        const Removal& older = replaced->rows.removed;
        writeOut(u"Replaced the CD \"%1\": removed %2, %3 and %4 it had before.\n"_s.arg(
            cdName, counted(older.songs, u"song"_s, u"songs"_s),
            counted(older.links, u"album link"_s, u"album links"_s),
            counted(older.albums, u"album"_s, u"albums"_s)));
    }
    // Something below the folder was not recorded: not a success. Hidden
    // folders are left out by every listing, so they are reported and
    // counted but are no failure.
    const qint64 failedFolders = report.skippedFolders - report.hiddenFolders;
    return failedFolders > 0 || report.skippedFiles > 0 ? Failed : Done;
}

} // namespace

Command ImportCommand() {
    return {u"import"_s,
            u"import --cd NAME [--add | --replace [--yes]] [--odd-names POLICY] [--ext LIST] "
            u"[--sizes] (FOLDER | --update FOLDER [--dry-run] [--yes] [--json]) [--catalog FILE]"_s,
            u"Imports every *.mp3 file in FOLDER and below it under the CD name NAME;\n"
            u"every folder below FOLDER becomes an album. A file name that is not of the\n"
            u"form \"[Artist] Title.mp3\" is asked about when standard input is a\n"
            u"terminal (an empty line keeps the name), and otherwise given up, which\n"
            u"skips the rest of its folder; --odd-names chooses another way. Hidden\n"
            u"folders (a leading \".\") are skipped. Every folder or file skipped is\n"
            u"reported on standard error, and so is every system entry named like a\n"
            u"song (a named pipe, a device, a socket, a link that leads to nothing),\n"
            u"which is counted in the summary. A name that is not UTF-8 is read as\n"
            u"Windows-1252, and counted in the summary. The exit status is 1 when\n"
            u"anything below FOLDER was not recorded (hidden folders and system\n"
            u"entries aside); Ctrl+C\n"
            u"(SIGINT) or SIGTERM stops the import at the next file, keeps what was\n"
            u"recorded and exits with 130 or 143.\n\n"
            u"Each song's Path records where it lies below FOLDER (list --json), and the\n"
            u"CD's details record when, from which folder and from which volume (its\n"
            u"label, UUID, capacity and free space) it was imported (cds --json), so\n"
            u"that locate finds the folder again, also on that volume mounted elsewhere.\n\n"
            u"When the catalogue already has songs under NAME, the import asks on a\n"
            u"terminal whether to add to them, replace them or cancel; otherwise it\n"
            u"needs --add or --replace. A replace reads the whole folder first and then\n"
            u"puts its songs in the place of the CD's in one step: stopped, failed or\n"
            u"killed before that, it leaves the CD as it was. It refuses a folder that\n"
            u"holds no songs, and asks first (or needs --yes) when the folder holds\n"
            u"fewer than half the songs the CD has.\n\n"
            u"--update FOLDER compares the folder, walked as an import walks it, with the\n"
            u"CD's songs by their paths below the folder (songs recorded without a path:\n"
            u"by artist, title and album), prints one line per song added, gone or\n"
            u"changed (another artist, title or album at the same path; a renamed or\n"
            u"moved file is gone and added), then \"N added, N gone, N changed, N\n"
            u"unchanged\", and applies the changes in one step: unchanged songs are\n"
            u"left as they are, gone ones removed with the albums no other song has,\n"
            u"changed ones updated in place, added ones linked to their folder's album.\n"
            u"Killed at any moment, it leaves the CD as it was or as updated. It refuses\n"
            u"a folder that holds no songs, and asks first (or needs --yes) when more\n"
            u"than half of the CD's songs would go. A CD not in the catalogue yet is\n"
            u"imported.\n\n"
            u"  --cd NAME        the CD name stored with every song (may be empty)\n"
            u"  --add            add to the songs the CD already has\n"
            u"  --replace        import the folder in the place of the songs the CD has;\n"
            u"                   when the import ends early (or is stopped), they stay,\n"
            u"                   nothing is written, and it exits with 1\n"
            u"  --update FOLDER  update the CD from FOLDER, showing what changes\n"
            u"  --dry-run        with --update: only show what would change, exit 0\n"
            u"  --json           with --update: one JSON object per change on standard\n"
            u"                   output, {\"Change\": \"added\" | \"gone\" | \"changed\",\n"
            u"                   \"Path\", \"Artist\", \"Song\", \"Album\"}, a changed one\n"
            u"                   with \"Was\": {\"Artist\", \"Song\", \"Album\"}; the summary\n"
            u"                   on standard error\n"_s +
                YesOptionHelp() +
                u"  --odd-names POLICY\n"
                u"                   what to do with a name not of the form\n"
                u"                   \"[Artist] Title.mp3\" (names of that form are always\n"
                u"                   split the same way):\n"
                u"                   ask          ask on the terminal (the default there)\n"
                u"                   skip-folder  give it up and skip the rest of its\n"
                u"                                folder (the default otherwise)\n"
                u"                   skip-file    skip that file alone\n"
                u"                   keep         an empty artist, the name without its\n"
                u"                                extension as the title\n"
                u"                   dash         \"Artist - Title\": split at the first\n"
                u"                                \" - \"; without one, as keep\n"
                u"                   tags         artist and title from the file's own tags\n"
                u"                                (ID3v2, ID3v1, Vorbis comments, MP4);\n"
                u"                                without a title there, as dash\n"
                u"                   The summary counts the names kept, split at a dash,\n"
                u"                   read from tags and skipped.\n"
                u"  --ext LIST       the extensions to import, separated by commas, from\n"
                u"                   mp3,ogg,flac,m4a,opus (any letter case; mp3 when not\n"
                u"                   given); a title loses its own extension\n"
                u"  --sizes          store each file's size in bytes, as the folder gives it\n"
                u"                   (the file itself is not read)\n"_s +
                CatalogOptionHelp(),
            &runImport};
}

} // namespace plinkard::cli

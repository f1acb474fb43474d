// plinkard-bench: import, listing, search, sorting and memory figures on
// generated collection trees, each next to its limit measured in the same
// run, and whether it meets its target.

#include "catalog.h"
#include "cdcommands.h"
#include "derivedtexts.h"
#include "form2.h"
#include "listsongs.h"
#include "mdiparent.h"
#include "measure.h"
#include "prompts.h"
#include "resultmodel.h"
#include "scanner.h"
#include "treegen.h"

#include <QApplication>
#include <QCollator>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMdiArea>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::bench {

namespace {

// The size the targets are set for.
constexpr int TargetSize = 100000;
constexpr int SmokeSize = 300;
constexpr double ConvertTarget = 1.5;        // x plinkard-catalog import of the same songs
constexpr double ImportTarget = 1.3;         // x (bare walk + bulk insert and index)
constexpr double ListingTarget = 3.0;        // x one join query
constexpr double CliListTarget = 1.5;        // x the sqlite3 shell's join
constexpr double CliListRssTarget = 50.0;    // MB
constexpr double StreamLockTarget = 1.0;     // x the windows' listing (ListSongs into a list)
constexpr double CliSearchAllowance = 0.003; // s over the tool's own start-up
constexpr double PlocateTarget = 3.0;        // x plocate -i of the same term
constexpr double ListAllTarget = 0.6;        // s
constexpr double RareSearchTarget = 0.020;   // s
constexpr double NoRunSearchTarget = 1.5;    // x the built-in LIKE scan
constexpr double NoRunPerRow = 1e-6;         // s per row found, on top
constexpr double LooseSearchTarget = 3.0;    // x the plain search of the same name
constexpr double SortTarget = 0.5;           // s
// A CD's removal and renaming change its songs' search texts row by row.
constexpr int CdSongs = 1000;
constexpr double CdChangeTarget = 0.3; // s, on an open catalogue
constexpr double ReplaceTarget = 1.5;  // x a new import of the same folder
// An update of that CD from its folder with 10 of its songs changed, against
// a replace of it; its dry run against the replace's walk into staging.
constexpr int UpdateChangedSongs = 10;
constexpr double UpdateTarget = 1.5; // x the replace
constexpr double DryRunTarget = 1.2; // x the replace's staging walk
// The walk of an import into a catalogue with the search index, its rows
// logged in bulk at each commit, against the same walk into a copy without
// the logging triggers.
constexpr double BulkWalkTarget = 1.1;
// The progress report's own work at every song, against the import.
constexpr double ProgressTarget = 0.01; // x the import
// An import that stores each file's size, against the same import without.
constexpr double SizedImportTarget = 1.2;  // x the import
constexpr double RssTarget = 300.0;        // MB
constexpr double CommandRssTarget = 100.0; // MB, any command-line process
constexpr double CdsRssTarget = 50.0;      // MB
constexpr double GroupByTarget = 1.2;      // x the sqlite3 shell's GROUP BY (cds, duplicates)
constexpr double CheckTarget = 5.0;        // x the sqlite3 shell's integrity_check
// The whole import against one find walk piped into one sqlite3
// transaction that fills the three tables by set operations and builds
// four external-content FTS5 trigram tables over the searched texts, and
// the catalogue file against that one.
constexpr double ShellImportTarget = 1.6;
constexpr double ShellFileTarget = 1.8;
constexpr double ImportGrowthTarget = 1.15; // x, per song, over every size
constexpr double GrowthTarget = 1.5;        // x, per row listed, over every size
// Rounds are added, up to this many times the rounds asked for, while a
// verdict is within this share of its target: a verdict on the edge is
// taken from more rounds, so it does not flip with the machine's noise.
constexpr int MaxRoundsFactor = 2;
constexpr double EdgeShare = 0.1;

void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void progress(const QString& text) {
    std::fputs((text + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// Answers every box at once: the benchmark waits for nobody. Counts the
// input boxes, since an import that prompts is not measuring the import.
class QuietPrompts : public Prompts {
public:
    void MsgBox(const QString&) override {}
    QString InputBox(const QString&, const QString&, const QString&) override {
        ++inputs;
        return {};
    }
    int inputs = 0;

private:
    ScopedPrompts m_installed{this};
};

struct Options {
    std::vector<int> sizes;
    int runs = 5;
    std::uint64_t seed = 1;
    QString work;
    int targetSize = TargetSize;
    QStringList only; // the parts measured; empty: all
    bool measures(const QString& part) const { return only.isEmpty() || only.contains(part); }
};

// One line of the table.
struct Line {
    explicit Line(QString text, bool part = false) : label(std::move(text)), indent(part) {}

    QString label;
    bool indent;      // a part or a limit of the line above
    qint64 rows = -1; // rows listed, -1 when not a listing
    Samples value;    // seconds, or MB when mb
    bool mb = false;
    // A figure with a limit has a ratio as its target; one without has the
    // value itself.
    QString limitLabel;
    Samples limit;
    Samples plus;          // seconds allowed on top of target x limit, measured
    double target = 0;     // 0: none
    double allowance = 0;  // seconds allowed on top of target x limit
    double perRow = 0;     // seconds per row found allowed on top
    bool absolute = false; // the target is a value even with a limit shown

    double ratio() const { return limit.empty() ? 0 : value.median() / limit.median(); }
    bool hasTarget() const { return target > 0; }
    // The most the value may be.
    double bound() const {
        return (limit.empty() || absolute ? target : target * limit.median()) + allowance +
               (plus.empty() ? 0 : plus.median()) + perRow * double(std::max<qint64>(rows, 0));
    }
    bool met() const { return value.median() <= bound(); }
    bool onEdge() const {
        return hasTarget() && !value.empty() && std::abs(value.median() / bound() - 1) < EdgeShare;
    }
};

struct SizeResult {
    int size = 0;
    int rounds = 0;
    qint64 listed = 0;
    // Seconds per song imported or per row listed, medians.
    double importPerSong = 0, limitPerSong = 0;
    double listingPerRow = 0, joinPerRow = 0, listAllPerRow = 0;
    std::vector<Line> lines;
};

QString number(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}

QString timeText(double seconds) {
    const double ms = seconds * 1000;
    return QString::number(ms, 'f', ms < 10 ? 2 : 1) + u" ms"_s;
}

QString valueText(const Line& l, double v) {
    return l.mb ? QString::number(v, 'f', 1) + u" MB"_s : timeText(v);
}

QString microText(double seconds) {
    return QString::number(seconds * 1e6, 'f', 2) + u" µs"_s;
}

// Lets the windows take the events a change posted: the delayed layout,
// then the painting.
void Settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

Form2* NewestResultWindow(const MDIParent& main) {
    const auto windows = main.mdiArea()->subWindowList(QMdiArea::CreationOrder);
    return windows.isEmpty() ? nullptr : qobject_cast<Form2*>(windows.last());
}

// A field of /proc/self/status in kB, -1 when there is none.
long StatusKb(const char* field) {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Failures of figures that would not measure what they claim: the
// benchmark then ends with status 1.
class Checks {
public:
    void expect(bool ok, const QString& what) {
        if (!ok) {
            progress(u"CHECK FAILED: "_s + what);
            ++m_failures;
        }
    }
    int failures() const { return m_failures; }

private:
    int m_failures = 0;
};

// A fixed piece of work whose time shows how fast the machine ran in each
// round. A loop through memory that the compiler must not keep in a
// register: of the loops tried, it slows down most when the machine is
// shared with busy neighbours.
double MachineWork() {
    return Seconds([] {
        volatile std::uint64_t x = 0;
        for (std::uint64_t i = 0; i < 20000000; ++i)
            x = x + i;
    });
}

// The import's limit: the paths below the tree (from find, each ended by
// \036) imported into a table, split by instr/substr/trim into folders,
// albums, artists and titles ("[Artist] Title.mp3"), each song keeping its
// path as the program's Path does, the three tables
// filled by set operations and four external-content FTS5 trigram tables
// built over the searched texts with 'rebuild', all in one transaction.
const QStringList ShellImport = {
    QStringLiteral(".mode ascii"),
    QStringLiteral(
        "CREATE TABLE Song(Song_ID INTEGER PRIMARY KEY AUTOINCREMENT, Song_Name TEXT, Artist "
        "TEXT, CD_Location TEXT, File_size INTEGER, Path TEXT); CREATE TABLE Album(Album_ID "
        "INTEGER PRIMARY "
        "KEY AUTOINCREMENT, Album_Name TEXT); CREATE INDEX Album_Name_Index ON "
        "Album(Album_Name); CREATE TABLE Song_With_Album(Song_ID INTEGER, Album_ID INTEGER); "
        "CREATE INDEX Song_With_Album_Song_Index ON Song_With_Album(Song_ID); CREATE TEMP TABLE "
        "p(path TEXT);"),
    QStringLiteral(".import /dev/stdin p"),
    QStringLiteral(
        "BEGIN; CREATE TEMP TABLE f AS SELECT row_number() OVER (ORDER BY path) AS id, path, "
        "substr(path, length(dir) + 1) AS name, CASE WHEN dir = '' THEN NULL ELSE "
        "substr(rtrim(dir, '/'), length(rtrim(rtrim(dir, '/'), replace(rtrim(dir, '/'), '/', "
        "''))) + 1) END AS album FROM (SELECT path, rtrim(path, replace(path, '/', '')) AS dir "
        "FROM p); INSERT INTO Album(Album_Name) SELECT album FROM f WHERE album IS NOT NULL "
        "GROUP BY album ORDER BY min(id); INSERT INTO Song(Song_ID, Song_Name, Artist, "
        "CD_Location, Path) SELECT id, trim(substr(name, instr(name, ']') + 1, length(name) - "
        "instr(name, ']') - 4)), trim(substr(name, 2, instr(name, ']') - 2)), 'Bench CD', path "
        "FROM f "
        "ORDER BY id; INSERT INTO Song_With_Album(Song_ID, Album_ID) SELECT f.id, a.Album_ID "
        "FROM f INNER JOIN Album AS a ON a.Album_Name = f.album ORDER BY f.id; CREATE VIRTUAL "
        "TABLE Index_Artist USING fts5(Artist, content='Song', content_rowid='Song_ID', "
        "columnsize=0, detail=none, tokenize='trigram'); CREATE VIRTUAL TABLE Index_Song USING "
        "fts5(Song_Name, content='Song', content_rowid='Song_ID', columnsize=0, detail=none, "
        "tokenize='trigram'); CREATE VIRTUAL TABLE Index_CD USING fts5(CD_Location, "
        "content='Song', content_rowid='Song_ID', columnsize=0, detail=none, "
        "tokenize='trigram'); CREATE VIRTUAL TABLE Index_Album USING fts5(Album_Name, "
        "content='Album', content_rowid='Album_ID', columnsize=0, detail=none, "
        "tokenize='trigram'); INSERT INTO Index_Artist(Index_Artist) VALUES ('rebuild'); INSERT "
        "INTO Index_Song(Index_Song) VALUES ('rebuild'); INSERT INTO Index_CD(Index_CD) VALUES "
        "('rebuild'); INSERT INTO Index_Album(Index_Album) VALUES ('rebuild'); COMMIT;"),
};

// The sqlite3 shell's statements that the CD commands are held to: the
// songs of each CD counted by one GROUP BY; the same CDs with their songs
// and albums as `cds` lists them (with the built-in upper() for the order);
// the songs on more than one CD, by upper() of the trimmed artist and title.
const QString CdsGroupBy = u"SELECT CD_Location, COUNT(*) FROM Song GROUP BY CD_Location"_s;
const QString CdsSameRows =
    u"SELECT c.CD, c.Songs, COALESCE(a.Albums, 0) FROM (SELECT CD_Location AS CD, COUNT(*) AS "
    u"Songs FROM Song GROUP BY CD_Location) AS c LEFT JOIN (SELECT Song.CD_Location AS CD, "
    u"COUNT(DISTINCT Album.Album_ID) AS Albums FROM Song INNER JOIN Song_With_Album ON "
    u"Song.Song_ID = Song_With_Album.Song_ID INNER JOIN Album ON Album.Album_ID = "
    u"Song_With_Album.Album_ID GROUP BY Song.CD_Location) AS a ON a.CD IS c.CD ORDER BY "
    u"upper(c.CD), c.CD"_s;
const QString DuplicatesGroupBy =
    u"SELECT upper(trim(Artist)), upper(trim(Song_Name)), COUNT(DISTINCT CD_Location) FROM Song "
    u"GROUP BY 1, 2 HAVING COUNT(DISTINCT CD_Location) > 1"_s;

// The search index's copy of the texts compared with the tables, as the
// catalogue check compares them (the copy holds the texts folded by a
// function of the program's, for which lower() stands in).
const QString IndexComparison =
    u"SELECT (SELECT count(*) FROM Song AS r LEFT JOIN Search_Text_Song AS c ON c.Song_ID = "
    u"r.Song_ID WHERE r.Song_ID NOT IN (SELECT Song_ID FROM Search_Pending_Song) AND (c.Song_ID "
    u"IS NULL OR lower(r.Artist) IS NOT c.Artist OR lower(r.Song_Name) IS NOT c.Song_Name OR "
    u"lower(r.CD_Location) IS "
    u"NOT c.CD_Location)) + (SELECT count(*) FROM Search_Text_Song AS c WHERE c.Song_ID NOT IN "
    u"(SELECT Song_ID FROM Search_Pending_Song) AND NOT EXISTS (SELECT 1 FROM Song AS r WHERE "
    u"r.Song_ID = c.Song_ID)); SELECT (SELECT count(*) FROM Album AS r LEFT JOIN "
    u"Search_Text_Album AS c ON c.Album_ID = r.Album_ID WHERE r.Album_ID NOT IN (SELECT Album_ID "
    u"FROM Search_Pending_Album) AND (c.Album_ID IS NULL OR lower(r.Album_Name) IS NOT "
    u"c.Album_Name)) + "
    u"(SELECT count(*) FROM Search_Text_Album AS c WHERE c.Album_ID NOT IN (SELECT Album_ID FROM "
    u"Search_Pending_Album) AND NOT EXISTS (SELECT 1 FROM Album AS r WHERE r.Album_ID = "
    u"c.Album_ID));"_s;

// Measures one size. Every figure is taken once per round and the rounds
// run one after another, so a spell of slowness on a shared machine falls
// on every figure alike instead of on all runs of one of them, and each
// limit is taken in the same round as its figure.
class Bench {
public:
    Bench(const Options& options, Checks& checks) : m_opt(options), m_checks(checks) {}
    ~Bench() {
        try {
            CatalogDb.Close();
        } catch (const Error&) {
        }
        if (!m_catalogues.isEmpty())
            QDir(m_catalogues).removeRecursively();
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    SizeResult run(int size);

private:
    struct Search {
        QString field, table, term, caption;
        Matching matching = Matching::Plain;
        std::size_t plain = 0; // loose: the plain search whose time is its limit
    };

    void prepareJetFile(const CatalogRows& rows);
    CatalogRows prepareImport(const TreePlan& plan, const QString& tree);
    void prepareCollection(const TreePlan& plan, const QString& tree);
    void roundImport(const TreePlan& plan, const QString& tree, const CatalogRows& rows);
    void roundProcesses(const QString& tree);
    void roundListing();
    void roundSearches(bool warmUp);
    void roundWindows(MDIParent& main, bool warmUp);
    void measureMemory();
    void prepareCds(const TreePlan& plan, const QString& tree);
    void roundCds();
    void openCollection() { OpenCatalogFile(m_collectionFile); }

    const Options& m_opt;
    Checks& m_checks;
    QuietPrompts m_prompts;
    QString m_catalogues; // this size's catalogues
    QString m_collection, m_collectionFile;
    qint64 m_listed = 0;
    int m_rounds = 0;

    Line m_machine{u"fixed CPU work (machine speed)"_s};
    Line m_import{u"import: ScanFolder + AddSong, commit"_s};
    Line m_reported{u"the same with the windows' progress report"_s, true};
    Line m_reportAlone{u"the progress report alone, once per song"_s, true};
    Line m_sized{u"the same storing file sizes (import --sizes)"_s, true};
    Line m_walk{u"bare walk (readdir, as find)"_s, true};
    Line m_bulk{u"bulk insert and index, 1 transaction"_s, true};
    Line m_cliImport{u"plinkard-catalog import (process)"_s};
    // The same songs converted from a Jet file of the first version, written
    // by tests/jetwriter.py (its usage maps of the kind for 512 pages and
    // more).
    QString m_jetFile;
    Line m_convert{u"plinkard-catalog convert of a Jet file (process)"_s};
    Line m_cliImportRss{u"peak RSS of plinkard-catalog import"_s, true};
    Line m_updatedb{u"updatedb of plocate, same tree"_s, true};
    Line m_shellImport{u"find | sqlite3, 1 transaction, 4 FTS5 tables"_s, true};
    Line m_fileSize{u"catalogue file after the import"_s};
    Line m_cliList{u"plinkard-catalog list (process)"_s};
    Line m_cliListRss{u"peak RSS of plinkard-catalog list"_s, true};
    Line m_cliSearch{u"plinkard-catalog search, rare artist"_s};
    Line m_cliStart{u"start-up: search, empty catalogue"_s, true};
    Line m_sqliteLike{u"sqlite3 shell, LIKE, same artist"_s, true};
    Line m_plocate{u"the same search against plocate -i"_s, true};
    Line m_plocateAlone{u"plocate -i, same term"_s, true};
    Line m_cliSearchRss{u"peak RSS of plinkard-catalog search"_s, true};
    Line m_cliCds{u"plinkard-catalog cds (process)"_s};
    Line m_cliCdsRss{u"peak RSS of plinkard-catalog cds"_s, true};
    Line m_cdsBare{u"sqlite3 shell, the bare GROUP BY of the CDs' songs"_s, true};
    Line m_cliDups{u"plinkard-catalog duplicates (process)"_s};
    Line m_cliDupsRss{u"peak RSS of plinkard-catalog duplicates"_s, true};
    Line m_cliDupsTwice{u"plinkard-catalog duplicates, songs on 2 CDs"_s};
    Line m_cliDupsTwiceRss{u"peak RSS of plinkard-catalog duplicates"_s, true};
    Line m_cliCheck{u"plinkard-catalog check (process)"_s};
    Line m_cliCheckRss{u"peak RSS of plinkard-catalog check"_s, true};
    Line m_indexCheck{u"sqlite3 shell, the search index's checks"_s, true};
    QString m_twoCdFile;
    Line m_cliCommon{u"plinkard-catalog search, artist \"the\""_s};
    QString m_emptyFile, m_plocateDb, m_updatedbDb;
    QString m_rareArtist;
    Line m_open{u"open the catalogue (schema and quick check)"_s};
    Line m_listing{u"ListSongs, every song, into a list"_s};
    Line m_join{u"one join query, into a list"_s, true};
    Line m_chunkLock{u"read lock of a streamed listing (CLI): its spool"_s};
    Line m_wholeLock{u"read lock of a whole listing (windows)"_s};
    std::vector<Search> m_searchSpecs;
    std::vector<Line> m_searches;
    std::vector<Line> m_likes; // the built-in LIKE scan of each search
    Line m_listAll{u"\"List All\" into a shown Form2"_s};
    std::vector<Line> m_sorts;
    Line m_peak{u"peak RSS, process with the listed Form2"_s};
    Line m_before{u"before the listing (window, engine, Qt)"_s, true};
    // A CD of about CdSongs songs imported into a copy of the collection,
    // then replaced, renamed and removed, each on the open catalogue.
    QString m_cdFile, m_cdFolder;
    QString m_cdPlainFile; // a copy without the logging triggers
    qint64 m_cdSongs = 0;
    Line m_cdOpen{u"open for writing (checks, index upkeep)"_s};
    Line m_cdImport{u"import of a new CD (ScanFolder, index)"_s};
    Line m_cdWalk{u"its walk, rows logged in bulk (ScanFolder)"_s, true};
    Line m_cdReplace{u"replace of that CD by the same folder"_s, true};
    Line m_cdUpdate{u"update of that CD, 10 songs changed"_s, true};
    Line m_cdDryRun{u"its dry run (walk, comparison)"_s, true};
    Line m_cdRename{u"rename-cd of that CD"_s, true};
    Line m_cdRemove{u"remove of that CD"_s, true};
};

SizeResult Bench::run(int size) {
    const TreePlan plan = PlanTree(size, m_opt.seed);
    const QString tree = m_opt.work + u"/tree-%1-s%2"_s.arg(size).arg(m_opt.seed);
    progress(u"N = %1: the tree %2"_s.arg(number(size), tree));
    if (WriteTree(plan, tree))
        progress(u"  written"_s);
    m_catalogues = m_opt.work + u"/catalogues-%1"_s.arg(QCoreApplication::applicationPid());
    QDir(m_catalogues).removeRecursively();
    QDir().mkpath(m_catalogues);
    // Warm file cache: every figure reads a tree listed before.
    m_checks.expect(Walk(tree) == size, u"the walk sees every song"_s);

    const bool import = m_opt.measures(u"import"_s);
    const bool listing = m_opt.measures(u"listing"_s);
    const bool search = m_opt.measures(u"search"_s);
    const bool windows = m_opt.measures(u"windows"_s);
    const bool memory = m_opt.measures(u"memory"_s);
    const bool commands = m_opt.measures(u"commands"_s);
    const bool cds = m_opt.measures(u"cds"_s);

    CatalogRows rows;
    if (import)
        rows = prepareImport(plan, tree);
    if (listing || search || windows || memory || commands || cds)
        prepareCollection(plan, tree);
    if (cds)
        prepareCds(plan, tree);

    {
        std::unique_ptr<MDIParent> main;
        const QString previous = QDir::currentPath();
        if (windows) {
            // The program opens mpeg3.mdb in the folder it starts in.
            QDir::setCurrent(m_collection);
            main = std::make_unique<MDIParent>();
            main->show();
            Settle();
        }
        if (search)
            roundSearches(true);
        if (windows)
            roundWindows(*main, true);
        // The lines whose verdicts are judged in the rounds.
        auto onEdge = [&] {
            std::vector<const Line*> judged = {
                &m_import,    &m_listing, &m_listAll,   &m_cliList,      &m_cliSearch,
                &m_plocate,   &m_cliCds,  &m_cliDups,   &m_cliDupsTwice, &m_cliCheck,
                &m_cliImport, &m_sized,   &m_cdReplace, &m_cdRename,     &m_cdRemove,
                &m_fileSize,  &m_convert, &m_cdUpdate,  &m_cdDryRun};
            for (const Line& l : m_searches)
                judged.push_back(&l);
            for (const Line& l : m_sorts)
                judged.push_back(&l);
            return std::any_of(judged.begin(), judged.end(),
                               [](const Line* l) { return l->onEdge(); });
        };
        int rounds = 0;
        for (; rounds < m_opt.runs || (rounds < m_opt.runs * MaxRoundsFactor && onEdge());
             ++rounds) {
            progress(u"  round %1"_s.arg(rounds + 1));
            m_machine.value.add(MachineWork());
            if (import)
                roundImport(plan, tree, rows);
            if (!m_collectionFile.isEmpty()) {
                CatalogDb.Close();
                m_open.value.add(Seconds([&] { openCollection(); }));
            }
            if (listing)
                roundListing();
            if (search)
                roundSearches(false);
            if (windows)
                roundWindows(*main, false);
            if (import || listing || search || commands)
                roundProcesses(tree);
            if (cds)
                roundCds();
        }
        m_rounds = rounds;
        main.reset();
        Settle();
        QDir::setCurrent(previous);
    }
    CatalogDb.Close();
    if (memory)
        measureMemory();
    QDir(m_catalogues).removeRecursively();

    SizeResult result;
    result.size = size;
    result.rounds = m_rounds;
    result.listed = m_listed;
    auto add = [&](const Line& l) {
        if (!l.value.empty())
            result.lines.push_back(l);
    };
    add(m_import);
    add(m_reported);
    add(m_reportAlone);
    add(m_sized);
    add(m_walk);
    add(m_bulk);
    add(m_cliImport);
    add(m_convert);
    add(m_cliImportRss);
    add(m_updatedb);
    add(m_shellImport);
    add(m_fileSize);
    add(m_open);
    add(m_listing);
    add(m_join);
    add(m_chunkLock);
    add(m_wholeLock);
    add(m_cliList);
    add(m_cliListRss);
    for (const Line& l : m_searches)
        add(l);
    add(m_cliSearch);
    add(m_cliStart);
    add(m_sqliteLike);
    add(m_plocateAlone);
    add(m_plocate);
    add(m_cliSearchRss);
    add(m_cliCommon);
    add(m_cliCds);
    add(m_cliCdsRss);
    add(m_cdsBare);
    add(m_cliDups);
    add(m_cliDupsRss);
    add(m_cliDupsTwice);
    add(m_cliDupsTwiceRss);
    add(m_cliCheck);
    add(m_cliCheckRss);
    add(m_indexCheck);
    add(m_cdOpen);
    add(m_cdImport);
    add(m_cdWalk);
    add(m_cdReplace);
    add(m_cdUpdate);
    add(m_cdDryRun);
    add(m_cdRename);
    add(m_cdRemove);
    add(m_listAll);
    for (const Line& l : m_sorts)
        add(l);
    add(m_peak);
    add(m_before);
    add(m_machine);
    if (!m_import.value.empty()) {
        result.importPerSong = m_import.value.median() / size;
        result.limitPerSong = m_import.limit.median() / size;
    }
    if (m_listed > 0) {
        result.listingPerRow = m_listing.value.median() / double(m_listed);
        result.joinPerRow = m_join.value.median() / double(m_listed);
        result.listAllPerRow = m_listAll.value.median() / double(m_listed);
    }
    return result;
}

// The import's rows as a Jet file of the first version, and one untimed
// conversion of it that must give the same rows back.
void Bench::prepareJetFile(const CatalogRows& rows) {
    progress(u"  the same songs in a Jet file"_s);
    auto text = [](const CatalogRows::Value& v) {
        return v ? QJsonValue(QString::fromUtf8(*v)) : QJsonValue();
    };
    QJsonArray songs, albums, links;
    for (const CatalogRows::Song& song : rows.songs)
        songs.append(QJsonArray{song.id, text(song.name), text(song.artist), text(song.cd),
                                song.size ? QJsonValue(song.size->toLongLong()) : QJsonValue()});
    for (const CatalogRows::Album& album : rows.albums)
        albums.append(QJsonArray{album.id, text(album.name)});
    for (const CatalogRows::Link& link : rows.links)
        links.append(QJsonArray{link.songId, link.albumId});
    const QString json = m_catalogues + u"/jet-rows.json"_s;
    QFile out(json);
    m_checks.expect(out.open(QIODevice::WriteOnly) &&
                        out.write(QJsonDocument(QJsonObject{{u"Song"_s, songs},
                                                            {u"Album"_s, albums},
                                                            {u"Song_With_Album"_s, links}})
                                      .toJson(QJsonDocument::Compact)) > 0,
                    u"the rows for the Jet file are written"_s);
    out.close();
    m_jetFile = m_catalogues + u"/first-version.mdb"_s;
    const ProcessFigures w =
        RunProcess({QStringLiteral(PLINKARD_PYTHON), QStringLiteral(PLINKARD_JETWRITER), u"rows"_s,
                    json, m_jetFile});
    m_checks.expect(w.status == 0, u"tests/jetwriter.py writes the Jet file"_s);
    const QString converted = m_catalogues + u"/converted.mdb"_s;
    const ProcessFigures c =
        RunProcess({QString::fromUtf8(PLINKARD_CATALOG_EXE), u"convert"_s, m_jetFile, converted});
    // The first version recorded no paths.
    CatalogRows withoutPaths = rows;
    for (CatalogRows::Song& song : withoutPaths.songs)
        song.path.reset();
    m_checks.expect(c.status == 0 && ReadRows(converted) == withoutPaths,
                    u"the conversion of the Jet file gives the import's rows back"_s);
    RemoveCatalog(converted);
    m_convert.limitLabel = u"import (process)"_s;
    m_convert.target = ConvertTarget;
}

CatalogRows Bench::prepareImport(const TreePlan& plan, const QString& tree) {
    progress(u"  the import's rows"_s);
    // The rows the import writes, from an untimed first import that also
    // warms everything up.
    const QString file = m_catalogues + u"/import.mdb"_s;
    TimeImport(tree, u"Bench CD – l'été"_s, file);
    m_checks.expect(m_prompts.inputs == 0, u"the import asks nothing"_s);
    CatalogRows rows = ReadRows(file);
    m_checks.expect(rows.songs.size() == size_t(plan.files), u"the import records every song"_s);
    m_checks.expect(rows.albums.size() == plan.folders.size() - 1,
                    u"the import records every folder below the top as an album"_s);
    m_checks.expect(rows.links.size() == size_t(plan.files) - size_t(plan.topSongs.size()),
                    u"the import links every song below the top folder"_s);
    const QString bulk = m_catalogues + u"/bulk.mdb"_s;
    TimeBulkInsert(rows, bulk);
    m_checks.expect(ReadRows(bulk) == rows, u"the bulk insert writes the import's rows"_s);
    m_import.limitLabel = u"walk + bulk"_s;
    m_import.target = ImportTarget;
    m_cliImportRss.mb = true;
    m_cliImportRss.target = CommandRssTarget;
    if (Installed(u"sqlite3"_s)) {
        m_cliImport.limitLabel = u"find | sqlite3"_s;
        m_cliImport.target = ShellImportTarget;
        m_fileSize.limitLabel = u"its file"_s;
        m_fileSize.target = ShellFileTarget;
        m_fileSize.mb = true;
    }
    if (Installed(u"updatedb"_s))
        m_updatedbDb = m_catalogues + u"/updatedb.db"_s;
    // Whole imports with and without the report differ by less than the
    // rounds' noise, which a shared machine can make larger than any target:
    // shown, not judged. The report's own cost is judged alone.
    m_reported.limitLabel = u"import"_s;
    m_reportAlone.limitLabel = u"import"_s;
    m_reportAlone.target = ProgressTarget;
    // The sized import stores a size with every song, and nothing else
    // differs.
    const QString sized = m_catalogues + u"/sized.mdb"_s;
    ScanOptions withSizes;
    withSizes.fileSizes = true;
    TimeImport(tree, u"Bench CD – l'été"_s, sized, nullptr, &withSizes);
    CatalogRows sizedRows = ReadRows(sized);
    const bool allSized =
        std::all_of(sizedRows.songs.begin(), sizedRows.songs.end(),
                    [](const CatalogRows::Song& song) { return song.size.has_value(); });
    for (CatalogRows::Song& song : sizedRows.songs)
        song.size.reset();
    m_checks.expect(allSized && sizedRows == rows,
                    u"the sized import stores the same rows, with a size for every song"_s);
    m_sized.limitLabel = u"import"_s;
    m_sized.target = SizedImportTarget;
    prepareJetFile(rows);
    return rows;
}

void Bench::prepareCollection(const TreePlan& plan, const QString& tree) {
    progress(u"  the collection catalogue"_s);
    m_collection = m_catalogues + u"/collection"_s;
    QDir().mkpath(m_collection);
    m_collectionFile = m_collection + u'/' + QString::fromLatin1(CatalogFileName);
    BuildCollection(plan, tree, m_collectionFile);
    openCollection();

    MemoryResultList all;
    ListSongs(all, u"MP3 List"_s, {}, {}, {});
    m_listed = qint64(all.rows.size());
    m_checks.expect(m_listed == plan.files, u"the collection holds every song"_s);
    m_checks.expect(JoinRows(CatalogDb.handle()) == all.rows,
                    u"the join delivers the rows ListSongs lists"_s);
    m_listing.rows = m_join.rows = m_listAll.rows = m_peak.rows = m_listed;
    m_listing.limitLabel = u"join"_s;
    m_listing.target = ListingTarget;
    m_chunkLock.limitLabel = u"listing"_s;
    m_chunkLock.target = StreamLockTarget;
    m_listAll.target = ListAllTarget;
    m_peak.mb = m_before.mb = true;
    m_peak.target = RssTarget;

    auto addSearch = [&](const SearchChoice& f, const QString& text, const QString& kind) {
        m_searchSpecs.push_back({f.field, f.table, text, u"Search for \""_s + text + u'"'});
        Line line(u"search %1, %2 \"%3\""_s.arg(f.caption, kind, text));
        line.limitLabel = u"LIKE"_s;
        if (kind == u"rare") {
            line.target = RareSearchTarget;
            line.absolute = true;
        } else if (kind == u"no run") {
            line.target = NoRunSearchTarget;
            line.perRow = NoRunPerRow;
        }
        m_searches.push_back(line);
        if (kind != u"rare")
            return;
        // The same name typed without its accents, searched loosely, beside
        // the plain search.
        const QString typed = LooseFold(text);
        m_searchSpecs.push_back({f.field, f.table, typed, u"Search for \""_s + typed + u'"',
                                 Matching::Loose, m_searchSpecs.size() - 1});
        Line loose(u"  loosely, \"%1\""_s.arg(typed), true);
        loose.limitLabel = u"plain"_s;
        loose.target = LooseSearchTarget;
        m_searches.push_back(loose);
    };
    // The terms searched for, one pair for each search choice, in its order.
    const std::array terms = {plan.artistTerms, plan.songTerms, plan.albumTerms, plan.cdTerms};
    static_assert(terms.size() == SearchChoiceCount);
    for (size_t c = 0; c < terms.size(); ++c)
        for (int t = 0; t < 2; ++t)
            addSearch(SearchChoices()[c], terms[c][t].text, QString::fromLatin1(terms[c][t].kind));
    // A term without three literal characters in a row: the scan.
    addSearch(SearchChoices()[0], u"an"_s, u"no run"_s);
    m_rareArtist = plan.artistTerms[1].text;

    // The whole processes.
    m_emptyFile = m_catalogues + u"/empty.mdb"_s;
    NewCatalog(m_emptyFile);
    m_cliList.rows = m_listed;
    m_cliList.target = CliListTarget;
    m_cliListRss.mb = true;
    m_cliListRss.target = CliListRssTarget;
    if (Installed(u"sqlite3"_s))
        m_cliList.limitLabel = u"sqlite3 join"_s;
    m_cliSearch.limitLabel = u"start-up"_s;
    m_cliSearch.target = 1.0;
    m_cliSearch.allowance = CliSearchAllowance;
    if (Installed(u"sqlite3"_s))
        m_cliCommon.limitLabel = u"sqlite3 LIKE"_s;
    m_cliSearchRss.mb = true;
    m_cliSearchRss.target = CommandRssTarget;
    if (m_opt.measures(u"search"_s) && Installed(u"plocate"_s)) {
        m_plocateDb = m_catalogues + u"/plocate.db"_s;
        if (MakePlocateDb(tree, m_plocateDb)) {
            m_plocate.limitLabel = u"plocate"_s;
            m_plocate.target = PlocateTarget;
        } else {
            progress(u"  no plocate database of this tree could be made: plocate left out"_s);
            m_plocateDb.clear();
        }
    }

    // The CD commands, on the collection and on a copy whose songs are each
    // on two CDs.
    if (m_opt.measures(u"commands"_s)) {
        m_twoCdFile = m_catalogues + u"/two-cds.mdb"_s;
        MakeTwoCdCatalog(m_collectionFile, m_twoCdFile);
        openCollection();
    }
    const bool shell = Installed(u"sqlite3"_s);
    for (Line* l : {&m_cliCds, &m_cliDups, &m_cliDupsTwice, &m_cliCheck}) {
        if (shell)
            l->limitLabel = l == &m_cliCheck ? u"integrity_check"_s
                            : l == &m_cliCds ? u"GROUP BY+albums"_s
                                             : u"GROUP BY"_s;
        l->target = l == &m_cliCheck ? CheckTarget : GroupByTarget;
    }
    for (Line* l : {&m_cliCdsRss, &m_cliDupsRss, &m_cliDupsTwiceRss, &m_cliCheckRss}) {
        l->mb = true;
        l->target = l == &m_cliCdsRss ? CdsRssTarget : CommandRssTarget;
    }
}

// What the windows' progress report does at each song, less the paint of
// one label every 100 ms: look at the clock, and past half a second build
// the text when it is due.
class ShownProgress : public ScanReport {
public:
    ShownProgress() { m_clock.start(); }
    void Reading(const QString& folder) override { m_folder = folder; }
    void Progress(qint64 songs) override {
        const qint64 now = m_clock.elapsed();
        if (now < m_next)
            return;
        m_next = now + 100;
        text = u"Importing: %1 songs recorded. Reading %2"_s.arg(songs).arg(m_folder);
    }
    QString text;

private:
    QElapsedTimer m_clock;
    QString m_folder;
    qint64 m_next = 500;
};

void Bench::roundImport(const TreePlan& plan, const QString& tree, const CatalogRows& rows) {
    // With and without the progress report, in turn first, so neither
    // gains from the order.
    const auto timed = [&](ScanReport* report) {
        return TimeImport(tree, u"Bench CD – l'été"_s, m_catalogues + u"/import.mdb"_s, report);
    };
    ShownProgress report;
    const bool reportFirst = m_reported.value.values().size() % 2 == 1;
    const double r0 = reportFirst ? timed(&report) : 0;
    ScanOptions withSizes;
    withSizes.fileSizes = true;
    const auto timedSized = [&] {
        return TimeImport(tree, u"Bench CD – l'été"_s, m_catalogues + u"/import.mdb"_s, nullptr,
                          &withSizes);
    };
    const bool sizedFirst = m_sized.value.values().size() % 2 == 0;
    const double s0 = sizedFirst ? timedSized() : 0;
    const double i = timed(nullptr);
    const double r = reportFirst ? r0 : timed(&report);
    const double s = sizedFirst ? s0 : timedSized();
    m_sized.value.add(s);
    m_sized.limit.add(i);
    m_reported.value.add(r);
    m_reported.limit.add(i);
    ShownProgress alone;
    m_reportAlone.value.add(Seconds([&] {
        for (qint64 song = 1; song <= plan.files; ++song)
            alone.Progress(song);
    }));
    m_reportAlone.limit.add(i);
    qint64 seen = 0;
    const double w = Seconds([&] { seen = BareWalk(tree); });
    m_checks.expect(seen == plan.files, u"the walk sees every song"_s);
    const double b = TimeBulkInsert(rows, m_catalogues + u"/bulk.mdb"_s);
    m_import.value.add(i);
    m_walk.value.add(w);
    m_bulk.value.add(b);
    m_import.limit.add(w + b);
}

void Bench::roundProcesses(const QString& tree) {
    const QString tool = QString::fromUtf8(PLINKARD_CATALOG_EXE);
    const bool shell = Installed(u"sqlite3"_s);
    auto run = [&](const QStringList& argv, int expected, const QString& what) {
        const ProcessFigures f = RunProcess(argv);
        m_checks.expect(
            f.status == expected,
            u"%1 ends with status %2 (it ended with %3)"_s.arg(what).arg(expected).arg(f.status));
        return f;
    };
    if (m_opt.measures(u"import"_s)) {
        const QString file = m_catalogues + u"/cli-import.mdb"_s;
        RemoveCatalog(file);
        NewCatalog(file);
        const ProcessFigures f =
            run({tool, u"import"_s, u"--cd"_s, u"Bench CD"_s, tree, u"--catalog"_s, file}, 0,
                u"plinkard-catalog import"_s);
        m_cliImport.value.add(f.seconds);
        m_cliImportRss.value.add(double(f.maxRssKb) / 1024);
        m_fileSize.value.add(double(QFileInfo(file).size()) / 1048576.0);
        if (shell) {
            const QString limitFile = m_catalogues + u"/shell-import.mdb"_s;
            QFile::remove(limitFile);
            const ProcessFigures l =
                run(QStringList{u"sh"_s, u"-c"_s,
                                u"t=$1; f=$2; shift 2; find \"$t\" -type f -iname '*.mp3' "
                                u"-printf '%P\\036' | sqlite3 \"$f\" \"$@\""_s,
                                u"sh"_s, tree, limitFile} +
                        ShellImport,
                    0, u"find | sqlite3"_s);
            m_shellImport.value.add(l.seconds);
            m_cliImport.limit.add(l.seconds);
            m_fileSize.limit.add(double(QFileInfo(limitFile).size()) / 1048576.0);
            QFile::remove(limitFile);
        }
        if (!m_jetFile.isEmpty()) {
            const QString converted = m_catalogues + u"/converted.mdb"_s;
            RemoveCatalog(converted);
            const ProcessFigures c =
                run({tool, u"convert"_s, m_jetFile, converted}, 0, u"plinkard-catalog convert"_s);
            m_convert.value.add(c.seconds);
            m_convert.limit.add(f.seconds);
            RemoveCatalog(converted);
        }
        if (!m_updatedbDb.isEmpty()) {
            QFile::remove(m_updatedbDb);
            // A peer, not a figure of ours: where it cannot index the tree
            // (more folders open than the system allows), it is left out.
            const ProcessFigures u =
                RunProcess({u"updatedb"_s, u"--prunepaths"_s, QString(), u"--prunefs"_s, QString(),
                            u"-l"_s, u"0"_s, u"-U"_s, tree, u"-o"_s, m_updatedbDb});
            if (u.status == 0) {
                m_updatedb.value.add(u.seconds);
            } else {
                progress(u"  updatedb failed on this tree (status %1): left out"_s.arg(u.status));
                QFile::remove(m_updatedbDb);
                m_updatedbDb.clear();
            }
            if (!m_updatedbDb.isEmpty())
                QFile::remove(m_updatedbDb);
        }
        RemoveCatalog(file);
    }
    if (m_collectionFile.isEmpty())
        return;
    const QString quoted = QString(m_rareArtist).replace(u'\'', u"''"_s);
    if (m_opt.measures(u"listing"_s)) {
        const ProcessFigures l =
            run({tool, u"list"_s, u"--catalog"_s, m_collectionFile}, 0, u"plinkard-catalog list"_s);
        m_cliList.value.add(l.seconds);
        m_cliListRss.value.add(double(l.maxRssKb) / 1024);
        if (shell)
            m_cliList.limit.add(
                run({u"sqlite3"_s, m_collectionFile,
                     u"SELECT Song.Artist, Song.Song_Name, Album.Album_Name, Song.CD_Location, "
                     u"Song.File_size FROM Song LEFT JOIN Song_With_Album ON "
                     u"Song_With_Album.Song_ID = Song.Song_ID LEFT JOIN Album ON Album.Album_ID = "
                     u"Song_With_Album.Album_ID"_s},
                    0, u"sqlite3 join"_s)
                    .seconds);
    }
    if (m_opt.measures(u"search"_s)) {
        const ProcessFigures found =
            run({tool, u"search"_s, u"--artist"_s, m_rareArtist, u"--catalog"_s, m_collectionFile},
                0, u"plinkard-catalog search"_s);
        m_cliSearch.value.add(found.seconds);
        m_cliSearchRss.value.add(double(found.maxRssKb) / 1024);
        const double start =
            run({tool, u"search"_s, u"--artist"_s, m_rareArtist, u"--catalog"_s, m_emptyFile}, 1,
                u"plinkard-catalog search of an empty catalogue"_s)
                .seconds;
        m_cliStart.value.add(start);
        m_cliSearch.limit.add(start);
        if (shell)
            m_sqliteLike.value.add(
                run({u"sqlite3"_s, m_collectionFile,
                     u"SELECT * FROM Song WHERE Artist LIKE '%"_s + quoted + u"%'"_s},
                    0, u"sqlite3 LIKE"_s)
                    .seconds);
        if (!m_plocateDb.isEmpty()) {
            const double p =
                run({u"plocate"_s, u"-d"_s, m_plocateDb, u"-i"_s, m_rareArtist}, 0, u"plocate"_s)
                    .seconds;
            m_plocateAlone.value.add(p);
            m_plocate.value.add(found.seconds);
            m_plocate.limit.add(p);
        }
        m_cliCommon.value.add(
            run({tool, u"search"_s, u"--artist"_s, u"the"_s, u"--catalog"_s, m_collectionFile}, 0,
                u"plinkard-catalog search"_s)
                .seconds);
        if (shell)
            m_cliCommon.limit.add(run({u"sqlite3"_s, m_collectionFile,
                                       u"SELECT * FROM Song WHERE Artist LIKE '%the%'"_s},
                                      0, u"sqlite3 LIKE"_s)
                                      .seconds);
    }
    if (m_opt.measures(u"commands"_s)) {
        const auto command = [&](Line& line, Line& rss, const QString& name, const QString& file,
                                 const QString& sql, const QString& shellWhat) {
            const ProcessFigures f =
                run({tool, name, u"--catalog"_s, file}, 0, u"plinkard-catalog "_s + name);
            line.value.add(f.seconds);
            rss.value.add(double(f.maxRssKb) / 1024);
            if (shell)
                line.limit.add(run({u"sqlite3"_s, file, sql}, 0, shellWhat).seconds);
        };
        command(m_cliCds, m_cliCdsRss, u"cds"_s, m_collectionFile, CdsSameRows, u"sqlite3 cds"_s);
        if (shell)
            m_cdsBare.value.add(
                run({u"sqlite3"_s, m_collectionFile, CdsGroupBy}, 0, u"sqlite3 cds"_s).seconds);
        command(m_cliDups, m_cliDupsRss, u"duplicates"_s, m_collectionFile, DuplicatesGroupBy,
                u"sqlite3 duplicates"_s);
        command(m_cliDupsTwice, m_cliDupsTwiceRss, u"duplicates"_s, m_twoCdFile, DuplicatesGroupBy,
                u"sqlite3 duplicates"_s);
        command(m_cliCheck, m_cliCheckRss, u"check"_s, m_collectionFile,
                u"PRAGMA integrity_check"_s, u"sqlite3 integrity_check"_s);
        // What check adds for the search index, allowed on top: FTS5's own
        // check of each of its tables against the copy of the texts, and the
        // copy compared with the tables for every row not pending.
        if (shell) {
            QString sql;
            for (const char* t : {"Artist", "Song", "CD", "Album"})
                sql += u"INSERT INTO Search_Index_%1(Search_Index_%1, rank) VALUES "
                       u"('integrity-check', 1);"_s.arg(QLatin1StringView(t));
            sql += IndexComparison;
            const double index =
                run({u"sqlite3"_s, m_collectionFile, sql}, 0, u"sqlite3 index check"_s).seconds;
            m_indexCheck.value.add(index);
        }
    }
}

void Bench::prepareCds(const TreePlan& plan, const QString& tree) {
    progress(u"  the CD catalogue"_s);
    CatalogDb.Close();
    const QString folder = m_catalogues + u"/cds"_s;
    QDir().mkpath(folder);
    m_cdFile = folder + u'/' + QString::fromLatin1(CatalogFileName);
    m_checks.expect(QFile::copy(m_collectionFile, m_cdFile), u"the collection is copied"_s);
    // The CD's folder: links to artists' folders, up to about CdSongs songs.
    m_cdFolder = m_catalogues + u"/cd-folder"_s;
    QDir().mkpath(m_cdFolder);
    m_cdSongs = 0;
    for (const TreePlan::Artist& artist : plan.artists) {
        if (m_cdSongs >= CdSongs)
            break;
        const QString target = tree + u'/' + artist.folder;
        m_checks.expect(QFile::link(target, m_cdFolder + u'/' + artist.folder),
                        u"the CD's folder links to an artist"_s);
        m_cdSongs += Walk(target);
    }
    for (Line* l :
         {&m_cdImport, &m_cdWalk, &m_cdReplace, &m_cdUpdate, &m_cdDryRun, &m_cdRename, &m_cdRemove})
        l->rows = m_cdSongs;
    m_cdWalk.limitLabel = u"no trigger"_s;
    m_cdWalk.target = BulkWalkTarget;
    // The copy: the same file with every trigger dropped, opened without the
    // upkeep that would make them again, so its walk writes the rows alone.
    const QString plainFolder = m_catalogues + u"/cds-plain"_s;
    QDir().mkpath(plainFolder);
    m_cdPlainFile = plainFolder + u'/' + QString::fromLatin1(CatalogFileName);
    m_checks.expect(QFile::copy(m_collectionFile, m_cdPlainFile), u"the collection is copied"_s);
    sqlite3* plain = nullptr;
    bool dropped = sqlite3_open(QFile::encodeName(m_cdPlainFile).constData(), &plain) == SQLITE_OK;
    QStringList triggers;
    dropped =
        dropped && sqlite3_exec(
                       plain, "SELECT name FROM sqlite_schema WHERE type = 'trigger'",
                       [](void* list, int, char** values, char**) {
                           static_cast<QStringList*>(list)->append(QString::fromUtf8(values[0]));
                           return 0;
                       },
                       &triggers, nullptr) == SQLITE_OK;
    for (const QString& t : triggers)
        dropped = dropped && sqlite3_exec(plain, ("DROP TRIGGER \"" + t.toUtf8() + '"').constData(),
                                          nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(plain);
    m_checks.expect(dropped && !triggers.isEmpty(), u"the copy's triggers are dropped"_s);
    m_cdReplace.limitLabel = u"import"_s;
    m_cdReplace.target = ReplaceTarget;
    m_cdUpdate.limitLabel = u"replace"_s;
    m_cdUpdate.target = UpdateTarget;
    m_cdDryRun.limitLabel = u"staging walk"_s;
    m_cdDryRun.target = DryRunTarget;
    for (Line* l : {&m_cdRename, &m_cdRemove}) {
        l->limitLabel = u"open"_s;
        l->target = CdChangeTarget;
        l->absolute = true;
    }
    openCollection();
}

void Bench::roundCds() {
    const QString cd = u"Bench CD of %1 songs"_s.arg(m_cdSongs);
    const QString renamed = cd + u" – renamed"_s;
    CatalogDb.Close();
    const auto walk = [&] {
        return Seconds([&] {
            CurrentAlbum.clear();
            ScanFolder(cd, m_cdFolder);
            CatalogDb.Commit();
        });
    };
    OpenCatalogFileToCheck(m_cdPlainFile);
    const double plainWalk = walk();
    m_checks.expect(CountCdSongs(cd) == m_cdSongs, u"the CD is imported whole"_s);
    RemoveCd(cd);
    CatalogDb.Close();
    const double open = Seconds([&] { OpenCatalogFile(m_cdFile); });
    m_cdOpen.value.add(open);
    // As plinkard-catalog import does it: the walk, then the index.
    double walked = 0;
    const double imported = Seconds([&] {
        walked = walk();
        UpdateSearchIndex(CatalogDb);
    });
    m_cdWalk.value.add(walked);
    m_cdWalk.limit.add(plainWalk);
    m_checks.expect(CountCdSongs(cd) == m_cdSongs, u"the CD is imported whole"_s);
    const double replaced = Seconds([&] {
        ReplaceCd(cd, m_cdFolder);
        UpdateSearchIndex(CatalogDb);
    });
    m_checks.expect(CountCdSongs(cd) == m_cdSongs, u"the CD is replaced whole"_s);
    // The update: a few of the CD's songs edited, as another program would,
    // then the folder compared with the CD (the dry run), and compared and
    // applied (the update); against the replace, and the replace's own walk
    // into the staging tables.
    CatalogDb.Execute(u"UPDATE Song SET Artist = Artist || ' (edited)' WHERE Song_ID IN (SELECT "
                      u"Song_ID FROM Song WHERE CD_Location = ? ORDER BY Song_ID LIMIT ?)"_s,
                      {cd, UpdateChangedSongs});
    CatalogDb.Commit();
    const double stagingWalk = Seconds([&] {
        const StagingScope staging;
        CurrentAlbum.clear();
        ScanOptions options;
        options.tables = StagingTables();
        ScanFolder(cd, m_cdFolder, nullptr, options);
    });
    CdUpdate preview;
    const double dryRun =
        Seconds([&] { preview = PreviewCdUpdate(cd, m_cdFolder, nullptr, {}, false); });
    m_checks.expect(preview.Count(CdChangeKind::Changed) == UpdateChangedSongs &&
                        preview.changes.size() == size_t(UpdateChangedSongs),
                    u"the dry run finds the songs changed"_s);
    const double updated = Seconds([&] { ApplyCdUpdate(PreviewCdUpdate(cd, m_cdFolder)); });
    m_checks.expect(PreviewCdUpdate(cd, m_cdFolder).changes.empty() &&
                        CountCdSongs(cd) == m_cdSongs,
                    u"the update leaves the CD as its folder"_s);
    m_cdUpdate.value.add(updated);
    m_cdUpdate.limit.add(replaced);
    m_cdDryRun.value.add(dryRun);
    m_cdDryRun.limit.add(stagingWalk);
    const double rename = Seconds([&] { RenameCd(cd, renamed); });
    m_checks.expect(CountCdSongs(renamed) == m_cdSongs, u"the CD is renamed"_s);
    const double remove = Seconds([&] { RemoveCd(renamed); });
    m_checks.expect(CountCdSongs(renamed) == 0, u"the CD is removed"_s);
    m_checks.expect(VerifySearchIndex(CatalogDb).isEmpty(), u"the search index stays sound"_s);
    m_cdImport.value.add(imported);
    m_cdReplace.value.add(replaced);
    m_cdReplace.limit.add(imported);
    m_cdRename.value.add(rename);
    m_cdRename.limit.add(open);
    m_cdRemove.value.add(remove);
    m_cdRemove.limit.add(open);
    CatalogDb.Close();
    openCollection();
}

void Bench::roundListing() {
    MemoryResultList list;
    const double l = Seconds([&] { ListSongs(list, u"MP3 List"_s, {}, {}, {}); });
    std::vector<MemoryResultList::Row> joined;
    const double j = Seconds([&] { joined = JoinRows(CatalogDb.handle()); });
    m_checks.expect(qint64(list.rows.size()) == m_listed && qint64(joined.size()) == m_listed,
                    u"every listing lists every song"_s);
    m_listing.value.add(l);
    m_listing.limit.add(j);
    m_join.value.add(j);

    // The command line's listing: its rows are spooled while its statement
    // runs, the only time it holds the catalogue, and then read from the
    // spool, so the longest pause before or between two rows is at most that
    // statement and its spool, the read lock it holds. Held to the time the
    // windows' listing holds it.
    class Gaps : public ResultList {
    public:
        void SetCaption(const QString&) override {}
        QString Caption() const override { return {}; }
        int ListItemsAdd(const QString&) override {
            const auto now = std::chrono::steady_clock::now();
            ++rows;
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
            return int(rows - 1);
        }
        void SetSubItem(int, int, const QString&) override {}
        qint64 rows = 0;
        double longest = 0;
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    } gaps;
    ListSongs(gaps, {}, {}, {}, {}, StreamSpoolBytes);
    m_checks.expect(gaps.rows == m_listed, u"the spooled listing lists every song"_s);
    m_chunkLock.value.add(gaps.longest);
    m_chunkLock.limit.add(l);
    m_wholeLock.value.add(l);
}

void Bench::roundSearches(bool warmUp) {
    std::vector<double> took(m_searchSpecs.size());
    std::vector<qint64> found(m_searchSpecs.size());
    for (size_t i = 0; i < m_searchSpecs.size(); ++i) {
        const Search& s = m_searchSpecs[i];
        // A loose search and the plain one it is measured against find the
        // same rows: each starts without the engine's cached pages, so that
        // neither reads the pages the other read before it.
        const bool paired =
            s.matching == Matching::Loose ||
            (i + 1 < m_searchSpecs.size() && m_searchSpecs[i + 1].matching == Matching::Loose);
        if (paired)
            sqlite3_db_release_memory(CatalogDb.handle());
        MemoryResultList list;
        took[i] =
            Seconds([&] { ListSongs(list, s.caption, s.term, s.field, s.table, 0, s.matching); });
        found[i] = qint64(list.rows.size());
        if (!warmUp && s.matching == Matching::Plain)
            m_searches[i].limit.add(TimeBuiltinLike(m_collectionFile, s.field, s.table, s.term));
    }
    for (size_t i = 0; i < m_searchSpecs.size(); ++i) {
        const Search& s = m_searchSpecs[i];
        Line& line = m_searches[i];
        if (warmUp) {
            line.rows = found[i];
            // A loose search finds every row the plain one finds.
            if (s.matching == Matching::Loose)
                m_checks.expect(found[i] >= found[s.plain],
                                u"a loose search finds what the plain one finds"_s);
            continue;
        }
        m_checks.expect(found[i] == line.rows, u"a search finds the same each time"_s);
        line.value.add(took[i]);
        if (s.matching == Matching::Loose)
            line.limit.add(took[s.plain]);
    }
}

void Bench::roundWindows(MDIParent& main, bool warmUp) {
    const double seconds = Seconds([&] {
        main.listall_mnu_Click();
        Settle();
    });
    Form2* window = NewestResultWindow(main);
    m_checks.expect(window && window->model()->rowCount() == m_listed, u"Form2 shows every song"_s);
    if (!window)
        return;
    if (!warmUp)
        m_listAll.value.add(seconds);

    // Each round sorts the window just listed by every column in turn.
    ResultModel* model = window->model();
    if (m_sorts.empty())
        for (int c = 0; c < ResultModel::ColumnCount; ++c) {
            Line line(
                u"sort the Form2 by %1"_s.arg(model->headerData(c, Qt::Horizontal).toString()));
            line.rows = m_listed;
            line.target = SortTarget;
            m_sorts.push_back(line);
        }
    for (int c = 0; c < ResultModel::ColumnCount; ++c) {
        const double s = Seconds([&] {
            window->LV_ColumnClick(c + 1);
            Settle();
        });
        if (!warmUp)
            m_sorts[size_t(c)].value.add(s);
        if (warmUp) {
            QCollator collator(SortLocale());
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            bool sorted = true;
            for (int i = 1; i < model->rowCount() && sorted; ++i)
                sorted = collator.compare(model->text(i - 1, c), model->text(i, c)) <= 0;
            m_checks.expect(sorted, u"a column click sorts by that column"_s);
        }
    }
    delete window;
    Settle();
}

void Bench::measureMemory() {
    progress(u"  peak memory"_s);
    for (int r = 0; r < m_opt.runs; ++r) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {u"--rss-child"_s, m_collection});
        const bool done = child.waitForFinished(30 * 60 * 1000);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        long rows = -1, baseKb = -1, peakKb = -1;
        for (const QString& field : out.split(u' ', Qt::SkipEmptyParts)) {
            const QString key = field.section(u'=', 0, 0);
            const long value = field.section(u'=', 1).trimmed().toLong();
            if (key == u"rows")
                rows = value;
            else if (key == u"base_kb")
                baseKb = value;
            else if (key == u"peak_kb")
                peakKb = value;
        }
        m_checks.expect(done && child.exitCode() == 0 && rows == m_listed && peakKb > 0,
                        u"the memory child lists every song (it said: %1)"_s.arg(out.trimmed()));
        m_peak.value.add(double(peakKb) / 1024);
        m_before.value.add(double(baseKb) / 1024);
    }
}

// The child that the peak memory is read in: the program's main window,
// "List All", every column sorted once.
int RssChild(const QString& folder) {
    QuietPrompts prompts;
    if (!QDir::setCurrent(folder))
        return 1;
    int rows = -1;
    long base = -1;
    try {
        MDIParent main;
        main.show();
        Settle();
        base = StatusKb("VmHWM");
        main.listall_mnu_Click();
        Settle();
        Form2* window = NewestResultWindow(main);
        if (!window)
            return 1;
        rows = window->model()->rowCount();
        for (int c = 1; c <= ResultModel::ColumnCount; ++c) {
            window->LV_ColumnClick(c);
            Settle();
        }
    } catch (const Error& e) {
        progress(e.message());
        return 1;
    }
    std::printf("rows=%d base_kb=%ld peak_kb=%ld\n", rows, base, StatusKb("VmHWM"));
    CatalogDb.Close();
    return 0;
}

// --- the table ---------------------------------------------------------------

// A table line without the blanks that pad its empty last cells.
QString trimmed(QString line) {
    while (line.endsWith(u' '))
        line.chop(1);
    return line;
}

QString cell(const QString& text, int width, bool right = true) {
    return right ? text.rightJustified(width) : text.leftJustified(width);
}

void printHeader(const Options& opt) {
    QString build;
#ifdef NDEBUG
    build = u"release build"_s;
#else
    build = u"DEBUG build: figures not representative"_s;
#endif
#if defined(__SANITIZE_ADDRESS__)
    build += u", SANITIZERS ON: figures not representative"_s;
#endif
    QString cpu;
    QFile info(u"/proc/cpuinfo"_s);
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("model name")) {
                cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
    print(u"plinkard-bench: median of %1 runs (min, max), seed %2, %3\n"_s.arg(opt.runs)
              .arg(opt.seed)
              .arg(build));
    print(u"%1, %2 CPUs; Qt %3, SQLite %4; trees in %5\n"_s.arg(cpu)
              .arg(QThread::idealThreadCount())
              .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(sqlite3_libversion()),
                   opt.work));
}

QString targetText(const Line& l) {
    const QString t = QString::number(l.target, 'g', 3);
    QString text;
    if (!l.limit.empty() && !l.absolute)
        text = u"<= "_s + t + u'x';
    else if (l.mb)
        text = u"<= "_s + t + u" MB"_s;
    else
        text = l.target >= 1 ? u"<= "_s + t + u" s"_s
                             : u"<= "_s + QString::number(l.target * 1000, 'g', 3) + u" ms"_s;
    if (l.allowance > 0)
        text += u"+"_s + QString::number(l.allowance * 1000, 'g', 3) + u"ms"_s;
    if (!l.plus.empty())
        text += u"+index"_s;
    if (l.perRow > 0)
        text += u"+"_s + QString::number(l.perRow * 1e6, 'g', 3) + u"µs/row"_s;
    return text;
}

void printSize(const SizeResult& r, const TreePlan& plan, const Options& opt) {
    const bool targets = r.size >= opt.targetSize;
    qsizetype albums = 0;
    for (const auto& f : plan.folders)
        albums += f.path.contains(u'/');
    print(u"\n== N = %1 songs: %2 artist folders, %3 album folders, %4 empty folders, %5 songs "
          u"in the top folder, %6 ending in .MP3, %7 other files\n"_s.arg(number(r.size))
              .arg(number(qint64(plan.artists.size())))
              .arg(number(albums))
              .arg(number(plan.emptyFolders))
              .arg(number(plan.topSongs.size()))
              .arg(number(plan.upperCaseSongs))
              .arg(number(plan.otherFiles)));
    print(cell(u"measure"_s, 46, false) + cell(u"rows"_s, 8) + cell(u"median"_s, 11) +
          cell(u"min"_s, 11) + cell(u"max"_s, 11) + u"  "_s + cell(u"limit"_s, 22, false) +
          cell(u"ratio"_s, 6) + cell(u"target"_s, 18) + cell(u"met"_s, 5) + u'\n');
    for (const Line& l : r.lines) {
        QString limit, ratio, target, met;
        if (!l.limit.empty()) {
            limit = l.limitLabel + u' ' + valueText(l, l.limit.median());
            ratio = QString::number(l.ratio(), 'f', 2);
        }
        if (l.hasTarget()) {
            target = targetText(l);
            met = targets ? (l.met() ? u"yes"_s : u"NO"_s) : u"-"_s;
        }
        print(trimmed(cell((l.indent ? u"  "_s : QString()) + l.label, 46, false) +
                      cell(l.rows >= 0 ? number(l.rows) : QString(), 8) +
                      cell(valueText(l, l.value.median()), 11) +
                      cell(valueText(l, l.value.min()), 11) +
                      cell(valueText(l, l.value.max()), 11) + u"  "_s + cell(limit, 22, false) +
                      cell(ratio, 6) + cell(target, 18) + cell(met, 5)) +
              u'\n');
        if (l.label.startsWith(u"fixed CPU work") && l.value.min() > 0 &&
            l.value.max() / l.value.min() > 1.3)
            print(u"  (the machine's speed varied by %1x during these rounds: the times above "
                  u"vary with it, the ratios less)\n"_s.arg(
                      QString::number(l.value.max() / l.value.min(), 'f', 1)));
    }
}

struct GrowthColumn {
    QString name;
    double SizeResult::*perUnit;
    double target; // 0: none
};

// Per song imported and per row listed, across the sizes from 1,000 to the
// target size. Adds the missed targets to missed; returns the targets
// evaluated.
int printGrowth(const std::vector<SizeResult>& results, QStringList& missed) {
    const GrowthColumn columns[] = {
        {u"import/song"_s, &SizeResult::importPerSong, ImportGrowthTarget},
        {u"walk+bulk/song"_s, &SizeResult::limitPerSong, 0},
        {u"ListSongs/row"_s, &SizeResult::listingPerRow, GrowthTarget},
        {u"join/row"_s, &SizeResult::joinPerRow, 0},
        {u"List All/row"_s, &SizeResult::listAllPerRow, GrowthTarget},
    };
    print(u"\n== Growth: time per song imported and per row listed (medians)\n"_s);
    QString head = cell(u"N"_s, 12, false);
    for (const auto& c : columns)
        head += cell(c.name, 16);
    print(head + u'\n');
    std::vector<const SizeResult*> span;
    for (const SizeResult& r : results) {
        QString line = cell(number(r.size), 12, false);
        for (const auto& c : columns)
            line += cell(microText(r.*c.perUnit), 16);
        print(line + u'\n');
        if (r.size >= 1000)
            span.push_back(&r);
    }
    if (span.size() < 2) {
        print(u"(growth needs two sizes of at least 1,000)\n"_s);
        return 0;
    }
    int evaluated = 0;
    // Growth is a later size's cost per unit over an earlier one's: a fixed
    // cost (opening a window) spread over more rows makes the cost per row
    // fall, which max/min shows and growth does not.
    QString spread = cell(u"max/min"_s, 12, false);
    QString ratios = cell(u"growth"_s, 12, false);
    QString verdict = cell(u"met"_s, 12, false);
    for (const auto& c : columns) {
        if (std::any_of(span.begin(), span.end(),
                        [&](const SizeResult* r) { return !(r->*c.perUnit > 0); })) {
            spread += cell(u"-"_s, 16); // not measured (--only)
            ratios += cell(u"-"_s, 16);
            verdict += cell(u"-"_s, 16);
            continue;
        }
        double lo = 1e300, hi = 0, growth = 0;
        for (size_t i = 0; i < span.size(); ++i) {
            const double u = span[i]->*c.perUnit;
            lo = std::min(lo, u);
            hi = std::max(hi, u);
            for (size_t j = 0; j < i; ++j)
                if (span[j]->*c.perUnit > 0)
                    growth = std::max(growth, u / (span[j]->*c.perUnit));
        }
        spread += cell(QString::number(lo > 0 ? hi / lo : 0, 'f', 2) + u'x', 16);
        ratios += cell(QString::number(growth, 'f', 2) + u'x', 16);
        if (c.target > 0) {
            ++evaluated;
            const bool ok = growth <= c.target;
            verdict += cell((ok ? u"yes"_s : u"NO"_s) + u" (<= "_s +
                                QString::number(c.target, 'g', 3) + u"x)"_s,
                            16);
            if (!ok)
                missed << u"growth of %1: %2x"_s.arg(c.name, QString::number(growth, 'f', 2));
        } else {
            verdict += cell(u"-"_s, 16);
        }
    }
    print(spread + u'\n');
    print(ratios + u'\n' + verdict + u'\n');
    return evaluated;
}

std::vector<int> parseSizes(const QString& text) {
    std::vector<int> sizes;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1)
            return {};
        sizes.push_back(n);
    }
    return sizes;
}

} // namespace

int Main(QApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Measures Plinkard's import, listing, search, sorting and memory on generated "
        u"collection trees, next to the limits measured in the same run."_s);
    parser.addHelpOption();
    const QCommandLineOption sizesOption(
        u"sizes"_s, u"Tree sizes in songs (default %1)."_s.arg(u"1000,10000,100000"_s), u"list"_s,
        u"1000,10000,100000"_s);
    const QCommandLineOption millionOption(u"million"_s, u"Also 1,000,000 songs."_s);
    const QCommandLineOption runsOption(u"runs"_s, u"Timed runs per figure (default 5)."_s, u"n"_s,
                                        u"5"_s);
    const QCommandLineOption seedOption(u"seed"_s, u"Seed of the trees (default 1)."_s, u"n"_s,
                                        u"1"_s);
    const QCommandLineOption workOption(
        u"work"_s, u"Folder for the trees, kept for the next run (default /tmp/plinkard-bench)."_s,
        u"folder"_s, u"/tmp/plinkard-bench"_s);
    const QCommandLineOption smokeOption(
        u"smoke"_s, u"One run on a tree of %1 songs in a temporary folder, to see that every "
                    u"measurement works; the figures mean nothing."_s.arg(SmokeSize));
    const QCommandLineOption onlyOption(
        u"only"_s,
        u"Measures only these parts, for profiling: import, listing, search, windows, "
        u"memory, commands, cds (separated by commas)."_s,
        u"parts"_s);
    QCommandLineOption childOption(u"rss-child"_s, u"(internal)"_s, u"folder"_s);
    childOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({sizesOption, millionOption, runsOption, seedOption, workOption, smokeOption,
                       onlyOption, childOption});
    parser.process(app);

    if (parser.isSet(childOption))
        return RssChild(parser.value(childOption));

    Options opt;
    bool ok = false;
    opt.runs = parser.value(runsOption).toInt(&ok);
    if (!ok || opt.runs < 1) {
        progress(u"--runs takes a number of at least 1."_s);
        return 2;
    }
    opt.seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
        progress(u"--seed takes a number."_s);
        return 2;
    }
    opt.sizes = parseSizes(parser.value(sizesOption));
    if (opt.sizes.empty()) {
        progress(u"--sizes takes numbers of songs separated by commas."_s);
        return 2;
    }
    opt.only = parser.value(onlyOption).split(u',', Qt::SkipEmptyParts);
    for (const QString& part : opt.only)
        if (!QStringList{u"import"_s, u"listing"_s, u"search"_s, u"windows"_s, u"memory"_s,
                         u"commands"_s, u"cds"_s}
                 .contains(part)) {
            progress(u"--only takes import, listing, search, windows, memory, commands or cds."_s);
            return 2;
        }
    if (parser.isSet(millionOption))
        opt.sizes.push_back(1000000);
    std::unique_ptr<QTemporaryDir> temporary;
    opt.work = QDir(parser.value(workOption)).absolutePath();
    if (parser.isSet(smokeOption)) {
        temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/plinkard-bench-XXXXXX"_s);
        if (!temporary->isValid()) {
            progress(u"Cannot make a temporary folder."_s);
            return 1;
        }
        opt.work = temporary->path();
        opt.sizes = {SmokeSize};
        opt.targetSize = SmokeSize;
        if (!parser.isSet(runsOption))
            opt.runs = 1;
    } else if (opt.runs < 5) {
        progress(u"Note: fewer than 5 runs per figure."_s);
    }
    if (!QDir().mkpath(opt.work)) {
        progress(u"Cannot make the folder %1."_s.arg(opt.work));
        return 1;
    }

    printHeader(opt);
    Checks checks;
    std::vector<SizeResult> results;
    QStringList missed;
    int evaluated = 0;
    try {
        for (const int size : opt.sizes) {
            Bench bench(opt, checks);
            results.push_back(bench.run(size));
            printSize(results.back(), PlanTree(size, opt.seed), opt);
            if (size >= opt.targetSize)
                for (const Line& l : results.back().lines)
                    if (l.hasTarget()) {
                        ++evaluated;
                        if (!l.met())
                            missed << u"N = %1, %2: %3 (target %4)"_s.arg(
                                number(size), l.label,
                                l.limit.empty() ? valueText(l, l.value.median())
                                                : QString::number(l.ratio(), 'f', 2) + u'x',
                                targetText(l));
                    }
        }
    } catch (const std::exception& e) {
        progress(u"plinkard-bench: "_s + QString::fromLocal8Bit(e.what()));
        return 1;
    }
    evaluated += printGrowth(results, missed);

    print(u"\n"_s);
    if (evaluated > 0) {
        print(u"Targets at N >= %1: %2 of %3 met.\n"_s.arg(number(opt.targetSize))
                  .arg(evaluated - missed.size())
                  .arg(evaluated));
        for (const QString& m : missed)
            print(u"  missed: "_s + m + u'\n');
    }
    if (checks.failures()) {
        progress(u"%1 check(s) failed: the figures above do not measure what they say."_s.arg(
            checks.failures()));
        return 1;
    }
    return 0;
}

} // namespace plinkard::bench

int main(int argc, char** argv) {
    // A process measured for the benchmark, before anything else is set up.
    if (argc > 2 && std::strcmp(argv[1], plinkard::bench::MeasureProcessOption) == 0) {
        const auto f = plinkard::bench::MeasureProcess(argv + 2);
        std::printf("%.6f %ld %d\n", f.seconds, f.maxRssKb, f.status);
        return 0;
    }
    // Windows are made and painted off screen unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"plinkard-bench"_s);
    // The main window starts at its designed size, whatever the user's
    // settings keep, and the settings are left alone.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    return plinkard::bench::Main(app);
}

// plinkard-bench: import, listing, search, sorting and memory figures on
// generated collection trees, each next to its limit measured in the same
// run, and whether it meets its target.

#include "catalog.h"
#include "form2.h"
#include "listsongs.h"
#include "mdiparent.h"
#include "measure.h"
#include "prompts.h"
#include "resultmodel.h"
#include "treegen.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMdiArea>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::bench {

namespace {

// The size the targets are set for.
constexpr int TargetSize = 100000;
constexpr int SmokeSize = 300;
constexpr double ImportTarget = 1.5;  // x (walk + bulk insert)
constexpr double ListingTarget = 3.0; // x one join query
constexpr double ListAllTarget = 1.0; // s
constexpr double SearchTarget = 0.1;  // s
constexpr double SortTarget = 0.5;    // s
constexpr double RssTarget = 200.0;   // MB
constexpr double GrowthTarget = 1.5;  // x, per song or row, 1,000 to 100,000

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
    QuietPrompts() { m_previous = SetPrompts(this); }
    ~QuietPrompts() override { SetPrompts(m_previous); }
    QuietPrompts(const QuietPrompts&) = delete;
    QuietPrompts& operator=(const QuietPrompts&) = delete;
    void MsgBox(const QString&) override {}
    QString InputBox(const QString&, const QString&, const QString&) override {
        ++inputs;
        return {};
    }
    int inputs = 0;

private:
    Prompts* m_previous = nullptr;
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
    double target = 0; // 0: none

    double ratio() const { return limit.empty() ? 0 : value.median() / limit.median(); }
    bool hasTarget() const { return target > 0; }
    bool met() const { return (limit.empty() ? value.median() : ratio()) <= target; }
};

struct SizeResult {
    int size = 0;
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

class Bench {
public:
    Bench(const Options& options, Checks& checks) : m_opt(options), m_checks(checks) {}
    SizeResult run(int size);

private:
    void measureImport(const TreePlan& plan, const QString& tree, SizeResult& result);
    void measureListing(SizeResult& result);
    void measureSearches(const TreePlan& plan, SizeResult& result);
    void measureWindows(const QString& folder, SizeResult& result);
    void measureMemory(const QString& folder, SizeResult& result);

    const Options& m_opt;
    Checks& m_checks;
    QuietPrompts m_prompts;
    QString m_catalogues; // this size's catalogues
};

SizeResult Bench::run(int size) {
    SizeResult result;
    result.size = size;
    const TreePlan plan = PlanTree(size, m_opt.seed);
    const QString tree = m_opt.work + u"/tree-%1-s%2"_s.arg(size).arg(m_opt.seed);
    progress(u"N = %1: generating the tree %2"_s.arg(number(size), tree));
    if (!WriteTree(plan, tree))
        progress(u"  (already there)"_s);
    m_catalogues = m_opt.work + u"/catalogues-%1"_s.arg(QCoreApplication::applicationPid());
    QDir(m_catalogues).removeRecursively();
    QDir().mkpath(m_catalogues);
    // Warm file cache: every figure reads a tree listed before.
    m_checks.expect(Walk(tree) == size, u"the walk sees every song"_s);

    if (m_opt.measures(u"import"_s))
        measureImport(plan, tree, result);
    if (!m_opt.measures(u"listing"_s) && !m_opt.measures(u"search"_s) &&
        !m_opt.measures(u"windows"_s) && !m_opt.measures(u"memory"_s)) {
        QDir(m_catalogues).removeRecursively();
        return result;
    }

    const QString collection = m_catalogues + u"/collection"_s;
    QDir().mkpath(collection);
    const QString file = collection + u'/' + QString::fromLatin1(CatalogFileName);
    progress(u"  building the collection catalogue"_s);
    BuildCollection(plan, tree, file);
    OpenCatalogFile(file);
    {
        // The number of rows every listing of the collection lists.
        MemoryList all;
        ListSongs(all, {}, {}, {}, {});
        result.listed = qint64(all.rows.size());
    }
    if (m_opt.measures(u"listing"_s))
        measureListing(result);
    if (m_opt.measures(u"search"_s))
        measureSearches(plan, result);
    CatalogDb.Close();
    if (m_opt.measures(u"windows"_s))
        measureWindows(collection, result);
    if (m_opt.measures(u"memory"_s))
        measureMemory(collection, result);
    CatalogDb.Close();
    QDir(m_catalogues).removeRecursively();
    return result;
}

void Bench::measureImport(const TreePlan& plan, const QString& tree, SizeResult& result) {
    progress(u"  import, walk, bulk insert"_s);
    const QString importFile = m_catalogues + u"/import.mdb"_s;
    const QString bulkFile = m_catalogues + u"/bulk.mdb"_s;
    const QString cd = u"Bench CD – l'été"_s;

    // The rows the import writes, from an untimed first import that also
    // warms everything up.
    TimeImport(tree, cd, importFile);
    m_checks.expect(m_prompts.inputs == 0, u"the import asks nothing"_s);
    const CatalogRows rows = ReadRows(importFile);
    m_checks.expect(rows.songs.size() == size_t(plan.files), u"the import records every song"_s);
    m_checks.expect(rows.albums.size() == plan.folders.size() - 1,
                    u"the import records every folder below the top as an album"_s);
    m_checks.expect(rows.links.size() == size_t(plan.files) - size_t(plan.topSongs.size()),
                    u"the import links every song below the top folder"_s);
    TimeBulkInsert(rows, bulkFile);
    m_checks.expect(ReadRows(bulkFile) == rows, u"the bulk insert writes the import's rows"_s);

    Line import(u"import: ScanFolder + AddSong, commit"_s);
    import.limitLabel = u"walk + bulk"_s;
    import.target = ImportTarget;
    Line walk(u"walk alone (GetFiles, GetSubFolders)"_s, true);
    Line bulk(u"bulk insert, 1 transaction, prepared"_s, true);
    for (int r = 0; r < m_opt.runs; ++r) {
        const double i = TimeImport(tree, cd, importFile);
        qint64 seen = 0;
        const double w = Seconds([&] { seen = Walk(tree); });
        m_checks.expect(seen == plan.files, u"the walk sees every song"_s);
        const double b = TimeBulkInsert(rows, bulkFile);
        import.value.add(i);
        walk.value.add(w);
        bulk.value.add(b);
        // Each run's limit is that run's own walk and insert.
        import.limit.add(w + b);
    }
    result.importPerSong = import.value.median() / plan.files;
    result.limitPerSong = import.limit.median() / plan.files;
    result.lines.push_back(import);
    result.lines.push_back(walk);
    result.lines.push_back(bulk);
    RemoveCatalog(importFile);
    RemoveCatalog(bulkFile);
}

void Bench::measureListing(SizeResult& result) {
    progress(u"  listing"_s);
    {
        MemoryList warm;
        ListSongs(warm, u"MP3 List"_s, {}, {}, {});
        const auto joined = JoinRows(CatalogDb.handle());
        m_checks.expect(joined == warm.rows, u"the join delivers the rows ListSongs lists"_s);
    }
    Line listing(u"ListSongs, every song, into a list"_s);
    listing.rows = result.listed;
    listing.limitLabel = u"join"_s;
    listing.target = ListingTarget;
    Line join(u"one join query, into a list"_s, true);
    join.rows = result.listed;
    for (int r = 0; r < m_opt.runs; ++r) {
        MemoryList list;
        const double l = Seconds([&] { ListSongs(list, u"MP3 List"_s, {}, {}, {}); });
        std::vector<MemoryList::Row> joined;
        const double j = Seconds([&] { joined = JoinRows(CatalogDb.handle()); });
        m_checks.expect(qint64(list.rows.size()) == result.listed &&
                            qint64(joined.size()) == result.listed,
                        u"every listing lists every song"_s);
        listing.value.add(l);
        listing.limit.add(j);
        join.value.add(j);
    }
    result.listingPerRow = listing.value.median() / double(result.listed);
    result.joinPerRow = join.value.median() / double(result.listed);
    result.lines.push_back(listing);
    result.lines.push_back(join);
}

void Bench::measureSearches(const TreePlan& plan, SizeResult& result) {
    progress(u"  searches"_s);
    struct Search {
        const char16_t* name;
        const char16_t* field;
        const char16_t* table;
        const TreePlan::Term* terms;
    };
    const Search searches[] = {
        {u"Artist", u"Artist", u"Song", plan.artistTerms},
        {u"Song", u"Song_Name", u"Song", plan.songTerms},
        {u"Album", u"Album_Name", u"Album", plan.albumTerms},
        {u"CD", u"CD_Location", u"Song", plan.cdTerms},
    };
    for (const Search& s : searches) {
        for (int t = 0; t < 2; ++t) {
            const TreePlan::Term& term = s.terms[t];
            const QString field = QString::fromUtf16(s.field);
            const QString table = QString::fromUtf16(s.table);
            const QString caption = u"Search for \""_s + term.text + u'"';
            Line line(u"search %1, %2 \"%3\""_s.arg(QString::fromUtf16(s.name),
                                                    QString::fromLatin1(term.kind), term.text));
            line.target = SearchTarget;
            for (int r = 0; r <= m_opt.runs; ++r) { // the first run warms up
                MemoryList list;
                const double seconds =
                    Seconds([&] { ListSongs(list, caption, term.text, field, table); });
                if (r == 0)
                    line.rows = qint64(list.rows.size());
                else
                    line.value.add(seconds);
                m_checks.expect(qint64(list.rows.size()) == line.rows,
                                u"a search finds the same each time"_s);
            }
            result.lines.push_back(line);
        }
    }
}

void Bench::measureWindows(const QString& folder, SizeResult& result) {
    progress(u"  List All into Form2, sorting"_s);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder); // the program opens mpeg3.mdb where it starts
    {
        MDIParent main;
        main.show();
        Settle();

        Line listAll(u"\"List All\" into a shown Form2"_s);
        listAll.rows = result.listed;
        listAll.target = ListAllTarget;
        for (int r = 0; r <= m_opt.runs; ++r) {
            const double seconds = Seconds([&] {
                main.listall_mnu_Click();
                Settle();
            });
            Form2* window = NewestResultWindow(main);
            m_checks.expect(window && window->model()->rowCount() == result.listed,
                            u"Form2 shows every song"_s);
            if (r > 0)
                listAll.value.add(seconds);
            delete window;
            Settle();
        }
        result.listAllPerRow = listAll.value.median() / double(result.listed);
        result.lines.push_back(listAll);

        main.listall_mnu_Click();
        Settle();
        Form2* window = NewestResultWindow(main);
        m_checks.expect(window != nullptr, u"List All opens a window"_s);
        if (!window)
            return;
        ResultModel* model = window->model();
        std::vector<Line> sorts;
        for (int c = 0; c < ResultModel::ColumnCount; ++c) {
            Line line(
                u"sort the Form2 by %1"_s.arg(model->headerData(c, Qt::Horizontal).toString()));
            line.rows = model->rowCount();
            line.target = SortTarget;
            sorts.push_back(line);
        }
        for (int r = 0; r <= m_opt.runs; ++r) {
            for (int c = 0; c < ResultModel::ColumnCount; ++c) {
                const double seconds = Seconds([&] {
                    window->LV_ColumnClick(c + 1);
                    Settle();
                });
                if (r > 0)
                    sorts[size_t(c)].value.add(seconds);
                if (r == 0) {
                    bool sorted = true;
                    for (int i = 1; i < model->rowCount() && sorted; ++i)
                        sorted = QString::compare(model->text(i - 1, c), model->text(i, c),
                                                  Qt::CaseInsensitive) <= 0;
                    m_checks.expect(sorted, u"a column click sorts by that column"_s);
                }
            }
        }
        for (const Line& l : sorts)
            result.lines.push_back(l);
        delete window;
        Settle();
    }
    CatalogDb.Close();
    QDir::setCurrent(previous);
}

void Bench::measureMemory(const QString& folder, SizeResult& result) {
    progress(u"  peak memory"_s);
    Line peak(u"peak RSS, process with the listed Form2"_s);
    peak.mb = true;
    peak.rows = result.listed;
    peak.target = RssTarget;
    Line before(u"before the listing (window, engine, Qt)"_s, true);
    before.mb = true;
    for (int r = 0; r < m_opt.runs; ++r) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {u"--rss-child"_s, folder});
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
        m_checks.expect(done && child.exitCode() == 0 && rows == result.listed && peakKb > 0,
                        u"the memory child lists every song (it said: %1)"_s.arg(out.trimmed()));
        peak.value.add(double(peakKb) / 1024);
        before.value.add(double(baseKb) / 1024);
    }
    result.lines.push_back(peak);
    result.lines.push_back(before);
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
    if (!l.limit.empty())
        return u"<= "_s + t + u'x';
    if (l.mb)
        return u"<= "_s + t + u" MB"_s;
    return l.target >= 1 ? u"<= "_s + t + u" s"_s
                         : u"<= "_s + QString::number(l.target * 1000, 'g', 3) + u" ms"_s;
}

void printSize(const SizeResult& r, const TreePlan& plan, const Options& opt) {
    const bool targets = r.size == opt.targetSize;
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
          cell(u"ratio"_s, 6) + cell(u"target"_s, 11) + cell(u"met"_s, 5) + u'\n');
    for (const Line& l : r.lines) {
        QString limit, ratio, target, met;
        if (!l.limit.empty()) {
            limit = l.limitLabel + u' ' + timeText(l.limit.median());
            ratio = QString::number(l.ratio(), 'f', 2);
        }
        if (l.hasTarget()) {
            target = targetText(l);
            met = targets ? (l.met() ? u"yes"_s : u"NO"_s) : u"-"_s;
        }
        print(cell((l.indent ? u"  "_s : QString()) + l.label, 46, false) +
              cell(l.rows >= 0 ? number(l.rows) : QString(), 8) +
              cell(valueText(l, l.value.median()), 11) + cell(valueText(l, l.value.min()), 11) +
              cell(valueText(l, l.value.max()), 11) + u"  "_s + cell(limit, 22, false) +
              cell(ratio, 6) + cell(target, 11) + cell(met, 5) + u'\n');
    }
}

struct GrowthColumn {
    QString name;
    double SizeResult::*perUnit;
    bool target;
};

// Per song imported and per row listed, across the sizes from 1,000 to the
// target size. Adds the missed targets to missed; returns the targets
// evaluated.
int printGrowth(const std::vector<SizeResult>& results, const Options& opt, QStringList& missed) {
    const GrowthColumn columns[] = {
        {u"import/song"_s, &SizeResult::importPerSong, true},
        {u"walk+bulk/song"_s, &SizeResult::limitPerSong, false},
        {u"ListSongs/row"_s, &SizeResult::listingPerRow, true},
        {u"join/row"_s, &SizeResult::joinPerRow, false},
        {u"List All/row"_s, &SizeResult::listAllPerRow, true},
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
        if (r.size >= 1000 && r.size <= opt.targetSize)
            span.push_back(&r);
    }
    if (span.size() < 2) {
        print(u"(growth needs two sizes from 1,000 to %1)\n"_s.arg(number(opt.targetSize)));
        return 0;
    }
    int evaluated = 0;
    // Growth is a later size's cost per unit over an earlier one's: a fixed
    // cost (opening a window) spread over more rows makes the cost per row
    // fall, which max/min shows and growth does not.
    QString spread = cell(u"max/min"_s, 12, false);
    QString ratios = cell(u"growth"_s, 12, false);
    QString verdict = cell(u"<= 1.5x"_s, 12, false);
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
        if (c.target) {
            ++evaluated;
            const bool ok = growth <= GrowthTarget;
            verdict += cell(ok ? u"yes"_s : u"NO"_s, 16);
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
        u"memory (separated by commas)."_s,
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
        if (!QStringList{u"import"_s, u"listing"_s, u"search"_s, u"windows"_s, u"memory"_s}
                 .contains(part)) {
            progress(u"--only takes import, listing, search, windows or memory."_s);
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
        Bench bench(opt, checks);
        for (const int size : opt.sizes) {
            results.push_back(bench.run(size));
            printSize(results.back(), PlanTree(size, opt.seed), opt);
            if (size == opt.targetSize)
                for (const Line& l : results.back().lines)
                    if (l.hasTarget()) {
                        ++evaluated;
                        if (!l.met())
                            missed << u"%1: %2 (target %3)"_s.arg(
                                l.label,
                                l.limit.empty() ? valueText(l, l.value.median())
                                                : QString::number(l.ratio(), 'f', 2) + u'x',
                                targetText(l));
                    }
        }
    } catch (const std::exception& e) {
        progress(u"plinkard-bench: "_s + QString::fromLocal8Bit(e.what()));
        return 1;
    }
    evaluated += printGrowth(results, opt, missed);

    print(u"\n"_s);
    if (evaluated > 0) {
        print(u"Targets at N = %1: %2 of %3 met.\n"_s.arg(number(opt.targetSize))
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
    // Windows are made and painted off screen unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"plinkard-bench"_s);
    return plinkard::bench::Main(app);
}

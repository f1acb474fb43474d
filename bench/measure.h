// The measurements of plinkard-bench: timing, the catalogue rows an import
// wrote, and the limits each figure is compared with.
#pragma once

#include "memoryresultlist.h"
#include "treegen.h"

#include <QString>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

struct sqlite3;

namespace plinkard {
class ScanReport;
struct ScanOptions;
} // namespace plinkard

namespace plinkard::bench {

// Figures of repeated runs: median, min and max.
class Samples {
public:
    void add(double v) { m_values.push_back(v); }
    bool empty() const { return m_values.empty(); }
    const std::vector<double>& values() const { return m_values; }
    double median() const;
    double min() const;
    double max() const;

private:
    std::vector<double> m_values;
};

// Wall-clock seconds that f takes.
template <class F> double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every row of the three tables, values as the engine holds them (UTF-8
// text; no value for SQL NULL), in id order.
struct CatalogRows {
    using Value = std::optional<QByteArray>;
    struct Album {
        qint64 id;
        Value name;
        bool operator==(const Album&) const = default;
    };
    struct Song {
        qint64 id;
        Value name, artist, cd, size, path;
        bool operator==(const Song&) const = default;
    };
    struct Link {
        qint64 songId, albumId;
        bool operator==(const Link&) const = default;
    };
    std::vector<Album> albums;
    std::vector<Song> songs;
    std::vector<Link> links;
    bool operator==(const CatalogRows&) const = default;
};

// Deletes a catalogue file with its WAL and shared-memory files.
void RemoveCatalog(const QString& file);
// A new catalogue file, made the way the program's tool makes one.
void NewCatalog(const QString& file);
CatalogRows ReadRows(const QString& file);

// The import as the import dialog runs it: a new catalogue opened into
// CatalogDb, CurrentAlbum cleared, ScanFolder, the writes committed.
// Returns the seconds from clearing CurrentAlbum to the commit.
// options, when given, are the scan's (file sizes, say).
double TimeImport(const QString& tree, const QString& cdName, const QString& catalog,
                  ScanReport* report = nullptr, const ScanOptions* options = nullptr);
// The same listing calls as the import's walk, nothing recorded. Returns
// the songs seen.
qint64 Walk(const QString& folder);
// The same count by a bare readdir walk, as find walks: each folder read
// once, nothing sorted, names ending in .mp3 in any letter case counted.
qint64 BareWalk(const QString& folder);

// A whole process: wall-clock seconds, peak resident memory, exit status
// (-1: it did not end normally). Standard input and output are /dev/null.
struct ProcessFigures {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};
ProcessFigures RunProcess(const QStringList& argv);
// What RunProcess runs in a fresh copy of this program (its first argument
// is MeasureProcessOption): argv run and measured, a null-terminated list.
inline constexpr const char* MeasureProcessOption = "--measure-process";
ProcessFigures MeasureProcess(char** argv);
// True when program is on the PATH.
bool Installed(const QString& program);

// The seconds SQLite's built-in LIKE (ASCII case folding only) takes to
// scan for rows whose column holds term, by the same query as the listing,
// on a bare connection to file.
double TimeBuiltinLike(const QString& file, const QString& column, const QString& table,
                       const QString& term);

// Writes rows into a new catalogue in one transaction with prepared
// statements, straight on the engine's SQLite connection, and the search
// index of them in the same transaction. Returns the seconds from BEGIN to
// COMMIT.
double TimeBulkInsert(const CatalogRows& rows, const QString& catalog);

// A catalogue of the tree as a user who imported each artist folder under
// its own CD name would have (the songs of the top folder under one more),
// written through ScanFolder and AddSong. Left closed.
void BuildCollection(const TreePlan& plan, const QString& tree, const QString& catalog);

// A copy of the catalogue from whose songs on every CD appear on two: the
// first half of its songs (by Song_ID) are kept, each with a copy under
// the CD name "Copy of " and its own, linked to the same albums; the other
// half is removed. As many songs as before, every one a duplicate.
void MakeTwoCdCatalog(const QString& from, const QString& to);

// A plocate database of every file and folder of tree, for plocate's
// figures: by updatedb, or where updatedb cannot walk the tree (a million
// songs open more folders than the system allows) by plocate-build from a
// list of the paths. False when neither works.
bool MakePlocateDb(const QString& tree, const QString& db);

// The rows ListSongs lists for every song, delivered by one join query on
// the engine, each cell as the listing shows it.
std::vector<MemoryResultList::Row> JoinRows(sqlite3* db);

} // namespace plinkard::bench

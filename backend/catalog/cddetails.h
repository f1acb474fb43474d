// Each CD's details, in the table CD_Details of the catalogue: when and
// from which folder and volume it was imported, and the user's own Notes
// and Location. A CD's details are keyed by its name, compared exactly as
// CD_Location is. Details whose CD no song names any more are not shown
// (check reports them).
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plinkard {

class Database;

// What CD_Details holds for one CD; none where the row has no value.
struct CdDetails {
    QString cd;
    std::optional<QString> imported;   // UTC, ISO 8601 to the second: 2027-01-04T09:30:00Z
    std::optional<QString> folder;     // the folder imported, absolute; none after
                                       // songs came from another folder too
    std::optional<QString> mountPoint; // of the volume that held it then
    std::optional<QString> place;      // the folder below that mount point ("" for it)
    std::optional<QString> label;      // the volume's label, "" where it had none
    std::optional<QString> uuid;       // the file system's UUID, "" where it had none
    std::optional<qint64> capacity;    // bytes
    std::optional<qint64> free;        // bytes available then
    std::optional<QString> notes;
    std::optional<QString> location;
};

// Where a folder about to be imported lies (OriginOf in scanning/volumes.h).
struct CdOrigin {
    QString folder; // absolute, cleaned
    QString mountPoint, place, label, uuid;
    std::optional<qint64> capacity = std::nullopt;
    std::optional<qint64> free = std::nullopt;
};

// The statement that makes the table, for a new catalogue and an earlier
// version's file.
extern const char* const CdDetailsTableSql;
// Whether the open catalogue has the table (an earlier version's file,
// opened read-only, has not).
bool HasCdDetails(Database& db);

// The details of the CD cdName in CatalogDb; none without a row (or the
// table).
std::optional<CdDetails> ReadCdDetails(const QString& cdName);
// Every row, in no particular order.
std::vector<CdDetails> ReadAllCdDetails();

// Records an import of origin into the CD cdName at when. wholeCd: the
// import made or replaced every song of the CD, so the origin is the CD's
// one folder; otherwise (songs added to a CD that had some) the CD keeps
// its folder when origin is the same folder on the same volume, and has no
// single folder any more when not (its folder, mount point and place go).
// Notes and Location stay. The caller holds the transaction, or the lazy
// commit takes it.
void RecordCdImport(const QString& cdName, const CdOrigin& origin, bool wholeCd,
                    const QDateTime& when = QDateTime::currentDateTimeUtc());

// Sets the Notes and the Location of the CD cdName, each only when given;
// empty text clears it (no value). Fails with "No CD named ..." when no
// song has that CD name, and when the catalogue can only be read.
void SetCdTexts(const QString& cdName, const std::optional<QString>& notes,
                const std::optional<QString>& location);

// Inside a removal's transaction: the CD's details go.
void RemoveCdDetails(const QString& cdName);
// Inside a rename's transaction: the details of from become to's. When to
// has songs already (a merge), to's details are kept and from's go; the
// merged CD has one folder only when both came from the same folder and
// volume. Returns a sentence for the user where details were dropped or
// kept, empty otherwise.
QString MoveCdDetails(const QString& from, const QString& to, bool merge);

// The names of the details whose CD no song names (another program changed
// CD_Location, or an earlier version removed the CD).
QStringList OrphanedCdDetails();

// "2027-01-04T09:30:00Z"
QString DetailsTime(const QDateTime& when);

} // namespace plinkard

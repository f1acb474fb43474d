/*
 * Keeps one row of import facts and user texts per CD name, beside the songs that carry that name.
 * Reads, removal and moving treat a catalogue without the table as one with no details, while
 * recording an import throws there. SetCdTexts opens its own transaction; the other writers open
 * none, so their changes commit together with the caller's song changes. Rows are read through one
 * shared column list and turned into CdDetails by position.
 */
#include "cddetails.h"

#include "catalog.h"
#include "cdcommands.h"
#include "dbengine.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

// IF NOT EXISTS leaves a table already there as it is, so a column added here would not reach
// existing catalogues by this statement.
const char* const CdDetailsTableSql =
    "CREATE TABLE IF NOT EXISTS CD_Details(CD_Name TEXT PRIMARY KEY, Imported TEXT, Folder TEXT, "
    "Mount_Point TEXT, Place TEXT, Label TEXT, UUID TEXT, Capacity INTEGER, Free INTEGER, "
    "Notes TEXT, Location TEXT);";

namespace {

// fromRow reads these by position, so a column added or moved here must be added or moved there
// too.
const QString Columns = u"CD_Name, Imported, Folder, Mount_Point, Place, Label, UUID, Capacity, "
                        u"Free, Notes, Location"_s;

// Keeps NULL apart from stored empty text: an empty label means the volume had none, NULL means
// nothing is recorded.
std::optional<QString> text(const Recordset& rs, int i) {
    const QVariant v = rs.Fields(i);
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

CdDetails fromRow(const Recordset& rs) {
    CdDetails d;
    d.cd = rs.Fields(0).toString();
    d.imported = text(rs, 1);
    d.folder = text(rs, 2);
    d.mountPoint = text(rs, 3);
    d.place = text(rs, 4);
    d.label = text(rs, 5);
    d.uuid = text(rs, 6);
    d.capacity = rs.Integer(7);
    d.free = rs.Integer(8);
    d.notes = text(rs, 9);
    d.location = text(rs, 10);
    return d;
}

// None becomes a null QVariant, so an absent value is bound as NULL rather than as empty text.
QVariant value(const std::optional<QString>& t) {
    return t ? QVariant(*t) : QVariant();
}
QVariant value(const std::optional<qint64>& n) {
    return n ? QVariant(*n) : QVariant();
}

void requireDetails() {
    if (!HasCdDetails(CatalogDb))
        throw Error(u"The catalogue \"%1\" has no table CD_Details; open it once for writing "
                    u"to add it."_s.arg(CatalogDb.FileName()));
}

} // namespace

// NOCASE because SQLite matches table names without regard to case, so a table spelled cd_details
// counts as well.
bool HasCdDetails(Database& db) {
    return !Recordset(db.OpenRecordset(u"SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                                       u"name = 'CD_Details' COLLATE NOCASE"_s))
                .EOF_();
}

// The conversion to UTC comes first, since it is what makes the text end in Z: 10:30 at an offset
// of +01:00 gives 09:30:00Z.
QString DetailsTime(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODate);
}

std::optional<CdDetails> ReadCdDetails(const QString& cdName) {
    if (!HasCdDetails(CatalogDb))
        return std::nullopt;
    Recordset rs = CatalogDb.OpenRecordset(
        u"SELECT %1 FROM CD_Details WHERE CD_Name = ? LIMIT 1"_s.arg(Columns), {cdName});
    if (rs.EOF_())
        return std::nullopt;
    return fromRow(rs);
}

// SQLite accepts NULL in a TEXT primary key, so rows without a name are possible and are filtered
// out here.
std::vector<CdDetails> ReadAllCdDetails() {
    std::vector<CdDetails> all;
    if (!HasCdDetails(CatalogDb))
        return all;
    for (Recordset rs = CatalogDb.OpenRecordset(
             u"SELECT %1 FROM CD_Details WHERE CD_Name IS NOT NULL"_s.arg(Columns));
         !rs.EOF_(); rs.MoveNext())
        all.push_back(fromRow(rs));
    return all;
}

// Updates the row and inserts one only when there was none; the update names neither Notes nor
// Location, so the user's texts survive a new import.
void RecordCdImport(const QString& cdName, const CdOrigin& origin, bool wholeCd,
                    const QDateTime& when) {
    requireDetails();
    // Must be read before the update overwrites the folder and volume. A NULL folder equals no
    // origin, so a CD that has lost its single folder regains one only through a wholeCd import; a
    // NULL label or UUID counts as empty.
    const std::optional<CdDetails> before = ReadCdDetails(cdName);
    // Added to a CD that had songs: its one folder stays only when this is
    // that folder on that volume again.
    const bool oneFolder = wholeCd || (before && before->folder == origin.folder &&
                                       before->uuid.value_or(QString()) == origin.uuid &&
                                       before->label.value_or(QString()) == origin.label);
    const QVariant none;
    // Both statements below take this list, so their placeholders must keep one order, with the CD
    // name last. Label, UUID, capacity and free space follow the newest origin even when the
    // folder is cleared.
    const QVariantList values{DetailsTime(when),
                              oneFolder ? QVariant(origin.folder) : none,
                              oneFolder ? QVariant(origin.mountPoint) : none,
                              oneFolder ? QVariant(origin.place) : none,
                              origin.label,
                              origin.uuid,
                              value(origin.capacity),
                              value(origin.free),
                              cdName};
    CatalogDb.Execute(u"UPDATE CD_Details SET Imported = ?, Folder = ?, Mount_Point = ?, "
                      u"Place = ?, Label = ?, UUID = ?, Capacity = ?, Free = ? WHERE CD_Name = ?"_s,
                      values);
    // SQLite counts every row the WHERE matched, even if its values stay the same, so zero means
    // that the CD has no row yet.
    if (CatalogDb.Changes() > 0)
        return;
    CatalogDb.Execute(u"INSERT INTO CD_Details (Imported, Folder, Mount_Point, Place, Label, UUID, "
                      u"Capacity, Free, CD_Name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                      values);
}

void SetCdTexts(const QString& cdName, const std::optional<QString>& notes,
                const std::optional<QString>& location) {
    RequireWritableCatalog();
    RequireCd(cdName);
    Transaction transaction(CatalogDb);
    // Dereferences its argument, so call it only for a text that was given. Empty text is stored
    // as NULL.
    const auto cleared = [](const std::optional<QString>& t) {
        return t->isEmpty() ? QVariant() : QVariant(*t);
    };
    // A CD recorded before its details were kept gets a row of its own.
    CatalogDb.Execute(u"INSERT INTO CD_Details (CD_Name) SELECT ? WHERE NOT EXISTS (SELECT 1 "
                      u"FROM CD_Details WHERE CD_Name = ?)"_s,
                      {cdName, cdName});
    if (notes)
        CatalogDb.Execute(u"UPDATE CD_Details SET Notes = ? WHERE CD_Name = ?"_s,
                          {cleared(notes), cdName});
    if (location)
        CatalogDb.Execute(u"UPDATE CD_Details SET Location = ? WHERE CD_Name = ?"_s,
                          {cleared(location), cdName});
    transaction.Commit();
}

void RemoveCdDetails(const QString& cdName) {
    if (HasCdDetails(CatalogDb))
        CatalogDb.Execute(u"DELETE FROM CD_Details WHERE CD_Name = ?"_s, {cdName});
}

// Needs from and to to differ: without merge, equal names would have the first DELETE take the
// very row to be renamed.
QString MoveCdDetails(const QString& from, const QString& to, bool merge) {
    if (!HasCdDetails(CatalogDb))
        return {};
    const std::optional<CdDetails> source = ReadCdDetails(from);
    if (!merge) {
        // No song names the target, yet a leftover row may; it would break the primary key when
        // the source row takes that name.
        CatalogDb.Execute(u"DELETE FROM CD_Details WHERE CD_Name = ?"_s, {to});
        CatalogDb.Execute(u"UPDATE CD_Details SET CD_Name = ? WHERE CD_Name = ?"_s, {to, from});
        return {};
    }
    const std::optional<CdDetails> target = ReadCdDetails(to);
    // Both rows are in memory by now, so the source's values can still be written under the new
    // name below.
    CatalogDb.Execute(u"DELETE FROM CD_Details WHERE CD_Name = ?"_s, {from});
    if (!source && !target)
        return {};
    if (!target) {
        // Songs of both now, the folder of one only known: no single folder.
        CatalogDb.Execute(u"INSERT INTO CD_Details (CD_Name, Imported, Label, UUID, Capacity, "
                          u"Free, Notes, Location) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                          {to, value(source->imported), value(source->label), value(source->uuid),
                           value(source->capacity), value(source->free), value(source->notes),
                           value(source->location)});
        return u"The CD \"%1\" had no details, so it took those of \"%2\", but for its folder: "
               u"its songs came from more than one folder."_s.arg(to, from);
    }
    // The test that a folder is present matters, as two empty optionals compare equal and two
    // unknown folders would pass for the same one. Unlike in RecordCdImport, a NULL label or UUID
    // differs from an empty one here.
    const bool sameFolder = source && source->folder && source->folder == target->folder &&
                            source->uuid == target->uuid && source->label == target->label;
    // Only the three folder columns are cleared; the target's label, UUID, sizes, notes and
    // location remain.
    if (!sameFolder)
        CatalogDb.Execute(u"UPDATE CD_Details SET Folder = NULL, Mount_Point = NULL, Place = "
                          u"NULL WHERE CD_Name = ?"_s,
                          {to});
    if (!source)
        return sameFolder ? QString()
                          : u"The CD \"%1\" keeps its details, but no folder: \"%2\" had none "
                            u"recorded."_s.arg(to, from);
    return u"The CD \"%1\" keeps its own details (notes, location, volume)%2; those of \"%3\" "
           u"were dropped."_s.arg(to, sameFolder ? QString() : u", but no single folder any more"_s,
                                  from);
}

// Song names are compared exactly, so details for "Jazz" are listed when songs name only "JAZZ".
// The second sort key gives names with equal upper_name values a fixed order.
QStringList OrphanedCdDetails() {
    QStringList names;
    if (!HasCdDetails(CatalogDb))
        return names;
    for (Recordset rs = CatalogDb.OpenRecordset(
             u"SELECT CD_Name FROM CD_Details AS d WHERE NOT EXISTS (SELECT 1 FROM Song WHERE "
             u"Song.CD_Location = d.CD_Name) ORDER BY upper_name(CD_Name), CD_Name"_s);
         !rs.EOF_(); rs.MoveNext())
        names << rs.Fields(0).toString();
    return names;
}

} // namespace plinkard

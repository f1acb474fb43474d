#include "schema.h"

#include "cddetails.h"
#include "dbengine.h"
#include "derivedtexts.h"
#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace plinkard {

namespace {

// The tables, the columns the program reads or writes, and how a new
// catalogue makes them.
struct Table {
    const char* name;
    QStringList columns; // the columns every catalogue has
    // Columns an earlier version's file may lack: added at its first open
    // for writing (AddMissingColumns), read as null until then.
    QStringList later;
    const char* definition; // the column list of a new table
    const char* indexes;    // statements making its indexes
    bool keyIsRowId;        // its first column must be the row id
};

const Table& table(int i) {
    static const Table tables[] = {
        {"Song",
         {QStringLiteral("Song_ID"), QStringLiteral("Song_Name"), QStringLiteral("Artist"),
          QStringLiteral("CD_Location"), QStringLiteral("File_size")},
         {QStringLiteral("Path")},
         "Song_ID INTEGER PRIMARY KEY AUTOINCREMENT, Song_Name TEXT, Artist TEXT, "
         "CD_Location TEXT, File_size INTEGER, Path TEXT",
         "CREATE INDEX Song_CD_Location_Index ON Song(CD_Location, File_size);",
         true},
        {"Album",
         {QStringLiteral("Album_ID"), QStringLiteral("Album_Name")},
         {},
         "Album_ID INTEGER PRIMARY KEY AUTOINCREMENT, Album_Name TEXT",
         "CREATE INDEX Album_Name_Index ON Album(Album_Name);",
         true},
        {"Song_With_Album",
         {QStringLiteral("Song_ID"), QStringLiteral("Album_ID")},
         {},
         "Song_ID INTEGER, Album_ID INTEGER",
         "CREATE INDEX Song_With_Album_Song_Index ON Song_With_Album(Song_ID);",
         false},
    };
    return tables[i];
}
constexpr int TableCount = 3;

// A name as an SQL identifier, whatever it holds.
QString sqlName(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Statements that replace a table with one of the program's own form,
// keeping the values of its columns (of the later ones, those present).
QString rebuildSql(const Table& t, const QStringList& present) {
    const QString name = QString::fromLatin1(t.name);
    const QString rebuilt = sqlName(name + QStringLiteral("_rebuilt"));
    QStringList kept = t.columns;
    for (const QString& column : t.later)
        if (present.contains(column, Qt::CaseInsensitive))
            kept << column;
    const QString columns = kept.join(QStringLiteral(", "));
    return QStringLiteral("BEGIN; CREATE TABLE %1(%2); INSERT INTO %1 (%3) SELECT %3 FROM %4; "
                          "DROP TABLE %4; ALTER TABLE %1 RENAME TO %4; %5COMMIT;")
        .arg(rebuilt, QString::fromLatin1(t.definition), columns, sqlName(name),
             t.indexes[0] ? QString::fromLatin1(t.indexes) + u' ' : QString());
}

// Whether a CREATE TABLE text holds an ON CONFLICT clause: the words ON and
// CONFLICT in a row, outside strings, quoted names and comments.
bool hasConflictClause(const QString& sql) {
    QString previous;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = sql.indexOf(close, i + 1);
            // A doubled quote stands for itself.
            while (j >= 0 && close != u']' && j + 1 < n && sql[j + 1] == close)
                j = sql.indexOf(close, j + 2);
            i = j < 0 ? n : j + 1;
            previous.clear();
        } else if (c == u'-' && next == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? n : end + 1;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$') {
            qsizetype j = i;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            const QString word = sql.mid(i, j - i).toUpper();
            if (previous == u"ON" && word == u"CONFLICT")
                return true;
            previous = word;
            i = j;
        } else {
            if (!c.isSpace())
                previous.clear();
            ++i;
        }
    }
    return false;
}

// What makes a table unlike the program's own: each finding names the
// object and gives the command that removes it.
QStringList findingsFor(Database& db, const Table& t, const QString& fileName,
                        QStringList& missing) {
    const QString name = QString::fromLatin1(t.name);
    QStringList findings;
    auto remove = [&](const QString& what, const QString& sql) {
        findings << QStringLiteral("%1. To remove it:\n    %2")
                        .arg(what, SqliteShellCommand(fileName, sql));
    };

    // The name is matched without regard to letter case, as statements do.
    // Read from the schema table: pragma_table_list connects every virtual
    // table of the file first (the search index's eight, at every open).
    // None of the three names can be a shadow table of a module the engine
    // has.
    Recordset kind = db.OpenRecordset(
        QStringLiteral("SELECT CASE WHEN type = 'view' THEN 'view' WHEN substr(sql, 1, 21) = "
                       "'CREATE VIRTUAL TABLE ' THEN 'virtual' ELSE 'table' END FROM "
                       "sqlite_schema WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE"),
        {name});
    if (kind.EOF_()) {
        missing << QStringLiteral("the table %1").arg(name);
        return findings;
    }
    const QString type = kind.Fields(0).toString();
    kind.Close();
    if (type == u"view") {
        remove(QStringLiteral("%1 is a view, not a table").arg(name),
               QStringLiteral("DROP VIEW %1").arg(sqlName(name)));
        return findings;
    }
    if (type != u"table") {
        remove(QStringLiteral("%1 is a %2 table, not a plain table").arg(name, type),
               QStringLiteral("DROP TABLE %1").arg(sqlName(name)));
        return findings;
    }

    QStringList present, keys;
    QString keyType;
    Recordset columns = db.OpenRecordset(
        QStringLiteral("SELECT name, type, pk, hidden FROM pragma_table_xinfo(?)"), {name});
    for (; !columns.EOF_(); columns.MoveNext()) {
        const QString column = columns.Fields(0).toString();
        present << column;
        if (columns.Fields(2).toInt() > 0) {
            keys << column;
            keyType = columns.Fields(1).toString();
        }
        const int hidden = columns.Fields(3).toInt();
        if (hidden == 2 || hidden == 3)
            remove(QStringLiteral("The column %1.%2 is generated").arg(name, column),
                   QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                       .arg(sqlName(name), sqlName(column)));
    }
    columns.Close();
    for (const QString& column : t.columns)
        if (!present.contains(column, Qt::CaseInsensitive))
            missing << QStringLiteral("the column %1.%2").arg(name, column);

    // Links name songs and albums by the id of the row just inserted, so the
    // key must be the row id itself: the one key column, declared INTEGER,
    // without an index of its own (INTEGER PRIMARY KEY DESC has one, and so
    // has the key of a table WITHOUT ROWID).
    QStringList rebuild;
    if (t.keyIsRowId && present.contains(t.columns.first(), Qt::CaseInsensitive)) {
        const bool ownIndex =
            !Recordset(db.OpenRecordset(
                           QStringLiteral("SELECT 1 FROM pragma_index_list(?) WHERE origin = 'pk'"),
                           {name}))
                 .EOF_();
        if (ownIndex || keys.size() != 1 ||
            keys.first().compare(t.columns.first(), Qt::CaseInsensitive) != 0 ||
            keyType.compare(u"INTEGER", Qt::CaseInsensitive) != 0)
            rebuild << QStringLiteral("%1.%2 is not the row id (INTEGER PRIMARY KEY)")
                           .arg(name, t.columns.first());
    }
    Recordset text = db.OpenRecordset(
        QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ? "
                       "COLLATE NOCASE"),
        {name});
    if (!text.EOF_() && hasConflictClause(text.Fields(0).toString()))
        rebuild << QStringLiteral("The table %1 has an ON CONFLICT clause").arg(name);
    text.Close();
    if (rebuild.size() == 2)
        rebuild[1][0] = rebuild[1][0].toLower(); // "... and the table ..."
    if (!rebuild.isEmpty() && missing.isEmpty())
        findings << QStringLiteral("%1. To replace the table with one of this program's own "
                                   "form, keeping its rows:\n    %2")
                        .arg(rebuild.join(QStringLiteral(" and ")),
                             SqliteShellCommand(fileName, rebuildSql(t, present)));

    // The program's own triggers, exactly as it makes them, are accepted;
    // any other changes or undoes what the program writes.
    Recordset triggers = db.OpenRecordset(
        QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND "
                       "tbl_name = ? COLLATE NOCASE ORDER BY name"),
        {name});
    for (; !triggers.EOF_(); triggers.MoveNext()) {
        const QString trigger = triggers.Fields(0).toString();
        const QString sql = triggers.Fields(1).toString();
        if (IsDerivedTextTrigger(trigger, sql))
            continue;
        remove(QStringLiteral("The trigger \"%1\" on the table %2").arg(trigger, name),
               QStringLiteral("DROP TRIGGER %1").arg(sqlName(trigger)));
    }
    return findings;
}

bool hasColumn(Database& db, const char* table, const QString& column) {
    return !Recordset(db.OpenRecordset(QStringLiteral("SELECT 1 FROM pragma_table_xinfo(?) WHERE "
                                                      "name = ? COLLATE NOCASE"),
                                       {QString::fromLatin1(table), column}))
                .EOF_();
}

} // namespace

bool HasSongPath(Database& db) {
    return hasColumn(db, "Song", QStringLiteral("Path"));
}

bool AddMissingColumns(Database& db) {
    bool added = false;
    for (int i = 0; i < TableCount; ++i) {
        const Table& t = table(i);
        for (const QString& column : t.later) {
            if (hasColumn(db, t.name, column))
                continue;
            // Every later column is a plain TEXT column without a default:
            // the rows already there read it as null.
            db.Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                           .arg(sqlName(QString::fromLatin1(t.name)), sqlName(column)));
            added = true;
        }
    }
    if (!HasCdDetails(db)) {
        db.Execute(QString::fromLatin1(CdDetailsTableSql));
        added = true;
    }
    return added;
}

bool AddCdSizesIndex(Database& db) {
    // Any index whose first two columns are these serves, whatever its name.
    const QString serving = QStringLiteral(
        "SELECT 1 FROM pragma_index_list('Song') AS l WHERE l.partial = 0 AND (SELECT "
        "group_concat(name, ',') "
        "FROM (SELECT name FROM pragma_index_info(l.name) WHERE seqno < 2 ORDER BY seqno)) = "
        "'CD_Location,File_size' COLLATE NOCASE");
    if (!Recordset(db.OpenRecordset(serving)).EOF_())
        return false;
    // The earlier layouts' index of that name leads with CD_Location alone:
    // the new one serves everything it served.
    Transaction transaction(db);
    SmallCacheScope cache(db); // the sort would otherwise hold up to the cache's size
    db.Execute(QStringLiteral("DROP INDEX IF EXISTS Song_CD_Location_Index"));
    db.Execute(QStringLiteral("CREATE INDEX Song_CD_Location_Index ON Song(CD_Location, "
                              "File_size)"));
    transaction.Commit();
    return true;
}

QString ShellWord(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

QString SqliteShellCommand(const QString& fileName, const QString& sql) {
    return QStringLiteral("sqlite3 %1 %2")
        .arg(ShellWord(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath())),
             ShellWord(sql));
}

QStringList CatalogColumns(const QString& name) {
    for (int i = 0; i < TableCount; ++i)
        if (name == QLatin1StringView(table(i).name))
            return table(i).columns;
    return {};
}

void CreateCatalogFile(const QString& fileName, bool uniqueAlbums) {
    if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
        throw Error(QStringLiteral("The catalogue %1 already exists; it was left as it is.")
                        .arg(FileInFolder(fileName)));
    QByteArray sql;
    for (int i = 0; i < TableCount; ++i) {
        const Table& t = table(i);
        QByteArray definition = t.definition;
        if (uniqueAlbums && qstrcmp(t.name, "Album") == 0)
            definition.replace("Album_Name TEXT", "Album_Name TEXT UNIQUE");
        sql += QByteArray("CREATE TABLE ") + t.name + '(' + definition + ");" + t.indexes;
    }
    sql += CdDetailsTableSql;
    try {
        DBEngine::CreateDatabase(fileName, sql);
    } catch (const DbError& e) {
        throw Error(QStringLiteral("Cannot create the catalogue %1: %2")
                        .arg(FileInFolder(fileName), e.message()));
    }
}

void CheckCatalogSchema(Database& db, const QString& fileName) {
    QStringList missing, findings;
    try {
        for (int i = 0; i < TableCount; ++i)
            findings << findingsFor(db, table(i), fileName, missing);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("Cannot read the tables of the catalogue %1: %2")
                          .arg(FileInFolder(fileName), e.message()),
                      e.code(), e.statement());
    }
    if (!missing.isEmpty())
        throw Error(QStringLiteral("The file %1 is not a catalogue: it lacks %2.")
                        .arg(FileInFolder(fileName), missing.join(QStringLiteral(", "))));
    if (!findings.isEmpty())
        throw Error(QStringLiteral("The file %1 is not a catalogue of this program's own kind, so "
                                   "it was not opened and was left as it is:\n- %2")
                        .arg(FileInFolder(fileName), findings.join(QStringLiteral("\n- "))));
}

} // namespace plinkard

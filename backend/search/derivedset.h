// What the three files of the derived texts share inside backend/search:
// the registry of sets and the layout of each (derivedtexts.h says what
// they are for). Not for use outside this folder.
#pragma once

#include "derivedtexts.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace plinkard {

class Database;

namespace derived {

// One of the two tables whose texts are derived.
struct Source {
    QString table;          // Song, Album
    QString key;            // Song_ID, Album_ID
    QStringList columns;    // the searched columns
    QString updatedColumns; // the columns whose update is logged
};
const std::vector<Source>& Sources();

// One searched column, with its FTS5 table's suffix.
struct Column {
    QString name;   // Artist, Song_Name, CD_Location, Album_Name
    QString suffix; // Artist, Song, CD, Album: the FTS5 table P_Index_<suffix>
    int source;     // its index in Sources()
};
const std::vector<Column>& Columns();

// An object of the file, as sqlite_schema holds it.
struct Object {
    QString type, name, sql;
};

// A derived set: the registry's entry.
struct Set {
    QString prefix;      // Search, Loose: the start of every object's name
    QString what;        // its name for the user: "search index", "loose search index"
    QString fold;        // the SQL function folding a text
    bool keepAll;        // every row has a copy; else only rows whose fold is needed
    QString versionType; // the column type of the fold's version
    QString version;     // the fold's version, as recorded
    // Objects of the set's earlier layouts that making it anew drops.
    std::vector<Object> earlier;
    // Triggers of earlier released layouts the kind check accepts.
    std::vector<std::pair<QString, QString>> earlierTriggers;

    QString copy(const Source& s) const { return prefix + QStringLiteral("_Text_") + s.table; }
    QString pending(const Source& s) const {
        return prefix + QStringLiteral("_Pending_") + s.table;
    }
    QString index(const Column& c) const { return prefix + QStringLiteral("_Index_") + c.suffix; }
    QString versionTable() const { return prefix + QStringLiteral("_Index_Fold"); }
    // Every object, tables first, as this version makes it (the shared
    // table of the bulk-write switch included).
    const std::vector<Object>& objects() const;
    // A SELECT of the rows of s that where selects, with their key and the
    // folded texts under the searched columns' names, in key order: only
    // the rows the set keeps, and of a set that does not keep all, only the
    // texts whose fold is needed (the others NULL).
    QString foldedRows(const Source& s, const QString& where) const;
    // The condition, over a row of s as r, that its copy c is wrong: the set
    // keeps it and c is missing or differs, or the set does not keep it and
    // c is there.
    QString copyWrong(const Source& s) const;
};
const std::vector<Set>& Sets();
const Set& SearchSet();
const Set& LooseSet();

// The table whose row switches the logging triggers off (BulkWrites).
extern const QString SwitchTable;

QVariant scalar(Database& db, const QString& sql, const QVariantList& params = {});
qint64 integer(Database& db, const QString& sql, const QVariantList& params = {});

// What is missing or altered in a set, one line each; empty when every
// object is there as this version makes it with this fold's version.
// absent is set when none of its objects is there as this version makes
// them (a catalogue without it, or of an earlier layout): not a fault.
QStringList schemaFindings(Database& db, const Set& set, bool* absent = nullptr);
bool isCurrent(Database& db, const Set& set);
// A row in the switch table: the program's own (BulkWrites::Active) or left
// committed by another program.
bool switchedOff(Database& db);
// The sets cannot be trusted: a row in the switch table that is not the
// program's own.
bool untrusted(Database& db);
// Drops every object of the set (its earlier layouts' too) but the shared
// switch table; inside the caller's transaction.
void dropSet(Database& db, const Set& set);
// Makes the set anew from the tables, in one transaction of its own.
void makeAnew(Database& db, const Set& set);

} // namespace derived
} // namespace plinkard

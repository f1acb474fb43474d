// The check of the derived sets and their mending: every set verified the
// same way, whole, also on a catalogue opened only to read.
#include "derivedtexts.h"

#include "dbengine.h"
#include "derivedset.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

using namespace derived;

namespace {

// The statement of FTS5's check of table against its content: rank 1 makes
// it compare the index with the content (without it, an index emptied by
// 'delete-all' passes).
QString ftsCheck(const QString& table) {
    return u"INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)"_s.arg(table);
}

// FTS5's check of every index table of the set. FTS5 checks through a write
// statement, which writes nothing but which a read-only connection refuses
// (on any read-only open, whatever the file allows): there it runs on a
// private temporary copy of the set's tables, so that a check that only
// reads never takes a write lock on the file.
void checkIndexes(Database& db, const Set& set, std::vector<DerivedFinding>& findings) {
    const auto found = [&](const QString& table, const QString& why) {
        findings.push_back({set.prefix, u"The %1 table %2 does not match the texts it was made "
                                        u"from (%3)."_s.arg(set.what, table, why)});
    };
    if (!db.IsReadOnly()) {
        SmallCacheScope cache(db);
        for (const Column& c : Columns()) {
            try {
                db.Execute(ftsCheck(set.index(c)));
            } catch (const DbError& e) {
                found(set.index(c), e.message());
            }
        }
        db.Commit();
        return;
    }
    // The copy: the content tables, then each FTS5 table made with the same
    // definition and its own tables filled from the catalogue's.
    try {
        Database scratch = DBEngine::OpenScratch(db.FileName(), u"checked"_s);
        for (const Source& s : Sources())
            for (const Object& o : set.objects())
                if (o.name == set.copy(s)) {
                    scratch.Execute(o.sql);
                    scratch.Execute(
                        u"INSERT INTO main.%1 SELECT * FROM checked.%1"_s.arg(set.copy(s)));
                }
        for (const Column& c : Columns()) {
            const QString table = set.index(c);
            try {
                for (const Object& o : set.objects())
                    if (o.name == table)
                        scratch.Execute(o.sql);
                for (const char* part : {"_data", "_idx", "_config"}) {
                    const QString shadow = table + QLatin1StringView(part);
                    scratch.Execute(u"DELETE FROM main."_s + shadow);
                    scratch.Execute(u"INSERT INTO main.%1 SELECT * FROM checked.%1"_s.arg(shadow));
                }
                scratch.Execute(ftsCheck(table));
            } catch (const DbError& e) {
                found(table, e.message());
            }
        }
        scratch.Commit();
    } catch (const DbError& e) {
        findings.push_back({set.prefix, u"The %1 could not be copied to be checked (%2)."_s.arg(
                                            set.what, e.message())});
    }
}

// The copy compared with the tables for every row not logged.
void checkCopy(Database& db, const Set& set, std::vector<DerivedFinding>& findings) {
    for (const Source& s : Sources()) {
        QStringList inner{u"r.%1 AS %1"_s.arg(s.key)};
        for (const QString& c : s.columns)
            inner << u"%1(r.%2) AS F_%2"_s.arg(set.fold, c) << u"r.%1 AS R_%1"_s.arg(c);
        const QString copy = set.copy(s), pending = set.pending(s);
        const qint64 wrong = integer(
            db, u"SELECT (SELECT count(*) FROM (SELECT %1 FROM %2 AS r WHERE r.%3 NOT IN (SELECT "
                u"%3 FROM %4) LIMIT -1) AS f LEFT JOIN %5 AS c ON c.%3 = f.%3 WHERE %6) + (SELECT "
                u"count(*) FROM %5 AS c WHERE c.%3 NOT IN (SELECT %3 FROM %4) AND NOT EXISTS "
                u"(SELECT 1 FROM %2 AS r WHERE r.%3 = c.%3))"_s.arg(
                    inner.join(u", "_s), s.table, s.key, pending, copy, set.copyWrong(s)));
        if (wrong > 0)
            findings.push_back({set.prefix, u"The %1 holds %2 %3 otherwise than the table %4 "
                                            u"does."_s.arg(set.what)
                                                .arg(wrong)
                                                .arg(wrong == 1 ? u"row"_s : u"rows"_s, s.table)});
    }
}

} // namespace

std::vector<DerivedFinding> VerifyDerivedTexts(Database& db) {
    std::vector<DerivedFinding> findings;
    // Outside the program's own transactions the table is always empty.
    try {
        if (untrusted(db))
            findings.push_back(
                {QString(), u"The table %1 holds a row, which keeps the triggers of the search "
                            u"index and the loose search index from logging changes, so searches "
                            u"read every row."_s.arg(SwitchTable)});
    } catch (const DbError& e) {
        findings.push_back(
            {QString(), u"The table %1 cannot be read (%2)."_s.arg(SwitchTable, e.message())});
    }
    for (const Set& set : Sets()) {
        try {
            bool absent = false;
            const QStringList schema = schemaFindings(db, set, &absent);
            if (absent)
                continue; // made at the next open for writing; searched by the scan
            for (const QString& f : schema)
                findings.push_back({set.prefix, f});
            if (!schema.isEmpty())
                continue;
            checkIndexes(db, set, findings);
            checkCopy(db, set, findings);
        } catch (const DbError& e) {
            findings.push_back(
                {set.prefix, u"The %1 cannot be read (%2)."_s.arg(set.what, e.message())});
        }
    }
    return findings;
}

QStringList VerifySearchIndex(Database& db) {
    QStringList texts;
    for (const DerivedFinding& f : VerifyDerivedTexts(db))
        texts << f.text;
    return texts;
}

QStringList MendDerivedTexts(Database& db, const std::vector<DerivedFinding>& findings) {
    QStringList lines;
    if (findings.empty())
        return lines;
    bool all = false;
    QStringList sets;
    for (const DerivedFinding& f : findings) {
        all = all || f.set.isEmpty();
        if (!sets.contains(f.set))
            sets << f.set;
    }
    if (all)
        RebuildSearchIndex(db);
    else
        for (const Set& set : Sets())
            if (sets.contains(set.prefix))
                makeAnew(db, set);
    for (const DerivedFinding& f : findings) {
        QString done = u" The search index and the loose search index were made anew."_s;
        for (const Set& set : Sets())
            if (set.prefix == f.set)
                done = u" The %1 was made anew."_s.arg(set.what);
        lines << f.text + done;
    }
    return lines;
}

QStringList RefreshSearchIndex(Database& db) {
    const std::vector<DerivedFinding> findings = VerifyDerivedTexts(db);
    if (db.IsReadOnly()) {
        QStringList lines;
        for (const DerivedFinding& f : findings)
            lines << f.text + u" Searches read every row until it is made anew: check or import "
                              u"where the catalogue can be written."_s;
        return lines;
    }
    return MendDerivedTexts(db, findings);
}

} // namespace plinkard

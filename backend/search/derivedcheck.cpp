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

// The ranges of keys in which a set's copy of a table is compared with it:
// the key's span cut in CopyRanges, the first open below and the last
// above, so that together they hold every row of the table and the copy.
constexpr int CopyRanges = 4;

// What a part found: findings as they are, or rows counted.
struct Slot {
    std::vector<DerivedFinding> found;
    qint64 wrong = 0;
};

// The statement that makes the set's object name.
QString definition(const Set& set, const QString& name) {
    for (const Object& o : set.objects())
        if (o.name == name)
            return o.sql;
    return {};
}

} // namespace

// The findings in their order: those known when the check was made, then a
// slot's findings, or the rows that the slots of a copy's ranges counted.
struct DerivedCheck::Plan {
    struct Entry {
        std::vector<DerivedFinding> known;
        std::vector<std::size_t> slots;
        // For the ranges of a copy: the set, and the table compared.
        const Set* set = nullptr;
        QString table;
    };
    std::vector<Entry> entries;
    std::vector<Slot> slots;
    std::vector<std::function<void()>> parts;
    // The parts in the order they are best started, the longest first.
    std::vector<std::function<void()>> first, later;

    // A new slot, and the entry that reads it unless one is given.
    std::size_t slot(Entry* entry = nullptr) {
        slots.emplace_back();
        if (!entry)
            entry = &entries.emplace_back();
        entry->slots.push_back(slots.size() - 1);
        return slots.size() - 1;
    }
    // A finding known when the check is made.
    void found(const QString& set, const QString& text) {
        entries.emplace_back().known.push_back({set, text});
    }
    void indexParts(const QString& file, const Set& set);
    void copyParts(Database& db, const QString& file, const Set& set);
};

// FTS5's check of each FTS5 table of the set, each on a copy of its own.
// FTS5 checks through a write statement, which writes nothing but which a
// read-only connection refuses (on any read-only open, whatever the file
// allows): so it runs on a private temporary copy of the table's own tables
// and its content, and a check that only reads never takes a write lock on
// the file.
void DerivedCheck::Plan::indexParts(const QString& file, const Set& set) {
    for (const Column& c : Columns()) {
        const Source& s = Sources()[c.source];
        const std::size_t at = slot();
        // Every text the part needs, made here: the registry is read on
        // this thread only.
        const QString prefix = set.prefix, what = set.what, table = set.index(c),
                      content = set.copy(s), contentSql = definition(set, content),
                      tableSql = definition(set, table);
        std::vector<Slot>* out = &slots;
        (c.source == 0 ? first : later).push_back([=] {
            std::vector<DerivedFinding>& found = (*out)[at].found;
            try {
                Database scratch = DBEngine::OpenScratch(file, u"checked"_s);
                scratch.Execute(contentSql);
                scratch.Execute(u"INSERT INTO main.%1 SELECT * FROM checked.%1"_s.arg(content));
                // The FTS5 table made with the same definition, its own
                // tables filled from the catalogue's.
                try {
                    scratch.Execute(tableSql);
                    for (const char* part : {"_data", "_idx", "_config"}) {
                        const QString shadow = table + QLatin1StringView(part);
                        scratch.Execute(u"DELETE FROM main."_s + shadow);
                        scratch.Execute(
                            u"INSERT INTO main.%1 SELECT * FROM checked.%1"_s.arg(shadow));
                    }
                    scratch.Execute(ftsCheck(table));
                } catch (const DbError& e) {
                    found.push_back({prefix, u"The %1 table %2 does not match the texts it was "
                                             u"made from (%3)."_s.arg(what, table, e.codeText())});
                }
                scratch.Commit();
            } catch (const DbError& e) {
                found.push_back({prefix, u"The %1 could not be copied to be checked (%2)."_s.arg(
                                             what, e.message())});
            }
        });
    }
}

// The copy compared with the tables for every row not logged, in ranges of
// keys, each on a connection of its own.
void DerivedCheck::Plan::copyParts(Database& db, const QString& file, const Set& set) {
    for (const Source& s : Sources()) {
        QStringList inner{u"r.%1 AS %1"_s.arg(s.key)};
        for (const QString& c : s.columns)
            inner << u"%1(r.%2) AS F_%2"_s.arg(set.fold, c) << u"r.%1 AS R_%1"_s.arg(c);
        const QString copy = set.copy(s), pending = set.pending(s);
        qint64 low = 0, high = 0;
        try {
            Recordset span =
                db.OpenRecordset(u"SELECT min(%1), max(%1) FROM %2"_s.arg(s.key, s.table));
            low = span.Fields(0).toLongLong();
            high = span.Fields(1).toLongLong();
        } catch (const DbError& e) {
            // The set's other tables are not compared, as they were not
            // after such a failure before.
            found(set.prefix, u"The %1 cannot be read (%2)."_s.arg(set.what, e.message()));
            return;
        }
        // Keys from bound(r) up to bound(r + 1), in unsigned arithmetic,
        // which cannot overflow whatever keys another program chose.
        const quint64 step = (quint64(high) - quint64(low)) / CopyRanges;
        const auto bound = [&](int i) { return qint64(quint64(low) + step * quint64(i)); };
        Entry entry;
        entry.set = &set;
        entry.table = s.table;
        for (int r = 0; r < CopyRanges; ++r) {
            const auto in = [&](const QString& alias) {
                QString test;
                if (r > 0)
                    test += u" AND %1.%2 >= %3"_s.arg(alias, s.key).arg(bound(r));
                if (r < CopyRanges - 1)
                    test += u" AND %1.%2 < %3"_s.arg(alias, s.key).arg(bound(r + 1));
                return test;
            };
            const QString sql =
                u"SELECT (SELECT count(*) FROM (SELECT %1 FROM %2 AS r WHERE r.%3 NOT IN "
                u"(SELECT %3 FROM %4)%7 LIMIT -1) AS f LEFT JOIN %5 AS c ON c.%3 = f.%3 WHERE "
                u"%6) + (SELECT count(*) FROM %5 AS c WHERE c.%3 NOT IN (SELECT %3 FROM %4)%8 "
                u"AND NOT EXISTS (SELECT 1 FROM %2 AS r WHERE r.%3 = c.%3))"_s.arg(
                    inner.join(u", "_s), s.table, s.key, pending, copy, set.copyWrong(s),
                    in(u"r"_s), in(u"c"_s));
            const std::size_t at = slot(&entry);
            const QString prefix = set.prefix, what = set.what;
            std::vector<Slot>* out = &slots;
            (&s == &Sources().front() ? first : later).push_back([=] {
                Slot& result = (*out)[at];
                try {
                    Database own = DBEngine::OpenDatabase(file, DBEngine::Access::ReadOnly);
                    own.SetCacheSizeKiB(SmallCacheScope::SizeKiB);
                    result.wrong = integer(own, sql);
                } catch (const DbError& e) {
                    result.found.push_back(
                        {prefix, u"The %1 cannot be read (%2)."_s.arg(what, e.message())});
                }
            });
        }
        entries.push_back(std::move(entry));
    }
}

DerivedCheck::DerivedCheck(Database& db) : m_plan(std::make_unique<Plan>()) {
    Plan& plan = *m_plan;
    const QString file = db.FileName();
    // Outside the program's own transactions the table is always empty.
    try {
        if (untrusted(db))
            plan.found(QString(),
                       u"The table %1 holds a row, which keeps the triggers of the search index "
                       u"and the loose search index from logging changes, so searches read "
                       u"every row."_s.arg(SwitchTable));
    } catch (const DbError& e) {
        plan.found(QString(), u"The table %1 cannot be read (%2)."_s.arg(SwitchTable, e.message()));
    }
    // The slots are all made before any part runs: the parts find theirs
    // by its place.
    for (const Set& set : Sets()) {
        try {
            bool absent = false;
            const QStringList schema = schemaFindings(db, set, &absent);
            if (absent)
                continue; // made at the next open for writing; searched by the scan
            for (const QString& f : schema)
                plan.found(set.prefix, f);
            if (!schema.isEmpty())
                continue;
        } catch (const DbError& e) {
            plan.found(set.prefix, u"The %1 cannot be read (%2)."_s.arg(set.what, e.message()));
            continue;
        }
        plan.indexParts(file, set);
        plan.copyParts(db, file, set);
    }
    plan.parts = std::move(plan.first);
    for (auto& part : plan.later)
        plan.parts.push_back(std::move(part));
}

DerivedCheck::~DerivedCheck() = default;

const std::vector<std::function<void()>>& DerivedCheck::parts() const {
    return m_plan->parts;
}

std::vector<DerivedFinding>
DerivedCheck::findings(const std::vector<std::exception_ptr>& failures) const {
    for (const std::exception_ptr& failure : failures)
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const DbError&) {
                // Each part turns its own into findings.
            }
        }
    std::vector<DerivedFinding> findings;
    const auto add = [&](const DerivedFinding& f) {
        // Parts that fail alike (no temporary copy to be made) say it once.
        for (const DerivedFinding& g : findings)
            if (g.set == f.set && g.text == f.text)
                return;
        findings.push_back(f);
    };
    for (const Plan::Entry& entry : m_plan->entries) {
        for (const DerivedFinding& f : entry.known)
            add(f);
        qint64 wrong = 0;
        for (const std::size_t at : entry.slots) {
            for (const DerivedFinding& f : m_plan->slots[at].found)
                add(f);
            wrong += m_plan->slots[at].wrong;
        }
        if (wrong > 0)
            add({entry.set->prefix,
                 u"The %1 holds %2 %3 otherwise than the table %4 does."_s.arg(entry.set->what)
                     .arg(wrong)
                     .arg(wrong == 1 ? u"row"_s : u"rows"_s, entry.table)});
    }
    return findings;
}

std::vector<DerivedFinding> VerifyDerivedTexts(Database& db) {
    // The parts read one state of the file: no other program commits while
    // the snapshot holds it.
    ReadSnapshot snapshot(db);
    DerivedCheck check(db);
    return check.findings(DBEngine::RunConcurrently(check.parts()));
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
        for (const QString& set : sets)
            MakeSetAnew(db, set);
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

// Reading a Jet 3 or Jet 4 database (the first version's catalogue) through
// libmdb: only this unit includes its header, and only the command-line
// tool and the tests link it. libmdb was not written for hostile files, so
// the header is checked here before libmdb sees the file, every table's row
// count is compared with its definition, and the windows run the reading in
// a process of its own (plinkard-catalog convert).
#pragma once

#include "jetfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace plinkard {

struct JetHandle;

// What was read of one table.
struct JetTableRead {
    QString name;              // as the file spells it
    QStringList otherColumns;  // the columns that were not asked for
    qint64 rows = 0;           // the rows read (deleted rows skipped)
    qint64 lastAutoNumber = 0; // the last AutoNumber value the file gave
    QStringList uniqueColumns; // the columns a unique one-column index covers
};

class JetReader {
public:
    // Opens the file. Throws Error saying why it cannot be read: not a Jet
    // database (a catalogue of this version among them), an ACE (.accdb)
    // one, encrypted, protected by a password, truncated or damaged.
    explicit JetReader(const QString& fileName);
    // The same for a file held in memory; name is what messages call it.
    JetReader(const QByteArray& data, const QString& name);
    ~JetReader();
    JetReader(const JetReader&) = delete;
    JetReader& operator=(const JetReader&) = delete;

    JetKind kind() const { return m_kind; }
    // The code page Jet 3 text was read in (0 for Jet 4).
    int codePage() const { return m_codePage; }
    // The user tables, in the order the file lists them.
    QStringList tables() const { return m_tables; }
    // The user table of that name, letter case ignored; empty when none.
    QString findTable(const QString& name) const;

    // Reads every row of table (as findTable found it), giving row the
    // values of columns (names matched ignoring letter case) in that
    // order, in the order libmdb reads the rows (the file's physical
    // order): NULL, qint64, double or QString (an empty or missing text
    // is an empty QString). Throws Error naming a missing column, a column
    // of a type that cannot be read exactly, or a table whose rows do not
    // add up to the count its definition holds (damage, truncation).
    JetTableRead read(const QString& table, const QStringList& columns,
                      const std::function<void(const QVariantList&)>& row);

    // Reads every row of each user table but those named, so that damage
    // or truncation in any of them is found (read's refusals).
    void checkOtherTables(const QStringList& except);

private:
    void open();
    // A page of the file as it is on disk (empty past its end).
    QByteArray rawPage(quint32 page) const;
    // Whether the usage map of the table defined on tdefPage is one libmdb
    // can follow: a row of at least its kind byte, of a kind it knows.
    bool usageMapReadable(quint32 tdefPage) const;
    // Whether the list of tables' columns are defined as libmdb can read
    // them without leaving its page buffer.
    bool catalogColumnsSound() const;
    QString m_name;
    QByteArray m_data; // the file held in memory, or empty
    JetKind m_kind = JetKind::NotJet;
    int m_codePage = 0;
    QStringList m_tables;
    std::unique_ptr<JetHandle> m_handle;
};

} // namespace plinkard

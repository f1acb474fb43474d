// The engine's forward-only result set.
#pragma once

#include "error.h"
#include "statement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

struct sqlite3_value;

namespace plinkard {

class Database;

// One value of a result row as the engine holds it: its type and, for a
// text (UTF-8, not checked) or a blob, its bytes, without a copy (valid
// while what they were read from stays as it is).
struct RawValue {
    enum class Type : char { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;
};

// A value as Recordset::Fields gives it: SQL NULL a null QVariant, a text
// decoded from UTF-8 as stored, a blob a QByteArray.
QVariant VariantOf(const RawValue& value);
// The same as a text, as Recordset::Text gives it.
QString TextOf(const RawValue& value);

// A forward-only result set. The first row is fetched when the set is opened,
// so BOF and EOF are known at once: both are true exactly when there are no
// rows. Move-only.
class Recordset {
public:
    Recordset() = default;
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    ~Recordset();

    bool BOF() const;
    bool EOF_() const; // EOF is a C macro
    // Goes back to the first row (re-runs the statement when needed).
    // Fails with "No current record." on an empty set.
    void MoveFirst();
    // Makes the next row current; EOF turns true past the last row.
    // Fails with "No current record." when already at EOF.
    void MoveNext();
    // The value of the named column in the current row, copied. SQL NULL reads
    // as a null QVariant. Fails on an unknown column or without a current row.
    QVariant Fields(const QString& name) const;
    // The same by 0-based column index.
    QVariant Fields(int index) const;
    // Fields(index).toString(), without the QVariant for a text. A column's
    // text equal to the one it held when last read is not decoded again.
    QString Text(int index) const;
    // A text value's bytes as stored (UTF-8, not checked), valid until the
    // set moves or closes; no value for any other type.
    std::optional<QByteArrayView> StoredText(int index) const;
    // The value as a whole number when it is one (SQL INTEGER), without the
    // QVariant; none for any other value.
    std::optional<qint64> Integer(int index) const;
    // The value as the engine holds it, its bytes valid until the set moves
    // or closes: no QString, no QVariant, nothing copied.
    RawValue Raw(int index) const;
    int FieldCount() const;
    QString FieldName(int index) const;
    void Close();
    bool IsOpen() const { return m_stmt.get() != nullptr; }

private:
    friend class Database;
    explicit Recordset(Statement stmt);
    void step();
    void requireRow() const;
    // The value of a column in the current row, read through one call to
    // the library; fails on a column that does not exist.
    sqlite3_value* value(int index) const;

    Statement m_stmt; // holds the connection too
    // The text each column gave Text() last, and its bytes as stored: a
    // text that repeats from row to row (an artist, a CD) is decoded once.
    struct LastText {
        bool read = false;
        QByteArray bytes;
        QString text;
    };
    mutable std::vector<LastText> m_lastTexts;
    bool m_bof = true;
    bool m_eof = true;
    bool m_empty = true;
    bool m_atFirst = true;
};

} // namespace plinkard

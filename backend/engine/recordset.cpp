#include "connection.h"

#include "utf8.h"

#include <algorithm>

namespace plinkard {

Recordset::Recordset(Statement stmt) : m_stmt(std::move(stmt)) {
    step(); // when it throws, m_stmt releases the statement
    m_empty = m_eof;
    m_bof = m_empty;
    m_atFirst = true;
}

Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

void Recordset::Close() {
    m_stmt.release();
    m_bof = m_eof = m_empty = true;
}

void Recordset::step() {
    sqlite3_stmt* stmt = m_stmt.get();
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        m_eof = false;
        return;
    }
    m_eof = true;
    if (rc != SQLITE_DONE) {
        // The statement's own handle: the Database may have closed its
        // connection while this set stayed open.
        sqlite3* db = sqlite3_db_handle(stmt);
        Connection& conn = *m_stmt.connection();
        const QString statement = expandedSql(stmt, m_stmt.sql());
        const int code = sqlite3_extended_errcode(db);
        const QString what = conn.describe(rc, db);
        sqlite3_reset(stmt);
        conn.fail(what, code, statement);
    }
}

bool Recordset::BOF() const {
    return m_bof;
}
bool Recordset::EOF_() const {
    return m_eof;
}

void Recordset::MoveFirst() {
    if (!m_stmt.get() || m_empty)
        throw NoCurrentRecord();
    if (!m_atFirst || m_eof) {
        sqlite3_reset(m_stmt.get());
        step();
        m_atFirst = true;
        if (m_eof) // the rows went away since the set was opened
            throw NoCurrentRecord();
    }
    m_bof = false;
}

void Recordset::MoveNext() {
    if (!m_stmt.get() || m_eof)
        throw NoCurrentRecord();
    m_bof = false;
    m_atFirst = false;
    step();
}

void Recordset::requireRow() const {
    if (!m_stmt.get() || m_eof)
        throw NoCurrentRecord();
}

int Recordset::FieldCount() const {
    return m_stmt.get() ? sqlite3_column_count(m_stmt.get()) : 0;
}

QString Recordset::FieldName(int index) const {
    if (!m_stmt.get() || index < 0 || index >= FieldCount())
        return {};
    return QString::fromUtf16(
        static_cast<const char16_t*>(sqlite3_column_name16(m_stmt.get(), index)));
}

QVariant Recordset::Fields(const QString& name) const {
    requireRow();
    const int n = sqlite3_column_count(m_stmt.get());
    for (int i = 0; i < n; ++i) {
        const auto* col = static_cast<const char16_t*>(sqlite3_column_name16(m_stmt.get(), i));
        if (col && QStringView(col).compare(name, Qt::CaseInsensitive) == 0)
            return Fields(i);
    }
    throw DbError(QStringLiteral("Item not found in this collection: the result has no column "
                                 "\"%1\".")
                      .arg(name),
                  SQLITE_NOTFOUND, m_stmt.sql());
}

sqlite3_value* Recordset::value(int index) const {
    requireRow();
    if (index < 0 || index >= sqlite3_column_count(m_stmt.get()))
        throw DbError(QStringLiteral("Item not found in this collection: column %1.").arg(index),
                      SQLITE_RANGE, m_stmt.sql());
    return sqlite3_column_value(m_stmt.get(), index);
}

QVariant VariantOf(const RawValue& value) {
    switch (value.type) {
    case RawValue::Type::Integer:
        return QVariant(qlonglong(value.integer));
    case RawValue::Type::Real:
        return QVariant(value.real);
    case RawValue::Type::Text:
        // Read as UTF-8, as stored: the engine's UTF-16 conversion turns
        // U+FFFE and U+FFFF into U+FFFD. A leading U+FEFF is text, not a
        // byte-order mark.
        return QVariant(FromUtf8(value.bytes));
    case RawValue::Type::Blob:
        return QVariant(value.bytes.toByteArray());
    case RawValue::Type::Null:
        break;
    }
    return QVariant();
}

QString TextOf(const RawValue& value) {
    if (value.type == RawValue::Type::Text)
        return FromUtf8(value.bytes);
    return VariantOf(value).toString();
}

RawValue Recordset::Raw(int index) const {
    sqlite3_value* v = value(index);
    RawValue raw;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        raw.type = RawValue::Type::Integer;
        raw.integer = sqlite3_value_int64(v);
        break;
    case SQLITE_FLOAT:
        raw.type = RawValue::Type::Real;
        raw.real = sqlite3_value_double(v);
        break;
    case SQLITE_TEXT:
        raw.type = RawValue::Type::Text;
        raw.bytes = QByteArrayView(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                   sqlite3_value_bytes(v));
        break;
    case SQLITE_BLOB:
        raw.type = RawValue::Type::Blob;
        raw.bytes =
            QByteArrayView(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
        break;
    default:
        break;
    }
    return raw;
}

QVariant Recordset::Fields(int index) const {
    return VariantOf(Raw(index));
}

QString Recordset::Text(int index) const {
    sqlite3_value* v = value(index);
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return Fields(index).toString();
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const QByteArrayView bytes(t, sqlite3_value_bytes(v));
    if (std::size_t(index) >= m_lastTexts.size())
        m_lastTexts.resize(std::size_t(index) + 1);
    LastText& last = m_lastTexts[std::size_t(index)];
    if (!last.read || bytes != last.bytes) {
        // Copied into the buffer it already has: no allocation while the
        // texts fit in it.
        last.bytes.resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), last.bytes.begin());
        last.text = FromUtf8(bytes);
        last.read = true;
    }
    return last.text;
}

std::optional<qint64> Recordset::Integer(int index) const {
    sqlite3_value* v = value(index);
    if (sqlite3_value_type(v) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_value_int64(v);
}

std::optional<QByteArrayView> Recordset::StoredText(int index) const {
    requireRow();
    if (index < 0 || index >= sqlite3_column_count(m_stmt.get()) ||
        sqlite3_column_type(m_stmt.get(), index) != SQLITE_TEXT)
        return std::nullopt;
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), index));
    return QByteArrayView(t, sqlite3_column_bytes(m_stmt.get(), index));
}

} // namespace plinkard

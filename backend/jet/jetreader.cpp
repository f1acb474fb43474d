#include "jetreader.h"

#include "error.h"

#include <QFile>
#include <QFileInfo>

// libmdb 1.0.0 includes <glib.h> inside extern "C", which C++ cannot take:
// glib first, so that its own guard leaves the second inclusion empty.
#include <glib.h>

#include <mdbtools.h>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plinkard {

struct JetHandle {
    MdbHandle* mdb = nullptr;
    ~JetHandle() {
        if (mdb)
            mdb_close(mdb);
    }
};

namespace {

// RC4, which masks part of the header page with a fixed key (and, in an
// encrypted file, every other page with the file's key).
void rc4(const unsigned char* key, size_t keyLength, unsigned char* data, size_t length) {
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xff];
    }
}

quint32 le32(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

class TableDef {
public:
    explicit TableDef(MdbTableDef* t) : m_t(t) {}
    ~TableDef() {
        if (m_t) {
            mdb_free_indices(m_t->indices);
            m_t->indices = nullptr;
            mdb_free_tabledef(m_t);
        }
    }
    TableDef(const TableDef&) = delete;
    TableDef& operator=(const TableDef&) = delete;
    MdbTableDef* operator->() const { return m_t; }
    MdbTableDef* get() const { return m_t; }

private:
    MdbTableDef* m_t;
};

QString columnTypeName(int type) {
    switch (type) {
    case MDB_BINARY:
        return QStringLiteral("Binary");
    case MDB_OLE:
        return QStringLiteral("OLE Object");
    case MDB_REPID:
        return QStringLiteral("Replication ID");
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

bool readable(int type) {
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
    case MDB_TEXT:
    case MDB_MEMO:
    case MDB_NUMERIC:
        return true;
    default:
        return false;
    }
}

// libmdb 1.0.0 believes a table's column definitions when it reads a row: a
// type it does not know, a number said to lie among the variable-length
// columns, or a fixed column placed past the page makes it read outside its
// page buffer. Such a definition is damage.
bool columnsSound(const MdbTableDef* t, int pageSize) {
    for (guint i = 0; i < t->columns->len; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(t->columns, i));
        const bool inPage = col->fixed_offset >= 0 && col->col_size >= 0 &&
                            col->fixed_offset + col->col_size <= pageSize;
        switch (col->col_type) {
        case MDB_BOOL:
            break;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME:
        case MDB_REPID:
        case MDB_NUMERIC:
            if (!col->is_fixed || !inPage)
                return false;
            break;
        case MDB_TEXT:
        case MDB_MEMO:
        case MDB_BINARY:
        case MDB_OLE:
            if (col->is_fixed && !inPage)
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// What a text or memo field holds at most after conversion to UTF-8; a
// longer one would come out cut.
constexpr size_t BindSize = 1 << 18;

// More indexes than a table may have in a file that is not damaged (Jet's
// own limit is 32), with room to spare.
constexpr unsigned MaxIndexes = 256;

} // namespace

JetReader::JetReader(const QString& fileName) : m_name(fileName) {
    open();
}

JetReader::JetReader(const QByteArray& data, const QString& name) : m_name(name), m_data(data) {
    open();
}

JetReader::~JetReader() = default;

void JetReader::open() {
    const QString file = FileInFolder(m_name);
    auto refuse = [&](const QString& why) {
        throw Error(QStringLiteral("Cannot convert %1: %2").arg(file, why));
    };
    QByteArray header;
    qint64 size = m_data.size();
    if (m_data.isEmpty()) {
        QFile f(m_name);
        if (!f.open(QIODevice::ReadOnly))
            refuse(QStringLiteral("it cannot be read (%1).").arg(f.errorString()));
        header = f.read(4096);
        size = f.size();
    } else {
        header = m_data.left(4096);
    }
    m_kind = JetKindOfHeader(header);
    if (m_kind == JetKind::NotJet) {
        if (header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
            refuse(QStringLiteral("it is not a Jet database but already a catalogue of this "
                                  "version (an SQLite database); there is nothing to convert."));
        refuse(QStringLiteral("it is not a Jet database (a catalogue of the first version "
                              "begins with \"Standard Jet DB\")."));
    }
    if (m_kind == JetKind::Ace)
        refuse(QStringLiteral("it is an Access 2007 or later database (ACE, .accdb), not a "
                              "Jet 3 or Jet 4 one as the first version wrote."));
    const bool jet3 = m_kind == JetKind::Jet3;
    const qint64 pageSize = jet3 ? 2048 : 4096;
    if (size < 3 * pageSize || size % pageSize != 0)
        refuse(QStringLiteral("the file is truncated or damaged: its size, %1 bytes, is not a "
                              "whole number of %2-byte pages of a Jet %3 database.")
                   .arg(size)
                   .arg(pageSize)
                   .arg(jet3 ? 3 : 4));

    // The masked part of the header: the code page, the key of an
    // encrypted file and the database password.
    std::array<unsigned char, 128> plain{};
    const size_t masked = jet3 ? 126 : 128;
    std::memcpy(plain.data(), header.constData() + 0x18, masked);
    static const unsigned char headerKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
    rc4(headerKey, 4, plain.data(), masked);
    auto at = [&](int offset) { return plain.data() + offset - 0x18; };
    m_codePage = jet3 ? int(at(0x3c)[0] | at(0x3c)[1] << 8) : 0;
    // A Jet 3 file that names no code page was written in Windows' Western
    // one, as libmdb reads it then.
    if (jet3 && m_codePage == 0)
        m_codePage = 1252;
    if (le32(at(0x3e)) != 0)
        refuse(QStringLiteral("it is encrypted. Decrypt it in Access first (Tools > Security > "
                              "Encrypt/Decrypt Database), then convert the decrypted copy."));
    bool password = false;
    if (jet3) {
        for (int i = 0; i < 20; ++i)
            password = password || at(0x42)[i] != 0;
    } else {
        // Jet 4 masks the password once more with the whole part of the
        // file's creation date.
        double date = 0;
        std::memcpy(&date, at(0x72), sizeof date);
        const qint32 whole = date > -2e9 && date < 2e9 ? qint32(date) : 0;
        const unsigned char mask[4] = {static_cast<unsigned char>(whole & 0xff),
                                       static_cast<unsigned char>((whole >> 8) & 0xff),
                                       static_cast<unsigned char>((whole >> 16) & 0xff),
                                       static_cast<unsigned char>((whole >> 24) & 0xff)};
        for (int i = 0; i < 40; ++i)
            password = password || (at(0x42)[i] ^ mask[i % 4]) != 0;
    }
    if (password)
        refuse(QStringLiteral("it is protected by a database password. Remove the password in "
                              "Access first (Tools > Security > Unset Database Password), then "
                              "convert it."));

    // libmdb 1.0.0 decodes Jet 3 text from $MDB_JET3_CHARSET, read inside
    // mdb_open, whatever the header says; UTF-8 comes out unless
    // $MDBICONV says otherwise.
    unsetenv("MDBICONV");
    if (jet3) {
        const QByteArray charset = QByteArray("CP") + QByteArray::number(m_codePage);
        const iconv_t decoder = iconv_open("UTF-8", charset.constData());
        if (decoder == reinterpret_cast<iconv_t>(-1))
            refuse(QStringLiteral("its text is in the code page %1, which this system cannot "
                                  "decode.")
                       .arg(m_codePage));
        iconv_close(decoder);
        setenv("MDB_JET3_CHARSET", charset.constData(), 1);
    }
    m_handle = std::make_unique<JetHandle>();
    m_handle->mdb = m_data.isEmpty()
                        ? mdb_open(QFile::encodeName(m_name).constData(), MDB_NOFLAGS)
                        : mdb_open_buffer(m_data.data(), size_t(m_data.size()), MDB_NOFLAGS);
    MdbHandle* mdb = m_handle->mdb;
    if (!mdb)
        refuse(QStringLiteral("the file is damaged: its header cannot be read."));
    mdb_set_bind_size(mdb, BindSize);
    // The list of tables (MSysObjects, defined on page 2) is read through
    // its usage map before anything here can look at it: an empty one
    // would be followed as a null pointer.
    if (!usageMapReadable(2) || !catalogColumnsSound())
        refuse(QStringLiteral("the file is damaged: its list of tables (MSysObjects) cannot be "
                              "read."));
    GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
    if (!catalog)
        refuse(QStringLiteral("the file is damaged: its list of tables (MSysObjects) cannot be "
                              "read."));
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (mdb_is_user_table(entry))
            m_tables << QString::fromUtf8(entry->object_name);
    }
}

QByteArray JetReader::rawPage(quint32 page) const {
    const qint64 pageSize = m_kind == JetKind::Jet3 ? 2048 : 4096;
    if (!m_data.isEmpty())
        return m_data.mid(qsizetype(page) * pageSize, pageSize);
    QFile f(m_name);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(page) * pageSize))
        return {};
    return f.read(pageSize);
}

bool JetReader::catalogColumnsSound() const {
    // As mdb_read_catalog reads the list of tables: its definition on page 2.
    MdbCatalogEntry entry{};
    entry.mdb = m_handle->mdb;
    entry.object_type = MDB_TABLE;
    entry.table_pg = 2;
    std::strcpy(entry.object_name, "MSysObjects");
    TableDef t(mdb_read_table(&entry));
    return t.get() && t->num_cols <= 4096 && mdb_read_columns(t.get()) &&
           t->columns->len == t->num_cols &&
           columnsSound(t.get(), m_kind == JetKind::Jet3 ? 2048 : 4096);
}

bool JetReader::usageMapReadable(quint32 tdefPage) const {
    const bool jet3 = m_kind == JetKind::Jet3;
    const int pageSize = jet3 ? 2048 : 4096;
    const QByteArray tdef = rawPage(tdefPage);
    if (tdef.size() != pageSize || tdef[0] != 2)
        return false;
    const quint32 pageRow =
        le32(reinterpret_cast<const unsigned char*>(tdef.constData()) + (jet3 ? 35 : 55));
    const QByteArray page = rawPage(pageRow >> 8);
    const int row = int(pageRow & 0xff);
    const int rowCount = jet3 ? 8 : 12;
    if (page.size() != pageSize || rowCount + 2 + row * 2 + 2 > pageSize)
        return false;
    auto le16 = [&](int at) {
        return int(static_cast<unsigned char>(page[at]) | static_cast<unsigned char>(page[at + 1])
                                                              << 8);
    };
    const int start = le16(rowCount + 2 + row * 2) & 0x1fff;
    const int next = row == 0 ? pageSize : le16(rowCount + row * 2) & 0x1fff;
    return start < next && next <= pageSize && static_cast<unsigned char>(page[start]) <= 1;
}

QString JetReader::findTable(const QString& name) const {
    for (const QString& t : m_tables)
        if (t.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return {};
}

JetTableRead JetReader::read(const QString& table, const QStringList& columns,
                             const std::function<void(const QVariantList&)>& row) {
    MdbHandle* mdb = m_handle->mdb;
    const QString file = FileInFolder(m_name);
    auto damaged = [&](const QString& what) {
        throw Error(QStringLiteral("Cannot convert %1: the file is damaged (%2).").arg(file, what));
    };
    MdbCatalogEntry* entry = nullptr;
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (mdb_is_user_table(e) && QString::fromUtf8(e->object_name) == table)
            entry = e;
    }
    if (!entry)
        damaged(QStringLiteral("the table %1 is not in its list of tables").arg(table));
    TableDef t(mdb_read_table(entry));
    if (!t.get())
        damaged(QStringLiteral("the definition of the table %1 cannot be read").arg(table));
    // libmdb 1.0.0 reads the usage map without looking at its size: an empty
    // one is a null pointer it follows, an unknown kind a slow scan of
    // every page.
    if (!t->usage_map || t->map_sz < 1 || t->usage_map[0] > 1)
        damaged(QStringLiteral("the page map of the table %1 cannot be read").arg(table));
    JetTableRead result;
    result.name = table;
    // The definition's page holds the last AutoNumber value given, just
    // after the row count.
    if (!mdb_read_pg(mdb, entry->table_pg))
        damaged(QStringLiteral("the definition of the table %1 cannot be read").arg(table));
    result.lastAutoNumber = quint32(mdb_get_int32(mdb->pg_buf, mdb->fmt->tab_num_rows_offset + 4));
    if (t->num_cols > 4096 || !mdb_read_columns(t.get()) || t->columns->len != t->num_cols ||
        !columnsSound(t.get(), m_kind == JetKind::Jet3 ? 2048 : 4096))
        damaged(QStringLiteral("the columns of the table %1 cannot be read").arg(table));
    // libmdb makes one index record for every index the definition counts,
    // read as a 32-bit number: a damaged count would have it allocate
    // gigabytes. Jet keeps at most 32 indexes for a table.
    if (t->num_idxs > MaxIndexes || t->num_real_idxs > MaxIndexes)
        damaged(QStringLiteral("the indexes of the table %1 cannot be read").arg(table));
    mdb_read_indices(t.get());

    std::vector<MdbColumn*> cols;
    for (guint i = 0; i < t->num_cols; ++i)
        cols.push_back(static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i)));
    if (t->indices)
        for (guint i = 0; i < t->indices->len; ++i) {
            auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(t->indices, i));
            const bool unique = (idx->flags & MDB_IDX_UNIQUE) || idx->index_type == 1;
            if (unique && idx->num_keys == 1 && idx->key_col_num[0] >= 1 &&
                idx->key_col_num[0] <= int(cols.size()))
                result.uniqueColumns << QString::fromUtf8(cols[idx->key_col_num[0] - 1]->name);
        }

    std::vector<int> wanted;
    QStringList missing;
    for (const QString& c : columns) {
        int found = -1;
        for (size_t i = 0; i < cols.size(); ++i)
            if (QString::fromUtf8(cols[i]->name).compare(c, Qt::CaseInsensitive) == 0)
                found = int(i);
        if (found < 0)
            missing << QStringLiteral("%1.%2").arg(table, c);
        wanted.push_back(found);
    }
    if (!missing.isEmpty())
        throw Error(QStringLiteral("Cannot convert %1: it is not a catalogue of the first "
                                   "version, as it lacks the column%2 %3.")
                        .arg(file, missing.size() > 1 ? QStringLiteral("s") : QString(),
                             missing.join(QStringLiteral(", "))));
    for (size_t i = 0; i < cols.size(); ++i)
        if (std::find(wanted.begin(), wanted.end(), int(i)) == wanted.end())
            result.otherColumns << QString::fromUtf8(cols[i]->name);

    std::vector<std::vector<char>> buffers(wanted.size(), std::vector<char>(BindSize + 1));
    std::vector<int> lengths(wanted.size());
    for (size_t k = 0; k < wanted.size(); ++k) {
        MdbColumn* col = cols[wanted[k]];
        if (!readable(col->col_type))
            throw Error(
                QStringLiteral("Cannot convert %1: the column %2.%3 is of the kind %4, "
                               "whose values cannot be kept exactly.")
                    .arg(file, table, QString::fromUtf8(col->name), columnTypeName(col->col_type)));
        mdb_bind_column(t.get(), wanted[k] + 1, buffers[k].data(), &lengths[k]);
    }

    mdb_rewind_table(t.get());
    QVariantList values(qsizetype(wanted.size()));
    while (mdb_fetch_row(t.get())) {
        for (size_t k = 0; k < wanted.size(); ++k) {
            MdbColumn* col = cols[wanted[k]];
            const qint64 start = col->cur_value_start;
            const int len = col->cur_value_len;
            QVariant& v = values[qsizetype(k)];
            switch (col->col_type) {
            case MDB_TEXT:
            case MDB_MEMO:
                if (size_t(lengths[k]) >= BindSize - 1)
                    damaged(
                        QStringLiteral("a value of %1.%2 is longer than %3 bytes")
                            .arg(table, QString::fromUtf8(col->name), QString::number(BindSize)));
                v = QString::fromUtf8(buffers[k].data(), lengths[k]);
                break;
            case MDB_BOOL:
                v = qint64(std::atoi(buffers[k].data()));
                break;
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_MONEY:
            case MDB_FLOAT:
            case MDB_DOUBLE: {
                if (len == 0) {
                    v = QVariant();
                    break;
                }
                // The value's bytes, which a damaged row can place anywhere.
                const qint64 size = col->col_type == MDB_BYTE  ? 1
                                    : col->col_type == MDB_INT ? 2
                                    : col->col_type == MDB_LONGINT || col->col_type == MDB_FLOAT
                                        ? 4
                                        : 8;
                if (start < 0 || start + size > mdb->fmt->pg_size)
                    damaged(QStringLiteral("a value of %1.%2 lies outside its page")
                                .arg(table, QString::fromUtf8(col->name)));
                const unsigned char* p = mdb->pg_buf + start;
                if (col->col_type == MDB_BYTE) {
                    v = qint64(p[0]);
                } else if (col->col_type == MDB_INT) {
                    v = qint64(qint16(quint16(p[0] | p[1] << 8)));
                } else if (col->col_type == MDB_LONGINT) {
                    v = qint64(qint32(le32(p)));
                } else if (col->col_type == MDB_MONEY) {
                    const qint64 units = qint64(quint64(le32(p)) | quint64(le32(p + 4)) << 32);
                    v = units % 10000 == 0 ? QVariant(units / 10000)
                                           : QVariant(double(units) / 1e4);
                } else if (col->col_type == MDB_FLOAT) {
                    float f = 0;
                    std::memcpy(&f, p, sizeof f);
                    v = double(f);
                } else {
                    double d = 0;
                    std::memcpy(&d, p, sizeof d);
                    v = d;
                }
                break;
            }
            default: // dates and decimals, as libmdb writes them
                v = len == 0 ? QVariant()
                             : QVariant(QString::fromUtf8(buffers[k].data(), lengths[k]));
                break;
            }
        }
        ++result.rows;
        row(values);
    }
    if (result.rows != qint64(t->num_rows))
        throw Error(
            QStringLiteral("Cannot convert %1: the file is damaged or truncated: its "
                           "table %2 holds %3 rows by its definition, but %4 could be "
                           "read. If Access still opens it, let it repair the file "
                           "(Tools > Database Utilities > Compact and Repair Database) "
                           "and convert the repaired file.")
                .arg(file, table, QString::number(t->num_rows), QString::number(result.rows)));
    return result;
}

void JetReader::checkOtherTables(const QStringList& except) {
    for (const QString& t : m_tables)
        if (!except.contains(t))
            read(t, {}, [](const QVariantList&) {});
}

} // namespace plinkard

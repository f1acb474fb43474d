#include "rowspool.h"

#include "error.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace plinkard {

namespace {

// A row is its length in bytes, then each value: its type, then for a
// number its 8 bytes, for a text or a blob its length and its bytes.
using RowLength = qint64;
using ValueLength = quint32; // the engine holds no value of 2 GiB or more

constexpr qsizetype RowHead = qsizetype(sizeof(RowLength));

bool hasBytes(RawValue::Type type) {
    return type == RawValue::Type::Text || type == RawValue::Type::Blob;
}

qsizetype valueSize(const RawValue& v) {
    switch (v.type) {
    case RawValue::Type::Integer:
    case RawValue::Type::Real:
        return 1 + 8;
    case RawValue::Type::Text:
    case RawValue::Type::Blob:
        return 1 + qsizetype(sizeof(ValueLength)) + v.bytes.size();
    case RawValue::Type::Null:
        break;
    }
    return 1;
}

template <class T> char* writePlain(char* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

template <class T> T readPlain(const char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

} // namespace

RowSpool::RowSpool(qsizetype memoryBytes) : m_memoryBytes(std::max<qsizetype>(memoryBytes, 1)) {}

RowSpool::~RowSpool() = default;

void RowSpool::reserve(qsizetype bytes) {
    if (bytes <= m_capacity)
        return;
    auto data = std::make_unique_for_overwrite<char[]>(size_t(bytes));
    if (m_size > 0)
        std::memcpy(data.get(), m_data.get(), size_t(m_size));
    m_data = std::move(data);
    m_capacity = bytes;
}

void RowSpool::Put(std::span<const RawValue> row) {
    RowLength length = 0;
    for (const RawValue& v : row)
        length += valueSize(v);
    const qsizetype bytes = RowHead + qsizetype(length);
    // The rows in memory go to the file when this one would not fit.
    if (m_size > 0 && m_size + bytes > m_memoryBytes)
        spill();
    reserve(std::max(m_size + bytes, std::min<qsizetype>(m_memoryBytes, 2 * m_capacity + bytes)));
    char* at = writePlain(m_data.get() + m_size, length);
    for (const RawValue& v : row) {
        *at++ = char(v.type);
        if (v.type == RawValue::Type::Integer)
            at = writePlain(at, v.integer);
        else if (v.type == RawValue::Type::Real)
            at = writePlain(at, v.real);
        else if (hasBytes(v.type)) {
            at = writePlain(at, ValueLength(v.bytes.size()));
            if (!v.bytes.isEmpty())
                std::memcpy(at, v.bytes.data(), size_t(v.bytes.size()));
            at += v.bytes.size();
        }
    }
    m_size += bytes;
}

void RowSpool::spill() {
    if (!m_file) {
        const QString folder = QDir::tempPath();
        if (folder.isEmpty()) // TMPDIR names no folder
            fail(QStringLiteral("no such folder"));
        m_file =
            std::make_unique<QTemporaryFile>(folder + QStringLiteral("/plinkard-listing-XXXXXX"));
        if (!m_file->open())
            fail(m_file->errorString());
    }
    // A write cut short says why only when it is tried again.
    for (qsizetype done = 0; done < m_size;) {
        const qint64 written = m_file->write(m_data.get() + done, m_size - done);
        if (written <= 0)
            fail(m_file->errorString());
        done += qsizetype(written);
    }
    if (!m_file->flush())
        fail(m_file->errorString());
    m_fileLeft += m_size;
    m_size = 0;
}

void RowSpool::EndWriting() {
    if (!m_file)
        return;
    if (m_size > 0)
        spill();
    if (!m_file->seek(0))
        fail(m_file->errorString());
}

void RowSpool::fill(qsizetype bytes) {
    const qsizetype kept = m_size - m_read;
    if (kept >= bytes)
        return;
    if (kept + m_fileLeft < bytes)
        fail(QStringLiteral("its rows end early"));
    std::memmove(m_data.get(), m_data.get() + m_read, size_t(kept));
    m_size = kept;
    m_read = 0;
    reserve(std::max(bytes, m_memoryBytes));
    const auto chunk = qsizetype(std::min<qint64>(m_capacity - kept, m_fileLeft));
    if (m_file->read(m_data.get() + kept, chunk) != chunk)
        fail(m_file->errorString());
    m_size += chunk;
    m_fileLeft -= chunk;
}

bool RowSpool::Take(std::span<RawValue> row) {
    if (m_read == m_size && m_fileLeft == 0)
        return false;
    fill(RowHead);
    const char* at = m_data.get() + m_read;
    const auto length = qsizetype(readPlain<RowLength>(at));
    fill(RowHead + length);
    at = m_data.get() + m_read + RowHead;
    m_read += RowHead + length;
    for (RawValue& v : row) {
        v = RawValue{};
        v.type = RawValue::Type(*at++);
        if (v.type == RawValue::Type::Integer)
            v.integer = readPlain<qint64>(at);
        else if (v.type == RawValue::Type::Real)
            v.real = readPlain<double>(at);
        else if (hasBytes(v.type)) {
            const auto size = qsizetype(readPlain<ValueLength>(at));
            v.bytes = QByteArrayView(at, size);
            at += size;
        }
    }
    return true;
}

void RowSpool::fail(const QString& what) const {
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        folder = qEnvironmentVariable("TMPDIR");
    throw Error(QStringLiteral("The listing could not be kept in a temporary file in %1: %2. Free "
                               "some space there, or set TMPDIR to a folder with room, and list "
                               "again.")
                    .arg(QDir::toNativeSeparators(folder), what));
}

} // namespace plinkard

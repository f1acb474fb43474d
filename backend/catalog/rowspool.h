// Rows of values held between a query and their reader.
#pragma once

#include "recordset.h"

#include <QTemporaryFile>

#include <memory>
#include <span>

namespace plinkard {

// Rows of raw values (Recordset::Raw) written one after another, then read
// back in the order written, each value as it was: its type, its number or
// its bytes (a NULL stays apart from an empty text). Up to memoryBytes are
// held in memory; beyond that every row goes to a temporary file in the
// system's temporary folder (QDir::tempPath(), TMPDIR), deleted when the
// spool goes. Writing copies bytes only: no text is decoded.
//
// A row that cannot be written to the file (a full disk) or read back
// fails with Error naming the folder: never a row lost in silence.
class RowSpool {
public:
    explicit RowSpool(qsizetype memoryBytes);
    ~RowSpool();
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    // Appends one row. Only before EndWriting().
    void Put(std::span<const RawValue> row);
    // Ends the writing: the rows can be read from the first on.
    void EndWriting();
    // Reads the next row into row, which must have as many values as were
    // put in it; false after the last. Its bytes stay valid until the next
    // Take.
    bool Take(std::span<RawValue> row);

private:
    void reserve(qsizetype bytes);
    void spill();
    void fill(qsizetype bytes);
    [[noreturn]] void fail(const QString& what) const;

    const qsizetype m_memoryBytes;
    // The rows written and not spilled, or read from the file and not
    // taken: m_size bytes of the m_capacity allocated, reused throughout.
    std::unique_ptr<char[]> m_data;
    qsizetype m_capacity = 0;
    qsizetype m_size = 0;
    qsizetype m_read = 0;                   // where in m_data the next row starts
    std::unique_ptr<QTemporaryFile> m_file; // once rows were spilled
    qint64 m_fileLeft = 0;                  // bytes in the file not yet read into m_buffer
};

} // namespace plinkard

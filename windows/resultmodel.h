// The rows of a result window: six texts each, "Artist", "Song", "Album",
// "CD", "File Size" and the song's Path, which the "Folder" column shows as
// its folder (FolderOfPath in resultlist.h).
//
// Stored compactly for listings of a million songs: each column's texts lie
// one after another in one buffer, and a row holds one number per column.
// The artist, album and CD texts, which repeat from row to row, are stored
// once each and shared. The order on show is a permutation of the stored
// rows, so a sort moves numbers, not texts.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QLocale;

namespace plinkard {

// The locale a result list's texts are sorted in: the user's, or English
// order where the user's is the C locale.
QLocale SortLocale();

// Each text's sort key in the order a clicked column header sorts texts
// (ResultModel::sort's): keys compare as bytes as their texts compare, the
// empty text's first. For the lists other than result windows (the CDs).
std::vector<QByteArray> TextSortKeys(const QStringList& texts);

// A stored File Size as a number of bytes: a whole number, written in
// digits (a leading "-" allowed); none for any other text.
std::optional<qint64> StoredFileSize(QStringView stored);
// A stored File Size as the windows show it: a number of bytes readably in
// the user's locale ("4.2 MB", powers of 1000), any other text as stored.
QString ShownFileSize(QStringView stored);
// The exact number of bytes, for a tool tip: "4,200,000 bytes".
QString FileSizeInBytes(qint64 bytes);

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 6;
    static constexpr int FileSizeColumn = 4;
    static constexpr int FolderColumn = 5; // holds the Path, shows its folder

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Sorts by one column's texts, compared as QCollator compares them in
    // SortLocale() with letter case ignored (accents a lesser difference
    // than letters); the File Size column by the number of bytes, after the
    // empty cells and before any other text. Stable: rows that compare equal
    // keep their order, so sorting by the same column again changes nothing.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Appends a row with text in the first column; returns its row number.
    // Between beginAppend() and endAppend() rows are collected and reach
    // the views in one insertion at the end.
    int append(const QString& text);
    // Sets the text of a cell of a row appended before; fails on a row or
    // column that does not exist.
    void setText(int row, int column, const QString& text);
    // The text of a cell on show, as set (a File Size in bytes, the Path of
    // the Folder column); empty text outside the rows. The File Size column's display role shows it
    // as ShownFileSize does, with the bytes as its tool tip.
    QString text(int row, int column) const;
    void beginAppend();
    void endAppend();
    // Removes every row and the texts they held.
    void clear();

private:
    // The texts of one column, appended one after another; a text is known
    // by its number. A shared column stores each distinct text once.
    class Texts {
    public:
        // Text number 0 is the empty text.
        explicit Texts(bool shared) : m_shared(shared) {}
        std::uint32_t add(const QString& text);
        QStringView at(std::uint32_t id) const {
            return QStringView(m_chars.data() + m_start[id], m_start[id + 1] - m_start[id]);
        }
        std::uint32_t count() const { return std::uint32_t(m_start.size() - 1); }
        std::size_t characters() const { return m_chars.size(); }

    private:
        bool m_shared;
        std::vector<char16_t> m_chars;
        std::vector<std::uint32_t> m_start{0, 0}; // where each text starts, and the end
        QHash<QString, std::uint32_t> m_ids;      // shared columns only
        std::uint32_t m_last = 0;                 // the text added last, shared columns
        QString m_lastText;                       // and the string it was added from
    };
    using Row = std::array<std::uint32_t, ColumnCount>;

    static std::uint32_t rankBySize(const Texts& texts, std::vector<std::uint32_t>& rank);

    // The stored row shown at a position: the permutation, or the position
    // itself while the rows are in the order appended.
    std::uint32_t storedAt(int row) const {
        return m_order.empty() ? std::uint32_t(row) : m_order[std::size_t(row)];
    }

    // Each column's texts, none yet: the artist, album and CD texts shared.
    static std::array<Texts, ColumnCount> noTexts() {
        return {Texts(true), Texts(false), Texts(true), Texts(true), Texts(false), Texts(false)};
    }

    std::array<Texts, ColumnCount> m_texts = noTexts();
    std::vector<Row> m_rows;            // as appended, pending rows included
    std::vector<std::uint32_t> m_order; // empty: the order appended
    int m_shown = 0;                    // rows the views know of
    int m_appendDepth = 0;
};

} // namespace plinkard

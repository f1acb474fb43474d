// The rows of a result window: five texts each, "Artist", "Song", "Album",
// "CD" and "File Size".
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <vector>

namespace plinkard {

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 5;
    using Row = std::array<QString, ColumnCount>;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Sorts by one column's texts, compared as text with letter case
    // ignored. Stable: rows that compare equal keep their order, so sorting
    // by the same column again changes nothing.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Appends a row with text in the first column; returns its row number.
    // Between beginAppend() and endAppend() rows are collected and reach
    // the views in one insertion at the end.
    int append(const QString& text);
    // Sets the text of a cell of a row appended before; fails on a row or
    // column that does not exist.
    void setText(int row, int column, const QString& text);
    // The text of a cell on show; empty text outside the rows.
    QString text(int row, int column) const;
    void beginAppend();
    void endAppend();

private:
    Row& rowAt(int row);

    std::vector<Row> m_rows;
    std::vector<Row> m_pending;
    int m_appendDepth = 0;
};

} // namespace plinkard

#include "resultmodel.h"

#include "error.h"
#include "resultlist.h"

#include <algorithm>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return m_rows[size_t(index.row())][size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole) {
        return ColumnTitles().at(section);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ResultModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount)
        return;
    const auto c = size_t(column);
    // Case-folded once per row, the keys compare as plain UTF-16 text, which
    // is what comparing with letter case ignored does, at a fraction of the
    // cost per comparison.
    std::vector<QString> keys;
    keys.reserve(m_rows.size());
    for (const Row& row : m_rows)
        keys.push_back(row[c].toCaseFolded());
    std::vector<int> byKey(m_rows.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::stable_sort(byKey.begin(), byKey.end(), [&](int a, int b) {
        const int cmp = QString::compare(keys[size_t(a)], keys[size_t(b)], Qt::CaseSensitive);
        return order == Qt::AscendingOrder ? cmp < 0 : cmp > 0;
    });

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRow(byKey.size());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (size_t i = 0; i < byKey.size(); ++i) {
        newRow[size_t(byKey[i])] = int(i);
        sorted.push_back(std::move(m_rows[size_t(byKey[i])]));
    }
    m_rows = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRow[size_t(i.row())], i.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ResultModel::append(const QString& text) {
    Row row;
    row[0] = text;
    if (m_appendDepth > 0) {
        m_pending.push_back(std::move(row));
        return int(m_rows.size() + m_pending.size()) - 1;
    }
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
    return at;
}

ResultModel::Row& ResultModel::rowAt(int row) {
    if (row < 0 || size_t(row) >= m_rows.size() + m_pending.size())
        throw Error(u"The result list has no item %1."_s.arg(row + 1));
    if (size_t(row) < m_rows.size())
        return m_rows[size_t(row)];
    return m_pending[size_t(row) - m_rows.size()];
}

void ResultModel::setText(int row, int column, const QString& text) {
    if (column < 0 || column >= ColumnCount)
        throw Error(u"The result list has no column %1."_s.arg(column + 1));
    rowAt(row)[size_t(column)] = text;
    if (size_t(row) < m_rows.size()) {
        const QModelIndex i = index(row, column);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    }
}

QString ResultModel::text(int row, int column) const {
    if (row < 0 || size_t(row) >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    return m_rows[size_t(row)][size_t(column)];
}

void ResultModel::beginAppend() {
    ++m_appendDepth;
}

void ResultModel::endAppend() {
    if (m_appendDepth == 0 || --m_appendDepth > 0 || m_pending.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(m_pending.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(m_pending.begin()),
                  std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    endInsertRows();
}

} // namespace plinkard

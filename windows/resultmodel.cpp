#include "resultmodel.h"

#include "error.h"
#include "resultlist.h"

#include <algorithm>
#include <limits>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

std::uint32_t ResultModel::Texts::add(const QString& text) {
    if (text.isEmpty())
        return 0;
    if (m_shared) {
        if (const auto it = m_ids.constFind(text); it != m_ids.constEnd())
            return *it;
    }
    const auto id = std::uint32_t(m_start.size() - 1);
    if (id == std::numeric_limits<std::uint32_t>::max())
        throw Error(u"The result list cannot hold more texts."_s);
    const auto* chars = reinterpret_cast<const char16_t*>(text.utf16());
    m_chars.insert(m_chars.end(), chars, chars + text.size());
    m_start.push_back(m_chars.size());
    if (m_shared)
        m_ids.insert(text, id);
    return id;
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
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
    const Texts& texts = m_texts[c];
    const std::size_t n = std::size_t(m_shown);

    // The keys, built once for this sort and released after it: each text
    // of the column case-folded, then ranked, so rows compare as two
    // numbers. Folded texts compare as plain UTF-16, which is what
    // comparing with letter case ignored does.
    std::vector<std::uint32_t> rank(texts.count());
    {
        std::vector<QString> folded(texts.count());
        for (std::uint32_t id = 0; id < texts.count(); ++id)
            folded[id] = texts.at(id).toString().toCaseFolded();
        std::vector<std::uint32_t> byText(texts.count());
        std::iota(byText.begin(), byText.end(), 0);
        std::sort(byText.begin(), byText.end(), [&](std::uint32_t a, std::uint32_t b) {
            return QStringView(folded[a]).compare(QStringView(folded[b]), Qt::CaseSensitive) < 0;
        });
        std::uint32_t r = 0;
        for (std::size_t i = 0; i < byText.size(); ++i) {
            if (i > 0 && folded[byText[i]] != folded[byText[i - 1]])
                ++r;
            rank[byText[i]] = r;
        }
    }

    std::vector<std::uint32_t> byKey(n);
    for (std::size_t i = 0; i < n; ++i)
        byKey[i] = storedAt(int(i));
    // Stable: rows that compare equal keep the order they are shown in.
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ka = rank[m_rows[a][c]], kb = rank[m_rows[b][c]];
        return order == Qt::AscendingOrder ? ka < kb : ka > kb;
    });
    rank = {};

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    if (!from.isEmpty()) {
        // Where each stored row is shown now, then where it was.
        std::vector<int> newRow(m_rows.size());
        for (std::size_t i = 0; i < n; ++i)
            newRow[byKey[i]] = int(i);
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from)
            to.append(index(newRow[storedAt(i.row())], i.column()));
        m_order = std::move(byKey);
        changePersistentIndexList(from, to);
    } else {
        m_order = std::move(byKey);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ResultModel::append(const QString& text) {
    if (m_rows.size() >= std::numeric_limits<int>::max())
        throw Error(u"The result list cannot hold more items."_s);
    Row row{};
    row[0] = m_texts[0].add(text);
    m_rows.push_back(row);
    const int at = int(m_rows.size()) - 1;
    if (!m_order.empty())
        m_order.push_back(std::uint32_t(at));
    if (m_appendDepth == 0) {
        beginInsertRows({}, m_shown, m_shown);
        ++m_shown;
        endInsertRows();
    }
    return at;
}

void ResultModel::setText(int row, int column, const QString& text) {
    if (column < 0 || column >= ColumnCount)
        throw Error(u"The result list has no column %1."_s.arg(column + 1));
    if (row < 0 || size_t(row) >= m_rows.size())
        throw Error(u"The result list has no item %1."_s.arg(row + 1));
    // A row on show by where it is shown; one still pending (after all
    // those on show) by its number.
    const std::uint32_t stored = row < m_shown ? storedAt(row) : std::uint32_t(row);
    m_rows[stored][size_t(column)] = m_texts[size_t(column)].add(text);
    if (row < m_shown) {
        const QModelIndex i = index(row, column);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    }
}

QString ResultModel::text(int row, int column) const {
    if (row < 0 || row >= m_shown || column < 0 || column >= ColumnCount)
        return {};
    return m_texts[size_t(column)].at(m_rows[storedAt(row)][size_t(column)]).toString();
}

void ResultModel::beginAppend() {
    ++m_appendDepth;
}

void ResultModel::endAppend() {
    if (m_appendDepth == 0 || --m_appendDepth > 0 || size_t(m_shown) == m_rows.size())
        return;
    beginInsertRows({}, m_shown, int(m_rows.size()) - 1);
    m_shown = int(m_rows.size());
    endInsertRows();
}

} // namespace plinkard

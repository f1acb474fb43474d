#include "resultmodel.h"

#include "error.h"
#include "resultlist.h"

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

std::uint32_t ResultModel::Texts::add(const QString& text) {
    if (text.isEmpty())
        return 0;
    if (m_shared) {
        // Rows listed together mostly repeat the text of the row before,
        // often as the very string it was added from: then its characters
        // are not compared.
        if (m_last != 0) {
            if (text.constData() == m_lastText.constData() && text.size() == m_lastText.size())
                return m_last;
            if (at(m_last) == text) {
                m_lastText = text;
                return m_last;
            }
        }
        if (const auto it = m_ids.constFind(text); it != m_ids.constEnd()) {
            m_lastText = text;
            return m_last = *it;
        }
    }
    const auto id = std::uint32_t(m_start.size() - 1);
    if (id == std::numeric_limits<std::uint32_t>::max() ||
        m_chars.size() + std::size_t(text.size()) > std::numeric_limits<std::uint32_t>::max())
        throw Error(u"The result list cannot hold more texts."_s);
    const auto* chars = reinterpret_cast<const char16_t*>(text.utf16());
    m_chars.insert(m_chars.end(), chars, chars + text.size());
    m_start.push_back(std::uint32_t(m_chars.size()));
    if (m_shared) {
        m_ids.insert(text, id);
        m_last = id;
        m_lastText = text;
    }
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
    // of the column case-folded into one buffer, then ranked, so that rows
    // compare as numbers. Folded texts compare as plain UTF-16, which is
    // what comparing with letter case ignored does.
    const std::uint32_t count = texts.count();
    std::vector<std::uint32_t> rank(count);
    std::uint32_t ranks = 0;
    {
        // Folding keeps nearly every text's length: reserved once, the
        // buffer is not copied while it grows.
        std::vector<char16_t> chars;
        chars.reserve(texts.characters());
        std::vector<std::size_t> start(count + 1, 0);
        for (std::uint32_t id = 0; id < count; ++id) {
            const QStringView text = texts.at(id);
            const bool ascii =
                std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; });
            if (ascii) {
                for (const QChar ch : text) {
                    const char16_t u = ch.unicode();
                    chars.push_back(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
                }
            } else {
                const QString folded = text.toString().toCaseFolded();
                const auto* f = reinterpret_cast<const char16_t*>(folded.utf16());
                chars.insert(chars.end(), f, f + folded.size());
            }
            start[id + 1] = chars.size();
        }
        auto folded = [&](std::uint32_t id) {
            return QStringView(chars.data() + start[id], qsizetype(start[id + 1] - start[id]));
        };
        // Eight UTF-16 units at a time as two numbers (padded with zeros past
        // the end), so that no comparison reads the texts: sorted by the
        // first eight, then each run that shares them by the next eight, and
        // so on. Texts that agree to their ends, zeros past the end
        // included, are one the other's start followed by zeros: the shorter
        // comes first.
        struct Key {
            std::uint64_t part[2];
            std::uint32_t id;
        };
        auto load = [&](Key& key, std::size_t depth) {
            const QStringView f = folded(key.id);
            for (std::size_t k = 0; k < 8; ++k) {
                const std::size_t at = depth + k;
                key.part[k / 4] = (key.part[k / 4] << 16) |
                                  (at < std::size_t(f.size()) ? f[qsizetype(at)].unicode() : 0u);
            }
        };
        auto less = [](const Key& a, const Key& b) {
            return a.part[0] != b.part[0] ? a.part[0] < b.part[0] : a.part[1] < b.part[1];
        };
        auto same = [](const Key& a, const Key& b) {
            return a.part[0] == b.part[0] && a.part[1] == b.part[1];
        };
        std::vector<Key> keys(count);
        for (std::uint32_t id = 0; id < count; ++id) {
            keys[id].id = id;
            load(keys[id], 0);
        }
        struct Run {
            std::size_t begin, end, depth;
        };
        std::vector<Run> runs{{0, keys.size(), 0}};
        while (!runs.empty()) {
            const Run run = runs.back();
            runs.pop_back();
            const auto first = keys.begin() + std::ptrdiff_t(run.begin);
            const auto last = keys.begin() + std::ptrdiff_t(run.end);
            std::sort(first, last, less);
            for (auto i = first; i != last;) {
                auto j = i + 1;
                while (j != last && same(*i, *j))
                    ++j;
                if (j - i > 1) {
                    const std::size_t next = run.depth + 8;
                    const bool longer = std::any_of(i, j, [&](const Key& k) {
                        return std::size_t(folded(k.id).size()) > next;
                    });
                    if (longer) {
                        for (auto k = i; k != j; ++k)
                            load(*k, next);
                        runs.push_back(
                            {std::size_t(i - keys.begin()), std::size_t(j - keys.begin()), next});
                    } else {
                        std::sort(i, j, [&](const Key& a, const Key& b) {
                            return folded(a.id).size() < folded(b.id).size();
                        });
                    }
                }
                i = j;
            }
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0 && folded(keys[i].id) != folded(keys[i - 1].id))
                ++ranks;
            rank[keys[i].id] = ranks;
        }
        ++ranks;
    }

    // A counting sort by rank: stable, so rows that compare equal keep the
    // order they are shown in.
    std::vector<std::uint32_t> byKey(n);
    {
        auto key = [&](std::uint32_t stored) {
            const std::uint32_t r = rank[m_rows[stored][c]];
            return order == Qt::AscendingOrder ? r : ranks - 1 - r;
        };
        std::vector<std::uint32_t> first(std::size_t(ranks) + 1, 0);
        for (std::size_t i = 0; i < n; ++i)
            ++first[key(storedAt(int(i))) + 1];
        for (std::size_t r = 1; r < first.size(); ++r)
            first[r] += first[r - 1];
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t stored = storedAt(int(i));
            byKey[first[key(stored)]++] = stored;
        }
    }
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

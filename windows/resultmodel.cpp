#include "resultmodel.h"

#include "error.h"
#include "resultlist.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
#include <tuple>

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
    if (index.column() == FileSizeColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        const QString stored = text(index.row(), index.column());
        if (role == Qt::DisplayRole)
            return ShownFileSize(stored);
        const std::optional<qint64> bytes = StoredFileSize(stored);
        return bytes ? QVariant(FileSizeInBytes(*bytes)) : QVariant();
    }
    if (index.column() == FolderColumn && role == Qt::DisplayRole)
        return FolderOfPath(text(index.row(), index.column()));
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

namespace {

// ICU's collator, as QCollator opens it for a locale with letter case
// ignored; its sort keys compare as bytes, so that a million texts are
// ordered without a million collator calls in the sort.
class Collator {
public:
    explicit Collator(const QLocale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray name = locale.bcp47Name().replace(u'-', u'_').toLatin1();
        m_collator = ucol_open(name.constData(), &status);
        ucol_setAttribute(m_collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setAttribute(m_collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        ucol_setAttribute(m_collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        check(status, name);
    }
    // A copy for another thread: a collator is used by one thread at a time.
    Collator(const Collator& other) {
        UErrorCode status = U_ZERO_ERROR;
        m_collator = ucol_clone(other.m_collator, &status);
        check(status, "a copy");
    }
    Collator& operator=(const Collator&) = delete;
    ~Collator() { ucol_close(m_collator); }

    // Appends text's sort key to keys, without the zero byte that ends it
    // (a key holds no other zero byte).
    void appendKey(QStringView text, std::vector<std::uint8_t>& keys) {
        const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
        const auto length = std::int32_t(text.size());
        const std::size_t at = keys.size();
        std::int32_t room = std::max<std::int32_t>(32, 3 * length + 8);
        for (;;) {
            keys.resize(at + std::size_t(room));
            const std::int32_t need =
                ucol_getSortKey(m_collator, chars, length, keys.data() + at, room);
            if (need <= room) {
                keys.resize(at + std::size_t(std::max(need - 1, 0)));
                return;
            }
            room = need;
        }
    }

private:
    static void check(UErrorCode status, const QByteArray& name) {
        if (U_FAILURE(status))
            throw Error(u"Cannot sort the list: the collation of the locale \"%1\" cannot be "
                        u"opened (%2)."_s.arg(QString::fromLatin1(name),
                                              QString::fromLatin1(u_errorName(status))));
    }

    UCollator* m_collator = nullptr;
};

} // namespace

std::vector<QByteArray> TextSortKeys(const QStringList& texts) {
    Collator collator(SortLocale());
    std::vector<QByteArray> keys;
    keys.reserve(std::size_t(texts.size()));
    std::vector<std::uint8_t> bytes;
    for (const QString& text : texts) {
        bytes.clear();
        // The empty text's key is empty: before every other.
        if (!text.isEmpty())
            collator.appendKey(text, bytes);
        keys.emplace_back(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    return keys;
}

namespace {

// The sort keys of a run of texts, one after another, each text's ending at
// its entry of ends.
struct SortKeys {
    std::uint32_t first = 0; // the run's first text
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;
};

} // namespace

std::optional<qint64> StoredFileSize(QStringView stored) {
    const QStringView digits = stored.startsWith(u'-') ? stored.mid(1) : stored;
    if (digits.isEmpty() || digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return stored.toLongLong();
}

QString ShownFileSize(QStringView stored) {
    const std::optional<qint64> bytes = StoredFileSize(stored);
    if (!bytes || *bytes < 0)
        return stored.toString();
    return QLocale().formattedDataSize(*bytes, 1, QLocale::DataSizeSIFormat);
}

QString FileSizeInBytes(qint64 bytes) {
    return u"%1 bytes"_s.arg(QLocale().toString(bytes));
}

QLocale SortLocale() {
    // The C locale orders by code points, putting every accented letter
    // after "z": no choice of a user's, so the common order stands in.
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

// The ranks of the File Size column's texts, given their ranks as texts:
// the empty text first, then the numbers of bytes from the least, then the
// other texts in their order. Returns the number of ranks.
std::uint32_t ResultModel::rankBySize(const Texts& texts, std::vector<std::uint32_t>& rank) {
    struct Key {
        int kind; // 0 empty, 1 a number, 2 another text
        qint64 bytes;
        std::uint32_t textRank;
        std::uint32_t id;
        auto tie() const { return std::tie(kind, bytes, textRank); }
    };
    std::vector<Key> keys(texts.count());
    for (std::uint32_t id = 0; id < texts.count(); ++id) {
        const QStringView text = texts.at(id);
        const std::optional<qint64> bytes = StoredFileSize(text);
        keys[id] = {text.isEmpty() ? 0
                    : bytes        ? 1
                                   : 2,
                    bytes.value_or(0), bytes ? 0 : rank[id], id};
    }
    std::sort(keys.begin(), keys.end(),
              [](const Key& a, const Key& b) { return a.tie() < b.tie(); });
    std::uint32_t ranks = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i].tie() != keys[i - 1].tie())
            ++ranks;
        rank[keys[i].id] = ranks;
    }
    return ranks + 1;
}

void ResultModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount)
        return;
    const auto c = size_t(column);
    const Texts& texts = m_texts[c];
    const std::size_t n = std::size_t(m_shown);

    // Each text of the column ranked by its sort key, so that rows compare
    // as numbers; the keys are built for this sort and released after it.
    const std::uint32_t count = texts.count();
    std::vector<std::uint32_t> rank(count);
    std::uint32_t ranks = 0;
    {
        // The keys, made in a few threads for a long column: making them
        // is most of a sort's time.
        Collator collator(SortLocale());
        const std::size_t threads =
            count < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
        std::vector<SortKeys> parts(threads);
        std::vector<std::exception_ptr> failures(threads);
        auto makeKeys = [&](Collator& with, std::size_t part) {
            SortKeys& keys = parts[part];
            const std::uint32_t last = part + 1 < threads ? parts[part + 1].first : count;
            try {
                // About a byte a character for the letters' level, and a few
                // for the accents' and the ends of the levels.
                std::size_t characters = 0;
                for (std::uint32_t id = keys.first; id < last; ++id)
                    characters += std::size_t(texts.at(id).size());
                keys.bytes.reserve(characters + std::size_t(last - keys.first) * 4);
                keys.ends.reserve(last - keys.first);
                for (std::uint32_t id = keys.first; id < last; ++id) {
                    // The empty text comes before every other, as QCollator
                    // has it, even one that the collation ignores in whole.
                    if (id != 0)
                        with.appendKey(texts.at(id), keys.bytes);
                    keys.ends.push_back(keys.bytes.size());
                }
            } catch (...) {
                failures[part] = std::current_exception();
            }
        };
        for (std::size_t part = 0; part < threads; ++part)
            parts[part].first = std::uint32_t(count * part / threads);
        {
            std::vector<std::thread> workers;
            std::vector<std::unique_ptr<Collator>> copies;
            for (std::size_t part = 1; part < threads; ++part) {
                copies.push_back(std::make_unique<Collator>(collator));
                workers.emplace_back(makeKeys, std::ref(*copies.back()), part);
            }
            makeKeys(collator, 0);
            for (std::thread& w : workers)
                w.join();
        }
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        auto keyOf = [&](std::uint32_t id) {
            std::size_t part = threads - 1;
            while (parts[part].first > id)
                --part;
            const SortKeys& keys = parts[part];
            const std::size_t at = id - keys.first;
            const std::size_t begin = at == 0 ? 0 : keys.ends[at - 1];
            return std::string_view(reinterpret_cast<const char*>(keys.bytes.data()) + begin,
                                    keys.ends[at] - begin);
        };

        // Sixteen bytes of each key at a time as two numbers (padded with
        // zeros past its end), so that no comparison reads the keys: sorted
        // by the first sixteen, then each run that shares them by the next
        // sixteen, and so on. A key holds no zero byte, so keys that agree
        // to their ends, zeros past the end included, are the same key.
        struct Key {
            std::uint64_t part[2];
            std::uint32_t id;
        };
        auto load = [&](Key& key, std::size_t depth) {
            const auto bytes = keyOf(key.id);
            for (std::size_t k = 0; k < 16; ++k) {
                const std::size_t at = depth + k;
                key.part[k / 8] =
                    (key.part[k / 8] << 8) | (at < bytes.size() ? std::uint8_t(bytes[at]) : 0u);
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
                const std::size_t next = run.depth + 16;
                if (j - i > 1 &&
                    std::any_of(i, j, [&](const Key& k) { return keyOf(k.id).size() > next; })) {
                    for (auto k = i; k != j; ++k)
                        load(*k, next);
                    runs.push_back(
                        {std::size_t(i - keys.begin()), std::size_t(j - keys.begin()), next});
                }
                i = j;
            }
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0 && keyOf(keys[i].id) != keyOf(keys[i - 1].id))
                ++ranks;
            rank[keys[i].id] = ranks;
        }
        ++ranks;
    }
    if (column == FileSizeColumn)
        ranks = rankBySize(texts, rank);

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

void ResultModel::clear() {
    beginResetModel();
    m_texts = noTexts();
    m_rows = {};
    m_order = {};
    m_shown = 0;
    endResetModel();
}

} // namespace plinkard

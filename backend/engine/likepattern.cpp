#include "likepattern.h"

#include "error.h"
#include "utf8.h"

#include <QChar>

#include <algorithm>

namespace plinkard {

namespace {

// The code point at s[i], advancing i past it (two units for a surrogate
// pair, one for anything else, an unpaired surrogate included).
inline char32_t nextChar(QStringView s, qsizetype& i) {
    const char16_t u = s[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(u) && i < s.size() && QChar::isLowSurrogate(s[i].unicode()))
        return QChar::surrogateToUcs4(u, s[i++].unicode());
    return u;
}

// The code point of valid UTF-8 at s[i], advancing i past its bytes.
inline char32_t nextChar(QByteArrayView s, qsizetype& i) {
    const auto byte = [&] { return char32_t(static_cast<unsigned char>(s[i++])); };
    const char32_t lead = byte();
    if (lead < 0x80)
        return lead;
    if (lead < 0xE0)
        return (lead & 0x1F) << 6 | (byte() & 0x3F);
    if (lead < 0xF0) {
        const char32_t c = (lead & 0x0F) << 12 | (byte() & 0x3F) << 6;
        return c | (byte() & 0x3F);
    }
    char32_t c = (lead & 0x07) << 18 | (byte() & 0x3F) << 12;
    c |= (byte() & 0x3F) << 6;
    return c | (byte() & 0x3F);
}

inline char32_t fold(char32_t c) {
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
    return QChar::toCaseFolded(c);
}

Error malformed(QStringView pattern, const QString& reason) {
    return Error(QStringLiteral("Malformed pattern \"%1\": %2.").arg(pattern.toString(), reason));
}

} // namespace

bool LikePattern::CharSet::contains(char32_t c) const {
    if (c < 0x80)
        return (ascii[c >> 6] >> (c & 63)) & 1;
    const char32_t f = QChar::toCaseFolded(c);
    // The last range starting at or below f is the only one that can hold it.
    auto it = std::upper_bound(folded.begin(), folded.end(), f,
                               [](char32_t v, const auto& range) { return v < range.first; });
    const bool in = it != folded.begin() && f <= std::prev(it)->second;
    return in != negated;
}

LikePattern::LikePattern(QStringView pattern) : m_pattern(pattern.toString()) {
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const char32_t c = nextChar(pattern, i);
        switch (c) {
        case U'*':
            // A run of stars is one star.
            if (m_tokens.empty() || m_tokens.back().kind != Token::AnyRun)
                m_tokens.push_back({Token::AnyRun, 0});
            break;
        case U'?':
            m_tokens.push_back({Token::AnyChar, 0});
            break;
        case U'#':
            m_tokens.push_back({Token::Digit, 0});
            break;
        case U'[': {
            CharSet set;
            if (i < n && pattern[i] == u'!') {
                set.negated = true;
                ++i;
                if (i < n && pattern[i] == u']') { // "[!]" is the literal "!"
                    ++i;
                    m_tokens.push_back({Token::Literal, U'!'});
                    break;
                }
            }
            // The listed characters and ranges as they are written.
            std::vector<std::pair<char32_t, char32_t>> items;
            bool closed = false;
            while (i < n) {
                if (pattern[i] == u']') {
                    ++i;
                    closed = true;
                    break;
                }
                const qsizetype itemStart = i;
                const char32_t lo = nextChar(pattern, i);
                char32_t hi = lo;
                // "-" makes a range unless it is the last character of the set.
                if (i + 1 < n && pattern[i] == u'-' && pattern[i + 1] != u']') {
                    ++i;
                    hi = nextChar(pattern, i);
                    if (hi < lo)
                        throw malformed(pattern,
                                        QStringLiteral("the range \"%1\" runs backwards")
                                            .arg(pattern.sliced(itemStart, i - itemStart)));
                }
                items.emplace_back(lo, hi);
            }
            if (!closed)
                throw malformed(pattern, QStringLiteral("\"[\" without a closing \"]\""));
            if (items.empty())
                throw malformed(pattern, QStringLiteral("empty \"[]\""));

            // Fold every character of every item. Most characters fold to
            // themselves, so the folded values of a range are few ranges.
            auto& folded = set.folded;
            for (const auto& [lo, hi] : items) {
                for (char32_t x = lo;; ++x) {
                    const char32_t f = fold(x);
                    if (!folded.empty() && folded.back().second + 1 == f)
                        folded.back().second = f;
                    else
                        folded.emplace_back(f, f);
                    if (x == hi)
                        break;
                }
            }
            std::sort(folded.begin(), folded.end());
            std::size_t kept = 0;
            for (std::size_t k = 1; k < folded.size(); ++k) {
                if (folded[k].first <= folded[kept].second + 1)
                    folded[kept].second = std::max(folded[kept].second, folded[k].second);
                else
                    folded[++kept] = folded[k];
            }
            folded.resize(kept + 1);

            for (char32_t a = 0; a < 0x80; ++a) {
                const char32_t f = fold(a);
                const bool in = std::any_of(folded.begin(), folded.end(), [f](const auto& r) {
                    return r.first <= f && f <= r.second;
                });
                if (in != set.negated)
                    set.ascii[a >> 6] |= std::uint64_t{1} << (a & 63);
            }
            m_tokens.push_back({Token::Set, static_cast<char32_t>(m_sets.size())});
            m_sets.push_back(std::move(set));
            break;
        }
        default:
            m_tokens.push_back({Token::Literal, fold(c)});
            break;
        }
    }
}

bool LikePattern::matchesOne(const Token& token, char32_t c) const {
    switch (token.kind) {
    case Token::Literal:
        return fold(c) == token.value;
    case Token::AnyChar:
        return true;
    case Token::Digit:
        return c < 0x80 ? (c >= U'0' && c <= U'9') : QChar::isDigit(c);
    case Token::Set:
        return m_sets[token.value].contains(c);
    case Token::AnyRun:
        break;
    }
    return false;
}

// Every token but "*" matches exactly one character, so the pattern is a
// sequence of fixed-length segments separated by stars. Each segment is
// placed at the leftmost position where it matches: a later placement can
// never help, since the star after it absorbs whatever lies between. On a
// mismatch only the last star gives up one more character, and no earlier
// choice is revisited. Each text position is thus tried once per star, with
// at most one segment's worth of comparisons: O(pattern x text).
template <typename Text> bool LikePattern::matchesText(Text text) const {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const std::size_t tokenCount = m_tokens.size();
    const qsizetype n = text.size();
    std::size_t p = 0;
    qsizetype t = 0;
    std::size_t starP = none; // token index of the last star seen
    qsizetype starT = 0;      // where the text after that star begins
    while (t < n) {
        if (p < tokenCount && m_tokens[p].kind == Token::AnyRun) {
            starP = p++;
            starT = t;
            continue;
        }
        if (p < tokenCount) {
            qsizetype next = t;
            if (matchesOne(m_tokens[p], nextChar(text, next))) {
                ++p;
                t = next;
                continue;
            }
        }
        if (starP == none)
            return false;
        // Let the last star take one more character and retry the segment.
        nextChar(text, starT);
        p = starP + 1;
        t = starT;
    }
    while (p < tokenCount && m_tokens[p].kind == Token::AnyRun)
        ++p;
    return p == tokenCount;
}

bool LikePattern::matches(QStringView text) const {
    return matchesText(text);
}

bool LikePattern::matchesUtf8(QByteArrayView utf8) const {
    return matchesText(utf8);
}

bool LikeMatch(QStringView text, QStringView pattern) {
    return LikePattern(pattern).matches(text);
}

std::vector<std::u32string> LikePattern::literalRuns() const {
    std::vector<std::u32string> runs;
    std::u32string run;
    auto end = [&] {
        if (!run.empty())
            runs.push_back(std::move(run));
        run.clear();
    };
    for (const Token& t : m_tokens) {
        char32_t c = 0;
        if (t.kind == Token::Literal) {
            c = t.value;
        } else if (t.kind == Token::Set) {
            // A set of one character ("[*]", "[k]") stands for it as a
            // literal does.
            const CharSet& set = m_sets[t.value];
            if (!set.negated && set.folded.size() == 1 &&
                set.folded.front().first == set.folded.front().second)
                c = set.folded.front().first;
        }
        if (c != 0 && !QChar::isSurrogate(c))
            run.push_back(c);
        else
            end();
    }
    end();
    return runs;
}

QString LikeFold(QStringView text) {
    QString folded;
    folded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t c = fold(nextChar(text, i));
        if (c == 0)
            c = 0xFFFD;
        if (QChar::requiresSurrogates(c)) {
            folded.append(QChar(QChar::highSurrogate(c)));
            folded.append(QChar(QChar::lowSurrogate(c)));
        } else {
            folded.append(QChar(char16_t(c)));
        }
    }
    return folded;
}

QByteArray LikeFoldUtf8(QByteArrayView utf8) {
    // ASCII without U+0000, the common case, folds byte by byte.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char b) {
        return static_cast<unsigned char>(b) - 1u < 0x7Fu;
    });
    if (ascii) {
        QByteArray folded(utf8.size(), Qt::Uninitialized);
        std::transform(utf8.begin(), utf8.end(), folded.begin(),
                       [](char b) { return (b >= 'A' && b <= 'Z') ? char(b + ('a' - 'A')) : b; });
        return folded;
    }
    return LikeFold(FromUtf8(utf8)).toUtf8();
}

} // namespace plinkard

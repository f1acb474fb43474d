#include "likepattern.h"

#include "error.h"
#include "utf8.h"

#include <QChar>
#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <memory>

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

bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString ucs4(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

std::vector<char32_t> codePoints(QStringView text) {
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < text.size();)
        out.push_back(nextChar(text, i));
    return out;
}

Error icuFailure(UErrorCode code) {
    return Error(QStringLiteral("Text cannot be folded for a loose match (%1).")
                     .arg(QString::fromLatin1(u_errorName(code))));
}

// Runs an ICU string function into buffer, growing it once when the result
// does not fit. Returns the result's length.
template <typename Call> int intoBuffer(QVarLengthArray<UChar, 256>& buffer, Call call) {
    UErrorCode code = U_ZERO_ERROR;
    int length = call(buffer.data(), int(buffer.size()), &code);
    if (code == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(length);
        code = U_ZERO_ERROR;
        length = call(buffer.data(), int(buffer.size()), &code);
    }
    if (U_FAILURE(code))
        throw icuFailure(code);
    return length;
}

// The characters whose loose fold may differ from themselves (those NFD,
// the dropping of marks or case folding changes), with their folds where
// that is one character. A folded character is its own fold, so a set
// holding a range holds the range itself and these folds of its members.
const std::vector<std::pair<char32_t, char32_t>>& looseChanges() {
    static const auto changes = [] {
        std::vector<std::pair<char32_t, char32_t>> list;
        UErrorCode code = U_ZERO_ERROR;
        std::unique_ptr<USet, decltype(&uset_close)> set(
            uset_openPattern(u"[[:Changes_When_Casefolded:][:NFD_Quick_Check=No:][:M:]]", -1,
                             &code),
            &uset_close);
        if (U_FAILURE(code))
            throw icuFailure(code);
        const int ranges = uset_getItemCount(set.get());
        for (int r = 0; r < ranges; ++r) {
            UChar32 lo = 0, hi = 0;
            code = U_ZERO_ERROR;
            uset_getItem(set.get(), r, &lo, &hi, nullptr, 0, &code);
            for (UChar32 c = lo; c <= hi; ++c) {
                const std::vector<char32_t> f = codePoints(LooseFold(ucs4(char32_t(c))));
                if (f.size() == 1 && f.front() != char32_t(c))
                    list.emplace_back(char32_t(c), f.front());
            }
        }
        return list;
    }();
    return changes;
}

} // namespace

QString LooseFold(QStringView text) {
    if (isAscii(text))
        return text.toString().toLower();
    UErrorCode code = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&code);
    if (U_FAILURE(code))
        throw icuFailure(code);
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    QVarLengthArray<UChar, 256> decomposed(text.size() + 16);
    const int decomposedLength = intoBuffer(decomposed, [&](UChar* out, int room, UErrorCode* c) {
        return unorm2_normalize(nfd, source, int(text.size()), out, room, c);
    });
    // Marks dropped in place.
    int kept = 0;
    for (int i = 0; i < decomposedLength;) {
        const int start = i;
        UChar32 c = 0;
        U16_NEXT(decomposed.data(), i, decomposedLength, c);
        if (U_GET_GC_MASK(c) & U_GC_M_MASK)
            continue;
        for (int k = start; k < i; ++k)
            decomposed[kept++] = decomposed[k];
    }
    QVarLengthArray<UChar, 256> folded(kept + 16);
    const int foldedLength = intoBuffer(folded, [&](UChar* out, int room, UErrorCode* c) {
        return u_strFoldCase(out, room, decomposed.data(), kept, U_FOLD_CASE_DEFAULT, c);
    });
    return QString(reinterpret_cast<const QChar*>(folded.data()), foldedLength);
}

QByteArray LooseFoldUtf8(QByteArrayView utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char b) {
        return static_cast<unsigned char>(b) - 1u < 0x7Fu;
    });
    if (ascii)
        return LikeFoldUtf8(utf8); // ASCII folds to lower case either way
    return LooseFold(FromUtf8(utf8)).replace(QChar(u'\0'), QChar(0xFFFD)).toUtf8();
}

QString LooseFoldVersion() {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return QString::fromLatin1(text);
}

template <bool Folded> bool LikePattern::CharSet::contains(char32_t c) const {
    if (c < 0x80)
        return (ascii[c >> 6] >> (c & 63)) & 1;
    const char32_t f = Folded ? c : QChar::toCaseFolded(c);
    // The last range starting at or below f is the only one that can hold it.
    auto it = std::upper_bound(folded.begin(), folded.end(), f,
                               [](char32_t v, const auto& range) { return v < range.first; });
    const bool in = it != folded.begin() && f <= std::prev(it)->second;
    return in != negated;
}

LikePattern::LikePattern(QStringView pattern, Matching matching)
    : m_pattern(pattern.toString()), m_matching(matching) {
    const bool loose = matching == Matching::Loose;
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
                } else if (loose) {
                    // A character listed alone must stand for one folded
                    // character; in a range, those that do not are passed
                    // over.
                    const std::vector<char32_t> f = codePoints(LooseFold(ucs4(lo)));
                    if (f.size() != 1)
                        throw malformed(
                            pattern,
                            QStringLiteral("\"%1\" in brackets stands for %2 when accents and "
                                           "case are ignored; write it outside the brackets")
                                .arg(ucs4(lo), f.empty() ? QStringLiteral("no character")
                                                         : QStringLiteral("several characters")));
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
                if (loose) {
                    // A loosely folded text holds only characters that are
                    // their own fold: those of the item, and the one-
                    // character folds of its other members.
                    folded.emplace_back(lo, hi);
                    const auto& changes = looseChanges();
                    for (auto it = std::lower_bound(changes.begin(), changes.end(),
                                                    std::make_pair(lo, char32_t(0)));
                         it != changes.end() && it->first <= hi; ++it)
                        folded.emplace_back(it->second, it->second);
                    continue;
                }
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
            if (loose) {
                // One character may fold to several, or to none.
                for (const char32_t f : codePoints(LooseFold(ucs4(c))))
                    m_tokens.push_back({Token::Literal, f});
            } else {
                m_tokens.push_back({Token::Literal, fold(c)});
            }
            break;
        }
    }
}

template <bool Folded> bool LikePattern::matchesOne(const Token& token, char32_t c) const {
    switch (token.kind) {
    case Token::Literal:
        return (Folded ? c : fold(c)) == token.value;
    case Token::AnyChar:
        return true;
    case Token::Digit:
        // The digits 0 to 9 only, as "#" means in the engine's LIKE: not
        // the digits of other scripts.
        return c >= U'0' && c <= U'9';
    case Token::Set:
        return m_sets[token.value].contains<Folded>(c);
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
//
// Folded: the text is folded already (loosely), so its characters are
// compared as they are.
template <bool Folded, typename Text> bool LikePattern::matchesText(Text text) const {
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
            if (matchesOne<Folded>(m_tokens[p], nextChar(text, next))) {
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

// ASCII folds the same both ways (to lower case), so an ASCII text is
// matched as it is; any other is folded loosely first.
bool LikePattern::matchesLoosely(QStringView text) const {
    if (isAscii(text))
        return matchesText<false>(text);
    return matchesText<true>(QStringView(LooseFold(text)));
}

bool LikePattern::matches(QStringView text) const {
    if (m_matching == Matching::Loose)
        return matchesLoosely(text);
    return matchesText<false>(text);
}

bool LikePattern::matchesUtf8(QByteArrayView utf8) const {
    if (m_matching == Matching::Loose) {
        const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                       [](char b) { return static_cast<unsigned char>(b) < 0x80; });
        return ascii ? matchesText<false>(utf8) : matchesLoosely(FromUtf8(utf8));
    }
    return matchesText<false>(utf8);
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

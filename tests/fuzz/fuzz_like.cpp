// Fuzzes the LIKE pattern matcher.
//
// Input: the pattern, a NUL byte, then the text (without a NUL the text is
// empty). A first byte 0x01 reads the rest as raw UTF-16 instead of UTF-8, so
// unpaired surrogates reach the matcher too; a first byte 0x02 reads the rest
// as UTF-8 and matches loosely (Matching::Loose).
//
// Checked: the matcher agrees with a slow reference written from the pattern
// syntax: the same patterns are refused as malformed, and every other pattern
// gives the same answer. The reference folds case through the whole of
// QChar::toCaseFolded (no ASCII shortcut), tests set membership through the
// characters that fold alike, and matches by dynamic programming over
// pattern and text. A text read as valid UTF-8 gives the same answer matched
// on its bytes. Loosely, the reference folds the text whole (LooseFold) and
// each literal into its folded characters, refuses a set member that does
// not fold to one character, and tests set membership through every
// character whose fold is the text's character.
#include "error.h"
#include "likepattern.h"
#include "utf8.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace plinkard;

namespace {

using Chars = std::vector<char32_t>;

// Code points; an unpaired surrogate is one character of its own value.
Chars decode(QStringView s) {
    Chars out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() &&
            QChar::isLowSurrogate(s[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, s[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

char32_t fold(char32_t c) {
    return QChar::toCaseFolded(c);
}

// Every character that folds to f: f itself when it folds to itself, and
// the few others that fold to it.
std::vector<char32_t> foldingTo(char32_t f) {
    static const auto others = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> t;
        for (char32_t x = 0; x <= 0x10FFFF; ++x)
            if (fold(x) != x)
                t[fold(x)].push_back(x);
        return t;
    }();
    std::vector<char32_t> all;
    if (fold(f) == f)
        all.push_back(f);
    if (const auto it = others.find(f); it != others.end())
        all.insert(all.end(), it->second.begin(), it->second.end());
    return all;
}

// The loose fold of one character, as code points.
Chars looseFold(char32_t c) {
    return decode(LooseFold(QString::fromUcs4(&c, 1)));
}

// Every character whose loose fold is the one character f.
const std::vector<char32_t>& looselyFoldingTo(char32_t f) {
    static const auto table = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> t;
        for (char32_t x = 0; x <= 0x10FFFF; ++x) {
            if (x >= 0xD800 && x <= 0xDFFF) {
                t[x].push_back(x); // an unpaired surrogate stays itself
                continue;
            }
            const Chars folded = looseFold(x);
            if (folded.size() == 1)
                t[folded.front()].push_back(x);
        }
        return t;
    }();
    static const std::vector<char32_t> none;
    const auto it = table.find(f);
    return it == table.end() ? none : it->second;
}

struct Token {
    enum Kind { Literal, AnyChar, Digit, Set, AnyRun } kind = Literal;
    char32_t c = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

Token token(Token::Kind kind, char32_t c = 0) {
    Token t;
    t.kind = kind;
    t.c = c;
    return t;
}

// The syntax: * ? # [set] [!set] [a-z]; "[!]" is "!"; in a set every
// character but "]" is itself, "-" between two characters makes a range
// (not when it is the last); an unclosed or empty set and a backward range
// are malformed.
std::optional<std::vector<Token>> parse(const Chars& p, bool loose) {
    std::vector<Token> tokens;
    size_t i = 0;
    const size_t n = p.size();
    while (i < n) {
        const char32_t c = p[i++];
        if (c == U'*') {
            tokens.push_back(token(Token::AnyRun));
        } else if (c == U'?') {
            tokens.push_back(token(Token::AnyChar));
        } else if (c == U'#') {
            tokens.push_back(token(Token::Digit));
        } else if (c == U'[') {
            if (i + 1 < n && p[i] == U'!' && p[i + 1] == U']') {
                tokens.push_back(token(Token::Literal, U'!'));
                i += 2;
                continue;
            }
            Token set = token(Token::Set);
            if (i < n && p[i] == U'!') {
                set.negated = true;
                ++i;
            }
            for (;;) {
                if (i >= n)
                    return std::nullopt;
                if (p[i] == U']') {
                    ++i;
                    break;
                }
                const char32_t lo = p[i++];
                char32_t hi = lo;
                if (i + 1 < n && p[i] == U'-' && p[i + 1] != U']') {
                    hi = p[i + 1];
                    i += 2;
                    if (hi < lo)
                        return std::nullopt;
                } else if (loose && looseFold(lo).size() != 1) {
                    return std::nullopt;
                }
                set.ranges.emplace_back(lo, hi);
            }
            if (set.ranges.empty())
                return std::nullopt;
            tokens.push_back(std::move(set));
        } else if (loose) {
            for (const char32_t f : looseFold(c))
                tokens.push_back(token(Token::Literal, f));
        } else {
            tokens.push_back(token(Token::Literal, c));
        }
    }
    return tokens;
}

// c is a character of the text, folded loosely when loose is set.
bool matchesOne(const Token& t, char32_t c, bool loose) {
    if (loose && t.kind == Token::Literal)
        return c == t.c;
    if (loose && t.kind == Token::Set) {
        bool in = false;
        for (const char32_t x : looselyFoldingTo(c))
            for (const auto& [lo, hi] : t.ranges)
                in = in || (lo <= x && x <= hi);
        return in != t.negated;
    }
    switch (t.kind) {
    case Token::Literal:
        return fold(c) == fold(t.c);
    case Token::AnyChar:
        return true;
    case Token::Digit:
        return c >= U'0' && c <= U'9';
    case Token::Set: {
        bool in = false;
        for (const char32_t x : foldingTo(fold(c)))
            for (const auto& [lo, hi] : t.ranges)
                in = in || (lo <= x && x <= hi);
        return in != t.negated;
    }
    case Token::AnyRun:
        break;
    }
    return false;
}

// m[i][j]: tokens from i on match the text from j on; two rows at a time.
bool matches(const std::vector<Token>& tokens, const Chars& text, bool loose) {
    const size_t nt = tokens.size(), ns = text.size();
    std::vector<char> next(ns + 1, 0), row(ns + 1, 0);
    next[ns] = 1;
    for (size_t i = nt; i-- > 0;) {
        for (size_t j = ns + 1; j-- > 0;) {
            if (tokens[i].kind == Token::AnyRun)
                row[j] = next[j] || (j < ns && row[j + 1]);
            else
                row[j] = j < ns && matchesOne(tokens[i], text[j], loose) && next[j + 1];
        }
        std::swap(row, next);
    }
    return next[0];
}

[[noreturn]] void mismatch(const char* what, const QString& pattern, const QString& text) {
    std::fprintf(stderr, "LIKE mismatch (%s): pattern \"%s\", text \"%s\"\n", what,
                 pattern.toUtf8().constData(), text.toUtf8().constData());
    std::abort();
}

QString fromUtf16(const char* data, size_t bytes) {
    QString s(qsizetype(bytes / 2), Qt::Uninitialized);
    std::memcpy(s.data(), data, bytes / 2 * 2);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Build the tables before the first input is timed.
    foldingTo(0);
    looselyFoldingTo(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString pattern, text;
    std::optional<QByteArray> textUtf8; // the text's bytes, when read as UTF-8
    const char* bytes = reinterpret_cast<const char*>(data);
    const bool loose = size > 0 && data[0] == 0x02;
    if (loose) {
        ++bytes;
        --size;
    }
    if (!loose && size > 0 && data[0] == 0x01) {
        // Raw UTF-16: the pattern ends at the first NUL character.
        const QString all = fromUtf16(bytes + 1, size - 1);
        const qsizetype nul = all.indexOf(QChar(0));
        pattern = nul < 0 ? all : all.left(nul);
        text = nul < 0 ? QString() : all.mid(nul + 1);
    } else {
        const std::string input(bytes, size);
        const size_t nul = input.find('\0');
        pattern = FromUtf8(input.substr(0, nul));
        if (nul != std::string::npos) {
            textUtf8 = QByteArray::fromStdString(input.substr(nul + 1));
            text = FromUtf8(*textUtf8);
        }
    }

    const std::optional<std::vector<Token>> tokens = parse(decode(pattern), loose);
    std::optional<LikePattern> compiled;
    try {
        compiled.emplace(pattern, loose ? Matching::Loose : Matching::Plain);
    } catch (const Error& e) {
        if (e.message().isEmpty())
            mismatch("empty failure message", pattern, text);
    }
    if (compiled.has_value() != tokens.has_value())
        mismatch(compiled ? "accepted a malformed pattern" : "refused a valid pattern", pattern,
                 text);
    const Chars referenceText = decode(loose ? LooseFold(text) : text);
    if (compiled && compiled->matches(text) != matches(*tokens, referenceText, loose))
        mismatch(compiled->matches(text) ? "matched" : "did not match", pattern, text);
    // A text in valid UTF-8 matched on its bytes, as the engine's like() does.
    if (compiled && textUtf8 && textUtf8->isValidUtf8() &&
        compiled->matchesUtf8(*textUtf8) != compiled->matches(text))
        mismatch("matched its UTF-8 bytes otherwise", pattern, text);
    return 0;
}

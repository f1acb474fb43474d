// The engine's LIKE pattern syntax, matched case-insensitively on all of
// Unicode:
//   *      any run of characters (also none)
//   ?      any one character
//   #      any one decimal digit (any Unicode decimal digit, 0-9 among them)
//   [abc]  one of the listed characters; [a-z] a range; [!abc] none of them
//   [*] [?] [#] [[]  the literal characters
//   ]      outside brackets, itself
// Inside brackets every character but "]" stands for itself, so "[" "*" "?"
// "#" need no escape there; "!" negates only as the first character, and "-"
// is a literal as the first or last character. The first "]" always closes
// the set, so "]" can only be matched outside brackets. "[!]" is the literal
// "!" (an empty negated set would mean nothing useful).
//
// A character is a whole Unicode code point: a surrogate pair (an emoji, say)
// is one character for "?". An unpaired surrogate counts as one character.
// Case is ignored through simple case folding (QChar::toCaseFolded): É matches
// é, ẞ matches ß, Σ matches σ and ς. A range matches a character when some
// character of the range folds to the same as it, so [A-Z] and [a-z] are the
// same set.
//
// A pattern is compiled once and then matched in time proportional to
// pattern length times text length, without allocating: there is no
// exponential backtracking.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plinkard {

class LikePattern {
public:
    // Compiles a pattern. Throws plinkard::Error on a malformed pattern
    // (an unclosed "[", an empty "[]", a reversed range such as "[z-a]").
    explicit LikePattern(QStringView pattern);

    bool matches(QStringView text) const;
    // The same for a text in valid UTF-8 (QByteArrayView::isValidUtf8), as
    // the engine stores it, matched on its code points as they are decoded:
    // the answer matches(FromUtf8(utf8)) gives, without the decoded copy.
    bool matchesUtf8(QByteArrayView utf8) const;
    QString pattern() const { return m_pattern; }

    // The runs of consecutive literal characters, case-folded, in pattern
    // order. Every text the pattern matches holds each run, character for
    // character, in its folded form (LikeFold). A character no stored text
    // can hold (an unpaired surrogate, U+0000) ends a run without being part
    // of one.
    std::vector<std::u32string> literalRuns() const;

private:
    // One pattern element: a literal character (stored case-folded), any
    // character, a digit, a character set, or a run of any characters.
    struct Token {
        enum Kind : std::uint8_t { Literal, AnyChar, Digit, Set, AnyRun } kind;
        char32_t value = 0; // Literal: the folded character; Set: index into m_sets
    };
    // A bracketed set, as the sorted, disjoint ranges of the case-folded
    // characters it holds, with a bitmap for ASCII text characters.
    struct CharSet {
        bool negated = false;
        std::uint64_t ascii[2] = {0, 0}; // membership of code points 0-127 (already negated)
        std::vector<std::pair<char32_t, char32_t>> folded;
        bool contains(char32_t c) const;
    };

    bool matchesOne(const Token& token, char32_t c) const;
    template <typename Text> bool matchesText(Text text) const;

    QString m_pattern;
    std::vector<Token> m_tokens;
    std::vector<CharSet> m_sets;
};

// Convenience for one-off matches; throws like the constructor.
bool LikeMatch(QStringView text, QStringView pattern);

// A text folded character by character as the matcher folds it, so a
// literal run of a pattern (LikePattern::literalRuns) occurs in the folded
// text wherever the pattern matches the text. U+0000 becomes U+FFFD, which
// keeps the folded text usable as a C string and only ever adds matches.
QString LikeFold(QStringView text);
// The same for a value as the engine stores it, decoded from UTF-8 exactly
// as like() decodes its text (a leading U+FEFF kept), folded, and encoded
// in UTF-8 again.
QByteArray LikeFoldUtf8(QByteArrayView utf8);

} // namespace plinkard

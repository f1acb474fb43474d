// The engine's LIKE pattern syntax, matched case-insensitively on all of
// Unicode:
//   *      any run of characters (also none)
//   ?      any one character
//   #      any one digit 0-9 (not a digit of another script, such as "٣")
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
// Case is ignored through simple case folding (QChar::toCaseFolded), one
// character at a time: É matches é, ẞ matches ß, Σ matches σ and ς, but ß
// does not match "ss" (a loose match does). A range matches a character when some
// character of the range folds to the same as it, so [A-Z] and [a-z] are the
// same set.
//
// Matched loosely (Matching::Loose), accents and other marks are ignored as
// well as letter case: pattern and text are compared in their loose fold
// (LooseFold), so "bjork" matches "Björk" and "strasse" "Straße". "?" then
// stands for one character of the folded text, and a set compares folded
// characters.
//
// A pattern is compiled once and then matched in time proportional to
// pattern length times text length, without allocating (a loose match of a
// text that is not all ASCII folds it first): there is no exponential
// backtracking.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plinkard {

// How a pattern compares characters: ignoring letter case (Plain), or
// ignoring accents and letter case (Loose).
enum class Matching : std::uint8_t { Plain, Loose };

class LikePattern {
public:
    // Compiles a pattern. Throws plinkard::Error on a malformed pattern
    // (an unclosed "[", an empty "[]", a reversed range such as "[z-a]";
    // loosely, also a character listed in a set that folds to more or fewer
    // than one character, such as "ß").
    explicit LikePattern(QStringView pattern, Matching matching = Matching::Plain);

    bool matches(QStringView text) const;
    // The same for a text in valid UTF-8 (QByteArrayView::isValidUtf8), as
    // the engine stores it, matched on its code points as they are decoded:
    // the answer matches(FromUtf8(utf8)) gives, without the decoded copy.
    bool matchesUtf8(QByteArrayView utf8) const;
    QString pattern() const { return m_pattern; }
    Matching matching() const { return m_matching; }

    // The runs of consecutive literal characters, folded, in pattern order.
    // Every text the pattern matches holds each run, character for
    // character, in its folded form (LikeFold; loosely, LooseFold). A character no stored text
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
    // A bracketed set, as the sorted, disjoint ranges of the folded
    // characters it holds, with a bitmap for ASCII text characters.
    struct CharSet {
        bool negated = false;
        std::uint64_t ascii[2] = {0, 0}; // membership of code points 0-127 (already negated)
        std::vector<std::pair<char32_t, char32_t>> folded;
        // Folded is true for a character of a text folded already.
        template <bool Folded> bool contains(char32_t c) const;
    };

    template <bool Folded> bool matchesOne(const Token& token, char32_t c) const;
    template <bool Folded, typename Text> bool matchesText(Text text) const;
    bool matchesLoosely(QStringView text) const;

    QString m_pattern;
    Matching m_matching = Matching::Plain;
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

// A text as a loose match compares it: decomposed (Unicode's NFD), with every
// mark (general category M: accents and other combining marks) dropped, then
// fully case-folded, so one character may fold to several ("ß" to "ss") or
// to none (a lone accent). The fold of a text is the folds of its characters
// one after another, and folding a folded text changes nothing.
QString LooseFold(QStringView text);
// The same for a value as the engine stores it (decoded as like() decodes
// it), encoded in UTF-8 again, with U+0000 as U+FFFD as in LikeFoldUtf8.
QByteArray LooseFoldUtf8(QByteArrayView utf8);
// The Unicode version the loose fold follows: a fold stored under another
// version is folded again.
QString LooseFoldVersion();

} // namespace plinkard

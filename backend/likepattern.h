// The engine's LIKE pattern syntax, matched case-insensitively on all of
// Unicode:
//   *      any run of characters (also none)
//   ?      any one character
//   #      any one decimal digit
//   [abc]  one of the listed characters; [a-z] a range; [!abc] none of them
//   [*] [?] [#] [[]  the literal characters
// A pattern is compiled once and then matched in time proportional to
// pattern length times text length: there is no backtracking.
#pragma once

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace plinkard {

class LikePattern {
public:
    // Compiles a pattern. Throws plinkard::Error on a malformed pattern
    // (an unclosed "[", an empty "[]", a reversed range such as "[z-a]").
    explicit LikePattern(QStringView pattern);

    bool matches(QStringView text) const;
    QString pattern() const { return m_pattern; }

private:
    // One pattern element: a literal character (stored case-folded), any
    // character, a digit, a character set, or a run of any characters.
    struct Token {
        enum Kind { Literal, AnyChar, Digit, Set, AnyRun } kind;
        char32_t ch = 0;                           // Literal
        bool negated = false;                      // Set
        std::vector<std::pair<char32_t, char32_t>> ranges; // Set, case-folded
    };
    QString m_pattern;
    std::vector<Token> m_tokens;
};

// Convenience for one-off matches; throws like the constructor.
bool LikeMatch(QStringView text, QStringView pattern);

} // namespace plinkard

#include "error.h"
#include "likepattern.h"

#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <type_traits>

using namespace Qt::Literals::StringLiterals;
using plinkard::LikeMatch;
using plinkard::LikePattern;
using plinkard::LooseFold;
using plinkard::Matching;

// Compiled once per statement and kept in the engine's auxiliary data.
static_assert(std::is_copy_constructible_v<LikePattern>);
static_assert(std::is_nothrow_move_constructible_v<LikePattern>);

namespace {

QString ucs4(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

// A slow, obviously correct matcher for the random comparison: one predicate
// per single-character element, or a star, tried in every way recursively.
struct RefPiece {
    QString source; // how the piece is written in a pattern
    bool star = false;
    std::function<bool(char32_t)> accepts; // for a single-character piece
};

bool refMatch(const std::vector<RefPiece>& pieces, std::size_t p, const std::vector<char32_t>& text,
              std::size_t t) {
    if (p == pieces.size())
        return t == text.size();
    if (pieces[p].star)
        return refMatch(pieces, p + 1, text, t) ||
               (t < text.size() && refMatch(pieces, p, text, t + 1));
    return t < text.size() && pieces[p].accepts(text[t]) && refMatch(pieces, p + 1, text, t + 1);
}

bool sameIgnoringCase(char32_t a, char32_t b) {
    return ucs4(a).toCaseFolded() == ucs4(b).toCaseFolded();
}

} // namespace

class TestLikePattern : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matches_data();
    void matches();
    void malformed_data();
    void malformed();
    void basicLike_data();
    void basicLike();
    void noExponentialBacktracking();
    void agreesWithReferenceOnRandomPatterns();
    void looseFold_data();
    void looseFold();
    void looseMatches_data();
    void looseMatches();
    void looseMalformed_data();
    void looseMalformed();
    void looseAgreesWithFoldedTexts();
};

void TestLikePattern::matches_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    const QString loneSurrogate(QChar(char16_t{0xD800}));

    // Literals and anchoring
    QTest::addRow("empty pattern, empty text") << QString() << QString() << true;
    QTest::addRow("empty pattern, some text") << QString() << QStringLiteral("a") << false;
    QTest::addRow("literal equal") << QStringLiteral("abc") << QStringLiteral("abc") << true;
    QTest::addRow("literal differs") << QStringLiteral("abc") << QStringLiteral("abd") << false;
    QTest::addRow("literal must cover the text")
        << QStringLiteral("abc") << QStringLiteral("abcd") << false;
    QTest::addRow("literal is not a substring search")
        << QStringLiteral("bc") << QStringLiteral("abc") << false;
    QTest::addRow("] outside brackets is a literal")
        << QStringLiteral("a]b") << QStringLiteral("a]b") << true;
    QTest::addRow("- and ! outside brackets are literals")
        << QStringLiteral("a-!") << QStringLiteral("A-!") << true;

    // *
    QTest::addRow("* on empty text") << QStringLiteral("*") << QString() << true;
    QTest::addRow("* on any text") << QStringLiteral("*") << QStringLiteral("x y z") << true;
    QTest::addRow("* a run") << QStringLiteral("a*c") << QStringLiteral("abbbc") << true;
    QTest::addRow("* no characters") << QStringLiteral("a*c") << QStringLiteral("ac") << true;
    QTest::addRow("* text after the last literal")
        << QStringLiteral("a*c") << QStringLiteral("acb") << false;
    QTest::addRow("** is one star") << QStringLiteral("a**c") << QStringLiteral("ac") << true;
    QTest::addRow("* suffix") << QStringLiteral("*son") << QStringLiteral("Madison") << true;
    QTest::addRow("* prefix stays anchored")
        << QStringLiteral("b*") << QStringLiteral("ab") << false;
    QTest::addRow("* retries a partial match")
        << QStringLiteral("*aab") << QStringLiteral("aaab") << true;
    QTest::addRow("* last segment at the end")
        << QStringLiteral("*ab") << QStringLiteral("abab") << true;
    QTest::addRow("* last segment not at the end")
        << QStringLiteral("*ab") << QStringLiteral("aba") << false;
    QTest::addRow("* infix") << QStringLiteral("*Love*") << QStringLiteral("All You Need Is love")
                             << true;

    // ?
    QTest::addRow("? one character") << QStringLiteral("a?c") << QStringLiteral("abc") << true;
    QTest::addRow("? not zero characters")
        << QStringLiteral("a?c") << QStringLiteral("ac") << false;
    QTest::addRow("? not two characters")
        << QStringLiteral("a?c") << QStringLiteral("abbc") << false;

    // #
    QTest::addRow("# digit") << QStringLiteral("Track ##") << QStringLiteral("Track 07") << true;
    QTest::addRow("# not a letter") << QStringLiteral("#") << QStringLiteral("x") << false;
    QTest::addRow("# one digit only") << QStringLiteral("#") << QStringLiteral("12") << false;
    QTest::addRow("# Arabic-Indic digit") << QStringLiteral("#") << QStringLiteral("٣") << false;
    QTest::addRow("# fullwidth digit") << QStringLiteral("#") << QStringLiteral("３") << false;
    QTest::addRow("# Devanagari digit") << QStringLiteral("#") << QStringLiteral("७") << false;
    QTest::addRow("# superscript is no decimal digit")
        << QStringLiteral("#") << QStringLiteral("²") << false;

    // Sets
    QTest::addRow("set member") << QStringLiteral("[abc]") << QStringLiteral("b") << true;
    QTest::addRow("set non-member") << QStringLiteral("[abc]") << QStringLiteral("d") << false;
    QTest::addRow("set is one character")
        << QStringLiteral("[abc]") << QStringLiteral("ab") << false;
    QTest::addRow("range inside") << QStringLiteral("[a-c]x") << QStringLiteral("bx") << true;
    QTest::addRow("range outside") << QStringLiteral("[a-c]") << QStringLiteral("d") << false;
    QTest::addRow("ranges and members")
        << QStringLiteral("[a-cx-z0-9_]") << QStringLiteral("5") << true;
    QTest::addRow("ranges and members, miss")
        << QStringLiteral("[a-cx-z0-9_]") << QStringLiteral("m") << false;
    QTest::addRow("negated set, miss") << QStringLiteral("[!abc]") << QStringLiteral("d") << true;
    QTest::addRow("negated set, member")
        << QStringLiteral("[!abc]") << QStringLiteral("a") << false;
    QTest::addRow("negated range ignores case")
        << QStringLiteral("[!a-c]") << QStringLiteral("B") << false;
    QTest::addRow("negated set needs a character")
        << QStringLiteral("x[!a]") << QStringLiteral("x") << false;
    QTest::addRow("- first is a literal") << QStringLiteral("[-a]") << QStringLiteral("-") << true;
    QTest::addRow("- last is a literal") << QStringLiteral("[a-]") << QStringLiteral("-") << true;
    QTest::addRow("- last makes no range")
        << QStringLiteral("[a-]") << QStringLiteral("b") << false;
    QTest::addRow("! not first is a literal")
        << QStringLiteral("[a!]") << QStringLiteral("!") << true;

    // Bracketed literals
    QTest::addRow("[*] literal star") << QStringLiteral("a[*]c") << QStringLiteral("a*c") << true;
    QTest::addRow("[*] is no wildcard")
        << QStringLiteral("a[*]c") << QStringLiteral("abc") << false;
    QTest::addRow("[?] literal question mark")
        << QStringLiteral("Why[?]") << QStringLiteral("why?") << true;
    QTest::addRow("[?] is no wildcard")
        << QStringLiteral("Why[?]") << QStringLiteral("whys") << false;
    QTest::addRow("[#] literal hash") << QStringLiteral("[#]1") << QStringLiteral("#1") << true;
    QTest::addRow("[#] is no digit") << QStringLiteral("[#]1") << QStringLiteral("11") << false;
    QTest::addRow("[[] literal bracket")
        << QStringLiteral("[[]Live]") << QStringLiteral("[live]") << true;
    QTest::addRow("[!] literal exclamation")
        << QStringLiteral("Help[!]") << QStringLiteral("Help!") << true;
    QTest::addRow("[!] is no negation")
        << QStringLiteral("Help[!]") << QStringLiteral("Helps") << false;

    // Case folding
    QTest::addRow("ASCII case") << QStringLiteral("ABC") << QStringLiteral("abc") << true;
    QTest::addRow("range in upper case") << QStringLiteral("[A-C]") << QStringLiteral("b") << true;
    QTest::addRow("range in lower case") << QStringLiteral("[a-c]") << QStringLiteral("B") << true;
    QTest::addRow("E acute") << QStringLiteral("café") << QStringLiteral("CAFÉ") << true;
    QTest::addRow("E acute after star") << QStringLiteral("É*") << QStringLiteral("élan") << true;
    QTest::addRow("accents are not ignored")
        << QStringLiteral("cafe") << QStringLiteral("café") << false;
    QTest::addRow("capital sharp s")
        << QStringLiteral("STRAẞE") << QStringLiteral("straße") << true;
    QTest::addRow("sharp s is not ss")
        << QStringLiteral("strasse") << QStringLiteral("straße") << false;
    QTest::addRow("Greek") << QStringLiteral("ΣΟΦΊΑ") << QStringLiteral("σοφία") << true;
    QTest::addRow("Greek final sigma") << QStringLiteral("*Σ") << QStringLiteral("λόγος") << true;
    QTest::addRow("Cyrillic") << QStringLiteral("ЁЛКА") << QStringLiteral("ёлка") << true;
    QTest::addRow("Cyrillic range") << QStringLiteral("[а-я]") << QStringLiteral("Ж") << true;
    QTest::addRow("Latin-1 range") << QStringLiteral("[à-ÿ]") << QStringLiteral("É") << true;
    QTest::addRow("Kelvin sign") << QStringLiteral("k") << QStringLiteral("\u212A") << true;
    QTest::addRow("Kelvin sign in range")
        << QStringLiteral("[a-z]") << QStringLiteral("\u212A") << true;
    QTest::addRow("dotless i is not i") << QStringLiteral("i") << QStringLiteral("ı") << false;
    QTest::addRow("Deseret (outside the BMP)")
        << QStringLiteral("𐐀") << QStringLiteral("𐐨") << true;
    QTest::addRow("range across cases [Z-a], z")
        << QStringLiteral("[Z-a]") << QStringLiteral("z") << true;
    QTest::addRow("range across cases [Z-a], _")
        << QStringLiteral("[Z-a]") << QStringLiteral("_") << true;
    QTest::addRow("range across cases [Z-a], b")
        << QStringLiteral("[Z-a]") << QStringLiteral("B") << false;

    // Code points, not UTF-16 units
    QTest::addRow("emoji is one character") << QStringLiteral("?") << QStringLiteral("😀") << true;
    QTest::addRow("emoji is not two characters")
        << QStringLiteral("??") << QStringLiteral("😀") << false;
    QTest::addRow("emoji between") << QStringLiteral("a?b") << QStringLiteral("a😀b") << true;
    QTest::addRow("emoji literal") << QStringLiteral("*😀") << QStringLiteral("smile 😀") << true;
    QTest::addRow("emoji literal differs")
        << QStringLiteral("*😀") << QStringLiteral("smile 😁") << false;
    QTest::addRow("emoji in a set") << QStringLiteral("[😀🎵]") << QStringLiteral("🎵") << true;
    QTest::addRow("emoji range") << QStringLiteral("[😀-😂]") << QStringLiteral("😁") << true;
    QTest::addRow("emoji not in negated set")
        << QStringLiteral("[!a]") << QStringLiteral("😀") << true;
    QTest::addRow("emoji in negated set") << QStringLiteral("[!😀]") << QStringLiteral("😀") << false;
    QTest::addRow("star gives up a whole emoji")
        << QStringLiteral("*[!😀]") << QStringLiteral("😀") << false;
    QTest::addRow("emoji is no digit") << QStringLiteral("#") << QStringLiteral("😀") << false;
    QTest::addRow("unpaired surrogate is one character")
        << QStringLiteral("a?b") << (u'a' + loneSurrogate + u'b') << true;
    QTest::addRow("unpaired surrogate as a literal") << loneSurrogate << loneSurrogate << true;
}

void TestLikePattern::matches() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, expected);

    const LikePattern compiled(pattern);
    QCOMPARE(compiled.pattern(), pattern);
    QCOMPARE(compiled.matches(text), expected);
    QCOMPARE(LikeMatch(text, pattern), expected);
}

void TestLikePattern::malformed_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message");

    QTest::addRow("unclosed set")
        << QStringLiteral("[abc")
        << QStringLiteral("Malformed pattern \"[abc\": \"[\" without a closing \"]\".");
    QTest::addRow("lone [") << QStringLiteral("*[")
                            << QStringLiteral(
                                   "Malformed pattern \"*[\": \"[\" without a closing \"]\".");
    QTest::addRow("unclosed negated set")
        << QStringLiteral("a[!")
        << QStringLiteral("Malformed pattern \"a[!\": \"[\" without a closing \"]\".");
    QTest::addRow("unclosed range")
        << QStringLiteral("[a-")
        << QStringLiteral("Malformed pattern \"[a-\": \"[\" without a closing \"]\".");
    QTest::addRow("unclosed after a good set")
        << QStringLiteral("[a]b[c")
        << QStringLiteral("Malformed pattern \"[a]b[c\": \"[\" without a closing \"]\".");
    QTest::addRow("empty set") << QStringLiteral("[]")
                               << QStringLiteral("Malformed pattern \"[]\": empty \"[]\".");
    QTest::addRow("empty set inside")
        << QStringLiteral("x[]y") << QStringLiteral("Malformed pattern \"x[]y\": empty \"[]\".");
    QTest::addRow("reversed range")
        << QStringLiteral("[z-a]")
        << QStringLiteral("Malformed pattern \"[z-a]\": the range \"z-a\" runs backwards.");
    QTest::addRow("reversed range after a good one")
        << QStringLiteral("[a-c][9-0]")
        << QStringLiteral("Malformed pattern \"[a-c][9-0]\": the range \"9-0\" runs backwards.");
    QTest::addRow("reversed emoji range")
        << QStringLiteral("[😂-😀]")
        << QStringLiteral("Malformed pattern \"[😂-😀]\": the range \"😂-😀\" runs backwards.");
    QTest::addRow("range reversed only in code points")
        << QStringLiteral("[a-Z]")
        << QStringLiteral("Malformed pattern \"[a-Z]\": the range \"a-Z\" runs backwards.");
}

void TestLikePattern::malformed() {
    QFETCH(QString, pattern);
    QFETCH(QString, message);

    try {
        const LikePattern compiled(pattern);
        QFAIL("the pattern was accepted");
    } catch (const plinkard::Error& e) {
        QCOMPARE(e.message(), message);
    }
}

// The Basic language's Like operator as its reference documents it, case by
// case, beside what the matcher does. "error" is a pattern refused. Where
// the two differ, the row says why in "difference"; a row without one must
// agree, so a change that departs from the documented language is caught
// here and has to be written down.
void TestLikePattern::basicLike_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("documented"); // "true", "false" or "error"
    QTest::addColumn<QString>("ours");
    QTest::addColumn<QString>("difference"); // empty where the two agree

    auto row = [](const char* name, const QString& text, const QString& pattern,
                  const char* documented, const char* ours, const char* difference = "") {
        QTest::newRow(name) << text << pattern << QString::fromLatin1(documented)
                            << QString::fromLatin1(ours) << QString::fromLatin1(difference);
    };
    // The reference's own examples.
    row("aBBBa Like a*a", u"aBBBa"_s, u"a*a"_s, "true", "true");
    row("F Like [A-Z]", u"F"_s, u"[A-Z]"_s, "true", "true");
    row("F Like [!A-Z]", u"F"_s, u"[!A-Z]"_s, "false", "false");
    row("a2a Like a#a", u"a2a"_s, u"a#a"_s, "true", "true");
    row("aM5b Like a[L-P]#[!c-e]", u"aM5b"_s, u"a[L-P]#[!c-e]"_s, "true", "true");
    row("BAT123khg Like B?T*", u"BAT123khg"_s, u"B?T*"_s, "true", "true");
    row("CAT123khg Like B?T*", u"CAT123khg"_s, u"B?T*"_s, "false", "false");
    // "#" is one digit, 0 to 9.
    row("# and 0", u"0"_s, u"#"_s, "true", "true");
    row("# and 9", u"9"_s, u"#"_s, "true", "true");
    row("# and an Arabic-Indic digit", u"\u0663"_s, u"#"_s, "false", "false");
    row("# and a fullwidth digit", u"\uFF13"_s, u"#"_s, "false", "false");
    row("# and a superscript two", u"\u00B2"_s, u"#"_s, "false", "false");
    row("# and two digits", u"12"_s, u"#"_s, "false", "false");
    // Brackets.
    row("[] is a zero-length string", u"ab"_s, u"a[]b"_s, "true", "error",
        "an empty set is refused as a mistake: it matches nothing a user would type it for");
    row("[!] on !", u"!"_s, u"[!]"_s, "error", "true",
        "the reference gives no meaning to a negated empty list; it is the literal \"!\", so "
        "that \"Help[!]\" finds \"Help!\"");
    row("[!] on another character", u"x"_s, u"[!]"_s, "error", "false",
        "as \"[!] on !\": the literal \"!\"");
    row("[--/]: the range from - to /", u"."_s, u"[--/]"_s, "true", "true");
    row("[--/] holds the hyphen", u"-"_s, u"[--/]"_s, "true", "true");
    row("[--/] holds the slash", u"/"_s, u"[--/]"_s, "true", "true");
    row("[--/] and a comma", u","_s, u"[--/]"_s, "false", "false");
    row("- first in a list", u"-"_s, u"[-a]"_s, "true", "true");
    row("- last in a list", u"-"_s, u"[a-]"_s, "true", "true");
    row("- after ! is a literal", u"-"_s, u"[!-a]"_s, "false", "false");
    row("several ranges", u"Y"_s, u"[A-CX-Z]"_s, "true", "true");
    row("a range runs upwards", u"B"_s, u"[Z-A]"_s, "error", "error");
    row("[[] is a bracket", u"[x"_s, u"[[]x"_s, "true", "true");
    row("[?] is a question mark", u"?"_s, u"[?]"_s, "true", "true");
    row("[?] is no wildcard", u"x"_s, u"[?]"_s, "false", "false");
    row("[#] is a number sign", u"#"_s, u"[#]"_s, "true", "true");
    row("[*] is an asterisk", u"*"_s, u"[*]"_s, "true", "true");
    row("] outside brackets", u"a]"_s, u"a]"_s, "true", "true");
    row("! outside brackets", u"!"_s, u"!"_s, "true", "true");
    row("an unclosed [", u"["_s, u"["_s, "error", "error");
    // Letter case: the reference compares as its Option Compare says
    // (binary by default: case counts).
    row("case under a binary compare", u"abc"_s, u"ABC"_s, "false", "true",
        "letter case is always ignored, as the catalogue's engine compares text");
    row("ß and ss", u"straße"_s, u"strasse"_s, "false", "false");
}

void TestLikePattern::basicLike() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, documented);
    QFETCH(QString, ours);
    QFETCH(QString, difference);
    QString actual;
    try {
        actual = LikePattern(pattern).matches(text) ? u"true"_s : u"false"_s;
    } catch (const plinkard::Error&) {
        actual = u"error"_s;
    }
    QCOMPARE(actual, ours);
    // A difference is written down, and only where there is one.
    QCOMPARE(difference.isEmpty(), documented == ours);
}

void TestLikePattern::noExponentialBacktracking() {
    const QString as(100'000, u'a');
    QCOMPARE(LikeMatch(as, u"*a*a*a*a*a*b"), false);
    QCOMPARE(LikeMatch(as + u'b', u"*a*a*a*a*a*b"), true);
    QCOMPARE(LikeMatch(as, u"*a*a*a*a*a*"), true);
    QCOMPARE(LikeMatch(as, u"*?*[a]*?*[!b]*#"), false);
    const QString accented(100'000, u'á');
    QCOMPARE(LikePattern(u"*a*a*a*a*a*b", Matching::Loose).matches(accented), false);
    QCOMPARE(LikePattern(u"*a*a*a*a*a*", Matching::Loose).matchesUtf8(accented.toUtf8()), true);
}

// Random patterns over a small alphabet, each matched against random texts
// and texts built to fit it, compared with the recursive matcher above.
void TestLikePattern::agreesWithReferenceOnRandomPatterns() {
    const std::vector<char32_t> alphabet = {U'a', U'A', U'b', U'B', U'1', U'é', U'É', U'ß', U'ẞ',
                                            U'😀', U'!', U'*', U'?', U'#', U'-', U'[', U']'};
    // Elements that match one character, each with its reference predicate.
    std::vector<RefPiece> singles;
    for (char32_t c : {U'a', U'A', U'b', U'1', U'é', U'ẞ', U'😀', U'!', U'-', U']'})
        singles.push_back({ucs4(c), false, [c](char32_t x) { return sameIgnoringCase(x, c); }});
    singles.push_back({QStringLiteral("?"), false, [](char32_t) { return true; }});
    singles.push_back(
        {QStringLiteral("#"), false, [](char32_t x) { return x >= U'0' && x <= U'9'; }});
    for (char32_t c : {U'*', U'?', U'#', U'[', U'!'})
        singles.push_back({u'[' + ucs4(c) + u']', false, [c](char32_t x) { return x == c; }});
    // Ranges, with the alphabet's characters that fold into them.
    const std::vector<std::pair<QString, std::vector<char32_t>>> ranges = {
        {QStringLiteral("a-b"), {U'a', U'b'}},
        {QStringLiteral("A-B"), {U'a', U'b'}},
        {QStringLiteral("0-9"), {U'1'}},
        {QStringLiteral("à-é"), {U'é'}},
        {QStringLiteral("ß-ß"), {U'ß'}},
        {QStringLiteral("😀-😂"), {U'😀'}},
        {QStringLiteral("Z-a"), {U'a', U'[', U']'}},
        {QStringLiteral("#-*"), {U'#', U'*'}},
    };
    // Set members, written in this order so that "!" never comes first and
    // "-" never sits between two others.
    const std::vector<char32_t> setMembers = {U'-', U'a', U'B', U'é', U'😀', U'1', U'*', U'[', U'!'};

    QRandomGenerator rng(20240613);
    auto makePiece = [&]() -> RefPiece {
        switch (rng.bounded(6)) {
        case 0:
        case 1:
            return {QStringLiteral("*"), true, {}};
        case 2:
        case 3:
            return singles[rng.bounded(static_cast<quint32>(singles.size()))];
        case 4: {
            const bool negated = rng.bounded(2) == 1;
            const auto& chosen = ranges[rng.bounded(static_cast<quint32>(ranges.size()))];
            const std::vector<char32_t>& members = chosen.second;
            return {(negated ? QStringLiteral("[!") : QStringLiteral("[")) + chosen.first + u']',
                    false, [negated, members](char32_t x) {
                        const bool in =
                            std::any_of(members.begin(), members.end(),
                                        [x](char32_t m) { return sameIgnoringCase(x, m); });
                        return in != negated;
                    }};
        }
        default: {
            const bool negated = rng.bounded(2) == 1;
            std::vector<char32_t> members;
            for (char32_t m : setMembers)
                if (rng.bounded(3) == 0)
                    members.push_back(m);
            if (members.empty())
                members.push_back(setMembers[rng.bounded(static_cast<quint32>(setMembers.size()))]);
            QString source = negated ? QStringLiteral("[!") : QStringLiteral("[");
            for (char32_t m : members)
                source += ucs4(m);
            source += u']';
            return {source, false, [negated, members](char32_t x) {
                        const bool in =
                            std::any_of(members.begin(), members.end(),
                                        [x](char32_t m) { return sameIgnoringCase(x, m); });
                        return in != negated;
                    }};
        }
        }
    };
    auto randomChar = [&] { return alphabet[rng.bounded(static_cast<quint32>(alphabet.size()))]; };

    int matched = 0;
    int unmatched = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<RefPiece> pieces(rng.bounded(8));
        QString source;
        for (auto& piece : pieces) {
            piece = makePiece();
            source += piece.source;
        }
        const LikePattern compiled(source);

        for (int k = 0; k < 8; ++k) {
            std::vector<char32_t> text;
            if (k % 2 == 0) {
                text.resize(rng.bounded(9));
                for (auto& c : text)
                    c = randomChar();
            } else {
                // A text that fits the pattern, sometimes with one character changed.
                for (const auto& piece : pieces) {
                    if (piece.star) {
                        for (quint32 s = rng.bounded(4); s > 0; --s)
                            text.push_back(randomChar());
                        continue;
                    }
                    std::vector<char32_t> fitting;
                    std::copy_if(alphabet.begin(), alphabet.end(), std::back_inserter(fitting),
                                 piece.accepts);
                    text.push_back(
                        fitting.empty()
                            ? randomChar()
                            : fitting[rng.bounded(static_cast<quint32>(fitting.size()))]);
                }
                if (!text.empty() && rng.bounded(3) == 0)
                    text[rng.bounded(static_cast<quint32>(text.size()))] = randomChar();
            }
            const QString textString =
                QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
            const bool expected = refMatch(pieces, 0, text, 0);
            (expected ? matched : unmatched)++;
            const bool actual = compiled.matches(textString);
            QVERIFY2(actual == expected,
                     qPrintable(QStringLiteral("pattern \"%1\", text \"%2\": expected %3")
                                    .arg(source, textString,
                                         expected ? QStringLiteral("match")
                                                  : QStringLiteral("no match"))));
            // Matched on its UTF-8 bytes, the same answer.
            QVERIFY2(compiled.matchesUtf8(textString.toUtf8()) == expected,
                     qPrintable(QStringLiteral("pattern \"%1\", text \"%2\" in UTF-8")
                                    .arg(source, textString)));
        }
    }
    // Guard against a generator that only ever produces one outcome.
    QVERIFY(matched > 100);
    QVERIFY(unmatched > 100);
}

void TestLikePattern::looseFold_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");

    QTest::addRow("ASCII: lower case") << u"AC/DC 12"_s << u"ac/dc 12"_s;
    QTest::addRow("accents dropped") << u"Björk Céline"_s << u"bjork celine"_s;
    QTest::addRow("ring and umlaut") << u"ÅNGSTRÖM"_s << u"angstrom"_s;
    QTest::addRow("sharp s folds to two") << u"Straße ẞ"_s << u"strasse ss"_s;
    QTest::addRow("ligature folds to two") << u"ﬁn"_s << u"fin"_s;
    QTest::addRow("decomposed accent dropped") << u"Cafe\u0301"_s << u"cafe"_s;
    QTest::addRow("dotted capital I") << u"İstanbul"_s << u"istanbul"_s;
    QTest::addRow("Greek tonos and final sigma") << u"ΆΡΗΣ"_s << u"αρησ"_s;
    QTest::addRow("a lone mark folds to nothing") << u"\u0301"_s << QString();
    // Every mark goes, the spacing ones (Mc) and the enclosing ones (Me)
    // as well as the combining ones (Mn): Devanagari visarga and the
    // enclosing circle.
    QTest::addRow("spacing mark dropped") << u"\u0915\u0903"_s << u"\u0915"_s;
    QTest::addRow("enclosing mark dropped") << u"a\u20DD"_s << u"a"_s;
    // Letters that are not an accented form of another keep their own.
    QTest::addRow("ø, æ, ł stay") << u"ØÆŁ"_s << u"øæł"_s;
    QTest::addRow("emoji stays") << u"😀"_s << u"😀"_s;
}

void TestLikePattern::looseFold() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(LooseFold(text), folded);
    QCOMPARE(LooseFold(folded), folded);
    QCOMPARE(plinkard::LooseFoldUtf8(text.toUtf8()), folded.toUtf8());
}

// Each pattern against each text plainly and loosely: the plain answers are
// those of today's matcher.
void TestLikePattern::looseMatches_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<bool>("loose");

    QTest::addRow("bjork finds Björk") << u"*bjork*"_s << u"Björk"_s << false << true;
    QTest::addRow("celine finds Céline") << u"*celine*"_s << u"Céline Dion"_s << false << true;
    QTest::addRow("ANGSTROM finds Ångström") << u"*ANGSTROM*"_s << u"Ångström"_s << false << true;
    QTest::addRow("strasse finds Straße") << u"*strasse*"_s << u"Straße"_s << false << true;
    QTest::addRow("Straße finds STRASSE") << u"*Straße*"_s << u"STRASSE"_s << false << true;
    QTest::addRow("accented pattern finds plain text")
        << u"beyoncé"_s << u"Beyonce"_s << false << true;
    QTest::addRow("decomposed text") << u"café"_s << u"Cafe\u0301"_s << false << true;
    QTest::addRow("decomposed pattern") << u"cafe\u0301"_s << u"CAFÉ"_s << false << true;
    QTest::addRow("ligature") << u"fin"_s << u"ﬁn"_s << false << true;
    QTest::addRow("same letters, case only") << u"abc"_s << u"ABC"_s << true << true;
    QTest::addRow("a does not find b") << u"*a*"_s << u"b"_s << false << false;
    QTest::addRow("accented a does not find b") << u"*á*"_s << u"B"_s << false << false;
    QTest::addRow("o does not find ø") << u"o"_s << u"ø"_s << false << false;
    QTest::addRow("e does not find ë plus more") << u"e"_s << u"ëe"_s << false << false;
    // ? stands for one character of the folded text.
    QTest::addRow("? against ß") << u"?"_s << u"ß"_s << true << false;
    QTest::addRow("?? against ß") << u"??"_s << u"ß"_s << false << true;
    QTest::addRow("s? against ß") << u"s?"_s << u"ß"_s << false << true;
    QTest::addRow("? against a decomposed é") << u"?"_s << u"e\u0301"_s << false << true;
    QTest::addRow("? against an emoji") << u"?"_s << u"😀"_s << true << true;
    QTest::addRow("# against a digit") << u"a#"_s << u"Á3"_s << false << true;
    QTest::addRow("# against another script's digit") << u"a#"_s << u"Á٣"_s << false << false;
    // Sets compare folded characters.
    QTest::addRow("range holds accented forms") << u"[a-z]"_s << u"É"_s << false << true;
    QTest::addRow("upper range holds accented forms") << u"[A-Z]"_s << u"ñ"_s << false << true;
    QTest::addRow("accented member") << u"[É]"_s << u"e"_s << false << true;
    QTest::addRow("negated set") << u"[!e]"_s << u"é"_s << true << false;
    QTest::addRow("range of accented letters") << u"[À-Å]"_s << u"a"_s << false << true;
    QTest::addRow("range misses other letters") << u"[à-å]"_s << u"b"_s << false << false;
    QTest::addRow("a range of ß alone is passed over") << u"[ß-ß]"_s << u"s"_s << false << false;
    QTest::addRow("ß in a range is not one character") << u"[a-ÿ]"_s << u"ß"_s << true << false;
}

void TestLikePattern::looseMatches() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, plain);
    QFETCH(bool, loose);

    QCOMPARE(LikePattern(pattern).matches(text), plain);
    const LikePattern compiled(pattern, Matching::Loose);
    QCOMPARE(compiled.matches(text), loose);
    QCOMPARE(compiled.matchesUtf8(text.toUtf8()), loose);
}

void TestLikePattern::looseMalformed_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message");

    QTest::addRow("ß in brackets")
        << u"[aß]"_s
        << u"Malformed pattern \"[aß]\": \"ß\" in brackets stands for several characters when "
           u"accents and case are ignored; write it outside the brackets."_s;
    QTest::addRow("a lone accent in brackets")
        << u"[\u0301]"_s
        << u"Malformed pattern \"[\u0301]\": \"\u0301\" in brackets stands for no character "
           u"when accents and case are ignored; write it outside the brackets."_s;
    QTest::addRow("reversed range")
        << u"[é-a]"_s << u"Malformed pattern \"[é-a]\": the range \"é-a\" runs backwards."_s;
}

void TestLikePattern::looseMalformed() {
    QFETCH(QString, pattern);
    QFETCH(QString, message);

    try {
        const LikePattern compiled(pattern, Matching::Loose);
        QFAIL("the pattern was accepted");
    } catch (const plinkard::Error& e) {
        QCOMPARE(e.message(), message);
    }
}

// Random patterns without sets, matched loosely, against the plain match of
// the folded pattern on the folded text (folding keeps *, ? and #).
void TestLikePattern::looseAgreesWithFoldedTexts() {
    const std::vector<QString> alphabet = {u"a"_s, u"A"_s, u"á"_s, u"Á"_s, u"\u0301"_s,
                                           u"ß"_s, u"ẞ"_s, u"s"_s, u"S"_s, u"ﬁ"_s,
                                           u"f"_s, u"i"_s, u"İ"_s, u"1"_s, u"😀"_s};
    const std::vector<QString> wildcards = {u"*"_s, u"?"_s, u"#"_s};
    QRandomGenerator rng(20261225);
    auto pick = [&](const std::vector<QString>& from) {
        return from[rng.bounded(static_cast<quint32>(from.size()))];
    };
    int matched = 0;
    int unmatched = 0;
    for (int round = 0; round < 2000; ++round) {
        QString pattern;
        for (quint32 n = rng.bounded(7); n > 0; --n)
            pattern += rng.bounded(3) == 0 ? pick(wildcards) : pick(alphabet);
        QString text;
        for (quint32 n = rng.bounded(7); n > 0; --n)
            text += pick(alphabet);
        const bool expected = LikePattern(LooseFold(pattern)).matches(LooseFold(text));
        (expected ? matched : unmatched)++;
        const LikePattern compiled(pattern, Matching::Loose);
        QVERIFY2(compiled.matches(text) == expected,
                 qPrintable(u"pattern \"%1\", text \"%2\""_s.arg(pattern, text)));
        QVERIFY2(compiled.matchesUtf8(text.toUtf8()) == expected,
                 qPrintable(u"pattern \"%1\", text \"%2\" in UTF-8"_s.arg(pattern, text)));
    }
    QVERIFY(matched > 100);
    QVERIFY(unmatched > 100);
}

QTEST_APPLESS_MAIN(TestLikePattern)
#include "test_likepattern.moc"

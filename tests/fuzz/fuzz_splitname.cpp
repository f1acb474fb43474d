// Fuzzes the split of a song's file name into artist and title.
//
// Input: the file name as UTF-8 (the way names come off the disk), then
// optionally a NUL byte and the answer to the fix-up prompt; without a NUL
// the prompt is cancelled. Neither a file name nor a typed answer can hold a
// NUL, so nothing is lost by the encoding.
//
// Checked: the split agrees with a slow reference that follows the naming
// rule step by step with 1-based positions and clamped substrings; the prompt
// is shown exactly when a bracket is missing, and its answer replaces the
// name. The split without a prompt, for extensions of four and five
// characters, agrees with the same reference and fails where a bracket is
// missing. AddressSanitizer catches any read outside the name.
#include "addsong.h"
#include "error.h"
#include "prompts.h"
#include "utf8.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace plinkard;

namespace {

class FuzzPrompts : public Prompts {
public:
    void MsgBox(const QString&) override {}
    QString InputBox(const QString&, const QString&, const QString&) override {
        ++asked;
        return answer;
    }
    QString answer;
    int asked = 0;
};

using Chars = std::u32string;

Chars chars(const QString& s) {
    const QList<uint> u = s.toUcs4();
    return Chars(u.begin(), u.end());
}

// 1-based position of the first c, 0 when absent.
long instr(const Chars& s, char32_t c) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == c)
            return long(i) + 1;
    return 0;
}

// length characters from the 1-based start, clamped to the text.
Chars mid(const Chars& s, long start, long length) {
    if (start < 1 || length <= 0 || start > long(s.size()))
        return {};
    return s.substr(size_t(start - 1), size_t(length));
}

Chars left(const Chars& s, long length) {
    return mid(s, 1, length);
}

Chars trim(const Chars& s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == U' ')
        ++a;
    while (b > a && s[b - 1] == U' ')
        --b;
    return s.substr(a, b - a);
}

struct Split {
    Chars artist, title;
};

// The naming rule, read literally; the title loses the blank after "]" and
// extension characters.
std::optional<Split> reference(Chars name, const std::optional<Chars>& answer, bool& prompted,
                               long extension = 4) {
    long c = instr(name, U']');
    long o = instr(name, U'[');
    prompted = c == 0 || o == 0;
    if (prompted) {
        name = answer.value_or(Chars());
        c = instr(name, U']');
        o = instr(name, U'[');
    }
    const long a = c - o - 1;
    if (a < 0)
        return std::nullopt;
    const Chars rawArtist = mid(name, o + 1, a);
    const Chars rest = mid(name, c + 1, long(name.size()) - long(rawArtist.size()) - o);
    const long n = long(rest.size());
    if (n < extension + 1)
        return std::nullopt;
    return Split{trim(rawArtist), left(trim(rest), n - extension - 1)};
}

[[noreturn]] void mismatch(const char* what, const QString& name) {
    std::fprintf(stderr, "split mismatch (%s) on \"%s\"\n", what, name.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const QString original = FromUtf8(input.substr(0, nul));
    std::optional<QString> answer;
    if (nul != std::string::npos)
        answer = FromUtf8(input.substr(nul + 1));

    FuzzPrompts prompts;
    prompts.answer = answer.value_or(QString());
    QString name = original;
    std::optional<SongNameParts> got;
    try {
        const ScopedPrompts installed(&prompts);
        got = SplitSongFileName(name);
    } catch (const Error& e) {
        if (e.message().isEmpty())
            mismatch("empty failure message", original);
    }

    bool prompted = false;
    std::optional<Chars> answerChars;
    if (answer)
        answerChars = chars(*answer);
    const std::optional<Split> want = reference(chars(original), answerChars, prompted);

    if ((prompts.asked == 1) != prompted || prompts.asked > 1)
        mismatch("prompt", original);
    if (name != (prompted ? prompts.answer : original))
        mismatch("name after the prompt", original);
    if (got.has_value() != want.has_value())
        mismatch(got ? "split where the rule fails" : "failure where the rule splits", original);
    if (got && (chars(got->artist) != want->artist || chars(got->title) != want->title))
        mismatch("artist or title", original);

    for (const int extension : {4, 5}) {
        std::optional<SongNameParts> fitting;
        try {
            fitting = SplitFittingName(original, extension);
        } catch (const NameDoesNotFit& e) {
            if (e.message().isEmpty())
                mismatch("empty failure message", original);
        }
        bool lacksBracket = false;
        const std::optional<Split> rule =
            reference(chars(original), std::nullopt, lacksBracket, extension);
        if (fitting.has_value() != (rule.has_value() && !lacksBracket))
            mismatch(fitting ? "split of a name that does not fit" : "failure of a name that fits",
                     original);
        if (fitting &&
            (chars(fitting->artist) != rule->artist || chars(fitting->title) != rule->title))
            mismatch("artist or title without the prompt", original);
    }
    return 0;
}

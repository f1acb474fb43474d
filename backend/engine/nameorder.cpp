#include "nameorder.h"

namespace plinkard {

namespace {

// The next code point of s from i on; a lone surrogate stands for itself.
char32_t nextCodePoint(QStringView s, qsizetype& i) {
    const QChar c = s[i++];
    if (c.isHighSurrogate() && i < s.size() && s[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, s[i++]);
    return c.unicode();
}

// The simple upper case; names are mostly ASCII, which needs no table.
char32_t upperOf(char32_t c) {
    if (c < 0x80)
        return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
    return QChar::toUpper(c);
}

// Compares code point by code point under key; UTF-16 code units would put
// U+10000 and above before U+E000..U+FFFF.
template <class Key> int compareBy(QStringView a, QStringView b, Key key) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Names share long beginnings: equal characters are equal under any
        // key.
        if (a[i] == b[j] && !a[i].isSurrogate()) {
            ++i;
            ++j;
            continue;
        }
        const char32_t x = key(nextCodePoint(a, i));
        const char32_t y = key(nextCodePoint(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return int(i < a.size()) - int(j < b.size());
}

} // namespace

int CompareNames(QStringView a, QStringView b) {
    if (const int order = compareBy(a, b, upperOf))
        return order;
    return compareBy(a, b, [](char32_t c) { return c; });
}

QString SimpleUpperCase(QStringView text) {
    QString upper;
    upper.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = upperOf(nextCodePoint(text, i));
        if (QChar::requiresSurrogates(c)) {
            upper.append(QChar(QChar::highSurrogate(c)));
            upper.append(QChar(QChar::lowSurrogate(c)));
        } else {
            upper.append(QChar(char16_t(c)));
        }
    }
    return upper;
}

} // namespace plinkard

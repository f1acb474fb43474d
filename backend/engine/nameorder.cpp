#include "nameorder.h"

#include "error.h"
#include "utf8.h"

#include <sqlite3.h>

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

void upperNameFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    QByteArray upper(bytes, size);
    for (char& c : upper) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            upper = SimpleUpperCase(FromUtf8(QByteArrayView(bytes, size))).toUtf8();
            break;
        }
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    sqlite3_result_text(ctx, upper.constData(), int(upper.size()), SQLITE_TRANSIENT);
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

void AddNameOrderFunction(sqlite3* db) {
    const int rc = sqlite3_create_function_v2(
        db, "upper_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
        upperNameFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), rc);
}

} // namespace plinkard

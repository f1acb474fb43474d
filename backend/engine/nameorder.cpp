#include "nameorder.h"

#include "error.h"
#include "utf8.h"

#include <sqlite3.h>

#include <string>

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

// Appends the UTF-8 form of the code point c.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The simple upper case of text in valid UTF-8, worked on its bytes: the
// same as SimpleUpperCase of the decoded text, encoded again.
std::string upperOfValidUtf8(QByteArrayView text) {
    std::string out;
    out.reserve(size_t(text.size()) + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c >= 0x80) {
            const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> more;
            for (int i = 0; i < more; ++i)
                c = (c << 6) | (*p++ & 0x3F);
        }
        appendUtf8(out, upperOf(c));
    }
    return out;
}

// Called for every row a duplicates search or an ordered listing reads:
// an ASCII text is upper-cased in one buffer that the engine takes over,
// valid UTF-8 on its bytes; only other text goes through decoding.
void upperNameFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    if (!bytes) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    auto* upper = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(size) + 1));
    if (!upper) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    for (int i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            sqlite3_free(upper);
            const QByteArrayView text(bytes, size);
            if (text.isValidUtf8()) {
                const std::string u = upperOfValidUtf8(text);
                sqlite3_result_text64(ctx, u.data(), u.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                const QByteArray u = SimpleUpperCase(FromUtf8(text)).toUtf8();
                sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            }
            return;
        }
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    upper[size] = 0;
    sqlite3_result_text64(ctx, upper, sqlite3_uint64(size), sqlite3_free, SQLITE_UTF8);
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

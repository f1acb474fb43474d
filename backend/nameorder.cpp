/*
 * Orders names by their upper-case form and gives SQL the same upper-casing as upper_name.
 * NameOrderLess and the SQL function both rest on SimpleUpperCase, so a change to its mapping
 * shifts both; the SQL side skips it for plain ASCII text.
 */
#include "nameorder.h"

#include "error.h"
#include "utf8.h"

#include <QList>

#include <algorithm>

#include <sqlite3.h>

namespace plinkard {

// Maps one code point to one code point, so "ß" stays "ß" where QString::toUpper would give "SS".
QString SimpleUpperCase(QStringView text) {
    QString upper;
    upper.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        upper.append(QChar::fromUcs4(QChar::toUpper(c)));
    return upper;
}

namespace {

// Compares by code point; UTF-16 code units would put U+10000 and above
// before U+E000..U+FFFF.
int compareCodePoints(QStringView a, QStringView b) {
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end()) ? -1
           : ua == ub                                                               ? 0
                                                                                    : 1;
}

void upperNameFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Returning without setting a result makes the SQL result NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    // The text is fetched before its size because fetching can convert the value and change its
    // byte count.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    QByteArray upper(bytes, size);
    bool ascii = true;
    for (char& c : upper) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    // Starts over from the original bytes, since the loop stops at the first non-ASCII byte with
    // upper half converted.
    if (!ascii)
        upper = SimpleUpperCase(FromUtf8(QByteArrayView(bytes, size))).toUtf8();
    sqlite3_result_text(ctx, upper.constData(), int(upper.size()), SQLITE_TRANSIENT);
}

} // namespace

bool NameOrderLess(QStringView a, QStringView b) {
    // Names differing only in case still get a fixed order: "ABBA" and "Abba" tie here, then B
    // (66) sorts before b (98).
    if (const int c = compareCodePoints(SimpleUpperCase(a), SimpleUpperCase(b)))
        return c < 0;
    return compareCodePoints(a, b) < 0;
}

void AddNameOrderFunction(sqlite3* db) {
    const int rc = sqlite3_create_function_v2(
        db, "upper_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
        upperNameFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), rc);
}

} // namespace plinkard

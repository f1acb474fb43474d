// Fuzzes FixQuotes.
//
// Input: any bytes, read once as UTF-8 and once as raw UTF-16, so unpaired
// surrogates are tried too.
//
// Checked: the result is as long as the text plus one per single quote, and
// only quotes were added; and placed between single quotes in a SELECT, the
// result is one whole statement whose one value is the text again. The
// round trip is checked on valid UTF-16 without NUL: SQLite reads a
// statement only up to a NUL, and no name or typed text holds one.
#include "catalog.h"
#include "utf8.h"

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace plinkard;

namespace {

[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "FixQuotes: %s on \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

sqlite3* memoryDb() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK)
            std::abort();
        return d;
    }();
    return db;
}

void check(const QString& text) {
    const QString out = FixQuotes(text);
    if (out.size() != text.size() + text.count(u'\''))
        fail("wrong length", text);
    // Dropping one quote of each pair gives the text back.
    QString undone;
    for (qsizetype i = 0; i < out.size(); ++i) {
        undone += out[i];
        if (out[i] == u'\'') {
            if (i + 1 >= out.size() || out[i + 1] != u'\'')
                fail("a quote left single", text);
            ++i;
        }
    }
    if (undone != text)
        fail("changed more than the quotes", text);

    if (!QStringView(text).isValidUtf16() || text.contains(QChar(0)))
        return;
    const QString sql = QStringLiteral("SELECT '") + out + QStringLiteral("'");
    sqlite3_stmt* stmt = nullptr;
    const void* tail = nullptr;
    const int bytes = int(sql.size() * 2);
    if (sqlite3_prepare16_v2(memoryDb(), sql.utf16(), bytes, &stmt, &tail) != SQLITE_OK || !stmt)
        fail(sqlite3_errmsg(memoryDb()), text);
    const auto* end = reinterpret_cast<const char*>(sql.utf16()) + bytes;
    if (static_cast<const char*>(tail) != end || sqlite3_column_count(stmt) != 1)
        fail("the literal ended early", text);
    if (sqlite3_step(stmt) != SQLITE_ROW)
        fail("no row", text);
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const QString back = FromUtf8(QByteArrayView(value, sqlite3_column_bytes(stmt, 0)));
    sqlite3_finalize(stmt);
    if (back != text)
        fail("the literal reads back differently", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(FromUtf8(QByteArrayView(data, qsizetype(size))));
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size / 2 * 2);
    check(units);
    return 0;
}

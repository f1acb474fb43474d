#include "sqlfunctions.h"

#include "error.h"
#include "likepattern.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <sqlite3.h>

namespace plinkard {

namespace {

// A value's text, decoded from the engine's UTF-8 into a buffer reused from
// row to row. Decoding here rather than asking the engine for UTF-16 keeps
// U+FFFE, U+FFFF and a leading U+FEFF as they are stored. A plain static:
// the engine runs on one thread (catalog.h), and each view is used before
// the next value is decoded.
QStringView textOf(sqlite3_value* value) {
    static QVarLengthArray<QChar, 256> buffer;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    buffer.resize(size + 1);
    QChar* end = decoder.appendToBuffer(buffer.data(), QByteArrayView(bytes, size));
    return QStringView(buffer.data(), end - buffer.data());
}

// like(pattern, text) with the engine's pattern syntax, case-insensitive on
// all of Unicode. The compiled pattern is kept as auxiliary data, so a
// statement compiles its pattern once, not once per row.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc == 3) {
        sqlite3_result_error(ctx,
                             "LIKE ... ESCAPE is not supported: use [*], [?], [#] or [[] "
                             "for the literal characters.",
                             -1);
        return;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return; // NULL: the row does not match
    auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        try {
            pattern = new LikePattern(textOf(argv[0]));
        } catch (const Error& e) {
            const QByteArray msg = e.message().toUtf8();
            sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
            return;
        }
        sqlite3_set_auxdata(ctx, 0, pattern,
                            [](void* ptr) { delete static_cast<LikePattern*>(ptr); });
        // sqlite3_set_auxdata may have destroyed it already on failure to
        // allocate: fetch it back.
        pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    // Valid UTF-8, as stored texts are, is matched on its bytes, without the
    // decoded copy.
    const QByteArrayView text(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                              sqlite3_value_bytes(argv[1]));
    const bool matched =
        text.isValidUtf8() ? pattern->matchesUtf8(text) : pattern->matches(textOf(argv[1]));
    sqlite3_result_int(ctx, matched ? 1 : 0);
}

} // namespace

int RegisterSqlFunctions(sqlite3* db) {
    for (const int args : {2, 3}) {
        const int rc =
            sqlite3_create_function_v2(db, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                       nullptr, likeFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace plinkard

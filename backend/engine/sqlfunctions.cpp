#include "sqlfunctions.h"

#include "error.h"
#include "likepattern.h"
#include "nameorder.h"
#include "utf8.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <sqlite3.h>

namespace plinkard {

namespace {

// A value's text, decoded from the engine's UTF-8 into buffer. Decoding
// here rather than asking the engine for UTF-16 keeps U+FFFE, U+FFFF and a
// leading U+FEFF as they are stored. The view is valid while buffer is.
using TextBuffer = QVarLengthArray<QChar, 256>;
QStringView textOf(sqlite3_value* value, TextBuffer& buffer) {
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
            TextBuffer buffer;
            pattern = new LikePattern(textOf(argv[0], buffer));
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
    if (text.isValidUtf8()) {
        sqlite3_result_int(ctx, pattern->matchesUtf8(text) ? 1 : 0);
        return;
    }
    TextBuffer buffer;
    const bool matched = pattern->matches(textOf(argv[1], buffer));
    sqlite3_result_int(ctx, matched ? 1 : 0);
}

// upper_name(text): the simple upper case of text as SimpleUpperCase gives
// it, NULL for NULL; ASCII, the common case, byte by byte.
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

// plinkard_fold(text): LikeFoldUtf8 of text, NULL for NULL.
void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray folded = LikeFoldUtf8(QByteArrayView(text, sqlite3_value_bytes(argv[0])));
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

struct SqlFunction {
    const char* name;
    int arguments;
    // Beyond SQLITE_UTF8 | SQLITE_DETERMINISTIC. SQLITE_DIRECTONLY keeps a
    // function out of the file's own schema (views, triggers), which other
    // programs editing the file could not run.
    int flags;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
};

// Every SQL function the engine adds, in one table: add a new one here.
constexpr SqlFunction Functions[] = {
    {"like", 2, 0, likeFunction},
    {"like", 3, 0, likeFunction}, // LIKE ... ESCAPE, refused with a message
    {"upper_name", 1, SQLITE_DIRECTONLY, upperNameFunction},
    {"plinkard_fold", 1, SQLITE_DIRECTONLY, foldFunction},
};

} // namespace

int RegisterSqlFunctions(sqlite3* db) {
    for (const SqlFunction& f : Functions) {
        const int rc = sqlite3_create_function_v2(db, f.name, f.arguments,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | f.flags,
                                                  nullptr, f.function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace plinkard

#include "sqlfunctions.h"

#include "error.h"
#include "likepattern.h"
#include "nameorder.h"
#include "utf8.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <string>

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
// all of Unicode; loose_like(pattern, text) the same, ignoring accents too
// (Matching::Loose). The compiled pattern is kept as auxiliary data, so a
// statement compiles its pattern once, not once per row.
template <Matching M> void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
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
            pattern = new LikePattern(textOf(argv[0], buffer), M);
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
    bool matched = false;
    try { // a loose match folds the text, which can fail
        if (text.isValidUtf8()) {
            matched = pattern->matchesUtf8(text);
        } else {
            TextBuffer buffer;
            matched = pattern->matches(textOf(argv[1], buffer));
        }
    } catch (const Error& e) {
        const QByteArray msg = e.message().toUtf8();
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        return;
    }
    sqlite3_result_int(ctx, matched ? 1 : 0);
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
            c = QChar::toUpper(c);
        } else if (c >= U'a' && c <= U'z') {
            c -= U'a' - U'A';
        }
        appendUtf8(out, c);
    }
    return out;
}

// upper_name(text): the simple upper case of text as SimpleUpperCase gives
// it, NULL for NULL. Called for every song a duplicates search reads: ASCII,
// the common case, is upper-cased byte by byte into a buffer the engine
// takes over, valid UTF-8 on its bytes; only other text is decoded.
void upperNameFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    auto* upper = bytes ? static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(size) + 1)) : nullptr;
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

// plinkard_fold(text): LikeFoldUtf8 of text; loose_fold(text): LooseFoldUtf8
// of it; NULL for NULL.
template <QByteArray (*Fold)(QByteArrayView)>
void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    QByteArray folded;
    try {
        folded = Fold(QByteArrayView(text, sqlite3_value_bytes(argv[0])));
    } catch (const Error& e) {
        const QByteArray msg = e.message().toUtf8();
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        return;
    }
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
    {"like", 2, 0, likeFunction<Matching::Plain>},
    {"like", 3, 0, likeFunction<Matching::Plain>}, // LIKE ... ESCAPE, refused with a message
    {"loose_like", 2, SQLITE_DIRECTONLY, likeFunction<Matching::Loose>},
    {"upper_name", 1, SQLITE_DIRECTONLY, upperNameFunction},
    {"plinkard_fold", 1, SQLITE_DIRECTONLY, foldFunction<LikeFoldUtf8>},
    {"loose_fold", 1, SQLITE_DIRECTONLY, foldFunction<LooseFoldUtf8>},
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

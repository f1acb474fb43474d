// Decoding text the one way the program does everywhere: text read back from
// the catalogue, and names from the file system.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <numeric>
#include <optional>

namespace plinkard {

namespace detail {

// ASCII, as most names and values are, reads the same in Latin-1, the
// quicker way. Every byte's high bit gathered, with no early exit, so that
// the loop is vectorised.
inline bool IsAscii(QByteArrayView bytes) {
    const char high = std::accumulate(bytes.begin(), bytes.end(), char(0),
                                      [](char bits, char c) { return char(bits | c); });
    return (high & 0x80) == 0;
}

// A decoder of the whole text at once: a leading U+FEFF is text (part of a
// name or a value), not a byte-order mark to drop, and a sequence cut short
// at the end is decoded (as U+FFFD) rather than held back for more input.
inline QStringDecoder WholeTextUtf8Decoder() {
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                    QStringDecoder::Flag::Stateless);
}

} // namespace detail

// bytes as UTF-8. A leading U+FEFF is kept, and U+FFFE and U+FFFF stay as
// they are; an invalid sequence, also one cut short at the end, becomes
// U+FFFD.
inline QString FromUtf8(QByteArrayView bytes) {
    if (detail::IsAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder = detail::WholeTextUtf8Decoder();
    return decoder.decode(bytes);
}

// The character Windows-1252 gives a byte: Latin-1 but for 0x80 to 0x9F,
// where the code page has its typographic characters, and the five bytes it
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the C1 controls of the
// same value, as the WHATWG Encoding Standard maps them. One character for
// every byte, each a different one.
inline char16_t Windows1252Char(unsigned char byte) {
    static constexpr char16_t c1[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? c1[byte - 0x80] : char16_t(byte);
}

// A file or folder name as the file system gave it, decoded.
struct FileName {
    QString text;
    // The bytes were not valid UTF-8 and were read as Windows-1252.
    bool windows1252 = false;
};

// Decodes a name from the file system (one path component): as UTF-8 when
// its bytes are valid UTF-8 (a leading U+FEFF kept), otherwise as
// Windows-1252, the code page such names come from (an old Windows disc, a
// FAT stick mounted without utf8), byte for byte. No byte is dropped and no
// two different names become the same text, except a UTF-8 name and its own
// spelling in Windows-1252.
inline FileName FromFileSystemName(QByteArrayView bytes) {
    if (detail::IsAscii(bytes))
        return {QString::fromLatin1(bytes), false};
    QStringDecoder decoder = detail::WholeTextUtf8Decoder();
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return {std::move(text), false};
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(Windows1252Char(static_cast<unsigned char>(bytes[i])));
    return {std::move(text), true};
}

// The Windows-1252 bytes of a name that FromFileSystemName decoded so; none
// when the text holds a character that code page has no byte for.
inline std::optional<QByteArray> ToWindows1252(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80 || (c.unicode() >= 0xA0 && c.unicode() < 0x100)) {
            bytes.append(char(c.unicode()));
            continue;
        }
        int byte = 0x80;
        while (byte < 0xA0 && Windows1252Char(static_cast<unsigned char>(byte)) != c.unicode())
            ++byte;
        if (byte == 0xA0)
            return std::nullopt;
        bytes.append(char(byte));
    }
    return bytes;
}

} // namespace plinkard

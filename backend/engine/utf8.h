// Decoding UTF-8 the one way the program does everywhere: file names from
// the system, text read back from the catalogue.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <numeric>

namespace plinkard {

// bytes as UTF-8. A leading U+FEFF is text (part of a name or a value), not a
// byte-order mark to drop, and U+FFFE and U+FFFF stay as they are; an invalid
// sequence becomes U+FFFD.
inline QString FromUtf8(QByteArrayView bytes) {
    // ASCII, as most names are, reads the same in Latin-1, the quicker way.
    // Every byte's high bit gathered, with no early exit, so that the loop
    // is vectorised.
    const char high = std::accumulate(bytes.begin(), bytes.end(), char(0),
                                      [](char bits, char c) { return char(bits | c); });
    if ((high & 0x80) == 0)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace plinkard

// Decoding UTF-8 the one way the program does everywhere: file names from
// the system, text read back from the catalogue.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace plinkard {

// bytes as UTF-8. A leading U+FEFF is text (part of a name or a value), not a
// byte-order mark to drop, and U+FFFE and U+FFFF stay as they are; an invalid
// sequence becomes U+FFFD.
inline QString FromUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace plinkard

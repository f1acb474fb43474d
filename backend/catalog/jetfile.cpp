/*
 * Recognises Jet and ACE databases by their first 21 bytes and builds the texts that go with them.
 * RefuseJetCatalog reads the kind through JetFileKind, which leaves the decision to
 * JetKindOfHeader, and turns it into an Error; the naming helpers work on the path alone and touch
 * no file.
 */
#include "jetfile.h"

#include "error.h"
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace plinkard {

JetKind JetKindOfHeader(const QByteArray& firstBytes) {
    // Page 0 starts with 00 01 00 00, the format's name, and at 0x14 the
    // version: 0 for Jet 3, 1 for Jet 4, 2 and above for ACE.
    if (firstBytes.size() < 0x15 || !firstBytes.startsWith(QByteArrayLiteral("\x00\x01\x00\x00")))
        return JetKind::NotJet;
    // The 16 bytes at offsets 4 to 19: fifteen characters and the closing zero, which the literals
    // below spell out so that the sizes match too.
    const QByteArray name = firstBytes.mid(4, 16);
    const auto version = static_cast<unsigned char>(firstBytes[0x14]);
    if (name == QByteArrayLiteral("Standard ACE DB\x00"))
        return JetKind::Ace;
    if (name != QByteArrayLiteral("Standard Jet DB\x00"))
        return JetKind::NotJet;
    return version == 0 ? JetKind::Jet3 : version == 1 ? JetKind::Jet4 : JetKind::Ace;
}

JetKind JetFileKind(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return JetKind::NotJet;
    return JetKindOfHeader(file.read(0x15));
}

QString ConvertCommandFor(const QString& fileName) {
    return QStringLiteral("plinkard-catalog convert %1")
        .arg(ShellWord(QDir::toNativeSeparators(fileName)));
}

QString KeptJetFileName(const QString& jetFile) {
    const QFileInfo info(jetFile);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last dot counts, and a leading one starts no extension: a.b.mdb gives a.b-jet.mdb,
    // .mdb gives .mdb-jet.
    const QString kept = dot > 0 ? name.left(dot) + QStringLiteral("-jet") + name.mid(dot)
                                 : name + QStringLiteral("-jet");
    // QFileInfo gives "." as the path of both x.mdb and ./x.mdb; a bare name stays bare, the other
    // keeps its "./".
    return info.path() == u"." && !jetFile.startsWith(QStringLiteral("./"))
               ? kept
               : info.dir().filePath(kept);
}

void RefuseJetCatalog(const QString& fileName) {
    const JetKind kind = JetFileKind(fileName);
    // A file that cannot be read also passes here, since JetFileKind calls it NotJet.
    if (kind == JetKind::NotJet)
        return;
    if (kind == JetKind::Ace)
        throw Error(QStringLiteral("The file %1 is an Access 2007 or later database (ACE), not a "
                                   "catalogue; it was left as it is.")
                        .arg(FileInFolder(fileName)));
    // Both texts go into one arg call, so a "%2" within a file name is not replaced.
    throw Error(QStringLiteral("The file %1 is a catalogue of the first version of this program "
                               "(a Jet database), which this version does not open. It was "
                               "left as it is. To convert it to a catalogue of this version, "
                               "keeping the old file beside it, run:\n    %2")
                    .arg(FileInFolder(fileName), ConvertCommandFor(fileName)));
}

} // namespace plinkard

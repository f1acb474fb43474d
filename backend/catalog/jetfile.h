// Telling a catalogue of the first version (a Jet database, "Standard Jet
// DB" in its first bytes) from any other file, without reading it further.
// Every open of a catalogue refuses such a file with the command that
// converts it; the conversion itself (backend/jet/) asks which kind it is.
#pragma once

#include <QString>

namespace plinkard {

enum class JetKind {
    NotJet, // not a Jet or ACE database (a catalogue of ours, anything else)
    Jet3,   // Access 97 and earlier: 2 KB pages, text in a code page
    Jet4,   // Access 2000 to 2003: 4 KB pages, text in Unicode
    Ace,    // Access 2007 and later (.accdb)
};

// The kind the first bytes of fileName say; NotJet when it cannot be read.
JetKind JetFileKind(const QString& fileName);
// The same for the first bytes of a file held in memory.
JetKind JetKindOfHeader(const QByteArray& firstBytes);

// The command that converts fileName: "plinkard-catalog convert FILE".
QString ConvertCommandFor(const QString& fileName);

// The name a Jet file is kept under when it is converted in place: its
// stem, "-jet" and its extension, in its folder (mpeg3.mdb -> mpeg3-jet.mdb).
QString KeptJetFileName(const QString& jetFile);

// Throws Error when fileName is a Jet or ACE database: it is named, said to
// be a catalogue of the first version, and the command that converts it is
// given. Called before the engine opens a catalogue.
void RefuseJetCatalog(const QString& fileName);

} // namespace plinkard

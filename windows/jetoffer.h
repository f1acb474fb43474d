// Meeting a catalogue of the first version (a Jet file) in the windows: at
// start-up and at Open Catalogue, the program says what the file is and
// offers to convert it, running "plinkard-catalog convert" (found beside
// the program's own executable) as a process of its own, so that a file
// that makes the Jet reader fail cannot take the windows with it.
#pragma once

#include <QString>

class QWidget;

namespace plinkard {

struct JetOfferResult {
    enum Outcome {
        NotJet,    // not a Jet file: open it as a catalogue
        Declined,  // the user chose Quit or Cancel (or cancelled the save dialog)
        Converted, // catalogue is the converted file, to open now
    } outcome = NotJet;
    QString catalogue;
};

// When fileName is a Jet 3 or Jet 4 file, says that it is a catalogue of the
// first version and offers "Convert" (in place, keeping the old file as
// STEM-jet.EXT), or "Convert To…" with a save dialog where its folder
// cannot be written or the kept name is taken, against rejectLabel ("Quit"
// at start-up, "Cancel" at Open Catalogue). After a conversion, what was
// converted is shown. A failed conversion throws Error with the tool's
// message; nothing was changed then.
JetOfferResult OfferJetConversion(QWidget* parent, const QString& fileName,
                                  const QString& rejectLabel);

} // namespace plinkard

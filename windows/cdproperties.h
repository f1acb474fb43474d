// A CD's properties: its details as recorded (when, from which folder and
// volume), where it is reachable now, and its Notes and Location, which
// the user edits here.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace plinkard {

class CdProperties : public QDialog {
    Q_OBJECT
public:
    // The CD cdName's properties, read now; not shown yet.
    CdProperties(const QString& cdName, QWidget* parent);

    QPlainTextEdit* notes() const { return m_notes; }
    QPlainTextEdit* location() const { return m_location; }

Q_SIGNALS:
    // The Notes or the Location were changed and written.
    void changed();

private:
    // OK: writes the texts that were changed (SetCdTexts), then closes.
    void save();

    QString m_cd;
    QString m_notesBefore, m_locationBefore;
    QPlainTextEdit* m_notes;
    QPlainTextEdit* m_location;
};

} // namespace plinkard

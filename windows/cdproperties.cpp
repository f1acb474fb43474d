/*
 * Fills a dialog with one CD's recorded details as selectable text and offers two boxes for
 * editing. The constructor reads the details once and keeps the two editable texts as they were at
 * that moment. OK runs save(), which compares the boxes with those copies, writes what differs,
 * emits changed() and closes the dialog. Cancel goes straight to reject(), so what was typed is
 * dropped.
 */
#include "cdproperties.h"

#include "cdcommands.h"
#include "cddetails.h"
#include "dialogkeys.h"
#include "guard.h"
#include "resultmodel.h"
#include "volumes.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// Keeps two cases apart: a text that was not recorded gives the caller's wording, one recorded as
// empty gives "none".
QString shown(const std::optional<QString>& text, const QString& none = u"unknown"_s) {
    if (!text)
        return none;
    return text->isEmpty() ? u"none"_s : *text;
}

// An unset number is "unknown", while a recorded 0 is formatted like other sizes.
QString bytes(const std::optional<qint64>& n) {
    if (!n)
        return u"unknown"_s;
    return u"%1 (%2)"_s.arg(ShownFileSize(QString::number(*n)), FileSizeInBytes(*n));
}

QPlainTextEdit* textBox(const QString& name, const QString& text, QWidget* parent) {
    auto* box = new QPlainTextEdit(text, parent);
    box->setObjectName(name);
    // Tab has to leave the box, or the keyboard could not get on to the next field and the
    // buttons.
    box->setTabChangesFocus(true);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * 4);
    return box;
}

} // namespace

CdProperties::CdProperties(const QString& cdName, QWidget* parent) : QDialog(parent), m_cd(cdName) {
    setObjectName(u"CdProperties"_s);
    setWindowTitle(u"Properties of the CD \"%1\""_s.arg(cdName));
    setAttribute(Qt::WA_DeleteOnClose);

    const std::optional<CdDetails> details = ReadCdDetails(cdName);
    // Without recorded details this is an empty CdDetails, so its unset fields show their
    // "unknown" wording and the rows need no check of their own.
    const CdDetails d = details.value_or(CdDetails{});
    const Reach reach = ReachCd(details, cdName);
    // An unset text becomes an empty one here, so a box left empty counts as unchanged in save()
    // and writes nothing.
    m_notesBefore = d.notes.value_or(QString());
    m_locationBefore = d.location.value_or(QString());

    // Each caption with an access key to its value (selectable from the
    // keyboard): none twice, none of the menu bar's.
    auto* form = new QFormLayout;
    const auto row = [&](const QString& caption, const QString& value, const QString& name) {
        auto* label = new QLabel(value, this);
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setWordWrap(true);
        // Plain text, so that a CD name or path containing something like <b> is shown letter for
        // letter instead of as markup.
        label->setTextFormat(Qt::PlainText);
        form->addRow(caption, label);
        // The spoken name is the caption without its colon and access key mark: "Folde&r:" becomes
        // "Folder".
        label->setAccessibleName(caption.chopped(1).remove(u'&'));
    };
    row(u"C&D:"_s, cdName, u"Cd"_s);
    row(u"&Songs:"_s, QString::number(CountCdSongs(cdName)), u"Songs"_s);
    row(u"&Imported:"_s, shown(d.imported, u"before details were kept"_s), u"Imported"_s);
    // An import date without a folder reads as more than one folder; with neither of them the
    // folder is unknown.
    row(u"Folde&r:"_s,
        d.folder ? QDir::toNativeSeparators(*d.folder)
                 : (d.imported ? u"more than one folder"_s : u"unknown"_s),
        u"Folder"_s);
    row(u"&Mounted at:"_s, shown(d.mountPoint), u"MountPoint"_s);
    row(u"&Volume label:"_s, shown(d.label), u"Label"_s);
    row(u"Volum&e UUID:"_s, shown(d.uuid), u"Uuid"_s);
    row(u"C&apacity:"_s, bytes(d.capacity), u"Capacity"_s);
    row(u"Free &then:"_s, bytes(d.free), u"Free"_s);
    row(u"Reacha&ble now:"_s, reach.folder ? QDir::toNativeSeparators(*reach.folder) : reach.why,
        u"Reachable"_s);

    m_notes = textBox(u"Notes"_s, m_notesBefore, this);
    m_location = textBox(u"Location"_s, m_locationBefore, this);
    auto* notesLabel = new QLabel(u"&Notes:"_s, this);
    auto* locationLabel = new QLabel(u"&Location:"_s, this);
    notesLabel->setBuddy(m_notes);
    locationLabel->setBuddy(m_location);
    m_notes->setAccessibleName(u"Notes"_s);
    m_location->setAccessibleName(u"Location"_s);
    form->addRow(notesLabel, m_notes);
    form->addRow(locationLabel, m_location);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(u"Buttons"_s);
    // Access keys as every dialog's, none of Notes' or Location's.
    buttons->button(QDialogButtonBox::Ok)->setText(u"&OK"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"&Cancel"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Guard([this] { save(); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_notes->setFocus();
    KeepArrowsOffButtons(this);
}

void CdProperties::save() {
    const QString notes = m_notes->toPlainText();
    const QString location = m_location->toPlainText();
    // Gives nothing for an unchanged text. A box the user emptied gives an empty string instead,
    // so clearing a text is still a change to write.
    const auto changedText = [](const QString& now, const QString& before) {
        return now == before ? std::nullopt : std::optional<QString>(now);
    };
    const std::optional<QString> newNotes = changedText(notes, m_notesBefore);
    const std::optional<QString> newLocation = changedText(location, m_locationBefore);
    if (newNotes || newLocation) {
        // An exception from here skips both changed() and accept(), so the dialog stays open with
        // the typed texts in it.
        SetCdTexts(m_cd, newNotes, newLocation);
        Q_EMIT changed();
    }
    accept();
}

} // namespace plinkard

#include "updatepreview.h"

#include "catalog.h"
#include "guard.h"
#include "importreport.h"
#include "listsongs.h"
#include "mdiparent.h"
#include "prompts.h"
#include "settings.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

ScanOptions WindowImportOptions() {
    const Settings settings;
    ScanOptions options;
    options.fileSizes = settings.option(Option::RecordFileSizes);
    if (settings.option(Option::OtherAudioFiles))
        options.extensions = KnownAudioExtensions();
    return options;
}

namespace {

QString albumShown(const std::optional<QString>& album) {
    return album ? AlbumText(*album) : QString();
}

// One list of changes, sortable by any column (by path at first).
QTreeWidget* changeList(const std::vector<const CdChange*>& changes, const QString& name,
                        const QString& accessibleName, bool withBefore) {
    auto* list = new QTreeWidget;
    list->setObjectName(name);
    list->setAccessibleName(accessibleName);
    QStringList headers{u"Path"_s, u"Artist"_s, u"Song"_s, u"Album"_s};
    if (withBefore)
        headers << u"Artist Before"_s << u"Song Before"_s << u"Album Before"_s;
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    QList<QTreeWidgetItem*> items;
    for (const CdChange* c : changes) {
        QStringList cells{c->path.value_or(QString()), c->texts.artist, c->texts.song,
                          albumShown(c->texts.album)};
        if (withBefore)
            cells << c->was.artist << c->was.song << albumShown(c->was.album);
        items << new QTreeWidgetItem(cells);
    }
    // Filled first and sorted once, rather than sorted at each row.
    list->addTopLevelItems(items);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->header()->setSectionsMovable(false);
    for (int i = 0; i < headers.size(); ++i)
        list->resizeColumnToContents(i);
    return list;
}

} // namespace

UpdatePreview::UpdatePreview(const CdUpdate& update, QWidget* parent)
    : QDialog(parent), m_update(update) {
    setObjectName(u"UpdatePreview"_s);
    setWindowTitle(u"Update CD \"%1\""_s.arg(update.cdName));
    auto* counts =
        new QLabel(u"Updating the CD \"%1\" from the folder \"%2\": %3."_s.arg(
                       update.cdName, QDir::toNativeSeparators(update.folder), update.Summary()),
                   this);
    counts->setObjectName(u"Counts"_s);
    counts->setTextFormat(Qt::PlainText);
    counts->setWordWrap(true);

    std::vector<const CdChange*> byKind[3];
    for (const CdChange& c : update.changes)
        byKind[int(c.kind)].push_back(&c);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"Changes"_s);
    m_tabs->setAccessibleName(u"Changes"_s);
    const auto add = [&](CdChangeKind kind, const QString& name, const QString& caption,
                         const QString& accessibleName) {
        const auto& changes = byKind[int(kind)];
        m_tabs->addTab(changeList(changes, name, accessibleName, kind == CdChangeKind::Changed),
                       caption.arg(changes.size()));
    };
    add(CdChangeKind::Added, u"Added"_s, u"A&dded (%1)"_s, u"Songs added"_s);
    add(CdChangeKind::Gone, u"Gone"_s, u"&Gone (%1)"_s, u"Songs gone"_s);
    add(CdChangeKind::Changed, u"Changed"_s, u"C&hanged (%1)"_s, u"Songs changed"_s);

    m_apply = new QPushButton(u"&Apply"_s, this);
    m_apply->setObjectName(u"Apply"_s);
    m_apply->setToolTip(u"Makes these changes to the CD, in one step"_s);
    auto* cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"Cancel"_s);
    // Nothing changes unless Apply is chosen.
    m_apply->setAutoDefault(false);
    cancel->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, [this] { Guard([this] { Apply_Click(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_apply);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(counts);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);
    resize(860, 480);
}

void UpdatePreview::Apply_Click() {
    if (!ApplyCdUpdate(m_update).applied)
        return; // No to removing more than half: the preview stays
    m_applied = true;
    accept();
}

bool UpdateCdFromFolder(MDIParent* main, const QString& cdName, const QString& folder) {
    RequireWritableCatalog();
    CdUpdate update;
    QString skipped;
    {
        WaitCursor wait;
        WindowScanReport report(main);
        update = PreviewCdUpdate(cdName, folder, &report, WindowImportOptions());
        skipped = ImportReportText(report, QDir::toNativeSeparators(folder));
    }
    // Said before the preview: the songs of a folder skipped show as gone.
    if (!skipped.isEmpty())
        MsgBox(skipped);
    UpdatePreview preview(update, main);
    preview.exec();
    if (!preview.applied())
        return false;
    main->NoteCatalogChanged();
    return true;
}

} // namespace plinkard

// The program's one settings file: the catalogues opened last, the main
// window's geometry and the collection options, each under one key here.
// Everything that remembers something across runs goes through this unit,
// so that the keys and their meaning are written down once.
#pragma once

#include "likepattern.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

class QAction;

namespace plinkard {

// The options of the Utilities menu that change how a collection is read
// and matched; each is off until the user turns it on.
enum class Option { RecordFileSizes, OtherAudioFiles, MatchAccentsLoosely };

class Settings {
public:
    // How many catalogues the File menu offers again.
    static constexpr int RecentCount = 4;

    // Opens the settings file, "plinkard/plinkard.conf" under the user's
    // configuration folder (XDG_CONFIG_HOME, else ~/.config). Nothing is
    // written until a setter is called. Tests point XDG_CONFIG_HOME at a
    // temporary folder so that they never touch the user's own file.
    Settings();

    // The file's path, for messages.
    QString fileName() const { return m_settings.fileName(); }

    // The catalogues opened last, the latest first, each an absolute path;
    // at most RecentCount, no path twice.
    QStringList recentCatalogs() const;
    // Puts path (made absolute and clean) at the front of the recent
    // catalogues, dropping an earlier entry of it and the oldest beyond
    // RecentCount.
    void addRecentCatalog(const QString& path);
    // Drops path from the recent catalogues (one that can no longer be
    // opened).
    void removeRecentCatalog(const QString& path);

    // The main window's geometry as QWidget::saveGeometry gave it (size,
    // place and maximised state); empty before the first run ends.
    QByteArray mainWindowGeometry() const;
    void setMainWindowGeometry(const QByteArray& geometry);

    bool option(Option option) const;
    void setOption(Option option, bool on);

    // Writes pending changes to the file now; false, with the reason in
    // *reason, when the file cannot be written.
    bool sync(QString* reason = nullptr);

private:
    void setRecentCatalogs(const QStringList& paths);

    QSettings m_settings;
};

// How searches and the duplicates listing match: loosely (accents ignored
// too) when Utilities > Match Accents Loosely is checked.
Matching SearchMatching();

// Makes action a checkable menu item for option: checked as the settings
// file holds it, and written to the file whenever the user toggles it.
void BindOption(QAction* action, Option option);

} // namespace plinkard

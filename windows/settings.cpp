#include "settings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// The keys, one home each.
const QString RecentKey = u"catalogs/recent"_s;
const QString GeometryKey = u"mainWindow/geometry"_s;

QString optionKey(Option option) {
    switch (option) {
    case Option::RecordFileSizes:
        return u"options/recordFileSizes"_s;
    case Option::OtherAudioFiles:
        return u"options/otherAudioFiles"_s;
    case Option::MatchAccentsLoosely:
        return u"options/matchAccentsLoosely"_s;
    }
    return {};
}

QString settingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/plinkard/plinkard.conf"_s;
}

QString cleanPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

Settings::Settings() : m_settings(settingsPath(), QSettings::IniFormat) {}

QStringList Settings::recentCatalogs() const {
    QStringList paths;
    for (const QString& p : m_settings.value(RecentKey).toStringList()) {
        // An edited file may hold anything: relative paths, repeats, more.
        if (p.isEmpty() || !QDir::isAbsolutePath(p))
            continue;
        const QString clean = QDir::cleanPath(p);
        if (!paths.contains(clean))
            paths.append(clean);
        if (paths.size() == RecentCount)
            break;
    }
    return paths;
}

void Settings::setRecentCatalogs(const QStringList& paths) {
    m_settings.setValue(RecentKey, paths.mid(0, RecentCount));
}

void Settings::addRecentCatalog(const QString& path) {
    const QString clean = cleanPath(path);
    QStringList paths = recentCatalogs();
    paths.removeAll(clean);
    paths.prepend(clean);
    setRecentCatalogs(paths);
}

void Settings::removeRecentCatalog(const QString& path) {
    QStringList paths = recentCatalogs();
    paths.removeAll(cleanPath(path));
    setRecentCatalogs(paths);
}

QByteArray Settings::mainWindowGeometry() const {
    return m_settings.value(GeometryKey).toByteArray();
}

void Settings::setMainWindowGeometry(const QByteArray& geometry) {
    m_settings.setValue(GeometryKey, geometry);
}

bool Settings::option(Option option) const {
    return m_settings.value(optionKey(option), false).toBool();
}

void Settings::setOption(Option option, bool on) {
    m_settings.setValue(optionKey(option), on);
}

bool Settings::sync(QString* reason) {
    m_settings.sync();
    if (m_settings.status() == QSettings::NoError)
        return true;
    if (reason)
        *reason = m_settings.status() == QSettings::AccessError
                      ? u"The settings file \"%1\" cannot be written."_s.arg(
                            QDir::toNativeSeparators(fileName()))
                      : u"The settings file \"%1\" is not in the expected format."_s.arg(
                            QDir::toNativeSeparators(fileName()));
    return false;
}

Matching SearchMatching() {
    return Settings().option(Option::MatchAccentsLoosely) ? Matching::Loose : Matching::Plain;
}

void BindOption(QAction* action, Option option) {
    action->setCheckable(true);
    action->setChecked(Settings().option(option));
    QObject::connect(action, &QAction::toggled, action,
                     [option](bool on) { Settings().setOption(option, on); });
}

} // namespace plinkard

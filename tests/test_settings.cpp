// The settings file: what is kept across runs, and that tests keep away
// from the user's own file.

#include "settings.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace plinkard;
using namespace Qt::Literals::StringLiterals;

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QVERIFY(Settings().fileName().startsWith(m_config.path()));
    }
    void init() { QFile::remove(Settings().fileName()); }

    void recentCatalogs_data() {
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("latest first")
            << QStringList{u"/a"_s, u"/b"_s} << QStringList{u"/b"_s, u"/a"_s};
        QTest::newRow("reopened moves to the front")
            << QStringList{u"/a"_s, u"/b"_s, u"/a"_s} << QStringList{u"/a"_s, u"/b"_s};
        QTest::newRow("four kept") << QStringList{u"/1"_s, u"/2"_s, u"/3"_s, u"/4"_s, u"/5"_s}
                                   << QStringList{u"/5"_s, u"/4"_s, u"/3"_s, u"/2"_s};
        QTest::newRow("same file spelled twice")
            << QStringList{u"/x/c.mdb"_s, u"/x//y/../c.mdb"_s} << QStringList{u"/x/c.mdb"_s};
    }
    void recentCatalogs() {
        QFETCH(QStringList, opened);
        QFETCH(QStringList, expected);
        {
            Settings settings;
            for (const QString& p : opened)
                settings.addRecentCatalog(p);
            QVERIFY(settings.sync());
        }
        // As the next run reads it.
        QCOMPARE(Settings().recentCatalogs(), expected);
    }

    void recentCatalogsFromAnEditedFile() {
        {
            QSettings raw(Settings().fileName(), QSettings::IniFormat);
            raw.setValue(u"catalogs/recent"_s,
                         QStringList{u"relative.mdb"_s, u"/a"_s, u""_s, u"/a/"_s, u"/b"_s, u"/c"_s,
                                     u"/d"_s, u"/e"_s});
        }
        QCOMPARE(Settings().recentCatalogs(), (QStringList{u"/a"_s, u"/b"_s, u"/c"_s, u"/d"_s}));
    }

    void removeRecentCatalog() {
        Settings settings;
        settings.addRecentCatalog(u"/a"_s);
        settings.addRecentCatalog(u"/b"_s);
        settings.removeRecentCatalog(u"/a"_s);
        QCOMPARE(settings.recentCatalogs(), QStringList{u"/b"_s});
    }

    void optionKeptByItsMenuItem() {
        QAction first;
        BindOption(&first, Option::OtherAudioFiles);
        QVERIFY(first.isCheckable());
        QVERIFY(!first.isChecked());
        first.trigger();
        QAction next;
        BindOption(&next, Option::OtherAudioFiles);
        QVERIFY(next.isChecked());
        QVERIFY(!Settings().option(Option::RecordFileSizes));
        QVERIFY(!Settings().option(Option::MatchAccentsLoosely));
    }

    void geometryKept() {
        const QByteArray geometry("\x01\x02\x00\x03", 4);
        Settings().setMainWindowGeometry(geometry);
        QCOMPARE(Settings().mainWindowGeometry(), geometry);
    }

    void unwritableFileReported() {
        const QString dir = m_config.filePath(u"plinkard"_s);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (QFileInfo(dir).isWritable())
            QSKIP("running with rights that ignore a folder's permissions");
        Settings settings;
        settings.addRecentCatalog(u"/a"_s);
        QString reason;
        QVERIFY(!settings.sync(&reason));
        QVERIFY2(reason.contains(QDir::toNativeSeparators(settings.fileName())),
                 qPrintable(reason));
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"

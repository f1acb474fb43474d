// The windows meeting a catalogue of the first version (a Jet file): the
// offer at start-up (Convert / Quit) and at Open Catalogue (Convert /
// Cancel), "Convert To…" with a save dialog where the old file cannot be
// kept beside it, and what was converted shown after. The conversion runs
// as the plinkard-catalog process found beside the executable.
#include "catalog.h"
#include "cdcommands.h"
#include "guard.h"
#include "mdiparent.h"
#include "programfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

void writeJet(const QString& fixture, const QString& mdb) {
    QProcess p;
    p.start(QStringLiteral(PLINKARD_PYTHON),
            {QStringLiteral(PLINKARD_JETWRITER), u"fixture"_s, fixture, mdb, mdb + u".json"_s});
    p.waitForFinished(60000);
    QCOMPARE(p.exitCode(), 0);
    QFile::remove(mdb + u".json"_s);
}

QByteArray bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Chooses file in the next "Convert To" dialog that opens.
void chooseInSaveDialog(const QString& file, bool* seen) {
    QTimer::singleShot(0, [file, seen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w);
                d && d->objectName() == u"ConvertToDialog" && d->isVisible()) {
                *seen = true;
                d->selectFile(file);
                QMetaObject::invokeMethod(d, "accept");
                return;
            }
    });
}

// Runs the program's start-up in folder, as main() does.
class StartIn {
public:
    explicit StartIn(const QString& folder) : m_previous(QDir::currentPath()) {
        QDir::setCurrent(folder);
        main = StartUp();
    }
    ~StartIn() {
        main.reset();
        CatalogDb.Close();
        QDir::setCurrent(m_previous);
    }
    std::unique_ptr<MDIParent> main;

private:
    QString m_previous;
};

} // namespace

class TestConvertWindows : public QObject {
    Q_OBJECT
    ScopedConfigHome m_config;

private Q_SLOTS:
    void startUpConverts();
    void startUpQuit();
    void startUpConvertTo();
    void openOffersConvert();
};

void TestConvertWindows::startUpConverts() {
    QTemporaryDir dir;
    writeJet(u"jet4"_s, dir.filePath(u"mpeg3.mdb"_s));
    const QByteArray old = bytes(dir.filePath(u"mpeg3.mdb"_s));
    ScriptedPrompts prompts;
    prompts.choices = {true};
    StartIn p(dir.path());
    QVERIFY(p.main);
    QCOMPARE(prompts.questions.size(), size_t(1));
    QVERIFY2(prompts.questions[0].text.contains(u"is a catalogue of the first version"_s),
             qPrintable(prompts.questions[0].text));
    QCOMPARE(prompts.questions[0].accept, u"Convert"_s);
    QCOMPARE(prompts.questions[0].reject, u"Quit"_s);
    // What was converted is shown, then the new catalogue is open.
    QVERIFY2(prompts.messages.value(0).contains(u"8 songs, 6 album links and 3 albums"_s),
             qPrintable(prompts.messages.join(u'\n')));
    QCOMPARE(bytes(dir.filePath(u"mpeg3-jet.mdb"_s)), old);
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(dir.filePath(u"mpeg3.mdb"_s)));
    QCOMPARE(CountSongs(), 8);
}

void TestConvertWindows::startUpQuit() {
    QTemporaryDir dir;
    writeJet(u"jet3-1252"_s, dir.filePath(u"mpeg3.mdb"_s));
    const QByteArray old = bytes(dir.filePath(u"mpeg3.mdb"_s));
    ScriptedPrompts prompts;
    prompts.choices = {false};
    StartIn p(dir.path());
    QVERIFY(!p.main);
    QCOMPARE(bytes(dir.filePath(u"mpeg3.mdb"_s)), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"mpeg3.mdb"_s});
}

void TestConvertWindows::startUpConvertTo() {
    // The old file cannot be kept beside it (the name is taken): a new file
    // is chosen instead, and opened.
    QTemporaryDir dir, elsewhere;
    writeJet(u"jet4"_s, dir.filePath(u"mpeg3.mdb"_s));
    const QByteArray old = bytes(dir.filePath(u"mpeg3.mdb"_s));
    QFile taken(dir.filePath(u"mpeg3-jet.mdb"_s));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QString target = elsewhere.filePath(u"converted.mdb"_s);
    ScriptedPrompts prompts;
    prompts.choices = {true};
    bool dialogSeen = false;
    chooseInSaveDialog(target, &dialogSeen);
    StartIn p(dir.path());
    QVERIFY(p.main);
    QVERIFY(dialogSeen);
    QCOMPARE(prompts.questions[0].accept, u"Convert To…"_s);
    QVERIFY2(prompts.questions[0].text.contains(u"\"mpeg3-jet.mdb\", is taken"_s),
             qPrintable(prompts.questions[0].text));
    QVERIFY2(prompts.messages.value(0).contains(u"the Jet file was left as it is"_s),
             qPrintable(prompts.messages.join(u'\n')));
    QCOMPARE(bytes(dir.filePath(u"mpeg3.mdb"_s)), old);
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(target));
    QCOMPARE(CountSongs(), 8);
}

void TestConvertWindows::openOffersConvert() {
    ScriptedPrompts prompts;
    Program p;
    QTemporaryDir other;
    const QString jet = other.filePath(u"old.mdb"_s);
    writeJet(u"jet3-1251"_s, jet);
    const QByteArray old = bytes(jet);

    // Cancel: nothing changes, the catalogue open stays open.
    prompts.choices = {false};
    p.main->OpenCatalogAt(jet);
    QCOMPARE(prompts.questions.back().accept, u"Convert"_s);
    QCOMPARE(prompts.questions.back().reject, u"Cancel"_s);
    QCOMPARE(bytes(jet), old);
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(p.catalog.path));

    // Convert: in place, then opened.
    prompts.choices = {true};
    p.main->OpenCatalogAt(jet);
    QVERIFY2(prompts.messages.value(0).contains(u"Converted the Jet 3 catalogue"_s),
             qPrintable(prompts.messages.join(u'\n')));
    QCOMPARE(bytes(other.filePath(u"old-jet.mdb"_s)), old);
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(jet));
    QCOMPARE(p.main->windowTitle(), u"Plinkard - old.mdb"_s);
    QCOMPARE(CountSongs(), 5);

    // A damaged one: the tool's refusal is shown, nothing changes.
    const QString damaged = other.filePath(u"damaged.mdb"_s);
    writeJet(u"jet4"_s, damaged);
    QFile f(damaged);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 4096);
    f.close();
    prompts.choices = {true};
    QVERIFY(!Guard([&] { p.main->OpenCatalogAt(damaged); }));
    QVERIFY2(prompts.messages.back().startsWith(u"Cannot convert"_s) &&
                 prompts.messages.back().contains(u"damaged or truncated"_s),
             qPrintable(prompts.messages.back()));
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(jet));
    QVERIFY(!QFileInfo::exists(other.filePath(u"damaged-jet.mdb"_s)));
}

QTEST_MAIN(TestConvertWindows)
#include "test_convert_windows.moc"

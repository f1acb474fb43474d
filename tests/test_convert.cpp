// Converting the first version's Jet catalogue: fixtures written by
// tests/jetwriter.py at test time (Jet 4, Jet 3 in code pages 1252 and
// 1251), compared table by table with the rows the writer put in; in place
// and into a new file; the refusals; damaged files; and two files made by
// Access itself (tests/data/jackcess/).
#include "clirun.h"
#include "convert.h"
#include "error.h"
#include "jetreader.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a missing file
// shows up as a mismatch wherever the expected bytes are not empty.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper only: the test is marked failed, but its caller runs
// on. The QFile closes as it goes out of scope, so the bytes can be read back as soon as the call
// returns.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Writes the named fixture and returns the rows it holds.
QJsonObject makeFixture(const QString& name, const QString& mdb) {
    // The writer leaves two files, the database and its rows beside it as mdb + ".json". A test
    // that lists its folder afterwards must either delete the second or expect it.
    QProcess p;
    p.start(QStringLiteral(PLINKARD_PYTHON),
            {QStringLiteral(PLINKARD_JETWRITER), QStringLiteral("fixture"), name, mdb,
             mdb + QStringLiteral(".json")});
    p.waitForFinished(60000);
    // A failing writer gives only this warning here. If it left no JSON either, the result is an
    // empty object, which convertsEveryRow checks for before it goes on.
    if (p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    return QJsonDocument::fromJson(fileBytes(mdb + QStringLiteral(".json"))).object();
}

// The rows of a table of a catalogue, each value as JSON would hold it.
QJsonArray tableRows(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    // Opened for reading only, so that looking at a result can neither create a missing file nor
    // alter the one under test.
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    QJsonArray rows;
    // If the statement could not be prepared, st is still null, the loop is skipped and an empty
    // array is returned. The caller then sees the error as rows that differ.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        QJsonArray row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // The switch goes by the type of the value stored in this row, not by the column's
            // declaration, as SQLite lets one column hold different types. File_size can so give a
            // number in one row and a text in the next.
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                row.append(qint64(sqlite3_column_int64(st, i)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(st, i));
                break;
            case SQLITE_NULL:
                row.append(QJsonValue::Null);
                break;
            default:
                row.append(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            }
        }
        rows.append(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The writer's NULL texts come out as empty text (libmdb does not tell
// them apart).
QJsonArray withEmptyTexts(QJsonArray rows, std::initializer_list<int> textColumns) {
    // The column numbers are positions in the caller's SELECT, not in the table. For Song, {1, 2,
    // 3} are Song_Name, Artist and CD_Location; File_size, at 4, is left out, so that a NULL size
    // must still come out as NULL.
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QJsonArray row = rows[r].toArray();
        for (int c : textColumns)
            if (row[c].isNull())
                row[c] = QString();
        // toArray() gave a copy, so the changed row has to be put back or the replacement would be
        // lost.
        rows[r] = row;
    }
    return rows;
}

// Checks the converted file against the writer's JSON: the rows, the id counters, the types of the
// sizes and the index on Album. The queries sort by id, so the JSON must list songs and albums in
// that order too. The first mismatch leaves this function, and the checks after it do not run.
void compareCatalogue(const QString& file, const QJsonObject& expected) {
    QCOMPARE(tableRows(file, QStringLiteral("SELECT Song_ID, Song_Name, Artist, CD_Location, "
                                            "File_size FROM Song ORDER BY Song_ID")),
             withEmptyTexts(expected[QStringLiteral("Song")].toArray(), {1, 2, 3}));
    QCOMPARE(tableRows(file, QStringLiteral("SELECT Album_ID, Album_Name FROM Album ORDER BY "
                                            "Album_ID")),
             withEmptyTexts(expected[QStringLiteral("Album")].toArray(), {1}));
    // The links in the order the Jet file holds them.
    QCOMPARE(tableRows(file, QStringLiteral("SELECT Song_ID, Album_ID FROM Song_With_Album ORDER "
                                            "BY rowid")),
             expected[QStringLiteral("Song_With_Album")].toArray());
    // sqlite_sequence holds the highest id AUTOINCREMENT has given out in each table. It is
    // compared with the last ids of the fixture, not with the largest id present, so that new rows
    // go on from where the old catalogue stopped. An entry for a further table would fail the
    // comparison as well.
    QCOMPARE(
        tableRows(file, QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name")),
        (QJsonArray{QJsonArray{QStringLiteral("Album"), expected[QStringLiteral("album_last")]},
                    QJsonArray{QStringLiteral("Song"), expected[QStringLiteral("song_last")]}}));
    // Each size keeps its kind (an integer, a fraction, a text), as far as
    // the column's INTEGER affinity lets it.
    QJsonArray kinds;
    for (const QJsonValue& song : expected[QStringLiteral("Song")].toArray()) {
        const QVariant size = song.toArray()[4].toVariant();
        // Works out what typeof() should say. A null gives "null" and a string "text"; a number
        // gives "real" only if it has a fraction, so 3.5 is "real" while 3.0 is "integer", as
        // INTEGER affinity stores 3.0 as 3. Comparing the rows alone is not enough for this, as
        // JSON has a single type for numbers.
        kinds.append(QJsonArray{size.isNull()                         ? QStringLiteral("null")
                                : size.typeId() == QMetaType::QString ? QStringLiteral("text")
                                : size.typeId() == QMetaType::Double &&
                                        size.toDouble() != std::floor(size.toDouble())
                                    ? QStringLiteral("real")
                                    : QStringLiteral("integer")});
    }
    QCOMPARE(tableRows(file, QStringLiteral("SELECT typeof(File_size) FROM Song ORDER BY Song_ID")),
             kinds);
    // An INTEGER PRIMARY KEY, which AUTOINCREMENT requires, has no entry in the index list, so it
    // does not add to this count. The name "unique" is quoted because it is also an SQL keyword.
    const QJsonArray unique = tableRows(
        file, QStringLiteral("SELECT count(*) FROM pragma_index_list('Album') WHERE \"unique\""));
    QCOMPARE(unique[0].toArray()[0].toInt() == 1,
             expected[QStringLiteral("unique_albums")].toBool());
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds a test from the slot of the same
// name ending in _data. The tests share no state: each that writes files makes its own temporary
// folder. Most run the command-line tool as a user would; damagedFiles calls JetReader directly,
// and realAccessFiles does both.
class TestConvert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsEveryRow_data();
    void convertsEveryRow();
    void inPlace();
    void readOnlyFolder();
    void inPlaceWithoutHardLinks();
    void refusals_data();
    void refusals();
    void damagedFiles();
    void realAccessFiles();
    void otherCommandsRefuseJetFiles();
};

void TestConvert::convertsEveryRow_data() {
    QTest::addColumn<QString>("fixture");
    // The fixture's name is also the name of the data row, so one case can be run alone, as in
    // convertsEveryRow:jet4-unique.
    for (const char* f : {"jet4", "jet3-1252", "jet3-1251", "jet4-unique", "jet4-lowercase",
                          "jet4-double-size", "jet4-text-size", "jet4-money-size", "jet3-int-size"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TestConvert::convertsEveryRow() {
    QFETCH(QString, fixture);
    QTemporaryDir dir;
    const QString jet = dir.filePath(QStringLiteral("old.mdb"));
    const QJsonObject expected = makeFixture(fixture, jet);
    // Without this a writer that failed would leave nothing to compare with, and the failures
    // further down would point at the conversion.
    QVERIFY(!expected.isEmpty());
    const QByteArray before = fileBytes(jet);

    const Run r = runTool({QStringLiteral("convert"), jet, QStringLiteral("new.mdb")}, dir.path());
    QCOMPARE(r.status, 0);
    // This message is expected for each fixture of the data table, so a new one must also hold a
    // table Notes and a column Song.Rating. Case is ignored, so a fixture may spell these names
    // differently.
    QVERIFY2(r.out.contains(QStringLiteral("Left behind in the Jet file (this version does not use "
                                           "them): the table Notes; the column Song.Rating."),
                            Qt::CaseInsensitive),
             qPrintable(r.out));
    QCOMPARE(fileBytes(jet), before);
    compareCatalogue(dir.filePath(QStringLiteral("new.mdb")), expected);
    // Searched at once, through the texts the open for writing built.
    const Run s =
        runTool({QStringLiteral("search"), QStringLiteral("--catalog"), QStringLiteral("new.mdb"),
                 QStringLiteral("--artist"), QStringLiteral("O'Brien")},
                dir.path());
    QCOMPARE(s.status, 0);
    QVERIFY2(s.out.contains(QStringLiteral("It's \"quoted\"")), qPrintable(s.out));
    const Run check = runTool({QStringLiteral("check"), QStringLiteral("new.mdb")}, dir.path());
    QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
}

void TestConvert::inPlace() {
    QTemporaryDir dir;
    const QString jet = dir.filePath(QStringLiteral("mpeg3.mdb"));
    const QJsonObject expected = makeFixture(QStringLiteral("jet4"), jet);
    // Read before the conversion, as afterwards this path holds the new catalogue and the old
    // bytes are to be found under the kept name.
    const QByteArray before = fileBytes(jet);

    const Run r = runTool({QStringLiteral("convert"), QStringLiteral("mpeg3.mdb")}, dir.path());
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains(QStringLiteral("The Jet file was kept as \"mpeg3-jet.mdb\"")),
             qPrintable(r.out));
    QCOMPARE(fileBytes(dir.filePath(QStringLiteral("mpeg3-jet.mdb"))), before);
    compareCatalogue(jet, expected);
    // Nothing else left in the folder (the new file's scratch name, a journal).
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("mpeg3-jet.mdb"), QStringLiteral("mpeg3.mdb"),
                          QStringLiteral("mpeg3.mdb.json")}));
    // Again: it is a catalogue now, and the kept name is taken anyway.
    const Run again = runTool({QStringLiteral("convert"), QStringLiteral("mpeg3.mdb")}, dir.path());
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains(QStringLiteral("mpeg3-jet.mdb")), qPrintable(again.err));

    // The kept name taken: refused, nothing changed.
    QTemporaryDir dir2;
    const QString jet2 = dir2.filePath(QStringLiteral("mpeg3.mdb"));
    makeFixture(QStringLiteral("jet3-1252"), jet2);
    const QByteArray before2 = fileBytes(jet2);
    // The content only has to be recognisable: the check below that it is still "mine" shows that
    // the file in the way was not replaced.
    writeBytes(dir2.filePath(QStringLiteral("mpeg3-jet.mdb")), "mine");
    const Run taken =
        runTool({QStringLiteral("convert"), QStringLiteral("mpeg3.mdb")}, dir2.path());
    QCOMPARE(taken.status, 1);
    QVERIFY2(taken.err.contains(QStringLiteral("\"mpeg3-jet.mdb\", is taken")),
             qPrintable(taken.err));
    QCOMPARE(fileBytes(jet2), before2);
    QCOMPARE(fileBytes(dir2.filePath(QStringLiteral("mpeg3-jet.mdb"))), QByteArray("mine"));

    // Never over an existing new file.
    writeBytes(dir2.filePath(QStringLiteral("new.mdb")), "other");
    const Run exists =
        runTool({QStringLiteral("convert"), QStringLiteral("mpeg3.mdb"), QStringLiteral("new.mdb")},
                dir2.path());
    QCOMPARE(exists.status, 1);
    QVERIFY2(exists.err.contains(QStringLiteral("already exists")), qPrintable(exists.err));
    QCOMPARE(fileBytes(dir2.filePath(QStringLiteral("new.mdb"))), QByteArray("other"));

    // A symbolic link: refused, naming its target.
    QVERIFY(QFile::link(jet2, dir2.filePath(QStringLiteral("link.mdb"))));
    const Run link = runTool({QStringLiteral("convert"), QStringLiteral("link.mdb")}, dir2.path());
    QCOMPARE(link.status, 1);
    QVERIFY2(link.err.contains(
                 QStringLiteral("symbolic link to \"%1\"").arg(QDir::toNativeSeparators(jet2))),
             qPrintable(link.err));
    // The kept name is built from the name given on the command line, so link.mdb would have led
    // to link-jet.mdb. Neither that file nor a change to the link's target may result.
    QVERIFY(!QFileInfo::exists(dir2.filePath(QStringLiteral("link-jet.mdb"))));
    QCOMPARE(fileBytes(jet2), before2);
}

void TestConvert::readOnlyFolder() {
    // A folder that cannot be written (a CD-ROM): in place is refused with
    // the advice to name a new file, which then works. Root may write
    // anything, so as root the tool runs as nobody.
    QTemporaryDir dir(QStringLiteral("/tmp/plinkard-convert-ro-XXXXXX"));
    QTemporaryDir out(QStringLiteral("/tmp/plinkard-convert-out-XXXXXX"));
    const QString jet = dir.filePath(QStringLiteral("mpeg3.mdb"));
    makeFixture(QStringLiteral("jet4"), jet);
    // Removed while the folder can still be written, so that the listing at the end has to show
    // the Jet file alone.
    QFile::remove(jet + QStringLiteral(".json"));
    const QByteArray before = fileBytes(jet);
    const auto readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), readable));
    // QTemporaryDir makes folders that only their owner can enter. This one is opened to
    // everybody, so that the tool running as nobody can create the new file in it.
    QVERIFY(QFile::setPermissions(out.path(), readable | QFile::WriteOwner | QFile::WriteGroup |
                                                  QFile::WriteOther));
    std::function<void()> asNobody;
    // For an ordinary user asNobody stays empty and the tool runs as that user, whom the missing
    // write permission already stops.
    if (geteuid() == 0)
        asNobody = [] {
            // The group has to go first: once setuid has given up root, the process may no longer
            // change its group. If either call fails, _exit ends the process with 99, a status
            // these tests do not accept, so the tool is never tried as root by mistake.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        };
    const Run r = runTool({QStringLiteral("convert"), jet}, QStringLiteral("/"), {}, asNobody);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("its folder cannot be written")) &&
                 r.err.contains(QStringLiteral("convert JETFILE NEWFILE")),
             qPrintable(r.err));
    const QString target = out.filePath(QStringLiteral("mpeg3.mdb"));
    const Run to =
        runTool({QStringLiteral("convert"), jet, target}, QStringLiteral("/"), {}, asNobody);
    // Write permission is given back before the remaining checks, any of which may return early,
    // as QTemporaryDir cannot delete the file from a folder it may not write.
    QFile::setPermissions(dir.path(), readable | QFile::WriteOwner);
    QVERIFY2(to.status == 0, qPrintable(to.err));
    QCOMPARE(tableRows(target, QStringLiteral("SELECT count(*) FROM Song"))[0].toArray()[0].toInt(),
             8);
    QCOMPARE(fileBytes(jet), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("mpeg3.mdb")});
}

void TestConvert::inPlaceWithoutHardLinks() {
    // Where the file system refuses a hard link, the old file is kept by a
    // copy. The kernel refuses one to a user who owns the file and may not
    // write it (fs.protected_hardlinks), so root's file is converted as
    // nobody in a folder nobody may write.
    if (geteuid() != 0)
        QSKIP("needs root, to run the tool as nobody on root's file");
    QTemporaryDir dir(QStringLiteral("/tmp/plinkard-convert-copy-XXXXXX"));
    const QString jet = dir.filePath(QStringLiteral("mpeg3.mdb"));
    const QJsonObject expected = makeFixture(QStringLiteral("jet3-1251"), jet);
    QFile::remove(jet + QStringLiteral(".json"));
    // Qt keeps permissions as one hexadecimal digit each for owner, user, group and others, and 7
    // is read, write and execute. No sticky bit is set; with it, nobody could not rename or
    // replace root's file here.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray before = fileBytes(jet);
    struct stat old {};
    // The inode number tells afterwards how the old file was kept. A hard link shares the number
    // of the original, while a copy is a file of its own with another number.
    QVERIFY(::stat(QFile::encodeName(jet).constData(), &old) == 0);
    const Run r =
        runTool({QStringLiteral("convert"), QStringLiteral("mpeg3.mdb")}, dir.path(), {}, [] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        });
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QString kept = dir.filePath(QStringLiteral("mpeg3-jet.mdb"));
    struct stat keptStat {};
    QVERIFY(::stat(QFile::encodeName(kept).constData(), &keptStat) == 0);
    // With the same inode the conversion went through a link and the copying was not exercised, so
    // the test is skipped rather than passed. That the conversion itself succeeded has been
    // checked by then.
    if (keptStat.st_ino == old.st_ino)
        QSKIP("the kernel allowed the hard link here (fs.protected_hardlinks is off)");
    QCOMPARE(fileBytes(kept), before);
    compareCatalogue(jet, expected);
}

void TestConvert::refusals_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("patch"); // offset:hexbytes, or "truncate:N", or empty
    QTest::addColumn<QString>("message");
    QTest::newRow("no Album table")
        << "jet4-no-album" << QByteArray()
        << "lacks the table Album. It holds the tables Song, Song_With_Album, Notes.";
    QTest::newRow("no Artist column")
        << "jet4-no-artist" << QByteArray() << "lacks the column Song.Artist.";
    QTest::newRow("an id twice") << "jet4-duplicate-id" << QByteArray()
                                 << "the song 3 cannot be kept, as another row of its table "
                                    "has the same id";
    QTest::newRow("password") << "jet4-password" << QByteArray()
                              << "it is protected by a database password";
    QTest::newRow("encrypted") << "jet4-encrypted" << QByteArray() << "it is encrypted";
    QTest::newRow("ACE") << "jet4" << QByteArray("20:02") << "Access 2007 or later database";
    QTest::newRow("not Jet") << "jet4" << QByteArray("4:41") << "it is not a Jet database";
    QTest::newRow("truncated to a page")
        << "jet4" << QByteArray("truncate:4096") << "is not a whole number of 4096-byte pages";
    // Jet 3 pages have 2048 bytes, so this takes off exactly the last page. The size is still a
    // whole number of pages, and the loss has to be noticed by other means than the size.
    QTest::newRow("truncated by pages")
        << "jet3-1252" << QByteArray("truncate:-2048") << "the file is damaged or truncated";
    // With pages of 4096 bytes, offset 8192 is the start of page 2, whose first eight bytes are
    // overwritten.
    QTest::newRow("MSysObjects overwritten")
        << "jet4" << QByteArray("8192:ffffffffffffffff") << "the file is damaged";
    // The Song table's definition (page 4) counting 2^31 - 1 indexes.
    QTest::newRow("an index count beyond reason")
        << "jet4" << QByteArray("16431:ffffff7f") << "the indexes of the table Song cannot be read";
}

void TestConvert::refusals() {
    QFETCH(QString, fixture);
    QFETCH(QByteArray, patch);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString jet = dir.filePath(QStringLiteral("mpeg3.mdb"));
    makeFixture(fixture, jet);
    QByteArray bytes = fileBytes(jet);
    if (patch.startsWith("truncate:")) {
        // The number begins after the nine characters of "truncate:". A positive one is the new
        // size in bytes; a negative one is taken off the end, so -2048 leaves all but the last
        // 2048 bytes.
        const int n = patch.mid(9).toInt();
        bytes.truncate(n > 0 ? n : bytes.size() + n);
    } else if (!patch.isEmpty()) {
        const auto parts = patch.split(':');
        // The offset is decimal and the bytes are hexadecimal, two digits each. "16431:ffffff7f"
        // replaces four bytes from offset 16431, which is 4 * 4096 + 47, and read with the lowest
        // byte first they are 0x7fffffff. As many bytes go in as come out, so everything after
        // them keeps its place.
        bytes.replace(parts[0].toInt(), parts[1].size() / 2, QByteArray::fromHex(parts[1]));
    }
    writeBytes(jet, bytes);
    QFile::remove(jet + QStringLiteral(".json"));
    // Both forms of the command run on the same file, in place first. The second run is meaningful
    // only because the first must leave the folder and the file unchanged, which is checked after
    // each.
    for (const QStringList& args :
         {QStringList{QStringLiteral("convert"), QStringLiteral("mpeg3.mdb")},
          QStringList{QStringLiteral("convert"), QStringLiteral("mpeg3.mdb"),
                      QStringLiteral("new.mdb")}}) {
        const Run r = runTool(args, dir.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Nothing left behind, the Jet file as it was.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("mpeg3.mdb")});
        QCOMPARE(fileBytes(jet), bytes);
    }
}

void TestConvert::damagedFiles() {
    // Every page cut short and bytes changed all over: refused or read,
    // never a crash (the sanitized build runs this too).
    QTemporaryDir dir;
    for (const char* fixture : {"jet4", "jet3-1251"}) {
        const QString jet = dir.filePath(QString::fromLatin1(fixture) + QStringLiteral(".mdb"));
        makeFixture(QString::fromLatin1(fixture), jet);
        const QByteArray good = fileBytes(jet);
        std::vector<QByteArray> damaged;
        // The cuts are 0, 997, 1994 and so on, starting with an empty file. As 997 is odd, they
        // fall at ever different places within a page instead of on the page boundaries.
        for (qsizetype cut = 0; cut < good.size(); cut += 997)
            damaged.push_back(good.left(cut));
        // Marks where the shortened copies end in the list. Those before it must be refused; the
        // altered ones after it may also be read without complaint, as a changed byte can lie
        // where nothing depends on it.
        const size_t cuts = damaged.size();
        // A fixed seed makes the same damage on every run, so a failure can be repeated. It starts
        // afresh for each fixture, and the unsigned arithmetic simply wraps at 32 bits.
        quint32 seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (int i = 0; i < 300; ++i) {
            QByteArray b = good;
            // Between one and eight changes, by turns: i = 0 makes one, i = 7 makes eight, i = 8
            // one again. Two may hit the same place, and a new byte may equal the old one.
            for (int k = 0; k < 1 + i % 8; ++k) {
                const qsizetype at = qsizetype(next() % quint32(good.size()));
                // The byte is taken from bits 16 to 23, as the lowest bits of a generator of this
                // kind repeat after very few steps.
                b[at] = char(next() >> 16);
            }
            damaged.push_back(b);
        }
        for (size_t i = 0; i < damaged.size(); ++i) {
            bool refused = false;
            try {
                // Opening, checking the other tables and reading each table all happen inside the
                // try, as damage may show at any of these steps. Only Error counts as a refusal:
                // another exception would leave the test and fail it, and as the reader runs in
                // this process, a crash would end the whole test program.
                JetReader reader(damaged[i], QStringLiteral("damaged.mdb"));
                reader.checkOtherTables({});
                for (const QString& t : reader.tables())
                    reader.read(t, {}, [](const QVariantList&) {});
            } catch (const Error&) {
                refused = true;
            }
            // Whatever a cut takes, it is found.
            if (i < cuts)
                QVERIFY2(refused, qPrintable(QStringLiteral("cut at %1").arg(damaged[i].size())));
        }
    }
}

void TestConvert::realAccessFiles() {
    // Made by Access itself: Jet 4 text in several scripts, compressed and
    // not, and a Jet 3 file; neither is a catalogue.
    const QString data = QStringLiteral(PLINKARD_TEST_DATA "/jackcess/");
    JetReader jet4(data + QStringLiteral("testUnicodeCompV2003.mdb"));
    QCOMPARE(jet4.kind(), JetKind::Jet4);
    QCOMPARE(jet4.tables(), QStringList{QStringLiteral("Table")});
    QStringList texts;
    jet4.read(QStringLiteral("Table"), {QStringLiteral("id"), QStringLiteral("UNICODE")},
              [&](const QVariantList& v) {
                  texts << QStringLiteral("%1 %2").arg(v[0].toLongLong()).arg(v[1].toString());
              });
    // Only the first four rows are compared. The two Greek letters written as escapes have
    // canonically equivalent code points elsewhere in Unicode, and QString compares code units, so
    // an editor that normalised the text would break the comparison if they were typed directly.
    QCOMPARE(texts.mid(0, 4), (QStringList{QStringLiteral("1 only ascii chars"),
                                           QStringLiteral("2 ääkkösiä"), QStringLiteral("3 Мир"),
                                           QStringLiteral("4 ϰαὶ τ\u1F79τ' ἐγὼ Κ\u1F7Bϰλωπα")}));

    JetReader jet3(data + QStringLiteral("testV1997.mdb"));
    QCOMPARE(jet3.kind(), JetKind::Jet3);
    QStringList rows;
    // The values arrive in the order the columns are asked for, so v[2] is E whatever its position
    // in the table.
    jet3.read(QStringLiteral("Table1"),
              {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("E")},
              [&](const QVariantList& v) {
                  rows << QStringLiteral("%1|%2|%3")
                              .arg(v[0].toString(), v[1].toString(), v[2].toString());
              });
    QCOMPARE(rows,
             (QStringList{QStringLiteral("a|b|0"), QStringLiteral("abcdefg|hijklmnop|333333333")}));

    QTemporaryDir dir;
    for (const auto& [file, tables] :
         {std::pair{QStringLiteral("testUnicodeCompV2003.mdb"), QStringLiteral("the table Table.")},
          std::pair{QStringLiteral("testV1997.mdb"),
                    QStringLiteral("the tables Table1, Table2, Table3, Table4.")}}) {
        // A new file is always named, so that the test data is not converted in place. The
        // expected messages also cover both wordings, "the table" for one and "the tables" for
        // several.
        const Run r = runTool({QStringLiteral("convert"), data + file, QStringLiteral("new.mdb")},
                              dir.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("lacks the tables Song, Album, Song_With_Album. It "
                                               "holds ") +
                                tables),
                 qPrintable(r.err));
        // This matters to the next round too, which uses the same name in the same folder and
        // would otherwise be refused because the file exists.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("new.mdb"))));
    }
}

void TestConvert::otherCommandsRefuseJetFiles() {
    QTemporaryDir dir;
    const QString jet = dir.filePath(QStringLiteral("mpeg3.mdb"));
    makeFixture(QStringLiteral("jet3-1252"), jet);
    const QByteArray before = fileBytes(jet);
    // The folder to import has to exist, so that the import is refused because of the catalogue
    // and not for want of its source.
    QDir(dir.path()).mkdir(QStringLiteral("tree"));
    for (const QStringList& args :
         {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("cds")},
          QStringList{QStringLiteral("check")}, QStringList{QStringLiteral("duplicates")},
          QStringList{QStringLiteral("backup"), QStringLiteral("copy.mdb")},
          QStringList{QStringLiteral("import"), QStringLiteral("--cd"), QStringLiteral("X"),
                      QStringLiteral("tree")}}) {
        // No catalogue is named here: the commands find mpeg3.mdb in the folder they run in, and
        // the message must give that name in the command it advises.
        const Run r = runTool(args, dir.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("is a catalogue of the first version")) &&
                     r.err.contains(QStringLiteral("plinkard-catalog convert mpeg3.mdb")),
                 qPrintable(args.join(u' ') + QStringLiteral(": ") + r.err));
    }
    // One comparison after the loop is enough, as a write by any of the commands would still show
    // here.
    QCOMPARE(fileBytes(jet), before);
}

// Runs with a QCoreApplication, so the test needs no display. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConvert)
#include "test_convert.moc"

// The result window's rows: stored compactly and sorted through a
// permutation, they show the same texts in the same order as rows kept as
// plain strings and sorted with QCollator in the user's locale.
#include "resultmodel.h"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

using namespace plinkard;
using namespace Qt::Literals::StringLiterals;

namespace {

using Row = std::array<QString, ResultModel::ColumnCount>;

// The order of a stable sort by each text, compared by QCollator in the
// sorting locale with letter case ignored; File Size texts that are numbers
// by the number, after the empty text and before the other texts.
void referenceSort(std::vector<Row>& rows, int column, Qt::SortOrder order) {
    QCollator collator(SortLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto compare = [&](const QString& a, const QString& b) {
        if (column == ResultModel::FileSizeColumn && !a.isEmpty() && !b.isEmpty()) {
            const std::optional<qint64> x = StoredFileSize(a), y = StoredFileSize(b);
            if (x && y)
                return *x < *y ? -1 : *x > *y ? 1 : 0;
            if (x || y)
                return x ? -1 : 1;
        }
        return collator.compare(a, b);
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const int cmp = compare(a[size_t(column)], b[size_t(column)]);
        return order == Qt::AscendingOrder ? cmp < 0 : cmp > 0;
    });
}

// The rows on show, as their texts were set.
std::vector<Row> shown(const ResultModel& model) {
    std::vector<Row> rows(size_t(model.rowCount()));
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            rows[size_t(r)][size_t(c)] = model.text(r, c);
    return rows;
}

// Rows of texts each made of a few random pieces, sorted by one column after
// another and both ways: each sort keeps the order of rows that compare
// equal, as shown before it, as a stable sort of the plain rows does.
void checkSorts(const QStringList& pieces, int piecesPerText, int rowCount = 500) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::vector<Row> reference;
    ResultModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.beginAppend();
    for (int i = 0; i < rowCount; ++i) {
        Row row;
        for (QString& text : row)
            for (int p = 0; p < piecesPerText; ++p)
                text += pieces[pick(rng)];
        const int item = model.append(row[0]);
        for (int c = 1; c < ResultModel::ColumnCount; ++c)
            model.setText(item, c, row[size_t(c)]);
        reference.push_back(row);
    }
    model.endAppend();
    QVERIFY(shown(model) == reference);

    const std::pair<int, Qt::SortOrder> sorts[] = {
        {2, Qt::AscendingOrder},  {0, Qt::AscendingOrder}, {4, Qt::AscendingOrder},
        {1, Qt::DescendingOrder}, {3, Qt::AscendingOrder}, {0, Qt::AscendingOrder}};
    for (const auto& [column, order] : sorts) {
        model.sort(column, order);
        referenceSort(reference, column, order);
        QVERIFY2(shown(model) == reference, qPrintable(u"column %1"_s.arg(column)));
    }
}

} // namespace

class TestResultModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Texts that repeat in every letter case, sorted by one column after
    // another and both ways: each sort keeps the order of rows that compare
    // equal, as shown before it.
    // A File Size in bytes is shown readably and sorted by the number; any
    // other text stays as stored and comes after the numbers.
    void fileSizes() {
        QLocale::setDefault(QLocale::c());
        const QStringList stored{u"4200000"_s, u"999"_s, QString(), u"1000"_s,
                                 u"big"_s,     u"-5"_s,  u"10"_s,   u"0"_s};
        ResultModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString& size : stored)
            model.setText(model.append(u"A"_s), ResultModel::FileSizeColumn, size);
        auto column = [&](int role) {
            QStringList out;
            for (int r = 0; r < model.rowCount(); ++r)
                out << model.index(r, ResultModel::FileSizeColumn).data(role).toString();
            return out;
        };
        QCOMPARE(column(Qt::DisplayRole),
                 (QStringList{u"4.2 MB"_s, u"999 bytes"_s, QString(), u"1.0 kB"_s, u"big"_s,
                              u"-5"_s, u"10 bytes"_s, u"0 bytes"_s}));
        QCOMPARE(model.index(0, ResultModel::FileSizeColumn).data(Qt::ToolTipRole).toString(),
                 u"4200000 bytes"_s);
        model.sort(ResultModel::FileSizeColumn);
        QCOMPARE(column(Qt::DisplayRole),
                 (QStringList{QString(), u"-5"_s, u"0 bytes"_s, u"10 bytes"_s, u"999 bytes"_s,
                              u"1.0 kB"_s, u"4.2 MB"_s, u"big"_s}));
        model.sort(ResultModel::FileSizeColumn, Qt::DescendingOrder);
        QCOMPARE(model.text(0, ResultModel::FileSizeColumn), u"big"_s);
        QCOMPARE(model.text(1, ResultModel::FileSizeColumn), u"4200000"_s);
        QLocale::setDefault(QLocale::system());
    }

    void sortsAsPlainRows() {
        checkSorts({u"1"_s, u"-"_s, u"a"_s, u"A"_s, u"b"_s, u"É"_s, u"é"_s, u"ß"_s, u"ẞ"_s, u"σ"_s,
                    u"Σ"_s, u"ς"_s, u"😀"_s, u" "_s, u"10"_s, u"9"_s, u"z"_s, u"Longer Title "_s,
                    QString()},
                   2);
    }

    // Enough different texts that their keys are made in parts.
    void sortsManyTexts() {
        QStringList pieces;
        for (const QString& word :
             {u"rain"_s, u"Été"_s, u"o'clock"_s, u"Köln"_s, u"ΣΟΣ"_s, u"niño"_s, u"Ab"_s})
            for (int i = 0; i < 6; ++i)
                pieces << word + QString::number(i) + u' ';
        checkSorts(pieces, 4, 30000);
    }

    // Texts that agree over many units, that end in zero characters or hold
    // them, and that are one the other's start.
    void sortsLongSharedStartsAndZeros() {
        checkSorts({u"A Long Shared Start Of Forty Units Or So"_s, u"a long shared start "_s,
                    QString(QChar(0)), QString(2, QChar(0)), u"x"_s, u"X\0"_s, u"é"_s, u"Ω"_s,
                    QString()},
                   4);
    }

    // The user's locale decides the order, letters first, then accents;
    // letter case makes no difference, so texts that differ in it alone
    // keep the order they had.
    void sortsInTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("sorted");
        const QStringList artists = {u"Zappa"_s,  u"Édith Piaf"_s, u"Oasis"_s,     u"edith piaf"_s,
                                     u"Eagles"_s, u"Örebro"_s,     u"Edith Piaf"_s};
        QTest::newRow("English") << u"en_GB"_s << artists
                                 << QStringList{u"Eagles"_s,     u"edith piaf"_s, u"Edith Piaf"_s,
                                                u"Édith Piaf"_s, u"Oasis"_s,      u"Örebro"_s,
                                                u"Zappa"_s};
        QTest::newRow("Swedish, Ö after Z")
            << u"sv_SE"_s << artists
            << QStringList{u"Eagles"_s, u"edith piaf"_s, u"Edith Piaf"_s, u"Édith Piaf"_s,
                           u"Oasis"_s,  u"Zappa"_s,      u"Örebro"_s};
        QTest::newRow("the C locale sorts as English")
            << u"C"_s << artists
            << QStringList{u"Eagles"_s, u"edith piaf"_s, u"Edith Piaf"_s, u"Édith Piaf"_s,
                           u"Oasis"_s,  u"Örebro"_s,     u"Zappa"_s};
        QTest::newRow("German, ß as ss")
            << u"de_DE"_s << QStringList{u"Strauss"_s, u"Straße"_s, u"Strasse"_s, u"Strauß"_s}
            << QStringList{u"Strasse"_s, u"Straße"_s, u"Strauss"_s, u"Strauß"_s};
    }
    void sortsInTheLocale() {
        QFETCH(QString, locale);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, sorted);
        const QLocale previous;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
        ResultModel model;
        for (const QString& t : texts)
            model.setText(model.append(t), 1, t);
        for (const int column : {0, 1}) {
            model.sort(column);
            QStringList shown;
            for (int r = 0; r < model.rowCount(); ++r)
                shown << model.text(r, column);
            QCOMPARE(shown, sorted);
        }
        model.sort(0, Qt::DescendingOrder);
        QCOMPARE(model.text(0, 0), sorted.last());
    }

    // A shared column's text given as the very string of the row before, or
    // as another length of the same characters, reads as given.
    void textsGivenAsOneString() {
        static const char16_t chars[] = u"Noël Vol. 3";
        const QString whole = QString::fromRawData(reinterpret_cast<const QChar*>(chars), 11);
        const QString start = QString::fromRawData(reinterpret_cast<const QChar*>(chars), 4);
        const QStringList texts = {whole, whole, start, start, whole, u"Noël"_s, start, whole};
        ResultModel model;
        for (const QString& t : texts)
            model.setText(model.append(t), 2, t);
        for (int r = 0; r < int(texts.size()); ++r) {
            QCOMPARE(model.text(r, 0), texts[r]);
            QCOMPARE(model.text(r, 2), texts[r]);
        }
    }

    // After a sort a selection stays on its row, a row's text is set where
    // it is shown, and rows appended come last.
    void afterASort() {
        ResultModel model;
        for (const QString& artist : {u"b"_s, u"c"_s, u"a"_s})
            model.setText(model.append(artist), 1, artist + u" song"_s);
        const QPersistentModelIndex c = model.index(1, 1);
        model.sort(0);
        QCOMPARE(model.text(0, 0), u"a"_s);
        QCOMPARE(c.row(), 2);
        QCOMPARE(c.data().toString(), u"c song"_s);
        model.setText(0, 1, u"first"_s);
        QCOMPARE(model.text(0, 1), u"first"_s);
        QCOMPARE(model.text(2, 1), u"c song"_s);
        const int added = model.append(u"0"_s);
        QCOMPARE(added, 3);
        model.setText(added, 1, u"new"_s);
        QCOMPARE(model.text(3, 0), u"0"_s);
        QCOMPARE(model.text(3, 1), u"new"_s);
        model.sort(0);
        QCOMPARE(model.text(0, 1), u"new"_s);
    }
};

QTEST_GUILESS_MAIN(TestResultModel)
#include "test_resultmodel.moc"

// The name order's cases (CompareNames in nameorder.h), one table for every
// test of that order: each row two names, first before second.
#pragma once

#include <QString>
#include <QTest>

namespace plinkard::test {

inline void NameOrderRows() {
    using namespace Qt::Literals::StringLiterals;
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // By the upper-case form: the characters between "Z" and "a" come after
    // every letter.
    QTest::newRow("[ after letters") << u"zebra"_s << u"[A] a"_s;
    QTest::newRow("letters before [") << u"Zed"_s << u"[A]"_s;
    QTest::newRow("_ after letters") << u"Zz"_s << u"_x"_s;
    QTest::newRow("` after letters") << u"z"_s << u"`"_s;
    QTest::newRow("[ before ]") << u"[B"_s << u"]A"_s;
    QTest::newRow("case ignored first") << u"a2"_s << u"A3"_s;
    QTest::newRow("letter case ignored first") << u"apple"_s << u"Banana"_s;
    QTest::newRow("then the characters: upper first") << u"Ab"_s << u"ab"_s;
    QTest::newRow("then code points") << u"Disc"_s << u"disc"_s;
    QTest::newRow("prefix first") << u"ab"_s << u"ABc"_s;
    QTest::newRow("a longer name after its start") << u"disc"_s << u"Disc "_s;
    QTest::newRow("accented after plain") << u"F"_s << u"é"_s;
    QTest::newRow("accented letters by code point") << u"Zebra"_s << u"ärger"_s;
    // Simple upper case keeps one code point: "ß" stays itself, it does not
    // become "SS".
    QTest::newRow("sharp s after S") << u"SSZ"_s << u"ß"_s;
    QTest::newRow("sharp s is not SS") << u"st"_s << u"ßa"_s;
    QTest::newRow("dž by its capital") << u"\u01C4"_s << u"\u01C6"_s;
    // Code points, not UTF-16 units: U+1F600 after U+FF21.
    QTest::newRow("beyond the basic plane") << u"\uFF41"_s << u"\U0001F600"_s;
    QTest::newRow("code points past U+FFFF after U+FFxx")
        << u"\uFF21"_s << QString::fromUcs4(U"\U0001D400");
}

} // namespace plinkard::test

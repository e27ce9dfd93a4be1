// The method codes as stored and the names the drive page and the drive report give them.

#include "engine/OverwriteMethods.h"

#include <QtTest>

class TestOverwriteMethods : public QObject
{
    Q_OBJECT

private slots:
    void storedCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint32_t>("code");
        QTest::newRow("absent") << QString() << 0u;
        QTest::newRow("not a number") << QStringLiteral("Gutmann") << 0u;
        QTest::newRow("negative") << QStringLiteral("-3") << 0u;
        QTest::newRow("8") << QStringLiteral("8") << 8u;
        QTest::newRow("10") << QStringLiteral("10") << 10u;
        QTest::newRow("11 names no method") << QStringLiteral("11") << 0u;
        QTest::newRow("12") << QStringLiteral("12") << 12u;
        QTest::newRow("13") << QStringLiteral("13") << 0u;
        QTest::newRow("too big") << QStringLiteral("4294967308") << 0u;
    }

    void storedCode()
    {
        QFETCH(QString, text);
        QFETCH(uint32_t, code);
        QCOMPARE(WipeAlgorithmFromText(text), code);
    }

    void radioTexts()
    {
        const QStringList expected = {
            "Zeroes", "Pseudo Random", "Pseudo Random and Zeroes", "DoD 5220.22-M (3 passes)",
            "DoD 5200.28-STD (7 passes)", "Russian Standard - GOST", "B.Schneier's Algorithm (7 passes)",
            "German Standard, VSITR (7 passes)", "Peter Gutmann (35 Passes)", "US Army AR 380-19",
            "North Atlantic Treaty Organization (NATO) Standard", "", "US Air Force, AFSSI 5020"};
        for (uint32_t code = 0; code < 13; ++code)
            QCOMPARE(DriveRadioText(code), expected[int(code)]);
        QCOMPARE(DriveReportName(11), QString());
    }
};

QTEST_GUILESS_MAIN(TestOverwriteMethods)
#include "tst_overwritemethods.moc"

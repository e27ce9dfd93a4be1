// The method catalogue: stored codes as every reader parses them, the names in each spelling,
// and the passes every code is written with.

#include "engine/OverwriteMethods.h"

#include <QtTest>

#include <set>

// Checks the method catalogue through its free functions, in three steps: stored text to code,
// code to display names and descriptions, and code to the wipe passes of the three engines. Qt
// Test runs each private slot as a test and first calls the slot of the same name ending in _data,
// whose rows then drive the test one at a time. The tests share no state, so they can run singly
// or in any order. A code that names no method is expected to behave as code 0 throughout.
class TestOverwriteMethods : public QObject
{
    Q_OBJECT

private slots:
    // A stored AlgoSelected or WipeAlgo, as text; anything that names no method is Zeroes.
    void storedCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint32_t>("code");
        // A null QString and an empty one are distinct values in Qt, so each has its own row.
        QTest::newRow("absent") << QString() << 0u;
        QTest::newRow("empty") << QStringLiteral("") << 0u;
        QTest::newRow("not a number") << QStringLiteral("Gutmann") << 0u;
        // The whole text has to be a number; a parser that stopped at the first bad character
        // would return 8 here.
        QTest::newRow("number and text") << QStringLiteral("8x") << 0u;
        QTest::newRow("fraction") << QStringLiteral("8.5") << 0u;
        QTest::newRow("negative") << QStringLiteral("-3") << 0u;
        QTest::newRow("minus one") << QStringLiteral("-1") << 0u;
        QTest::newRow("0") << QStringLiteral("0") << 0u;
        QTest::newRow("8") << QStringLiteral("8") << 8u;
        QTest::newRow("blanks around") << QStringLiteral(" 9\n") << 9u;
        QTest::newRow("10") << QStringLiteral("10") << 10u;
        // 11 is a gap inside the range, so a plain upper bound check against 12 would wrongly
        // accept it.
        QTest::newRow("11 names no method") << QStringLiteral("11") << 0u;
        QTest::newRow("12") << QStringLiteral("12") << 12u;
        QTest::newRow("13") << QStringLiteral("13") << 0u;
        // 4294967308 - 4294967296 = 12, a real method, so narrowing to 32 bits before the range
        // check would select it instead of 0.
        QTest::newRow("2^32 + 12 does not wrap to 12") << QStringLiteral("4294967308") << 0u;
        QTest::newRow("hexadecimal") << QStringLiteral("0x8") << 0u;
    }

    void storedCode()
    {
        QFETCH(QString, text);
        QFETCH(uint32_t, code);
        QCOMPARE(WipeAlgorithmFromText(text), code);
    }

    // Every spelling of every code, exactly as shown; a code that names no method shows the
    // name of the method it is written with, Zeroes.
    void names_data()
    {
        QTest::addColumn<uint32_t>("code");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("driveReport");
        QTest::addColumn<QString>("fileReport");
        QTest::newRow("0") << 0u << "Zeroes" << "Zeroes" << "Zeroes";
        QTest::newRow("1") << 1u << "Pseudo Random" << "Pseudo random" << "Pseudo random";
        QTest::newRow("2") << 2u << "Pseudo Random and Zeroes" << "Pseudo random & Zeroes" << "Pseudo random and Zeroes";
        QTest::newRow("3") << 3u << "DoD 5220.22-M (3 passes)" << "DoD 5200.22-M(3 passes)" << "DoD 5220.22-M(3 passes)";
        QTest::newRow("4") << 4u << "DoD 5200.28-STD (7 passes)" << "DoD 5200.28-STD(7 passes)" << "DoD 5200.28-STD(7 passes)";
        QTest::newRow("5") << 5u << "Russian Standard - GOST" << "Russian Standard - GOST" << "Russian Standard - Gost";
        QTest::newRow("6") << 6u << "B.Schneier's Algorithm (7 passes)" << "B.Schneiers's algorithm(7 passes)"
                           << "B.Schneier's algorithm(7 passes)";
        QTest::newRow("7") << 7u << "German Standard, VSITR (7 passes)" << "German Standard, VSITR(7 passes)"
                           << "German Standard, VSITR(7 passes)";
        QTest::newRow("8") << 8u << "Peter Gutmann (35 Passes)" << "Peter Gutmann,(35 passes)" << "Peter Gutmann,(35 passes)";
        QTest::newRow("9") << 9u << "US Army AR 380-19" << "US Army AR 380-19" << "US Army AR 380-19";
        QTest::newRow("10") << 10u << "North Atlantic Treaty Organization (NATO) Standard"
                            << "North Atlantic Treaty Organization - NATO Standard"
                            << "North Atlantic Treaty Organization\n-NATO Standard";
        QTest::newRow("11 reads as Zeroes") << 11u << "Zeroes" << "Zeroes" << "Zeroes";
        QTest::newRow("12") << 12u << "US Air Force, AFSSI 5020" << "US Air Force, AFSSI 5020" << "US Air Force, AFSSI 5020";
        QTest::newRow("13 reads as Zeroes") << 13u << "Zeroes" << "Zeroes" << "Zeroes";
        QTest::newRow("-1 reads as Zeroes") << uint32_t(-1) << "Zeroes" << "Zeroes" << "Zeroes";
    }

    void names()
    {
        QFETCH(uint32_t, code);
        // QTEST compares with the named column of the current row, so the column names here must
        // match those added in names_data.
        QTEST(DriveRadioText(code), "radio");
        QTEST(DriveReportName(code), "driveReport");
        QTEST(FileReportName(code), "fileReport");
        // This has force where WipeAlgorithmCode changes the code; for a code it returns
        // unchanged, both sides are the same call.
        QCOMPARE(DriveDescriptionLines(code), DriveDescriptionLines(WipeAlgorithmCode(code)));
    }

    void descriptions()
    {
        QCOMPARE(DriveDescriptionLines(0),
                 QStringList{"It is the fastest algorithm. It wipes all data by over writing zeroes in a single pass. "});
        // A failed QCOMPARE returns from the test, so last() is not reached on an empty list.
        QCOMPARE(DriveDescriptionLines(9).size(), 3);
        QCOMPARE(DriveDescriptionLines(9).last(), QStringLiteral("certain bytes and with their random compliments."));
    }

    // The list of methods walks the codes 0 to 10 and 12 once each, in order, and every method
    // has passes in each engine's table, as every code does (what names no method writes Zeroes).
    void everyMethodHasPasses()
    {
        std::vector<uint32_t> codes;
        for (const OverwriteMethod &method : OverwriteMethods()) {
            codes.push_back(method.code);
            // Addresses are compared, so the lookup must return the very entry of the list, not an
            // equal copy; the loop variable must stay a reference for the same reason.
            QCOMPARE(&OverwriteMethodOf(method.code), &method);
            // Each dereference reads a first character, so an empty string fails; the pointers
            // themselves must not be null.
            QVERIFY(*method.radioText && *method.driveReportName && *method.fileReportName && *method.description);
        }
        QCOMPARE(codes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
        const std::vector<WipePass> zeroes{{PassKind::Fixed, 0}};
        for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 255u, uint32_t(-1)}) {
            // Restates the list of codes above, so a new method has to be added in both places.
            const bool method = code <= 10 || code == 12;
            // Holds pointers to the returned vectors, which relies on the three functions
            // returning references and not temporaries.
            for (const std::vector<WipePass> *passes : {&DrivePasses(code), &FilePasses(code), &AgentFilePasses(code)}) {
                QVERIFY2(!passes->empty(), qPrintable(QString::number(code)));
                if (!method)
                    QCOMPARE(*passes, zeroes);
            }
        }
        // The 35 passes promised in the displayed name of method 8 are checked for each engine.
        QCOMPARE(DrivePasses(8).size(), size_t(35));
        QCOMPARE(FilePasses(8).size(), size_t(35));
        QCOMPARE(AgentFilePasses(8).size(), size_t(35));
    }
};

// Runs without a GUI application object; the moc output is included below because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestOverwriteMethods)
#include "tst_overwritemethods.moc"

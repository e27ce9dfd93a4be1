// The solid-state probe: which characteristics count as solid state on which system version, and
// how the climb through the disk's ancestors finds them.

#include "TestRoot.h"
#include "disk/SolidState.h"

#include <QJsonArray>
#include <QtTest>

// Each test describes a machine with a single disk, writes it into a TestRoot and then asks
// IsSolidStateDisk. The helpers nest: traits makes the characteristics, medium places them at a
// depth above the disk, and install writes the result.
class TestSolidState : public QObject
{
    Q_OBJECT

private:
    // The depth counts levels above the medium, 1 being its parent. Empty characteristics leave
    // out both keys, and extra adds further dictionaries at depths of their own.
    static QJsonObject medium(const QJsonObject &characteristics, int depth, const QJsonArray &extra = {})
    {
        QJsonObject m{{QStringLiteral("bsdName"), QStringLiteral("disk0")},
                      {QStringLiteral("name"), QStringLiteral("Drive Media")},
                      {QStringLiteral("kind"), QStringLiteral("block")},
                      {QStringLiteral("size"), 1 << 20},
                      {QStringLiteral("blockSize"), 512}};
        if (!characteristics.isEmpty()) {
            m.insert(QStringLiteral("characteristics"), characteristics);
            m.insert(QStringLiteral("characteristicsDepth"), depth);
        }
        if (!extra.isEmpty())
            m.insert(QStringLiteral("extraCharacteristics"), extra);
        return m;
    }

    // Replaces the whole media list of the default machine, so m is the only medium and a second
    // call on the same root drops the first one.
    static void install(const TestRoot &root, const QJsonObject &m)
    {
        QJsonObject machine = TestRoot::defaultMachine();
        machine.insert(QStringLiteral("media"), QJsonArray{m});
        root.writeMachine(machine);
    }

    // A null string leaves its key out, while an empty one stores the key with an empty value. The
    // rows below use QString() for the first case and "" for the second.
    static QJsonObject traits(const QString &type, const QString &product)
    {
        QJsonObject c;
        if (!type.isNull())
            c.insert(QStringLiteral("Medium Type"), type);
        if (!product.isNull())
            c.insert(QStringLiteral("Product Name"), product);
        return c;
    }

private slots:
    void versionsAndCharacteristics_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("mediumType");
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("solidState");
        // The product name holds no SSD, so the medium type alone has to decide from 10.6 on.
        QTest::newRow("10.6: medium type") << "10.6.8" << "Solid State" << "WDC WD5000" << true;
        QTest::newRow("10.7: medium type") << "10.7.5" << "Solid State" << "" << true;
        QTest::newRow("10.8: medium type") << "10.8.2" << "Solid State" << "APPLE SSD" << true;
        QTest::newRow("10.6: rotational SSD name") << "10.6.8" << "Rotational" << "APPLE SSD TS128" << false;
        // A missing medium type does not fall back to the product name on 10.6, though the same
        // name holds SSD.
        QTest::newRow("10.6: no medium type") << "10.6.8" << QString() << "APPLE SSD TS128" << false;
        // The medium type has to match in case as well.
        QTest::newRow("10.6: other spelling") << "10.6.8" << "solid state" << "" << false;
        // On 10.5 the roles are swapped: the product name decides, by containing SSD in capitals,
        // and the next row shows that the medium type has no say.
        QTest::newRow("10.5: product name") << "10.5.8" << "" << "OCZ-VERTEX SSD" << true;
        QTest::newRow("10.5: medium type ignored") << "10.5.8" << "Solid State" << "OCZ-VERTEX" << false;
        QTest::newRow("10.5: lower-case ssd") << "10.5.8" << "" << "Samsung ssd" << false;
        QTest::newRow("10.4: never") << "10.4.11" << "Solid State" << "APPLE SSD" << false;
        // Both characteristics would match on some version, so the false result comes from the
        // empty version string alone.
        QTest::newRow("empty version") << "" << "Solid State" << "APPLE SSD" << false;
    }

    void versionsAndCharacteristics()
    {
        QFETCH(QString, version);
        QFETCH(QString, mediumType);
        QFETCH(QString, product);
        QFETCH(bool, solidState);
        TestRoot root;
        install(root, medium(traits(mediumType, product), 2));
        QCOMPARE(IsSolidStateDisk(QStringLiteral("disk0"), version), solidState);
    }

    void climb_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("solidState");
        QTest::newRow("on the parent") << 1 << true;
        QTest::newRow("on the storage device") << 2 << true;
        // Nine levels is the last depth that counts; the row after it, at ten, fixes the limit
        // from the other side.
        QTest::newRow("on the ninth ancestor") << 9 << true;
        QTest::newRow("beyond nine levels") << 10 << false;
    }

    void climb()
    {
        QFETCH(int, depth);
        QFETCH(bool, solidState);
        TestRoot root;
        // The version and the medium type would match at any reachable depth, which leaves the
        // depth as the only thing that varies.
        install(root, medium(traits(QStringLiteral("Solid State"), QString()), depth));
        QCOMPARE(IsSolidStateDisk(QStringLiteral("disk0"), QStringLiteral("10.6.8")), solidState);
    }

    // A dictionary below that does not match does not end the climb.
    void nonMatchingLowerLevel()
    {
        TestRoot root;
        // The match sits at depth 4, above the rotational entry that medium places at depth 2, so
        // the climb has to pass the lower one to find it.
        const QJsonArray extra{QJsonObject{{QStringLiteral("depth"), 4},
                                           {QStringLiteral("characteristics"), traits(QStringLiteral("Solid State"), QString())}}};
        install(root, medium(traits(QStringLiteral("Rotational"), QStringLiteral("Bridge")), 2, extra));
        QVERIFY(IsSolidStateDisk(QStringLiteral("disk0"), QStringLiteral("10.7.4")));
        // The counter-check: without the entry at depth 4 the same disk is not solid state, so the
        // result above came from the higher level.
        install(root, medium(traits(QStringLiteral("Rotational"), QStringLiteral("Bridge")), 2));
        QVERIFY(!IsSolidStateDisk(QStringLiteral("disk0"), QStringLiteral("10.7.4")));
    }

    void unknownDisk()
    {
        TestRoot root;
        // This medium would count as solid state under its own name, disk0, so the two false
        // results below come from the names asked for: one that no medium has, and a null one.
        install(root, medium(traits(QStringLiteral("Solid State"), QStringLiteral("SSD")), 2));
        QVERIFY(!IsSolidStateDisk(QStringLiteral("disk5"), QStringLiteral("10.6.8")));
        QVERIFY(!IsSolidStateDisk(QString(), QStringLiteral("10.6.8")));
    }
};

// Supplies a main without a GUI application, so no display is needed. The moc output is included
// after the class because Q_OBJECT is used in a source file, not a header.
QTEST_GUILESS_MAIN(TestSolidState)
#include "tst_solidstate.moc"

// The helpers that the file lists of both programs share: size texts, folder sizes, volume names
// and roots, the row that sorts by size, and the label that keeps its presses.

#include "TestRoot.h"
#include "wiping/ItemSizes.h"
#include "wiping/MyLabel.h"
#include "wiping/MyTreeWidgetItem.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Makes a file of exactly `size` bytes, with any parent folders it lacks. A failed QVERIFY here
// marks the test failed but returns only from this helper.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

} // namespace

class TestWipingHelpers : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0 KB";
        // 1000 / 1024 is 0.976..., so rounding to two places would give 0.98.
        QTest::newRow("cut, not rounded") << qint64(1000) << "0.97 KB";
        QTest::newRow("one and a half") << qint64(1536) << "1.5 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1 MB";
        QTest::newRow("5 MB") << qint64(5000000) << "4.76 MB";
        // Still below the GB limit, so it is divided by 1 MiB: 1023.999999 reads as 1024, not as
        // 1023.99.
        QTest::newRow("a byte short of 1 GiB") << qint64(1073741823) << "1024 MB";
        QTest::newRow("1 GiB") << qint64(1073741824) << "1 GB";
        // The qint64 matters: 10 << 30 is 10737418240, too large for a 32-bit int. The small
        // excess keeps the two zeros, where an exact 1 GiB reads "1 GB".
        QTest::newRow("10 GiB and a little") << (qint64(10) << 30) + 12345 << "10.00 GB";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QTEST(SizeText(bytes), "text");
    }

    // Regular files at every depth, hidden ones too; links and what they point to are not
    // counted; a missing folder leaves the running total as it is.
    void folderSize()
    {
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/a/Doc/one")), 1000);
        writeFile(root.host(QStringLiteral("/Users/a/Doc/.hidden")), 20);
        writeFile(root.host(QStringLiteral("/Users/a/Doc/sub/deeper/two")), 300);
        // Reachable from Doc only through the two links below, so following either one would push
        // the sum past the expected value.
        writeFile(root.host(QStringLiteral("/Users/a/Outside/big")), 5000);
        QVERIFY(QFile::link(root.host(QStringLiteral("/Users/a/Outside")), root.host(QStringLiteral("/Users/a/Doc/link"))));
        QVERIFY(QFile::link(root.host(QStringLiteral("/Users/a/Outside/big")), root.host(QStringLiteral("/Users/a/Doc/filelink"))));
        int entries = 0;
        // 1000 + 20 + 300 is 1320, added to the starting total of 7.
        QCOMPARE(FolderSize(QStringLiteral("/Users/a/Doc"), 7, [&] { ++entries; }), qint64(7 + 1320));
        // Doc holds seven entries over all depths: three files, two folders and two links. The
        // bound leaves room for one not reported.
        QVERIFY(entries >= 6);
        QCOMPARE(FolderSize(QStringLiteral("/Users/a/Missing"), 42), qint64(42));
    }

    void volumeNamesAndRoots()
    {
        TestRoot root;
        QDir().mkpath(root.host(QStringLiteral("/Volumes/Backup")));
        QDir().mkpath(root.host(QStringLiteral("/Volumes/.hiddenvol")));
        // A folder that must not come back as a volume, unlike .hiddenvol, whose name also begins
        // with a dot.
        QDir().mkpath(root.host(QStringLiteral("/Volumes/...")));
        // A link to the root, as macOS keeps for the startup disk; the list leaves it out.
        QVERIFY(QFile::link(QStringLiteral("/"), root.host(QStringLiteral("/Volumes/Macintosh HD"))));
        QStringList names = ListVolumeNames(QStringLiteral("/Volumes"));
        // Sorted so that the check does not depend on the order in which the directory is read.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral(".hiddenvol"), QStringLiteral("Backup")}));

        QDir().mkpath(root.host(QStringLiteral("/Users/a/Backup")));
        QDir().mkpath(root.host(QStringLiteral("/Users/a/Docs")));
        writeFile(root.host(QStringLiteral("/Users/a/Docs/Backup")), 1);
        QVERIFY(IsVolumeRoot(QStringLiteral("/")));
        QVERIFY(IsVolumeRoot(QStringLiteral("/Volumes/Backup")));
        QVERIFY(IsVolumeRoot(QStringLiteral("/Volumes/Backup/")));
        QVERIFY(IsVolumeRoot(QStringLiteral("/Users/a/Backup"))); // only the last component counts
        QVERIFY(!IsVolumeRoot(QStringLiteral("/Users/a/Docs/Backup"))); // a file of that name
        QVERIFY(!IsVolumeRoot(QStringLiteral("/Users/a/Docs")));
        QVERIFY(!IsVolumeRoot(QStringLiteral("/Users/a/Nowhere")));
    }

    void rowOrder_data()
    {
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<QStringList>("first");  // path, size in bytes
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<bool>("firstLess");
        QTest::addColumn<bool>("secondLess");
        // Compared as text, "10" would come before "9"; true here needs a numeric comparison.
        QTest::newRow("9 before 10 by size") << 2 << QStringList{"/a/x", "9"} << QStringList{"/a/y", "10"} << true << false;
        QTest::newRow("equal sizes") << 2 << QStringList{"/a/x", "10"} << QStringList{"/a/y", "10"} << false << false;
        QTest::newRow("no size counts as 0") << 2 << QStringList{"/a/x", ""} << QStringList{"/a/y", "1"} << true << false;
        // By plain code units 'C' (0x43) precedes 'b' (0x62). The sizes, 5 and 1, would also give
        // the opposite answer.
        QTest::newRow("name column sorts by path, case ignored")
            << 0 << QStringList{"/a/b.txt", "5"} << QStringList{"/a/C.txt", "1"} << true << false;
        QTest::newRow("code units, no locale") << 0 << QStringList{"/a/z", "1"} << QStringList{"/a/\u00e4", "1"} << true << false;
    }

    void rowOrder()
    {
        QFETCH(int, sortColumn);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QTreeWidget tree;
        tree.setColumnCount(4);
        auto *a = new MyTreeWidgetItem(&tree);
        auto *b = new MyTreeWidgetItem(&tree);
        QCOMPARE(tree.topLevelItemCount(), 2);
        QCOMPARE(tree.topLevelItem(1), b);
        // The path goes in column 1 and the byte count in column 3, the two columns the comparison
        // draws on; the sort column itself is 0 or 2. An empty size leaves column 3 unset.
        for (auto [row, values] : {std::pair{a, first}, std::pair{b, second}}) {
            row->setText(1, values[0]);
            if (!values[1].isEmpty())
                row->setText(3, values[1]);
        }
        // Gives the tree its sort column, which decides what operator< compares. Sorting moves the
        // rows without replacing them, so a and b stay valid.
        tree.sortItems(sortColumn, Qt::AscendingOrder);
        QTEST(*a < *b, "firstLess");
        // Both directions are checked because equal rows must answer false twice, as a strict
        // ordering requires.
        QTEST(*b < *a, "secondLess");
    }

    // A press on the label is the label's: it emits clicked() once and takes the focus; the
    // tree beneath never sees the press.
    void labelKeepsItsPress()
    {
        QTreeWidget tree;
        tree.setColumnCount(4);
        auto *row = new MyTreeWidgetItem(&tree);
        auto *other = new MyTreeWidgetItem(&tree);
        tree.setCurrentItem(other);
        auto *label = new MyLabel(QStringLiteral("ignored"), &tree);
        // The constructor's text is dropped; only setText() gives the label its text.
        QVERIFY(label->text().isEmpty());
        label->setText(QStringLiteral("name"));
        // The tree takes ownership of the label and places it over the row's first column.
        tree.setItemWidget(row, 0, label);
        tree.show();
        // The label can take the focus only in a window that is shown.
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QSignalSpy clicked(label, &MyLabel::clicked);
        QSignalSpy pressed(&tree, &QTreeWidget::itemPressed);
        QTest::mousePress(label, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Focus may arrive only once the window is activated, so this check retries while events
        // run.
        QTRY_VERIFY(label->hasFocus());
        // A press the label did not accept would pass on to its parent, and the tree would report
        // the row as pressed.
        QCOMPARE(pressed.count(), 0);
    }
};

QTEST_MAIN(TestWipingHelpers)
#include "tst_wipinghelpers.moc"

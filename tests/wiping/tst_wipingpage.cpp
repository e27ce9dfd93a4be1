// The wiping page on a test machine: its state after construction, mode switching, the file
// list with its sizes and refusals, the report blocks and both method spellings, and file and
// folder runs with their confirmations, stop, failures and end messages.

#include "CallCount.h"
#include "PlantedFile.h"
#include "WipingHarness.h"
#include "app/OpenPanel.h"
#include "engine/PassObserver.h"
#include "wiping/ChosenPathIndex.h"
#include "wiping/MyLabel.h"

#include <QDir>
#include <QJsonObject>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The file mode's list holding only this item: the label of its row (null when it is not listed
// alone).
MyLabel *listAlone(QWiping &p, const QString &item)
{
    p.FileRadioButton->setEnabled(true);
    p.FileRadioButton->click();
    p.AddChosenItems({item});
    if (p.TreeWidgetSelectedFiles->topLevelItemCount() != 1)
        return nullptr;
    return qobject_cast<MyLabel *>(p.TreeWidgetSelectedFiles->itemWidget(p.TreeWidgetSelectedFiles->topLevelItem(0), 0));
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

int chattr(const QString &flags, const QString &path)
{
    return QProcess::execute(QStringLiteral("/usr/bin/chattr"), {flags, path});
}

QStringList rowPaths(const QTreeWidget *tree)
{
    QStringList paths;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        paths << tree->topLevelItem(i)->text(1);
    return paths;
}

// The body lines of the log's blocks, headers left out; empty lines kept.
QStringList bodyLines(const QString &log)
{
    QStringList lines;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("-----")))
            lines << line;
    }
    return lines;
}

// What a rich-text label draws, as text: one line per paragraph.
QString shownText(const QLabel *label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Drops the overriding of file permissions on this thread (the page's runs are on it), so that a
// test running as root meets a folder or file it may not read as any user would; restored at
// the end. Other users need nothing dropped.
class NoPermissionOverride
{
public:
    NoPermissionOverride()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~NoPermissionOverride()
    {
        if (dropped)
            ::syscall(SYS_capset, &header, saved);
    }
    bool active() const { return dropped || ::geteuid() != 0; }

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
};

} // namespace

class TestWipingPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SelectedAlgorithm = 0;
    }

    void cleanupTestCase() { labelPage.reset(); }

    void stateAfterConstruction()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        p.PrepareFreeSpaceMode();
        QCOMPARE(p.minimumSize(), QSize(900, 610));
        QCOMPARE(p.maximumSize(), QSize(900, 610));
        QVERIFY(p.FreeSpaceRadioButton->isChecked());
        QCOMPARE(p.MessageLabel->text(), QStringLiteral("Gathering device information\nPlease wait....."));
        QVERIFY(!p.MessageLabel->isHidden());
        QVERIFY(!p.StartWipingButton->isHidden());
        QVERIFY(!p.StartWipingButton->isEnabled());
        QVERIFY(p.StopWipingButton->isHidden());
        QVERIFY(p.progressBar->isHidden());
        QVERIFY(p.DescriptionLabel->text().contains(QStringLiteral("Select volume to wipe free space.")));
        QCOMPARE(p.TreeWidgetSelectedFiles->columnCount(), 4);
        QVERIFY(p.TreeWidgetSelectedFiles->isColumnHidden(1) && p.TreeWidgetSelectedFiles->isColumnHidden(3));
        for (QTreeWidget *tree : {p.FreeSpaceTreeWidget, p.TreeWidgetSelectedFiles, p.InternetActTreeWidget,
                                  p.SystemTracesTreeWidget, p.InstantMessagingTreeWidget, p.RecentFileHistoryTreeWidget})
            QVERIFY(tree->isHidden());
        QCOMPARE(p.label_ProgressInfo->textFormat(), Qt::PlainText);
        // The probe's capture file is gone again.
        QVERIFY(!QFile::exists(f.root.host(QStringLiteral("/var/tmp/TempFile"))));
    }

    // Refusals, sizes and totals of the file list, and what a removal and a new visit of the
    // mode leave of it.
    // The page takes the system version only from the answer that sw_vers gave it: a stale
    // capture file planted immutable at its path, claiming 10.6, does not make a 10.5 machine 10.6.
    void plantedVersionFileIsNoAnswer()
    {
        WipingPageFixture f;
        QJsonObject machine = TestRoot::defaultMachine();
        machine[QStringLiteral("system")] = QJsonObject{{QStringLiteral("productName"), QStringLiteral("Mac OS X")},
                                                        {QStringLiteral("productVersion"), QStringLiteral("10.5.8")},
                                                        {QStringLiteral("buildVersion"), QStringLiteral("9L31a")}};
        f.root.writeMachine(machine);
        PlantedFile planted(f.root, QStringLiteral("/var/tmp"), {QStringLiteral("TempFile")},
                            "ProductName:\tMac OS X\nProductVersion:\t10.6.3\n");
        if (!planted.planted)
            QSKIP(qPrintable(planted.why));
        OsIs106 = false;
        QVERIFY(!f.page->DetectOsVersion());
        QVERIFY(!OsIs106);
        QVERIFY(f.root.calls().contains(QStringLiteral("sw_vers")));
    }

    void fileList()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString home = QStringLiteral("/Users/alice");
        writeFile(f.root.host(home + QStringLiteral("/a.txt")), QByteArray(1000, 'a'));
        writeFile(f.root.host(home + QStringLiteral("/Doc/x.txt")), QByteArray(2048, 'x'));
        writeFile(f.root.host(home + QStringLiteral("/Doc/.hidden")), QByteArray(1024, 'h'));
        writeFile(f.root.host(home + QStringLiteral("/<b>bold</b>.txt")), QByteArray(10, 'b'));
        writeFile(f.root.host(home + QStringLiteral("/notes.app")), QByteArray(512, 'n'));
        QDir().mkpath(f.root.host(QStringLiteral("/Volumes/Backup")));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        QVERIFY(!p.TreeWidgetSelectedFiles->isHidden());
        QVERIFY(!p.StartWipingButton->isEnabled());

        p.AddChosenItems({QStringLiteral("/Volumes/Backup"), QStringLiteral("/"), home + QStringLiteral("/Doc"),
                          home + QStringLiteral("/Doc/x.txt"), home + QStringLiteral("/a.txt"),
                          home + QStringLiteral("/<b>bold</b>.txt"), home + QStringLiteral("/notes.app")});
        const QStringList listed{home + QStringLiteral("/Doc"), home + QStringLiteral("/a.txt"),
                                 home + QStringLiteral("/<b>bold</b>.txt"), home + QStringLiteral("/notes.app")};
        QCOMPARE(p.ChosenPaths, listed);
        QStringList rows = rowPaths(p.TreeWidgetSelectedFiles);
        rows.sort(Qt::CaseInsensitive);
        QStringList sortedListed = listed;
        sortedListed.sort(Qt::CaseInsensitive);
        QCOMPARE(rows, sortedListed);
        QCOMPARE(p.TotalSizeLabel->text(), QStringLiteral("Total Size: 4.48 KB")); // 3072 + 1000 + 10 + 512: notes.app is a file
        QCOMPARE(p.ItemCountLabel->text(), QStringLiteral("Total Files/Folders Selected: 4"));
        QVERIFY(p.StartWipingButton->isEnabled());
        QVERIFY(p.RemoveButton->isEnabled());

        // Each row's label shows its name over its path; a name holding markup is shown as it is.
        for (int i = 0; i < p.TreeWidgetSelectedFiles->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = p.TreeWidgetSelectedFiles->topLevelItem(i);
            auto *label = qobject_cast<MyLabel *>(p.TreeWidgetSelectedFiles->itemWidget(row, 0));
            QVERIFY(label);
            QCOMPARE(shownText(label), QFileInfo(row->text(1)).fileName() + QLatin1Char('\n') + row->text(1));
        }

        // No row selected: nothing goes. Then the folder goes with its size.
        p.OnRemoveItemFromTree();
        QCOMPARE(p.ChosenPaths.size(), 4);
        OpenPanelPaths = QStringList{home + QStringLiteral("/Doc"), home + QStringLiteral("/Doc")};
        for (int i = 0; i < p.TreeWidgetSelectedFiles->topLevelItemCount(); ++i) {
            if (p.TreeWidgetSelectedFiles->topLevelItem(i)->text(1).endsWith(QLatin1String("/Doc")))
                p.TreeWidgetSelectedFiles->topLevelItem(i)->setSelected(true);
        }
        p.OnRemoveItemFromTree();
        QCOMPARE(p.ChosenPaths.size(), 3);
        QCOMPARE(OpenPanelPaths, QStringList{home + QStringLiteral("/Doc")});
        QCOMPARE(p.TotalSizeLabel->text(), QStringLiteral("Total Size: 1.48 KB"));
        QCOMPARE(p.ItemCountLabel->text(), QStringLiteral("Total Files/Folders Selected: 3"));

        // Entering the mode again empties the list and its totals.
        p.FileRadioButton->click();
        QCOMPARE(p.TreeWidgetSelectedFiles->topLevelItemCount(), 0);
        QVERIFY(p.ChosenPaths.isEmpty() && OpenPanelPaths.isEmpty());
        QCOMPARE(SelectedTotalSize, qint64(0));
    }

    // A chosen path repeats one already listed only when it is that item or lies inside it, a
    // whole path component at a time: a file whose name merely begins with a listed folder's is
    // listed, wiped and reported with it. A file inside a listed folder is the control: it is
    // not listed again, and goes with its folder.
    void repeatsAtPathComponent_data()
    {
        QTest::addColumn<QStringList>("chosen"); // below the home, except "/"
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("a file named like the folder, longer")
            << QStringList{"D", "Desktop-secret.txt"} << QStringList{"D", "Desktop-secret.txt"};
        QTest::newRow("a folder named like the folder, longer") << QStringList{"D", "Dx"} << QStringList{"D", "Dx"};
        QTest::newRow("the folder with a trailing slash, then the longer file")
            << QStringList{"D/", "Desktop-secret.txt"} << QStringList{"D/", "Desktop-secret.txt"};
        QTest::newRow("a file inside the folder") << QStringList{"D", "D/x.txt"} << QStringList{"D"};
        QTest::newRow("a file deeper inside") << QStringList{"D", "D/sub/y.txt"} << QStringList{"D"};
        QTest::newRow("inside, spelled with a dot") << QStringList{"D", "./D/x.txt"} << QStringList{"D"};
        QTest::newRow("inside the folder chosen with a trailing slash") << QStringList{"D/", "D/x.txt"} << QStringList{"D/"};
        QTest::newRow("the folder again, with a trailing slash") << QStringList{"D", "D/"} << QStringList{"D"};
        QTest::newRow("the root is never listed and repeats nothing")
            << QStringList{"/", "Desktop-secret.txt"} << QStringList{"Desktop-secret.txt"};
        QTest::newRow("a file, then its folder") << QStringList{"D/x.txt", "D"} << QStringList{"D/x.txt", "D"};
    }

    void repeatsAtPathComponent()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, listed);
        const QString home = QStringLiteral("/Users/alice/");
        const auto inHome = [&home](QStringList names) {
            for (QString &name : names) {
                if (name != QLatin1String("/"))
                    name.prepend(home);
            }
            return names;
        };
        WipingPageFixture f;
        QWiping &p = *f.page;
        writeFile(f.root.host(home + QStringLiteral("D/x.txt")), QByteArray(100, 'x'));
        writeFile(f.root.host(home + QStringLiteral("D/sub/y.txt")), QByteArray(200, 'y'));
        writeFile(f.root.host(home + QStringLiteral("Desktop-secret.txt")), QByteArray(300, 's'));
        writeFile(f.root.host(home + QStringLiteral("Dx/z.txt")), QByteArray(400, 'z'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems(inHome(chosen));
        QCOMPARE(p.ChosenPaths, inHome(listed));
        QCOMPARE(p.ItemCountLabel->text(), QStringLiteral("Total Files/Folders Selected: %1").arg(listed.size()));

        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log()));
        for (const QString &path : inHome(chosen)) {
            if (path != QLatin1String("/"))
                QVERIFY2(!QFileInfo::exists(f.root.host(path)), qPrintable(path));
        }
        // Each listed item has its report, with its path.
        for (const QString &path : inHome(listed))
            QVERIFY2(f.log().contains(QStringLiteral(" :") + path + QLatin1Char('\n')), qPrintable(f.log()));
        QVERIFY(QFileInfo::exists(f.root.host(home)));
    }

    // "/", "/Volumes" and a volume's root are refused whatever the spelling the page is handed:
    // not listed, and not wiped by a run handed them all the same; the volume and everything in
    // it stay. The control is a folder of the volume spelled with dots: it is listed and wiped,
    // and the rest of the volume stays.
    void volumeRootsByAnySpelling_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("volume with a dot") << QStringLiteral("/Volumes/Data/.") << false;
        QTest::newRow("volume by a folder and dots") << QStringLiteral("/Volumes/Data/sub/..") << false;
        QTest::newRow("volume, doubled slash") << QStringLiteral("/Volumes//Data/./") << false;
        QTest::newRow("Volumes with a dot") << QStringLiteral("/Volumes/.") << false;
        QTest::newRow("the root by dots") << QStringLiteral("/Users/..") << false;
        QTest::newRow("a folder of the volume by dots") << QStringLiteral("/Volumes/Data/sub/../sub") << true;
    }

    void volumeRootsByAnySpelling()
    {
        QFETCH(QString, spelling);
        QFETCH(bool, wiped);
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString other = QStringLiteral("/Users/alice/a.txt");
        writeFile(f.root.host(other), QByteArray(100, 'a'));
        writeFile(f.root.host(QStringLiteral("/Volumes/Data/f.txt")), QByteArray(200, 'f'));
        writeFile(f.root.host(QStringLiteral("/Volumes/Data/sub/g.txt")), QByteArray(300, 'g'));
        const QStringList volume{QStringLiteral("/Volumes/Data/f.txt"), QStringLiteral("/Users/alice")};
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();

        p.AddChosenItems({spelling, other});
        const QStringList listed = wiped ? QStringList{spelling, other} : QStringList{other};
        QCOMPARE(p.ChosenPaths, listed);
        {
            BoxAnswerer answers;
            p.StartWipingButton->click();
            QCOMPARE(answers.seen.value(1).text, QStringLiteral("\nSuccessfully wiped"));
        }
        QVERIFY(!QFileInfo::exists(f.root.host(other)));
        QCOMPARE(QFileInfo::exists(f.root.host(QStringLiteral("/Volumes/Data/sub/g.txt"))), !wiped);
        for (const QString &left : volume)
            QVERIFY2(QFileInfo::exists(f.root.host(left)), qPrintable(left));
        if (wiped)
            return;

        // A run handed the item all the same (as by a caller other than the list) wipes nothing
        // and says so.
        {
            BoxAnswerer answers;
            p.WipeChosenItems({spelling});
            QCOMPARE(answers.seen.value(0).text, QStringLiteral("\nSome items could not be wiped."));
        }
        QVERIFY2(f.log().contains(QStringLiteral("A volume or the root of the disk")), qPrintable(f.log()));
        for (const QString &left : volume + QStringList{QStringLiteral("/Volumes/Data/sub/g.txt")})
            QVERIFY2(QFileInfo::exists(f.root.host(left)), qPrintable(left));
    }

    // Adding many items to the list shown on screen does the list's work once per choice, not
    // once per item: one sort, and each row's label moved into place about once, however many
    // rows there are. The items come in descending order, so that a list laid out again after
    // each item would move every label already there, and sorted again after each item. The
    // control: the list shows every item sorted with its own label and the totals, a row chosen
    // by the keyboard is the one removed, and the run wipes every item listed.
    void addingManyItemsWorksOncePerChoice()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        constexpr int perChoice = 150;
        QStringList first, second;
        for (int i = perChoice - 1; i >= 0; --i) {
            first << QStringLiteral("/Users/alice/Many/f%1.txt").arg(2 * i, 4, 10, QLatin1Char('0'));
            second << QStringLiteral("/Users/alice/Many/f%1.txt").arg(2 * i + 1, 4, 10, QLatin1Char('0'));
        }
        for (const QString &path : first + second)
            writeFile(f.root.host(path), QByteArray(1024, 'm'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));

        struct LabelMoves : QObject
        {
            int moves = 0;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Move && qobject_cast<MyLabel *>(watched))
                    ++moves;
                return false;
            }
        } labels;
        int sorts = 0;
        QObject::connect(p.TreeWidgetSelectedFiles->model(), &QAbstractItemModel::layoutChanged, &p, [&sorts] { ++sorts; });
        qApp->installEventFilter(&labels);
        auto removeFilter = qScopeGuard([&labels] { qApp->removeEventFilter(&labels); });
        const auto addAndSettle = [&](const QStringList &paths) {
            p.AddChosenItems(paths);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };

        addAndSettle(first);
        QVERIFY2(sorts <= 2, qPrintable(QString::number(sorts)));
        QVERIFY2(labels.moves <= 2 * perChoice, qPrintable(QString::number(labels.moves)));
        // A second choice goes between the rows already listed: those move once more at most.
        sorts = 0;
        labels.moves = 0;
        addAndSettle(second);
        QVERIFY2(sorts <= 2, qPrintable(QString::number(sorts)));
        QVERIFY2(labels.moves <= 2 * 2 * perChoice, qPrintable(QString::number(labels.moves)));

        QStringList all = first + second;
        QCOMPARE(p.ChosenPaths, all);
        QTreeWidget *tree = p.TreeWidgetSelectedFiles;
        QStringList rows = rowPaths(tree);
        QStringList sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        if (tree->header()->sortIndicatorOrder() == Qt::DescendingOrder)
            std::reverse(sorted.begin(), sorted.end());
        QCOMPARE(rows, sorted);
        all.sort();
        sorted.sort();
        QCOMPARE(sorted, all);
        int lastBottom = -1;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = tree->topLevelItem(i);
            auto *label = qobject_cast<MyLabel *>(tree->itemWidget(row, 0));
            QVERIFY(label);
            QCOMPARE(shownText(label), QFileInfo(row->text(1)).fileName() + QLatin1Char('\n') + row->text(1));
            QVERIFY2(label->geometry().top() >= lastBottom, qPrintable(row->text(1)));
            lastBottom = label->geometry().bottom();
        }
        QCOMPARE(p.ItemCountLabel->text(), QStringLiteral("Total Files/Folders Selected: %1").arg(2 * perChoice));
        QCOMPARE(p.TotalSizeLabel->text(), QStringLiteral("Total Size: 300 KB"));

        // The last row, chosen by the keyboard, is the one removed.
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_End);
        const QString removed = tree->topLevelItem(tree->topLevelItemCount() - 1)->text(1);
        QVERIFY(tree->topLevelItem(tree->topLevelItemCount() - 1)->isSelected());
        p.RemoveButton->click();
        QCOMPARE(p.ChosenPaths.size(), 2 * perChoice - 1);
        QVERIFY(!p.ChosenPaths.contains(removed) && !rowPaths(tree).contains(removed));

        BoxAnswerer answers;
        p.StartWipingButton->click();
        QVERIFY2(answers.seen.value(1).text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log().left(2000)));
        QCOMPARE(QDir(f.root.host(QStringLiteral("/Users/alice/Many"))).entryList(QDir::Files), QStringList{QFileInfo(removed).fileName()});
    }

    // The list entered again while items are added (the mode's button clicked in the events let
    // in while the second item is added) empties it as it stands: the first item goes, the second and third are
    // listed, and the list shows exactly what the run wipes. The run is the control.
    void listClearedWhileItemsAreAdded()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QStringList items{QStringLiteral("/Users/alice/a.txt"), QStringLiteral("/Users/alice/b.txt"),
                                QStringLiteral("/Users/alice/c.txt")};
        for (const QString &item : items)
            writeFile(f.root.host(item), QByteArray(10, 'x'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        struct SecondLabel : QObject
        {
            QWiping *page = nullptr;
            int labels = 0;
            // A new label is polished in the events let in while its item is added.
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Polish && qobject_cast<MyLabel *>(watched) && ++labels == 2)
                    page->FileRadioButton->click();
                return false;
            }
        } watch;
        watch.page = &p;
        qApp->installEventFilter(&watch);
        p.AddChosenItems(items);
        qApp->removeEventFilter(&watch);
        QCOMPARE(watch.labels, 3);

        const QStringList listed = items.mid(1);
        QCOMPARE(p.ChosenPaths, listed);
        QStringList rows = rowPaths(p.TreeWidgetSelectedFiles);
        rows.sort();
        QCOMPARE(rows, listed);
        for (int i = 0; i < p.TreeWidgetSelectedFiles->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = p.TreeWidgetSelectedFiles->topLevelItem(i);
            QVERIFY(qobject_cast<MyLabel *>(p.TreeWidgetSelectedFiles->itemWidget(row, 0)));
        }
        QCOMPARE(p.ItemCountLabel->text(), QStringLiteral("Total Files/Folders Selected: 2"));

        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.value(1).text, QStringLiteral("\nSuccessfully wiped"));
        QVERIFY(QFileInfo::exists(f.root.host(items[0])));
        QVERIFY(!QFileInfo::exists(f.root.host(items[1])) && !QFileInfo::exists(f.root.host(items[2])));
    }

    // The duplicate test of a long list does not go through the list for each item: twenty
    // thousand items checked against a list of twenty thousand build its index once, and a change
    // of the list builds it once more. Each answer is still made at a whole path component.
    void duplicateTestOfALongList()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        constexpr int count = 20000;
        QStringList listed;
        for (int i = 0; i < count; ++i)
            listed << QStringLiteral("/Users/alice/F%1").arg(i);
        p.ChosenPaths = listed;
        for (int i = 0; i < count; ++i) {
            QVERIFY(p.ContainsAnyOf(QStringLiteral("/Users/alice/F%1/x.txt").arg(i)));
            QVERIFY(!p.ContainsAnyOf(QStringLiteral("/Users/alice/F%1-secret.txt").arg(i)));
        }
        // The index the page's test goes through: built once for every check, once again after a
        // change of the list, and kept in step by an append without being built again.
        ChosenPathIndex index;
        for (int i = 0; i < count; ++i) {
            QVERIFY(index.repeats(listed, QStringLiteral("/Users/alice/F%1/x.txt").arg(i)));
            QVERIFY(!index.repeats(listed, QStringLiteral("/Users/alice/F%1-secret.txt").arg(i)));
        }
        QCOMPARE(index.builds(), 1);
        listed.removeOne(QStringLiteral("/Users/alice/F7"));
        QVERIFY(!index.repeats(listed, QStringLiteral("/Users/alice/F7/x.txt")));
        QCOMPARE(index.builds(), 2);
        index.append(listed, QStringLiteral("/Users/alice/G"));
        QVERIFY(index.repeats(listed, QStringLiteral("/Users/alice/G/y.txt")));
        QVERIFY(!index.repeats(listed, QStringLiteral("/Users/alice/G-y.txt")));
        QCOMPARE(index.builds(), 2);
        // The list changed by other means is followed too.
        p.ChosenPaths.removeOne(QStringLiteral("/Users/alice/F7"));
        QVERIFY(!p.ContainsAnyOf(QStringLiteral("/Users/alice/F7/x.txt")));
        p.ChosenPaths = QStringList{QStringLiteral("/Users/bob")};
        QVERIFY(!p.ContainsAnyOf(QStringLiteral("/Users/alice/F8")));
        QVERIFY(p.ContainsAnyOf(QStringLiteral("/Users/bob/./x")));
    }

    // A trace row checked or unchecked with Space on the focused tree enables or disables Start
    // as a click on its box does, in each of the four trace trees; a row checked by the page
    // itself counts the same. The click is the control.
    void traceRowsByKeyboard_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byKeyboard");
        const char *modes[] = {"internet", "system", "messaging", "recent"};
        for (int mode = 0; mode < 4; ++mode) {
            QTest::newRow(qPrintable(QStringLiteral("%1, keyboard").arg(QLatin1String(modes[mode])))) << mode << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, mouse").arg(QLatin1String(modes[mode])))) << mode << false;
        }
    }

    void traceRowsByKeyboard()
    {
        QFETCH(int, mode);
        QFETCH(bool, byKeyboard);
        WipingPageFixture f;
        QWiping &p = *f.page;
        QRadioButton *radio[] = {p.InternetActRadioButton, p.SystemTracesRadioButton, p.InstantMessagingRadioButton,
                                 p.RecentFileHistoryRadioButton};
        QTreeWidget *trees[] = {p.InternetActTreeWidget, p.SystemTracesTreeWidget, p.InstantMessagingTreeWidget,
                                p.RecentFileHistoryTreeWidget};
        QTreeWidget *tree = trees[mode];
        f.window.show();
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        radio[mode]->setEnabled(true);
        radio[mode]->click();
        QVERIFY(tree->isVisible());
        tree->clear();
        auto *application = new QTreeWidgetItem(tree, {QStringLiteral("Application"), QStringLiteral("201")});
        auto *first = new QTreeWidgetItem(application, {QStringLiteral("Cookies"), QStringLiteral("32")});
        auto *second = new QTreeWidgetItem(application, {QStringLiteral("Internet Cache"), QStringLiteral("34")});
        first->setCheckState(0, Qt::Unchecked);
        second->setCheckState(0, Qt::Unchecked);
        tree->expandAll();
        QVERIFY(!p.StartWipingButton->isEnabled());

        const auto toggle = [&](QTreeWidgetItem *row) {
            if (byKeyboard) {
                tree->setFocus();
                tree->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
                QTest::keyClick(tree, Qt::Key_Space);
                return;
            }
            QStyleOptionViewItem option;
            option.initFrom(tree);
            option.rect = tree->visualItemRect(row);
            option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            option.text = row->text(0);
            option.checkState = row->checkState(0);
            const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
        };
        toggle(first);
        QCOMPARE(first->checkState(0), Qt::Checked);
        QVERIFY(p.StartWipingButton->isEnabled());
        toggle(second);
        toggle(first);
        QCOMPARE(first->checkState(0), Qt::Unchecked);
        QVERIFY(p.StartWipingButton->isEnabled()); // the second row is still checked
        toggle(second);
        QCOMPARE(second->checkState(0), Qt::Unchecked);
        QVERIFY(!p.StartWipingButton->isEnabled());
        // The page's own check counts the same.
        second->setCheckState(0, Qt::Checked);
        QVERIFY(p.StartWipingButton->isEnabled());
        second->setCheckState(0, Qt::Unchecked);
        QVERIFY(!p.StartWipingButton->isEnabled());
    }

    void methodNames_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("trace");
        QTest::newRow("0") << 0u << "Zeroes" << "Zeroes";
        QTest::newRow("2") << 2u << "Pseudo random and Zeroes" << "Pseudo random & Zeroes";
        QTest::newRow("3") << 3u << "DoD 5220.22-M(3 passes)" << "DoD 5200.22-M(3 passes)";
        QTest::newRow("6") << 6u << "B.Schneier's algorithm(7 passes)" << "B.Schneiers's algorithm(7 passes)";
        QTest::newRow("10 runs over two lines")
            << 10u << "North Atlantic Treaty Organization\n-NATO Standard" << "North Atlantic Treaty Organization - NATO Standard";
        QTest::newRow("11 is read as Zeroes") << 11u << "Zeroes" << "Zeroes";
        QTest::newRow("12") << 12u << "US Air Force, AFSSI 5020" << "US Air Force, AFSSI 5020";
    }

    void methodNames()
    {
        static WipingPageFixture *shared = nullptr;
        if (!shared)
            shared = new WipingPageFixture;
        QFETCH(uint, code);
        QTEST(shared->page->AlgorithmName(code), "report");
        QTEST(QWiping::TraceMethodName(code), "trace");
    }

    // A run over a folder and then a file: confirmation, four blocks in order, the files gone,
    // the end message, the list emptied, and the busy flag kept only while the run lasts.
    void folderThenFile()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString home = QStringLiteral("/Users/alice");
        writeFile(f.root.host(home + QStringLiteral("/Doc/x.txt")), QByteArray(5000, 'x'));
        writeFile(f.root.host(home + QStringLiteral("/Doc/.secret")), QByteArray(300, 's'));
        writeFile(f.root.host(home + QStringLiteral("/Doc/sub/y.txt")), QByteArray(70000, 'y'));
        writeFile(f.root.host(home + QStringLiteral("/a.txt")), QByteArray(1000, 'a'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({home + QStringLiteral("/Doc"), home + QStringLiteral("/a.txt")});
        // Checked as each item's start block reaches the log, inside the run.
        int blocksSeenBusy = 0;
        const QMetaObject::Connection watch = QObject::connect(LogWindow->textEdit_Log, &QTextEdit::textChanged, [&] {
            if (ProcessBusy.load() && !p.StopWipingButton->isHidden() && p.StartWipingButton->isHidden())
                ++blocksSeenBusy;
        });
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QObject::disconnect(watch);
        QVERIFY(blocksSeenBusy > 0);
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[0].text, QStringLiteral("Selected items will be wiped out permanently."));
        QCOMPARE(answers.seen[0].informative, QStringLiteral("Do you want to wipe the selected items permanently?"));
        QCOMPARE(answers.seen[1].title, QStringLiteral("NorquilTalvexWipe"));
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log()));
        QVERIFY(!QFileInfo::exists(f.root.host(home + QStringLiteral("/Doc"))));
        QVERIFY(!QFileInfo::exists(f.root.host(home + QStringLiteral("/a.txt"))));
        QVERIFY(!ProcessBusy.load());

        const QStringList body = bodyLines(f.log());
        const QRegularExpression stamp(QStringLiteral("^[A-Z][a-z]{2}, [A-Z][a-z]+ \\d{1,2}, \\d{4},\\d{2}:\\d{2}:\\d{2}$"));
        QCOMPARE(body.size(), 16);
        QCOMPARE(body[0], QStringLiteral("Wipe Folder :") + home + QStringLiteral("/Doc"));
        QVERIFY(body[1].startsWith(QLatin1String("Process Started on : ")));
        QVERIFY(stamp.match(body[1].mid(21)).hasMatch());
        QCOMPARE(body[2], QStringLiteral("Wipe Algo Used:Zeroes"));
        QCOMPARE(body[4], QStringLiteral("Wipe Folder :Doc"));
        QVERIFY(body[5].startsWith(QLatin1String("Completed on : ")));
        QCOMPARE(body[6], QStringLiteral("Wiping of Folder Doc has been successfully done."));
        QCOMPARE(body[8], QStringLiteral("Wipe File :") + home + QStringLiteral("/a.txt"));
        QCOMPARE(body[12], QStringLiteral("Wipe File :a.txt"));
        QCOMPARE(body[14], QStringLiteral("Wiping of file a.txt has been successfully done."));
        QCOMPARE(p.TreeWidgetSelectedFiles->topLevelItemCount(), 0);
        QVERIFY(p.ChosenPaths.isEmpty());
        QVERIFY(!p.StartWipingButton->isHidden() && !p.StartWipingButton->isEnabled());
        QVERIFY(p.FileRadioButton->isEnabled() && p.BackButton->isEnabled());
    }

    // A folder of small files: every file's pass ends with the engine's hundred amounts, which
    // the page sums without reading the clock for each; it reads it a few times per file. The
    // control: the run wipes every file and ends as a run does.
    void smallFilesReadTheClockPerFile()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString folder = QStringLiteral("/Users/alice/Many");
        constexpr int files = 200;
        for (int i = 0; i < files; ++i)
            writeFile(f.root.host(folder + QStringLiteral("/f%1.txt").arg(i)), QByteArray(100 + i, 'm'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({folder});
        BoxAnswerer answers;
        callcount::start();
        p.StartWipingButton->click();
        callcount::stop();
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log()));
        QVERIFY(!QFileInfo::exists(f.root.host(folder)));
        QVERIFY2(callcount::clocks() < 10 * files, qPrintable(QString::number(callcount::clocks().load())));
    }

    // A new run starts without the last run's item in its progress line: here the run's only
    // item is gone before its turn and makes no progress of its own, so the line shows only
    // what the start left in it.
    void newRunShowsNothingOfTheLast()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString item = QStringLiteral("/Users/alice/second-run.txt");
        writeFile(f.root.host(item), QByteArray(10, 's'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({item});
        QVERIFY(QFile::remove(f.root.host(item)));
        const QString previous = QStringLiteral("Wiping /Users/alice/first-run.txt");
        p.label_ProgressInfo->setText(previous);
        QString shownAtStart = QStringLiteral("(the run did not start)");
        const QMetaObject::Connection watch = QObject::connect(LogWindow->textEdit_Log, &QTextEdit::textChanged, [&] {
            if (shownAtStart.startsWith(QLatin1Char('(')))
                shownAtStart = p.label_ProgressInfo->text();
        });
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QObject::disconnect(watch);
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(shownAtStart != previous && !shownAtStart.startsWith(QLatin1Char('(')), qPrintable(shownAtStart));
        QVERIFY(!p.label_ProgressInfo->text().contains(QLatin1String("first-run")));
    }

    // Names that a shell or a report line could misread: a leading '-', a line feed, markup, and
    // inside a folder a name that is not UTF-8. Each is wiped, and each block line stays one line.
    void awkwardNames()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString dash = QStringLiteral("/Users/alice/-rf");
        const QString feed = QStringLiteral("/Users/alice/line\nfeed.txt");
        const QString folder = QStringLiteral("/Users/alice/Odd");
        writeFile(f.root.host(dash), "dash");
        writeFile(f.root.host(feed), "feed");
        QDir().mkpath(f.root.host(folder));
        const QByteArray latin1 = QFile::encodeName(f.root.host(folder)) + "/caf\xe9.txt";
        {
            FILE *raw = std::fopen(latin1.constData(), "w");
            QVERIFY(raw);
            std::fputs("not utf-8", raw);
            std::fclose(raw);
        }
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({dash, feed, folder});
        QCOMPARE(p.ChosenPaths.size(), 3);
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QVERIFY2(answers.seen.value(1).text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log()));
        QVERIFY(!QFileInfo::exists(f.root.host(dash)));
        QVERIFY(!QFileInfo::exists(f.root.host(feed)));
        QVERIFY(!QFileInfo::exists(f.root.host(folder)));
        const QStringList body = bodyLines(f.log());
        QCOMPARE(body.size(), 24);
        QCOMPARE(body[6], QStringLiteral("Wiping of file -rf has been successfully done."));
        QCOMPARE(body[8], QStringLiteral("Wipe File :/Users/alice/line\\nfeed.txt"));
        QCOMPARE(body[14], QStringLiteral("Wiping of file line\\nfeed.txt has been successfully done."));
    }

    // A name holding a line or paragraph separator, a control character, a direction control or
    // a noncharacter that the text views take for a block mark: the Log Report shows it escaped
    // on its one line, in the window and in the saved file, so that no text in a name stands as
    // a report line of its own (here the success line of an item whose wipe failed) or turns the
    // rest of its line around, and no escape sequence reaches the saved file raw. A plain name is
    // the control: it reads as it is, and is wiped.
    void namesStayOnTheirLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("present"); // on disk at the run: wiped; otherwise it fails
        const QString forged = QStringLiteral("Wiping of file C1 has been successfully done.");
        const auto row = [&](const char *tag, const QString &mark, const char *escaped) {
            QTest::newRow(tag) << QStringLiteral("C2") + mark + forged << QStringLiteral("C2") + QLatin1String(escaped) + forged << false;
        };
        row("paragraph separator", QStringLiteral("\u2029"), "\\u2029");
        row("line separator", QStringLiteral("\u2028"), "\\u2028");
        row("frame mark U+FDD0", QStringLiteral("\uFDD0"), "\\uFDD0");
        row("frame mark U+FDD1", QStringLiteral("\uFDD1"), "\\uFDD1");
        row("next line U+0085", QStringLiteral("\u0085"), "\\x85");
        // The direction controls would show the forged line, or the rest of the real one, in
        // another order than written.
        row("Arabic letter mark U+061C", QStringLiteral("\u061C"), "\\u061C");
        row("left-to-right mark U+200E", QStringLiteral("\u200E"), "\\u200E");
        row("right-to-left mark U+200F", QStringLiteral("\u200F"), "\\u200F");
        row("left-to-right embedding U+202A", QStringLiteral("\u202A"), "\\u202A");
        row("right-to-left embedding U+202B", QStringLiteral("\u202B"), "\\u202B");
        row("pop directional formatting U+202C", QStringLiteral("\u202C"), "\\u202C");
        row("left-to-right override U+202D", QStringLiteral("\u202D"), "\\u202D");
        row("right-to-left override U+202E", QStringLiteral("\u202E"), "\\u202E");
        row("left-to-right isolate U+2066", QStringLiteral("\u2066"), "\\u2066");
        row("right-to-left isolate U+2067", QStringLiteral("\u2067"), "\\u2067");
        row("first strong isolate U+2068", QStringLiteral("\u2068"), "\\u2068");
        row("pop directional isolate U+2069", QStringLiteral("\u2069"), "\\u2069");
        row("line feed", QStringLiteral("\n"), "\\n");
        row("carriage return", QStringLiteral("\r"), "\\r");
        row("vertical tab", QStringLiteral("\v"), "\\v");
        row("form feed", QStringLiteral("\f"), "\\f");
        QTest::newRow("escape sequences") << QStringLiteral("red\x1b[31m\x1b]0;title\x07\u009b2J\x7f.txt")
                                          << QStringLiteral("red\\x1B[31m\\x1B]0;title\\x07\\x9B2J\\x7F.txt") << true;
        QTest::newRow("plane-one noncharacter") << QStringLiteral("a\U0001FFFE.txt") << QStringLiteral("a\\U0001FFFE.txt") << true;
        QTest::newRow("plain name") << QStringLiteral("R\u00e9sum\u00e9 \u4e2d (1) \\ tab-less.txt")
                                    << QStringLiteral("R\u00e9sum\u00e9 \u4e2d (1) \\ tab-less.txt") << true;
    }

    void namesStayOnTheirLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, present);
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString item = QStringLiteral("/Users/alice/") + name;
        writeFile(f.root.host(item), "data");
        QVERIFY(QFileInfo::exists(f.root.host(item)));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({item});
        QCOMPARE(p.ChosenPaths.size(), 1);
        if (!present)
            QVERIFY(QFile::remove(f.root.host(item)));
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.value(1).text, present ? QStringLiteral("\nSuccessfully wiped") : QStringLiteral("\nSome items could not be wiped."));
        QVERIFY(!QFileInfo::exists(f.root.host(item)));

        // The window: the two blocks of one item, each line where it belongs.
        const QString outcome = present ? QStringLiteral(" has been successfully done.") : QStringLiteral(" has not been done: ");
        const QStringList window = f.log().split(QLatin1Char('\n'));
        const QStringList body = bodyLines(f.log());
        QCOMPARE(body.size(), 8);
        QCOMPARE(body[0], QStringLiteral("Wipe File :/Users/alice/") + shown);
        QCOMPARE(body[4], QStringLiteral("Wipe File :") + shown);
        QVERIFY2(body[6].startsWith(QStringLiteral("Wiping of file ") + shown + outcome), qPrintable(body[6]));
        QCOMPARE(LogWindow->textEdit_Log->document()->blockCount(), window.size());

        // The saved file: the same lines, plain ASCII where the name was escaped, no control
        // character but the line feeds.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString saved = dir.filePath(QStringLiteral("report.txt"));
        QVERIFY(LogWindow->SaveLogFile(saved));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const char c : bytes)
            QVERIFY2(c == '\n' || (uchar(c) >= 0x20 && uchar(c) != 0x7F && (uchar(c) < 0x80 || uchar(c) > 0x9F)),
                     qPrintable(QStringLiteral("byte 0x%1").arg(uchar(c), 2, 16, QLatin1Char('0'))));
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), window.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(QString::fromLatin1(lines[i]), QString(window[i]).replace(QRegularExpression(QStringLiteral("[^\\x{0}-\\x{ff}]")), QStringLiteral("?")));
        QVERIFY(!lines.contains("Wiping of file C1 has been successfully done."));
    }

    // Declining the confirmation wipes nothing and gives Back again.
    void declined()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        writeFile(f.root.host(QStringLiteral("/Users/alice/a.txt")), QByteArray(10, 'a'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({QStringLiteral("/Users/alice/a.txt")});
        BoxAnswerer answers;
        answers.choose = [](const QMessageBox *) { return QMessageBox::No; };
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 1);
        QVERIFY(QFile::exists(f.root.host(QStringLiteral("/Users/alice/a.txt"))));
        QVERIFY(p.BackButton->isEnabled());
        QVERIFY(f.log().isEmpty());
        QVERIFY(!ProcessBusy.load());
    }

    // Stop during the second of three files: two start blocks, a completed and an aborted one;
    // the second file, cut short, was emptied and removed before every pass was written, and its
    // block says so; the third file keeps its bytes.
    void stopDuringSecondItem()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QStringList files{QStringLiteral("/Users/alice/one"), QStringLiteral("/Users/alice/two"),
                                QStringLiteral("/Users/alice/three")};
        const QByteArray content(24 << 20, 'c');
        for (const QString &file : files)
            writeFile(f.root.host(file), content);
        SelectedAlgorithm = 8; // 35 passes: the second file takes long enough to be stopped in
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems(files);
        BoxAnswerer answers;
        bool pressed = false;
        answers.idle = [&] {
            if (!pressed && f.log().count(QStringLiteral("Process Started on")) == 2) {
                pressed = true;
                p.StopWipingButton->click();
            }
        };
        p.StartWipingButton->click();
        SelectedAlgorithm = 0;
        QVERIFY(pressed);
        QCOMPARE(answers.seen.size(), 3);
        QCOMPARE(answers.seen[1].text, QStringLiteral("Process cannot be resumed from the current stage."));
        QCOMPARE(answers.seen[2].text, QStringLiteral("\nProcess Aborted!"));
        const QStringList body = bodyLines(f.log());
        QCOMPARE(body.size(), 16);
        QCOMPARE(body[6], QStringLiteral("Wiping of file one has been successfully done."));
        QCOMPARE(body[8], QStringLiteral("Wipe File :/Users/alice/two"));
        QCOMPARE(body[12], QStringLiteral("Wipe File :two"));
        QVERIFY(body[13].startsWith(QLatin1String("Aborted on : ")));
        QCOMPARE(body[14], QStringLiteral("Wiping of file two has not been done: /Users/alice/two: Stopped before every "
                                          "pass was written; the file was removed"));
        QVERIFY(!QFile::exists(f.root.host(files[0])));
        QVERIFY(!QFile::exists(f.root.host(files[1])));
        QFile third(f.root.host(files[2]));
        QVERIFY(third.open(QIODevice::ReadOnly));
        QVERIFY(third.readAll() == content);
        QVERIFY(!ProcessBusy.load());
    }

    // A file that could not be overwritten, or was gone before its turn, never reads done; the
    // run goes on with the next item and ends with a message that says so.
    void failuresAreReported()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString locked = QStringLiteral("/Users/alice/append-only.log");
        const QString gone = QStringLiteral("/Users/alice/gone.txt");
        const QString fine = QStringLiteral("/Users/alice/fine.txt");
        writeFile(f.root.host(locked), QByteArray(4000, 'l'));
        writeFile(f.root.host(gone), QByteArray(10, 'g'));
        writeFile(f.root.host(fine), QByteArray(10, 'f'));
        if (chattr(QStringLiteral("+a"), f.root.host(locked)) != 0)
            QSKIP("the file system here keeps no append-only flag");
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({locked, gone, fine});
        QFile::remove(f.root.host(gone));
        BoxAnswerer answers;
        p.StartWipingButton->click();
        chattr(QStringLiteral("-a"), f.root.host(locked));
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].text, QStringLiteral("\nSome items could not be wiped."));
        const QStringList body = bodyLines(f.log());
        QCOMPARE(body.size(), 24);
        QVERIFY(body[5].startsWith(QLatin1String("Failed on : ")));
        QVERIFY2(body[6].startsWith(QLatin1String("Wiping of file append-only.log has not been done: ")), qPrintable(body[6]));
        QVERIFY2(body[14].startsWith(QLatin1String("Wiping of file gone.txt has not been done: ")), qPrintable(body[14]));
        QCOMPARE(body[22], QStringLiteral("Wiping of file fine.txt has been successfully done."));
        QFile kept(f.root.host(locked));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray(4000, 'l'));
        QVERIFY(!QFile::exists(f.root.host(fine)));
        QVERIFY(!f.log().contains(QLatin1String("append-only.log has been successfully")));
    }

    // Another program truncates a chosen file during its first pass: its block says that it was
    // not wiped and why, the file is kept, and the run ends with the message that some items
    // could not be wiped; the file beside it is wiped.
    void fileMadeShorterIsReported()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString shrunk = QStringLiteral("/Users/alice/shrunk.log");
        const QString fine = QStringLiteral("/Users/alice/fine.txt");
        writeFile(f.root.host(shrunk), QByteArray(3 << 20, 's'));
        writeFile(f.root.host(fine), QByteArray(10, 'f'));
        static QByteArray target;
        target = QFile::encodeName(f.root.host(shrunk));
        wipehooks::setPassObserver([](int pass, uint64_t offset, const unsigned char *, size_t) {
            if (pass == 0 && offset == 0 && !target.isEmpty()) {
                QCOMPARE(::truncate(target.constData(), 0), 0);
                target.clear();
            }
        });
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({shrunk, fine});
        BoxAnswerer answers;
        p.StartWipingButton->click();
        wipehooks::setPassObserver(nullptr);
        QVERIFY(target.isEmpty());
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].text, QStringLiteral("\nSome items could not be wiped."));
        const QStringList body = bodyLines(f.log());
        QCOMPARE(body.size(), 16);
        QVERIFY(body[5].startsWith(QLatin1String("Failed on : ")));
        QCOMPARE(body[6], QStringLiteral("Wiping of file shrunk.log has not been done: /Users/alice/shrunk.log: Not wiped: the "
                                         "file was made shorter while it was overwritten, and the bytes it gave up could not be "
                                         "overwritten; it was kept"));
        QCOMPARE(body[14], QStringLiteral("Wiping of file fine.txt has been successfully done."));
        QVERIFY(QFile::exists(f.root.host(shrunk)));
        QVERIFY(!QFile::exists(f.root.host(fine)));
    }

    // The label of a row: the name in bold over the full path in a smaller size, as rich text
    // whose every character of the name and path is shown as that character (markup, entities,
    // blanks), a line feed or carriage return as "\n" or "\r" as in the report lines.
    void labelShowsNameOverPath_data()
    {
        QTest::addColumn<QString>("path");      // under /Users/alice; a trailing '/' makes a folder
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownPath");
        QTest::newRow("plain") << "notes.txt" << "notes.txt" << "/Users/alice/notes.txt";
        QTest::newRow("markup across the path, line feed, leading dash, entity")
            << "<b>x</b>\n-y&amp;" << "b>\\n-y&amp;" << "/Users/alice/<b>x</b>\\n-y&amp;";
        QTest::newRow("unclosed markup in the name") << "<b>x<b>&lt;<br>" << "<b>x<b>&lt;<br>" << "/Users/alice/<b>x<b>&lt;<br>";
        QTest::newRow("image tag and quotes") << "<img src=\"x\">'q'" << "<img src=\"x\">'q'" << "/Users/alice/<img src=\"x\">'q'";
        QTest::newRow("two blanks and a carriage return") << "two  blanks\r.txt" << "two  blanks\\r.txt" << "/Users/alice/two  blanks\\r.txt";
        QTest::newRow("a folder") << "<i>Folder<i>/" << "<i>Folder<i>" << "/Users/alice/<i>Folder<i>";
    }

    // A path wider than the row is cut in the middle, its start and its end kept, and the whole
    // path is the label's tooltip, shown as plain text.
    void longPathCutInTheMiddle()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        QString folder = QStringLiteral("/Users/alice");
        for (int i = 0; i < 12; ++i)
            folder += QStringLiteral("/a rather long folder name %1").arg(i);
        const QString item = folder + QStringLiteral("/<b>the file<b> at the end.txt");
        writeFile(f.root.host(item), "x");
        MyLabel *label = listAlone(p, item);
        QVERIFY(label);
        QTextDocument document;
        document.setHtml(label->text());
        QCOMPARE(document.blockCount(), 2);
        const QString shown = document.begin().next().text();
        const QChar ellipsis(0x2026);
        QVERIFY2(shown.contains(ellipsis), qPrintable(shown));
        QVERIFY(shown.startsWith(QLatin1String("/Users/alice/")));
        QVERIFY(shown.endsWith(QLatin1String("at the end.txt")));
        QVERIFY(shown.size() < item.size());
        QVERIFY(QFontMetrics(QFont(QStringLiteral("Lucida Grande"), 10)).horizontalAdvance(shown) <= 320);
        // The name alone is shown whole when it fits.
        QCOMPARE(document.begin().text(), QStringLiteral("<b>the file<b> at the end.txt"));

        QTextDocument tip;
        tip.setHtml(label->toolTip());
        QCOMPARE(tip.toPlainText(), item);
        QCOMPARE(p.TreeWidgetSelectedFiles->topLevelItem(0)->text(1), item);
    }

    void labelShowsNameOverPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, shownName);
        QFETCH(QString, shownPath);
        // One page for every case: entering the file mode empties its list.
        if (!labelPage)
            labelPage = std::make_unique<WipingPageFixture>();
        WipingPageFixture &f = *labelPage;
        QWiping &p = *f.page;
        QString item = QStringLiteral("/Users/alice/") + path;
        if (item.endsWith(QLatin1Char('/'))) {
            item.chop(1);
            QDir().mkpath(f.root.host(item + QStringLiteral("/inside")));
        } else {
            writeFile(f.root.host(item), "x");
        }
        MyLabel *label = listAlone(p, item);
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::RichText);
        QTextDocument document;
        document.setHtml(label->text());
        QCOMPARE(document.blockCount(), 2);
        QCOMPARE(document.begin().text(), shownName);
        QCOMPARE(document.begin().next().text(), shownPath);
        QCOMPARE(document.toPlainText(), shownName + QLatin1Char('\n') + shownPath); // nothing drawn besides
        for (QTextBlock::iterator it = document.begin().begin(); !it.atEnd(); ++it)
            QCOMPARE(it.fragment().charFormat().fontWeight(), 600);
        for (QTextBlock::iterator it = document.begin().next().begin(); !it.atEnd(); ++it) {
            QCOMPARE(it.fragment().charFormat().fontWeight(), 200);
            QCOMPARE(it.fragment().charFormat().fontPointSize(), 10.0);
        }
        QCOMPARE(document.begin().blockFormat().topMargin(), 0.0);
        QCOMPARE(document.begin().next().blockFormat().bottomMargin(), 0.0);
    }

    // An item that changes once the run has begun (when the first item's start block is
    // written): it vanishes, or it or a folder inside it can no longer be read. Its block says
    // why it was not done, nothing of it is removed unwiped, the run goes on with the next item,
    // and the page is usable again afterwards.
    void itemChangesDuringTheRun_data()
    {
        QTest::addColumn<QString>("item");     // under /Users/alice; a trailing '/' makes a folder
        QTest::addColumn<QString>("change");   // "remove" or "unreadable", applied to `target`
        QTest::addColumn<QString>("target");   // relative to the item
        QTest::addColumn<QString>("reason");   // what the failure line holds
        QTest::addColumn<QStringList>("kept"); // files of the item that keep their bytes
        QTest::addColumn<QStringList>("gone"); // files of the item that were wiped
        QTest::newRow("file vanishes") << "gone.txt" << "remove" << "" << "No such file or directory" << QStringList() << QStringList();
        QTest::newRow("folder vanishes") << "Gone/" << "remove" << "" << "No such file or directory" << QStringList() << QStringList();
        QTest::newRow("file becomes unreadable") << "-locked\n.txt" << "unreadable" << "" << "Permission denied" << QStringList{QString()}
                                                 << QStringList();
        QTest::newRow("folder the user cannot read") << "Private/" << "unreadable" << "" << "Permission denied"
                                                     << QStringList{QStringLiteral("a.txt"), QStringLiteral(".hidden")} << QStringList();
        QTest::newRow("sub-folder the user cannot read")
            << "Mixed/" << "unreadable" << "Closed" << "Permission denied" << QStringList{QStringLiteral("Closed/secret.txt")}
            << QStringList{QStringLiteral("open.txt"), QStringLiteral(".dot")};
    }

    void itemChangesDuringTheRun()
    {
        QFETCH(QString, item);
        QFETCH(QString, change);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, gone);
        WipingPageFixture f;
        QWiping &p = *f.page;
        const QString home = QStringLiteral("/Users/alice/");
        const bool folder = item.endsWith(QLatin1Char('/'));
        const QString victim = home + (folder ? item.chopped(1) : item);
        const auto content = [](const QString &file) { return "CONTENT OF " + file.toUtf8(); };
        for (const QString &file : kept + gone)
            writeFile(f.root.host(file.isEmpty() ? victim : victim + QLatin1Char('/') + file), content(file));
        if (folder)
            QDir().mkpath(f.root.host(victim));
        else if (kept.isEmpty())
            writeFile(f.root.host(victim), "short-lived");
        writeFile(f.root.host(home + QStringLiteral("first.txt")), QByteArray(3000, '1'));
        writeFile(f.root.host(home + QStringLiteral("last.txt")), QByteArray(3000, '3'));
        const QString changed = f.root.host(target.isEmpty() ? victim : victim + QLatin1Char('/') + target);

        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({home + QStringLiteral("first.txt"), victim, home + QStringLiteral("last.txt")});
        QCOMPARE(p.ChosenPaths.size(), 3);
        std::unique_ptr<NoPermissionOverride> noOverride;
        QObject::connect(&p, &QWiping::CreateWipeFileFolderLog, &p, [&] {
            if (noOverride || QFileInfo::exists(f.root.host(home + QStringLiteral("first.txt"))) == false)
                return;
            if (change == QLatin1String("remove")) {
                QVERIFY(folder ? QDir(changed).removeRecursively() : QFile::remove(changed));
            } else {
                QCOMPARE(::chmod(QFile::encodeName(changed).constData(), 0), 0);
            }
            noOverride = std::make_unique<NoPermissionOverride>();
        });
        BoxAnswerer answers;
        p.StartWipingButton->click();
        const bool permissionsHeld = noOverride && noOverride->active();
        noOverride.reset();
        ::chmod(QFile::encodeName(changed).constData(), folder ? 0755 : 0644);
        if (!permissionsHeld)
            QSKIP("file permissions cannot be made to hold here");

        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].text, QStringLiteral("\nSome items could not be wiped."));
        const QStringList body = bodyLines(f.log());
        QCOMPARE(body.size(), 24);
        QCOMPARE(body[6], QStringLiteral("Wiping of file first.txt has been successfully done."));
        QString name = QFileInfo(victim).fileName();
        name.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        QVERIFY(body[13].startsWith(QLatin1String("Failed on : ")));
        // An item gone before its turn is no longer known as a folder.
        const QString failure = (folder && change != QLatin1String("remove") ? QStringLiteral("Wiping of Folder ") : QStringLiteral("Wiping of file ")) + name + QStringLiteral(" has not been done: ");
        QVERIFY2(body[14].startsWith(failure) && body[14].contains(reason), qPrintable(body[14]));
        QCOMPARE(body[22], QStringLiteral("Wiping of file last.txt has been successfully done."));
        QVERIFY(!f.log().contains(name + QStringLiteral(" has been successfully")));
        for (const QString &file : kept) {
            QFile left(f.root.host(file.isEmpty() ? victim : victim + QLatin1Char('/') + file));
            QVERIFY2(left.open(QIODevice::ReadOnly) && left.readAll() == content(file), qPrintable(file));
        }
        for (const QString &file : gone)
            QVERIFY2(!QFileInfo::exists(f.root.host(victim + QLatin1Char('/') + file)), qPrintable(file));
        QVERIFY(!QFileInfo::exists(f.root.host(home + QStringLiteral("first.txt"))));
        QVERIFY(!QFileInfo::exists(f.root.host(home + QStringLiteral("last.txt"))));

        // Usable again: the list empty, the mode buttons and Add back, nothing busy.
        QCOMPARE(p.TreeWidgetSelectedFiles->topLevelItemCount(), 0);
        QVERIFY(p.FileRadioButton->isEnabled() && p.AddFileButton->isEnabled() && p.BackButton->isEnabled());
        QVERIFY(!p.StartWipingButton->isHidden() && p.StopWipingButton->isHidden());
        QVERIFY(!ProcessBusy.load());
    }

    // The page's run counts as one worker among others: ending while a drive wipe (here a
    // worker standing for it) still runs leaves the busy flag set; the drive ending clears it.
    void busyKeptForAnotherWorker()
    {
        WipingPageFixture f;
        QWiping &p = *f.page;
        writeFile(f.root.host(QStringLiteral("/Users/alice/a.txt")), QByteArray(100, 'a'));
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({QStringLiteral("/Users/alice/a.txt")});
        {
            const BusyWorker driveWipe;
            BoxAnswerer answers;
            p.StartWipingButton->click();
            QCOMPARE(answers.seen.value(1).text, QStringLiteral("\nSuccessfully wiped"));
            QVERIFY(ProcessBusy.load());
            QCOMPARE(RunningWipeWorkers(), 1);
        }
        QVERIFY(!ProcessBusy.load());
    }

private:
    std::unique_ptr<WipingPageFixture> labelPage;
};

QTEST_MAIN(TestWipingPage)
#include "tst_wipingpage.moc"

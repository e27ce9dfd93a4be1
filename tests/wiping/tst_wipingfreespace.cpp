// The free-space mode of the wiping page on a machine made by the fixture tools: an Apple map
// holding the HFS+ volume made on a Mac and a classic HFS volume made by hformat (mounted). The
// page lists the volumes, the run zeroes exactly the free blocks, every file reads back the same
// through tools of their own, and the completion action is recorded. A volume whose disk is gone
// before the run ends aborted.

#include "WipingHarness.h"
#include "engine/ThreadFreeSpace.h"
#include "hfs/HfsTestKit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

using namespace hfskit;

namespace {

constexpr qint64 SectorBytes = 512;

// hfsutils' view of a classic HFS volume image: every file's MD5, and the free bytes.
QMap<QString, QByteArray> hfsDigests(const QString &volume, const QString &work, qint64 *freeBytes)
{
    QMap<QString, QByteArray> digests;
    const QString home = work + QStringLiteral("/hfshome");
    QDir().mkpath(home);
    if (run(QStringLiteral("/usr/bin/hmount"), {volume}, home).code != 0)
        return digests;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Volume has (\\d+) bytes free"))
                                          .match(QString::fromLatin1(run(QStringLiteral("/usr/bin/hvol"), {}, home).out));
    *freeBytes = m.hasMatch() ? m.captured(1).toLongLong() : -1;
    const QStringList names = QString::fromLatin1(run(QStringLiteral("/usr/bin/hls"), {QStringLiteral("-1a")}, home).out)
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        const QString out = work + QStringLiteral("/copied");
        QFile::remove(out);
        if (run(QStringLiteral("/usr/bin/hcopy"), {QStringLiteral("-r"), QLatin1Char(':') + name, out}, home).code == 0)
            digests.insert(name, QCryptographicHash::hash(readFile(out), QCryptographicHash::Md5));
    }
    run(QStringLiteral("/usr/bin/humount"), {}, home);
    return digests;
}

QTreeWidgetItem *rowNamed(QTreeWidget *tree, const QString &name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0).startsWith(name + QLatin1Char('\n')))
            return tree->topLevelItem(i);
    }
    return nullptr;
}

} // namespace

class TestWipingFreeSpace : public QObject
{
    Q_OBJECT

private slots:
    void freeSpaceRun_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<qint64>("partitionStart"); // sectors, as parted made the map
        QTest::addColumn<bool>("diskGone");
        QTest::newRow("HFS+ made on a Mac, in an Apple map") << "hfsplus_test" << qint64(22528) << false;
        QTest::newRow("HFS from hformat, mounted") << "Norquil HFS" << qint64(64) << false;
        QTest::newRow("disk gone before the run") << "hfsplus_test" << qint64(22528) << true;
    }

    void freeSpaceRun()
    {
        QFETCH(QString, volume);
        QFETCH(qint64, partitionStart);
        QFETCH(bool, diskGone);
        WipingPageFixture f({{QStringLiteral("ComputerSleep"), true}, {QStringLiteral("PlaySound"), false}});
        QProcess maker;
        maker.start(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {f.root.path(), QStringLiteral("apm-hfs")});
        QVERIFY(maker.waitForFinished(120000) && maker.exitCode() == 0);
        const QString image = f.root.path() + QStringLiteral("/disks/disk0.img");
        const bool hfsPlus = volume == QLatin1String("hfsplus_test");
        const QString work = f.root.path();
        QByteArray deleted;
        if (!hfsPlus) {
            // A file copied in and deleted again leaves its bytes in the free blocks.
            const QString classic = work + QStringLiteral("/classic.img");
            QVERIFY(writeAt(classic, 0, readFile(image).mid(partitionStart * SectorBytes, 8128 * SectorBytes)));
            const QString home = work + QStringLiteral("/hfshome");
            QDir().mkpath(home);
            for (int i = 0; i < 40000; ++i)
                deleted += QByteArray::number(i * 7919).rightJustified(8, '#');
            QVERIFY(writeAt(work + QStringLiteral("/secret"), 0, deleted));
            QCOMPARE(run(QStringLiteral("/usr/bin/hmount"), {classic}, home).code, 0);
            QCOMPARE(run(QStringLiteral("/usr/bin/hcopy"), {QStringLiteral("-r"), work + QStringLiteral("/secret"), QStringLiteral(":secret")}, home).code, 0);
            QCOMPARE(run(QStringLiteral("/usr/bin/hdel"), {QStringLiteral(":secret")}, home).code, 0);
            run(QStringLiteral("/usr/bin/humount"), {}, home);
            QVERIFY(readFile(classic).contains(deleted.mid(100000, 64)));
            QVERIFY(writeAt(image, partitionStart * SectorBytes, readFile(classic)));
        }
        const QByteArray before = readFile(image);

        // What tools nobody here wrote see on the volume before the run.
        const QByteArray volumeBefore = before.mid(partitionStart * SectorBytes, 8128 * SectorBytes);
        QMap<QString, QString> plusDigests;
        QMap<QString, QByteArray> classicDigests;
        qint64 freeBytes = 0;
        if (hfsPlus) {
            plusDigests = fshfsDigests(image, partitionStart * SectorBytes, work);
            QVERIFY(plusDigests.contains(QStringLiteral("/passwords.txt")));
        } else {
            QVERIFY(writeAt(work + QStringLiteral("/classic.img"), 0, volumeBefore));
            classicDigests = hfsDigests(work + QStringLiteral("/classic.img"), work, &freeBytes);
            QVERIFY(!classicDigests.isEmpty());
            QVERIFY(freeBytes > 0);
        }

        QWiping &p = *f.page;
        p.PrepareFreeSpaceMode();
        p.LoadDisks();
        QTRY_VERIFY_WITH_TIMEOUT(p.FileRadioButton->isEnabled(), 30000);
        QVERIFY(p.MessageLabel->isHidden());
        QTreeWidgetItem *row = rowNamed(p.FreeSpaceTreeWidget, volume);
        QVERIFY2(row, qPrintable(volume));
        QVERIFY(!p.StartWipingButton->isEnabled());
        p.FreeSpaceTreeWidget->setCurrentItem(row);
        QVERIFY(p.StartWipingButton->isEnabled());
        if (diskGone)
            QVERIFY(QFile::remove(image));

        // What a run on another volume left: the new run starts without it.
        const QString previous = QStringLiteral("Wiping unused blocks 0 of 971");
        p.label_ProgressInfo->setText(previous);
        p.progressBar->setRange(0, 971);
        p.progressBar->setValue(500);
        BoxAnswerer answers;
        f.root.clearCalls();
        p.StartWipingButton->click();
        // The thread's first report is still queued here: only the start has run.
        QVERIFY(p.label_ProgressInfo->text() != previous);
        QVERIFY(p.progressBar->value() <= 0);
        QVERIFY(!p.StopWipingButton->isHidden() && p.StartWipingButton->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen.size(), 2, 60000);
        QCOMPARE(answers.seen[0].text, QStringLiteral("Unused space from selected volume will be wiped out permanently."));
        QVERIFY(p.FreeSpaceThread->wait(10000));
        QTRY_VERIFY(p.FreeSpaceTreeWidget->isEnabled());
        QVERIFY(p.BackButton->isEnabled() && p.FileRadioButton->isEnabled());
        QVERIFY(!ProcessBusy.load());
        const QStringList calls = f.root.calls();

        if (diskGone) {
            QCOMPARE(answers.seen[1].text, QStringLiteral("Process Aborted!"));
            QVERIFY(f.log().contains(QLatin1String("Process Aborted")));
            QVERIFY(!f.log().contains(QLatin1String("Process Completed")));
            QVERIFY(!calls.contains(QStringLiteral("\tsleep")));
            return;
        }
        QCOMPARE(answers.seen[1].title, QStringLiteral("NorquilTalvexWipe"));
        QCOMPARE(answers.seen[1].text, QStringLiteral("Free Space Wiped Successfully"));
        QVERIFY(f.log().contains(QLatin1String("---------------------Wipe FreeSpace--------------------")));
        QVERIFY(f.log().contains(QLatin1String("Process Completed")));
        QVERIFY(calls.contains(QStringLiteral("\ttell application \"System Events\"")));
        QVERIFY(calls.contains(QStringLiteral("\tsleep")));

        // Nothing outside the volume changed; inside it only zeroes were written.
        const QByteArray after = readFile(image);
        QCOMPARE(after.size(), before.size());
        QVERIFY(after.left(partitionStart * SectorBytes) == before.left(partitionStart * SectorBytes));
        const qint64 end = (partitionStart + 8128) * SectorBytes;
        QVERIFY(after.mid(end) == before.mid(end));
        if (hfsPlus) {
            // The volume's free blocks, as its own allocation file on the Mac left them.
            const QList<QPair<quint32, quint32>> runs{{26, 160}, {194, 80}, {282, 731}};
            QVERIFY(after == withRunsZeroed(before, partitionStart * SectorBytes, 4096, runs));
            QCOMPARE(fshfsDigests(image, partitionStart * SectorBytes, work), plusDigests);
        } else {
            const QByteArray volumeAfter = after.mid(partitionStart * SectorBytes, 8128 * SectorBytes);
            qint64 zeroedBytes = 0;
            for (qint64 i = 0; i < volumeAfter.size(); ++i) {
                if (volumeAfter[i] != volumeBefore[i]) {
                    QCOMPARE(int(volumeAfter[i]), 0);
                    ++zeroedBytes;
                }
            }
            QVERIFY(zeroedBytes > 0 && zeroedBytes <= freeBytes);
            for (qint64 at = 0; at + 64 <= deleted.size(); at += 4096)
                QVERIFY(!volumeAfter.contains(deleted.mid(at, 64)));
            QVERIFY(writeAt(work + QStringLiteral("/classic.img"), 0, volumeAfter));
            qint64 freeAfter = 0;
            QCOMPARE(hfsDigests(work + QStringLiteral("/classic.img"), work, &freeAfter), classicDigests);
            QCOMPARE(freeAfter, freeBytes);
        }
    }

    // The volume list takes the keyboard as it takes a click: a volume chosen with the arrow keys
    // on the focused list is the one shown selected, the one Start is enabled for and the one the
    // run wipes; Ctrl+Space lets it go and disables Start. A click is the control.
    void volumeChosenByKeyboard()
    {
        WipingPageFixture f({{QStringLiteral("ComputerSleep"), false}, {QStringLiteral("PlaySound"), false}});
        QProcess maker;
        maker.start(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {f.root.path(), QStringLiteral("apm-hfs")});
        QVERIFY(maker.waitForFinished(120000) && maker.exitCode() == 0);
        QWiping &p = *f.page;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        p.PrepareFreeSpaceMode();
        p.LoadDisks();
        QTRY_VERIFY_WITH_TIMEOUT(p.FileRadioButton->isEnabled(), 30000);
        QTreeWidget *tree = p.FreeSpaceTreeWidget;
        QTreeWidgetItem *plus = rowNamed(tree, QStringLiteral("hfsplus_test"));
        QTreeWidgetItem *classic = rowNamed(tree, QStringLiteral("Norquil HFS"));
        QVERIFY(plus && classic);
        const int plusAt = tree->indexOfTopLevelItem(plus);
        const int classicAt = tree->indexOfTopLevelItem(classic);
        const QImage unselected = plus->icon(0).pixmap(45, 45).toImage();
        const auto shownSelected = [&](QTreeWidgetItem *row) { return row->icon(0).pixmap(45, 45).toImage() != unselected; };
        const auto volumeNumber = [&] { return p.SelectedVolume ? QString::number(p.SelectedVolume->itemNumber) : QString(); };

        // Control: a click.
        tree->scrollToItem(plus);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(plus).center());
        QVERIFY(plus->isSelected());
        QVERIFY(p.StartWipingButton->isEnabled());
        QCOMPARE(volumeNumber(), plus->text(1));

        // The arrow key moves the selection to the other volume, and everything follows it.
        tree->setFocus();
        for (int presses = 0; tree->currentItem() != classic && presses < tree->topLevelItemCount(); ++presses)
            QTest::keyClick(tree, classicAt > plusAt ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(classic->isSelected() && !plus->isSelected());
        QCOMPARE(volumeNumber(), classic->text(1));
        QVERIFY(p.StartWipingButton->isEnabled());
        QVERIFY(shownSelected(classic));
        QVERIFY(!shownSelected(plus));

        // Let go: nothing shown chosen, nothing to start.
        QTest::keyClick(tree, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(tree->selectedItems().isEmpty());
        QVERIFY(!p.SelectedVolume);
        QVERIFY(!p.StartWipingButton->isEnabled());
        QVERIFY(!shownSelected(classic));

        // Chosen again by keyboard, and wiped: the run names that volume, never the clicked one.
        QTest::keyClick(tree, Qt::Key_Space);
        QVERIFY(classic->isSelected());
        QVERIFY(p.StartWipingButton->isEnabled());
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen.size(), 2, 60000);
        QVERIFY(p.FreeSpaceThread->wait(10000));
        QCOMPARE(answers.seen[1].text, QStringLiteral("Free Space Wiped Successfully"));
        QVERIFY2(f.log().contains(QStringLiteral("Volume : Norquil HFS Selected")), qPrintable(f.log()));
        QVERIFY2(!f.log().contains(QStringLiteral("hfsplus_test")), qPrintable(f.log()));
    }

    // The demo machine's startup volume, the first one a new user is offered, is a real HFS+
    // volume: its free-space wipe completes, zeroes every free block (which held what deleted
    // files left), and leaves its files, and everything outside its partition, as they were.
    void demoStartupVolume()
    {
        WipingPageFixture f({{QStringLiteral("ComputerSleep"), false}, {QStringLiteral("PlaySound"), false}});
        QProcess maker;
        maker.start(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {f.root.path(), QStringLiteral("demo")});
        QVERIFY(maker.waitForFinished(120000) && maker.exitCode() == 0);
        const QJsonObject startup = QJsonDocument::fromJson(readFile(f.root.path() + QStringLiteral("/.macsim/machine.json")))
                                        .object().value(QLatin1String("media")).toArray().at(0).toObject()
                                        .value(QLatin1String("partitions")).toArray().at(1).toObject();
        QCOMPARE(startup.value(QLatin1String("mountPoint")).toString(), QStringLiteral("/"));
        const qint64 first = startup.value(QLatin1String("start")).toInteger() * SectorBytes;
        const qint64 length = startup.value(QLatin1String("length")).toInteger() * SectorBytes;
        const QString image = f.root.path() + QStringLiteral("/disks/disk0.img");
        const QByteArray before = readFile(image);
        const QMap<QString, QString> digests = fshfsDigests(image, first, f.root.path());
        QVERIFY2(digests.contains(QStringLiteral("/Users/alice/Documents/Letter.txt")), qPrintable(QStringList(digests.keys()).join(',')));
        const QByteArray leftover(4096, char(0x6B));
        const auto leftoverBlocks = [&](const QByteArray &disk) {
            int count = 0;
            for (qint64 at = first; at + 4096 <= first + length; at += 4096)
                count += disk.mid(at, 4096) == leftover;
            return count;
        };
        QVERIFY(leftoverBlocks(before) > 1000);

        QWiping &p = *f.page;
        p.PrepareFreeSpaceMode();
        p.LoadDisks();
        QTRY_VERIFY_WITH_TIMEOUT(p.FileRadioButton->isEnabled(), 30000);
        QTreeWidgetItem *row = rowNamed(p.FreeSpaceTreeWidget, QStringLiteral("Macintosh HD"));
        QVERIFY(row);
        p.FreeSpaceTreeWidget->setCurrentItem(row);
        QVERIFY(p.StartWipingButton->isEnabled());
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen.size(), 2, 60000);
        QVERIFY(p.FreeSpaceThread->wait(10000));
        QCOMPARE(answers.seen[1].text, QStringLiteral("Free Space Wiped Successfully"));
        QVERIFY(f.log().contains(QLatin1String("Process Completed")));

        const QByteArray after = readFile(image);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(leftoverBlocks(after), 0);
        QVERIFY(after.left(first) == before.left(first));
        QVERIFY(after.mid(first + length) == before.mid(first + length));
        for (qint64 at = first; at < first + length; ++at) {
            if (after[at] != before[at])
                QCOMPARE(int(after[at]), 0);
        }
        QCOMPARE(fshfsDigests(image, first, f.root.path()), digests);
    }

    // A run that cannot be carried out keeps its message box and says why in the Log Report: a
    // volume whose disk is gone cannot be read. The control, a volume that can be wiped,
    // completes with no reason given.
    void abortedRunSaysWhy_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<bool>("diskGone");
        QTest::addColumn<QString>("reason"); // empty: the run completes
        QTest::newRow("disk gone") << "apm-hfs" << "hfsplus_test" << true
                                   << "The volume cannot be read as an HFS or HFS+ volume; nothing was written.";
        QTest::newRow("a volume that can be wiped") << "apm-hfs" << "hfsplus_test" << false << QString();
    }

    void abortedRunSaysWhy()
    {
        QFETCH(QString, machine);
        QFETCH(QString, volume);
        QFETCH(bool, diskGone);
        QFETCH(QString, reason);
        WipingPageFixture f({{QStringLiteral("ComputerSleep"), false}, {QStringLiteral("PlaySound"), false}});
        QProcess maker;
        maker.start(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {f.root.path(), machine});
        QVERIFY(maker.waitForFinished(120000) && maker.exitCode() == 0);
        QWiping &p = *f.page;
        p.PrepareFreeSpaceMode();
        p.LoadDisks();
        QTRY_VERIFY_WITH_TIMEOUT(p.FileRadioButton->isEnabled(), 30000);
        QTreeWidgetItem *row = rowNamed(p.FreeSpaceTreeWidget, volume);
        QVERIFY2(row, qPrintable(volume));
        p.FreeSpaceTreeWidget->setCurrentItem(row);
        QVERIFY(p.StartWipingButton->isEnabled());
        if (diskGone)
            QVERIFY(QFile::remove(f.root.path() + QStringLiteral("/disks/disk0.img")));
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen.size(), 2, 60000);
        QVERIFY(p.FreeSpaceThread->wait(10000));
        const QString log = f.log();
        if (reason.isEmpty()) {
            QCOMPARE(answers.seen[1].text, QStringLiteral("Free Space Wiped Successfully"));
            QVERIFY(log.contains(QLatin1String("Process Completed")));
            QVERIFY(!log.contains(QLatin1String("nothing was written")));
            return;
        }
        QCOMPARE(answers.seen[1].text, QStringLiteral("Process Aborted!"));
        QVERIFY2(log.contains(reason), qPrintable(log));
        QVERIFY(log.indexOf(reason) < log.lastIndexOf(QLatin1String("Process Aborted")));
    }
};

QTEST_MAIN(TestWipingFreeSpace)
#include "tst_wipingfreespace.moc"

// A folder wipe end to end on a real file system: an ext4 image made by mkfs.ext4 and mounted on
// a loop device under the test's own root, holding a tree with visible, hidden, nested and
// immutable files, an immutable folder and a link to a folder outside the tree. After the page's run no marker of the
// tree is left anywhere on the image, the link's target keeps its bytes, and the report blocks
// come in order; a stop in the middle leaves the items not reached intact; on a full volume a
// file whose blocks are all there is wiped, and so is a sparse one, whose holes (which would need
// new blocks) are not written. Needs root and loop devices; skipped without them.

#include "LoopVolume.h"
#include "WipingHarness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {

int run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray marker(const QString &name, int size)
{
    QByteArray unit = "MARKER<" + name.toUtf8() + ">";
    QByteArray data;
    while (data.size() < size)
        data += unit;
    return data.left(size);
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWipingLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a loop device needs root");
        SelectedAlgorithm = 0;
    }

    void folderTreeOnExt4()
    {
        WipingPageFixture f;
        LoopVolume volume(f.root);
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const QString v = QStringLiteral("/Volumes/Scratch");
        const QMap<QString, int> tree{{QStringLiteral("/Project/a.txt"), 5000},
                                      {QStringLiteral("/Project/.hidden"), 3000},
                                      {QStringLiteral("/Project/sub/nested/deep.txt"), 70000},
                                      {QStringLiteral("/Project/sub/.dotdir/inner.txt"), 9000},
                                      {QStringLiteral("/Project/locked.txt"), 12000},
                                      {QStringLiteral("/single.txt"), 2000}};
        for (auto it = tree.begin(); it != tree.end(); ++it)
            writeFile(f.root.host(v + it.key()), marker(it.key(), it.value()));
        const QByteArray kept = marker(QStringLiteral("outside"), 8000);
        writeFile(f.root.host(v + QStringLiteral("/Outside/keep.txt")), kept);
        QVERIFY(QFile::link(f.root.host(v + QStringLiteral("/Outside")), f.root.host(v + QStringLiteral("/Project/to-outside"))));
        QCOMPARE(run(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), f.root.host(v + QStringLiteral("/Project/locked.txt"))}), 0);
        // A locked folder: its file can be neither removed nor replaced until its flag goes.
        QCOMPARE(run(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), f.root.host(v + QStringLiteral("/Project/sub/nested"))}), 0);
        ::sync();

        QWiping &p = *f.page;
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({v, v + QStringLiteral("/Project"), v + QStringLiteral("/single.txt")});
        QCOMPARE(p.ChosenPaths, (QStringList{v + QStringLiteral("/Project"), v + QStringLiteral("/single.txt")}));
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log()));
        QVERIFY(!QFileInfo::exists(f.root.host(v + QStringLiteral("/Project"))));
        QCOMPARE(readAll(f.root.host(v + QStringLiteral("/Outside/keep.txt"))), kept);
        const QStringList log = f.log().split(QLatin1Char('\n'));
        QStringList firstLines;
        for (const QString &line : log) {
            if (line.startsWith(QLatin1String("Wipe F")))
                firstLines << line;
        }
        QCOMPARE(firstLines, (QStringList{QStringLiteral("Wipe Folder :") + v + QStringLiteral("/Project"), QStringLiteral("Wipe Folder :Project"),
                                          QStringLiteral("Wipe File :") + v + QStringLiteral("/single.txt"), QStringLiteral("Wipe File :single.txt")}));

        QVERIFY(volume.unmount());
        const QByteArray image = readAll(volume.image);
        for (auto it = tree.begin(); it != tree.end(); ++it)
            QVERIFY2(!image.contains("MARKER<" + it.key().toUtf8() + ">"), qPrintable(it.key()));
        QVERIFY(image.contains("MARKER<outside>"));
    }

    // Stop during the second of three large files: the third keeps every byte, on the image too.
    void stopLeavesTheRest()
    {
        WipingPageFixture f;
        LoopVolume volume(f.root);
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const QString v = QStringLiteral("/Volumes/Scratch");
        const QStringList items{v + QStringLiteral("/one"), v + QStringLiteral("/Two"), v + QStringLiteral("/three")};
        writeFile(f.root.host(items[0]), marker(QStringLiteral("one"), 4 << 20));
        for (int i = 0; i < 4; ++i)
            writeFile(f.root.host(items[1] + QStringLiteral("/part%1").arg(i)), marker(QStringLiteral("two%1").arg(i), 4 << 20));
        writeFile(f.root.host(items[2]), marker(QStringLiteral("three"), 4 << 20));
        ::sync();
        QWiping &p = *f.page;
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems(items);
        SelectedAlgorithm = 8;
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
        QCOMPARE(answers.seen.last().text, QStringLiteral("\nProcess Aborted!"));
        QVERIFY(f.log().contains(QLatin1String("Wipe Folder :Two")));
        QVERIFY(f.log().contains(QLatin1String("Aborted on : ")));
        QVERIFY(!f.log().contains(QLatin1String("Wipe File :") + items[2]));
        QCOMPARE(readAll(f.root.host(items[2])), marker(QStringLiteral("three"), 4 << 20));
        QVERIFY(QFileInfo::exists(f.root.host(items[1]))); // a folder not wiped to the end stays
        QVERIFY(volume.unmount());
        const QByteArray image = readAll(volume.image);
        QVERIFY(!image.contains("MARKER<one>"));
        QVERIFY(image.contains("MARKER<three>"));
    }

    // A volume with no block left (none kept for root either): overwriting a file in place needs
    // no new block, so it is wiped; a sparse file has the blocks that hold its data overwritten
    // and its holes, which hold nothing and would need new blocks, left as they are: it is wiped
    // too, and its data is gone from the image.
    void fullVolume()
    {
        WipingPageFixture f;
        LoopVolume volume(f.root, QStringLiteral("/Volumes/Scratch"), qint64(16) << 20, {QStringLiteral("-m"), QStringLiteral("0")});
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const QString v = QStringLiteral("/Volumes/Scratch");
        const QString sparse = v + QStringLiteral("/sparse.img");
        const QString whole = v + QStringLiteral("/whole.txt");
        writeFile(f.root.host(whole), marker(QStringLiteral("whole"), 200000));
        {
            QFile holes(f.root.host(sparse));
            QVERIFY(holes.open(QIODevice::WriteOnly) && holes.resize(4 << 20));
            QVERIFY(holes.seek(1 << 20) && holes.write(marker(QStringLiteral("sparse"), 64 << 10)) == (64 << 10));
        }
        // Fill what is left, in ever smaller pieces.
        {
            QFile filler(f.root.host(v + QStringLiteral("/filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            for (qint64 piece = 1 << 20; piece >= 1024; piece /= 4) {
                const QByteArray data(piece, 'F');
                while (filler.write(data) == piece) {
                }
            }
            filler.close();
        }
        ::sync();
        QFile probe(f.root.host(v + QStringLiteral("/probe")));
        QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY2(probe.write(QByteArray(64 << 10, 'p')) < (64 << 10) || !probe.flush(), "the volume is not full");
        probe.close();
        probe.remove();

        QWiping &p = *f.page;
        p.FileRadioButton->setEnabled(true);
        p.FileRadioButton->click();
        p.AddChosenItems({sparse, whole});
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].text, QStringLiteral("\nSuccessfully wiped"));
        const QString log = f.log();
        QVERIFY2(log.contains(QLatin1String("Wiping of file sparse.img has been successfully done.")), qPrintable(log));
        QVERIFY(log.contains(QLatin1String("Wiping of file whole.txt has been successfully done.")));
        QVERIFY(!QFileInfo::exists(f.root.host(sparse)));
        QVERIFY(!QFileInfo::exists(f.root.host(whole)));
        QVERIFY(p.FileRadioButton->isEnabled() && p.AddFileButton->isEnabled() && !ProcessBusy.load());
        QVERIFY(volume.unmount());
        const QByteArray image = readAll(volume.image);
        QVERIFY(!image.contains("MARKER<whole>"));
        QVERIFY(!image.contains("MARKER<sparse>"));
    }
};

QTEST_MAIN(TestWipingLoop)
#include "tst_wipingloop.moc"

// The schedule stores: one fixed root-owned place, owner and mode checked before use, a Mac-readable
// plist with flat keys, and nothing overwritten that could not be read.
#include "settings/ScheduleStore.h"

#include "PlistOracle.h"
#include "TestRoot.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Tests opening, saving and refusing schedule stores on files placed under a TestRoot, whose
// host() turns a Mac path into the one the test can touch. Each test body makes its own TestRoot
// before it asks scheduleStoreFile() for a path, because that path has to fall inside the root.
// Starting files are made by hand or by plistlib, and results are read back through PlistOracle or
// as raw bytes, so a mistake shared by the store's writer and reader would still show. The two
// data-driven tests take their rows from the _data function of the same name, which Qt Test runs
// first.
class TestScheduleStore : public QObject
{
    Q_OBJECT

private slots:
    void storeIsAtTheFixedPlaceAndMacReadable();
    void untrustedPlacesAreRefused_data();
    void untrustedPlacesAreRefused();
    void unreadableStoreIsNeverOverwritten();
    void scheduleNamingNothingIsNeverWritten_data();
    void scheduleNamingNothingIsNeverWritten();
};

void TestScheduleStore::storeIsAtTheFixedPlaceAndMacReadable()
{
    TestRoot root;
    QVERIFY(root.isValid());
    const QString expected = root.host(QStringLiteral(
        "/private/var/root/Library/Preferences/com.norquil.ScheduledFreeSpaceWiping.plist"));
    QCOMPARE(scheduleStoreFile(QLatin1String(FreeSpaceTaskName)), expected);

    ::umask(002); // a loose umask must not make the next open refuse the file
    {
        QString reason;
        auto store = openScheduleStore(QLatin1String(FreeSpaceTaskName), &reason);
        QVERIFY2(store, qPrintable(reason));
        store->setValue(QStringLiteral("DriveInfo/Id"), QStringLiteral("4"));
        store->setValue(QStringLiteral("ScheduleInfo/Date"), QStringLiteral("Everyday"));
        QVERIFY(saveScheduleStore(*store));
    }
    ::umask(022);
    struct stat st;
    // lstat does not follow a link, so the mode checked next belongs to the store itself.
    QCOMPARE(::lstat(expected.toLocal8Bit().constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds. Under
    // the umask of 002 in force at the save, a plain 0666 create would give 0664, so 0644 shows
    // that the mode is not left to the umask.
    QCOMPARE(st.st_mode & 07777, mode_t(0644));

    QString error;
    const QJsonObject read = PlistOracle::read(expected, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Group and key are joined by a dot in one top-level key: DriveInfo/Id becomes DriveInfo.Id,
    // with no nested dictionary. QJsonValue::toString() gives an empty text for a number, so this
    // also shows that "4" was stored as a string.
    QCOMPARE(read.value(QStringLiteral("DriveInfo.Id")).toString(), QStringLiteral("4"));
    QCOMPARE(read.value(QStringLiteral("ScheduleInfo.Date")).toString(), QStringLiteral("Everyday"));

    auto again = openScheduleStore(QLatin1String(FreeSpaceTaskName));
    QVERIFY(again);
    QCOMPARE(again->value(QStringLiteral("DriveInfo/Id")).toInt(), 4);
    // The traces store is a file of its own.
    auto traces = openScheduleStore(QLatin1String(TracesTaskName));
    QVERIFY(traces);
    QVERIFY(!traces->contains(QStringLiteral("DriveInfo/Id")));
}

void TestScheduleStore::untrustedPlacesAreRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("task");
    QTest::newRow("store is a link") << "link" << FreeSpaceTaskName;
    QTest::newRow("store is a folder") << "folder" << FreeSpaceTaskName;
    QTest::newRow("store writable by group") << "groupwritable" << TracesTaskName;
    QTest::newRow("preferences folder writable by all") << "openfolder" << TracesTaskName;
    QTest::newRow("preferences folder is a link") << "linkedfolder" << FreeSpaceTaskName;
    QTest::newRow("store owned by another user") << "foreign" << FreeSpaceTaskName;
    // Nothing is prepared for this row: the refusal has to come from the name alone, which is
    // neither task. Joined to the folder as it stands, its ../ parts would climb out of it.
    QTest::newRow("unknown task name") << "none" << "../../../../etc/passwd";
}

void TestScheduleStore::untrustedPlacesAreRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, task);
    TestRoot root;
    const QString folder = root.host(QStringLiteral("/private/var/root/Library/Preferences"));
    const QString file = scheduleStoreFile(task);
    const QString elsewhere = root.host(QStringLiteral("/tmp/elsewhere.plist"));
    // The link row needs a target that does not exist. That it still does not exist after the
    // refused open shows that nothing was created through the link.
    QFile::remove(elsewhere);
    if (setup == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, file));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (setup == QLatin1String("groupwritable")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // chmod ignores the umask, unlike the mode given at creation, so the file is
        // group-writable whatever umask the test run has.
        QCOMPARE(::chmod(file.toLocal8Bit().constData(), 0664), 0);
    } else if (setup == QLatin1String("foreign")) {
        // Only root can give a file away. QSKIP leaves this one row and the others still run.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(::chown(file.toLocal8Bit().constData(), 65534, 65534), 0);
    } else if (setup == QLatin1String("openfolder")) {
        // Whoever can write to a folder without the sticky bit can replace the files in it, so a
        // store's own owner and mode would prove nothing here.
        QCOMPARE(::chmod(folder.toLocal8Bit().constData(), 0777), 0);
    } else if (setup == QLatin1String("linkedfolder")) {
        const QString real = root.host(QStringLiteral("/tmp/prefs"));
        QVERIFY(QDir().mkpath(real));
        // The real folder has to go first, because a link cannot be made under a name that is
        // taken.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(real, folder));
    }
    QString reason;
    QVERIFY(!openScheduleStore(task, &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!QFile::exists(elsewhere));
}

void TestScheduleStore::unreadableStoreIsNeverOverwritten()
{
    TestRoot root;
    const QString file = scheduleStoreFile(QLatin1String(TracesTaskName));
    const QByteArray truncated = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>Sta";
    {
        // The block ends the QFile, which flushes and closes it before the store opens the same
        // path.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(truncated);
    }
    // Opening succeeds although the content cannot be parsed; it is the save that refuses. A
    // caller therefore has to check the result of saveScheduleStore(), since a store in hand does
    // not promise a write.
    auto store = openScheduleStore(QLatin1String(TracesTaskName));
    QVERIFY(store);
    store->setValue(QStringLiteral("Status"), true);
    QVERIFY(!saveScheduleStore(*store));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), truncated);
}

// The one writer of a schedule refuses one that names no volume or no trace item, for every
// caller: the schedule already in the store (here a working "Everyday" one, written by plistlib)
// stays byte for byte. The control writes the same schedule with its volume or trace item.
void TestScheduleStore::scheduleNamingNothingIsNeverWritten_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("volumeId");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("reason"); // empty: written
    QTest::newRow("free space, no volume") << FreeSpaceTaskName << "" << QStringList() << "No volume is chosen.";
    QTest::newRow("free space, item number 0") << FreeSpaceTaskName << "0" << QStringList() << "No volume is chosen.";
    // A number with something after it is refused as a whole and not read as 3.
    QTest::newRow("free space, no number") << FreeSpaceTaskName << "3a" << QStringList() << "No volume is chosen.";
    QTest::newRow("free space, trace codes only") << FreeSpaceTaskName << "" << QStringList{"63"} << "No volume is chosen.";
    QTest::newRow("traces, no item") << TracesTaskName << "" << QStringList() << "No item is chosen.";
    QTest::newRow("traces, an empty code") << TracesTaskName << "" << QStringList{""} << "No item is chosen.";
    QTest::newRow("traces, a volume only") << TracesTaskName << "3" << QStringList() << "No item is chosen.";
    QTest::newRow("control: free space, volume 3") << FreeSpaceTaskName << "3" << QStringList() << "";
    QTest::newRow("control: traces, item 63") << TracesTaskName << "" << QStringList{"63", "0"} << "";
}

void TestScheduleStore::scheduleNamingNothingIsNeverWritten()
{
    QFETCH(QString, task);
    QFETCH(QString, volumeId);
    QFETCH(QStringList, codes);
    QFETCH(QString, reason);
    TestRoot root;
    const QString file = scheduleStoreFile(task);
    QString error;
    // The earlier schedule names volume 5 and trace item 64, while the accepted rows choose volume
    // 3 and item 63, so a value left over can be told from a new one.
    PlistOracle::runPython("import plistlib,sys\n"
                           "plistlib.dump({'ScheduleInfo.Date':'Everyday','ScheduleInfo.Time':'09:00 am','DriveInfo.Id':'5',"
                           "'DriveInfo.DriveName':'Data','BrowserInfo.64':'64','Status':True}, open(sys.argv[1],'wb'))\n",
                           {file}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Python creates the file under the current umask. Mode 0644 makes it a store that can be
    // opened, so that a refusal comes from the choice.
    QCOMPARE(::chmod(file.toLocal8Bit().constData(), 0644), 0);
    QFile before(file);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray working = before.readAll();

    ScheduleChoice choice;
    choice.volumeId = volumeId;
    choice.volume.name = QStringLiteral("Macintosh HD");
    choice.traceCodes = codes;
    // The check on its own and the writer have to agree: the same text is expected here and in
    // why, and an empty one means that the schedule is written.
    QCOMPARE(scheduleChoiceRefusal(task, choice), reason);
    QString why;
    const bool written = writeSchedule(task, QStringLiteral("Every Monday"), QStringLiteral("10:00 am"), choice, &why);
    QCOMPARE(written, reason.isEmpty());
    const QJsonObject stored = PlistOracle::read(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (!written) {
        QCOMPARE(why, reason);
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), working);
        return;
    }
    QCOMPARE(stored.value(QLatin1String("ScheduleInfo.Date")).toString(), QStringLiteral("Every Monday"));
    // Status comes from the earlier file and is no part of the choice, so it has to survive the
    // rewrite.
    QCOMPARE(stored.value(QLatin1String("Status")), QJsonValue(true));
    if (task == QLatin1String(FreeSpaceTaskName)) {
        QCOMPARE(stored.value(QLatin1String("DriveInfo.Id")).toString(), QStringLiteral("3"));
        QCOMPARE(stored.value(QLatin1String("DriveInfo.DriveName")).toString(), QStringLiteral("Macintosh HD"));
    } else {
        QCOMPARE(stored.value(QLatin1String("BrowserInfo.63")).toString(), QStringLiteral("63"));
        // Trace items are replaced and not merged: 64 must be gone once 63 is scheduled.
        QVERIFY(!stored.contains(QLatin1String("BrowserInfo.64")));
    }
}

QTEST_GUILESS_MAIN(TestScheduleStore)
#include "tst_schedulestore.moc"

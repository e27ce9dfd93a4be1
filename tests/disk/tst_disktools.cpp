// The disk-tool stand-ins as the scan and the drive wipe run them: the layouts of diskutil,
// pdisk, gpt and the Mac's fdisk (checked against the samples of the real tools' output), and
// what gpt destroy, diskutil unmountDisk and eraseDisk do to the machine and its images.

#include "DiskImage.h"
#include "disk/ToolRows.h"
#include "platform/ToolRunner.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace platform;

namespace {

// Builds machine descriptions in JSON, runs the disk tools against them through runTool and checks
// exit codes, output text, image bytes and the recorded calls. The helpers up to the class make
// the media, split output into lines and fields, and read the expected text from a reference
// document. A test that runs a tool first constructs a TestRoot, which supplies the machine the
// tool sees, so no state is handed from one test to the next. The layout tests compare fields or
// columns rather than whole text where spacing or sizes may differ, while the destructive commands
// are judged by what is left in the image or in the stored machine.
QJsonObject part(const QString &bsd, int index, qint64 start, qint64 length, const QString &type,
                 const QString &name, const QString &fs = QString(), const QString &volume = QString(),
                 const QString &mount = QString())
{
    // Start and length count 512-byte blocks, not bytes. A file system, volume name or mount point
    // that is not given is stored as an empty string, so the keys are present in any case.
    return QJsonObject{{QStringLiteral("bsdName"), bsd}, {QStringLiteral("index"), index},
                       {QStringLiteral("start"), start}, {QStringLiteral("length"), length},
                       {QStringLiteral("type"), type}, {QStringLiteral("name"), name},
                       {QStringLiteral("fileSystem"), fs}, {QStringLiteral("volumeName"), volume},
                       {QStringLiteral("mountPoint"), mount}, {QStringLiteral("ejectable"), false}};
}

// The size is in bytes although the partitions count blocks, which is why callers multiply:
// 15654912 blocks x 512 = 8015314944 bytes for the USB disk.
QJsonObject disk(const QString &bsd, const QString &name, qint64 size, const QString &scheme, const QJsonArray &parts)
{
    return QJsonObject{{QStringLiteral("bsdName"), bsd}, {QStringLiteral("name"), name},
                       {QStringLiteral("kind"), QStringLiteral("block")}, {QStringLiteral("size"), size},
                       {QStringLiteral("blockSize"), 512}, {QStringLiteral("scheme"), scheme},
                       {QStringLiteral("partitions"), parts}};
}

// The samples' machine: a GUID startup disk, an Apple-map disk and an MBR disk.
QJsonObject sampleMachine()
{
    // Starting from the default machine keeps its other settings; the insert of "media" further
    // down replaces just the disks.
    QJsonObject machine = TestRoot::defaultMachine();
    // The one partition fills the disk to its end: 2048 + 15652864 = 15654912 blocks.
    QJsonObject mbr = disk(QStringLiteral("disk2"), QStringLiteral("USB Media"), 15654912ll * 512, QStringLiteral("MBR"),
                           {part(QStringLiteral("disk2s1"), 1, 2048, 15652864, QStringLiteral("0x0B"), QString(),
                                 QStringLiteral("MS-DOS FAT32"), QStringLiteral("STICK"), QStringLiteral("/Volumes/STICK"))});
    // The same partition again as a slot of the boot record. Start, length and type have to agree
    // with the partition above, or the disk would have two conflicting descriptions.
    mbr.insert(QStringLiteral("mbrEntries"), QJsonArray{QJsonObject{{QStringLiteral("slot"), 1}, {QStringLiteral("type"), QStringLiteral("0x0B")},
                                                                    {QStringLiteral("start"), 2048}, {QStringLiteral("length"), 15652864},
                                                                    {QStringLiteral("active"), false}}});
    // infoLines expects "Ejectable: Yes" for this disk; disk() itself sets neither flag.
    mbr.insert(QStringLiteral("removable"), true);
    mbr.insert(QStringLiteral("ejectable"), true);
    // The order matters, because tests address the media by index: 0 is the GUID disk and 2 the
    // MBR disk. The partitions of the Apple-map disk join without a gap: 1 + 63 = 64, 64 + 1023936
    // = 1024000, and 16 free blocks end at 1024016, the size of the disk.
    machine.insert(QStringLiteral("media"), QJsonArray{
        disk(QStringLiteral("disk0"), QStringLiteral("ST3500418AS Media"), 976097672ll * 512, QStringLiteral("GPT"),
             {part(QStringLiteral("disk0s1"), 1, 40, 409600, QStringLiteral("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), QStringLiteral("EFI System Partition")),
              part(QStringLiteral("disk0s2"), 2, 409640, 975425848, QStringLiteral("48465300-0000-11AA-AA11-00306543ECAC"),
                   QStringLiteral("Customer"), QStringLiteral("Journaled HFS+"), QStringLiteral("Macintosh HD"), QStringLiteral("/"))}),
        disk(QStringLiteral("disk1"), QStringLiteral("Apple Media"), 1024016ll * 512, QStringLiteral("APM"),
             {part(QStringLiteral("disk1s1"), 1, 1, 63, QStringLiteral("Apple_partition_map"), QStringLiteral("Apple")),
              part(QStringLiteral("disk1s2"), 2, 64, 1023936, QStringLiteral("Apple_HFS"), QStringLiteral("Untitled"), QStringLiteral("HFS+"), QStringLiteral("Untitled")),
              part(QStringLiteral("disk1s3"), 3, 1024000, 16, QStringLiteral("Apple_Free"), QString())}),
        mbr});
    return machine;
}

// Runs of blanks count as one separator and indentation gives no empty first field, so rows can be
// compared whatever their padding. A name with a space becomes two fields: "Macintosh HD" yields
// "Macintosh" and "HD".
QStringList parts(const QString &line)
{
    return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QStringList lines(const QByteArray &text)
{
    QStringList l = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one extra empty string. Just that one is dropped, so
    // blank lines within the output still count; empty output gives an empty list.
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// The lines of a sample in the reference of the Mac tools' output, without its indentation.
QStringList sample(const QString &heading)
{
    // The directory is a string literal defined by the build and joined to the path at compile
    // time.
    QFile file(QStringLiteral(NORQUIL_FIXTURES_DIR "/reference/mac-tool-output.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList found;
    bool inside = false;
    for (const QString &line : all) {
        if (line.startsWith(QLatin1String("## "))) {
            // The heading is matched by its beginning, so "A type wider" is enough to find a
            // longer title.
            inside = line.mid(3).startsWith(heading);
            continue;
        }
        // A sample is the first block indented by four spaces under its heading. Prose before the
        // block is passed over because nothing has been found yet, and the first unindented text
        // after it ends the search. Unindented blank lines are neither kept nor taken as the end.
        // A tab written as backslash and t in the document becomes a real one.
        if (inside && line.startsWith(QLatin1String("    ")))
            found.append(QString(line.mid(4)).replace(QLatin1String("\\t"), QLatin1String("\t")));
        else if (inside && !found.isEmpty() && !line.trimmed().isEmpty())
            break;
    }
    return found;
}

// `diskutil list disk0` on the current machine, line by line.
QStringList listOfDisk0()
{
    const ToolResult r = runTool(QStringLiteral("diskutil"), {QStringLiteral("list"), QStringLiteral("disk0")});
    // A failed run gives an empty list, which columnsDiffer then reports as a wrong number of
    // lines.
    return r.ok() ? lines(r.standardOutput) : QStringList();
}

// Where a listing's columns differ from a sample's: the same fields, the same first and last
// field, the identifier in the same column (sizes are the sample's own examples). Empty: none.
QString columnsDiffer(const QStringList &out, const QStringList &reference)
{
    // Checked first because the loop indexes both lists with the same i.
    if (out.size() != reference.size())
        return QStringLiteral("%1 lines, the sample has %2").arg(out.size()).arg(reference.size());
    for (int i = 0; i < out.size(); ++i) {
        const QStringList a = parts(out[i]), b = parts(reference[i]);
        // The fields in between may differ in value but not in number. Both lines need at least
        // one field, since first() and last() must not be called on an empty list.
        if (a.size() != b.size() || a.first() != b.first() || a.last() != b.last()
            || out[i].indexOf(a.last()) != reference[i].indexOf(b.last()))
            return out[i] + QStringLiteral(" | ") + reference[i];
    }
    return QString();
}

// Equal digests before and after a command show that it changed no byte of the image.
QByteArray digest(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// QtTest runs the private slots as tests; a slot whose name ends in _data fills the table of rows
// for the test it is named after.
class TestDiskTools : public QObject
{
    Q_OBJECT

private slots:
    void infoLines()
    {
        TestRoot root(sampleMachine());
        // The tool is named by its full path here and by its bare name below; both forms have to
        // work.
        ToolResult r = runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("info"), QStringLiteral("disk0s2")});
        QVERIFY(r.ok());
        const QStringList out = lines(r.standardOutput);
        // Values start at column 29: three blanks, the label with its colon, then padding, as in 3
        // + 18 + 8 for "Device Identifier:".
        for (const char *line : {"   Device Identifier:        disk0s2", "   Volume Name:              Macintosh HD",
                                 "   Mount Point:              /", "   File System:              Journaled HFS+",
                                 "   Ejectable:                No", "   Whole:                    No"})
            QVERIFY2(out.contains(QLatin1String(line)), line);
        // The sample's lines and these share their labels and columns.
        const QStringList reference = sample(QStringLiteral("diskutil info"));
        QVERIFY(!reference.isEmpty());
        for (const QString &line : out) {
            // The label keeps its leading blanks, so a line with a different indentation finds no
            // partner in the sample.
            const QString label = line.section(QLatin1Char(':'), 0, 0);
            for (const QString &ref : reference)
                if (ref.section(QLatin1Char(':'), 0, 0) == label)
                    QCOMPARE(line.indexOf(line.trimmed().section(QLatin1Char(' '), -1)) >= 29, true);
        }

        // An unmounted partition without a file system: no mount point, no file system.
        r = runTool(QStringLiteral("diskutil"), {QStringLiteral("info"), QStringLiteral("/dev/disk0s1")});
        QVERIFY(r.ok());
        QVERIFY(!r.standardOutput.contains("Mount Point"));
        QVERIFY(!r.standardOutput.contains("File System:"));
        QVERIFY(r.standardOutput.contains("   Mounted:                  No\n"));
        // A removable disk is ejectable.
        r = runTool(QStringLiteral("diskutil"), {QStringLiteral("info"), QStringLiteral("disk2")});
        QVERIFY(r.standardOutput.contains("   Ejectable:                Yes\n"));
        r = runTool(QStringLiteral("diskutil"), {QStringLiteral("info"), QStringLiteral("disk9s1")});
        // An unknown disk is told by the exit code, and nothing may appear on standard output that
        // a caller could take for an answer.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.standardOutput.isEmpty());
    }

    void listMatchesSample()
    {
        TestRoot root(sampleMachine());
        const QStringList out = listOfDisk0();
        const QString differs = columnsDiffer(out, sample(QStringLiteral("diskutil list")));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        // columnsDiffer does not compare the middle fields by value, so type and name are checked
        // here. Three lines come before the row of partition 1, and its type GUID has to be shown
        // as "EFI".
        QCOMPARE(parts(out[3]).mid(0, 2), (QStringList{QStringLiteral("1:"), QStringLiteral("EFI")}));
        QCOMPARE(parts(out[4]).mid(1, 3), (QStringList{QStringLiteral("Apple_HFS"), QStringLiteral("Macintosh"), QStringLiteral("HD")}));
    }

    // A GUID the Mac has no name for is wider than the type column: it is listed as the Mac
    // lists it, and the scan's reading of the rows finds the entry number all the same, also
    // in the glued form a fixed-width column would make of it.
    void listWithTypeWiderThanItsColumn()
    {
        // Qt's JSON values are copies: a change to the partition reaches the machine only by
        // writing back partition, partition list, disk and media list in turn, from the inside
        // out.
        QJsonObject machine = sampleMachine();
        QJsonArray media = machine.value(QLatin1String("media")).toArray();
        QJsonObject gpt = media.at(0).toObject();
        QJsonArray partitions = gpt.value(QLatin1String("partitions")).toArray();
        QJsonObject hfs = partitions.at(1).toObject();
        // 780800000 blocks x 512 are about 399.8 GB in the decimal units of the listing.
        hfs.insert(QStringLiteral("length"), 780800000);
        partitions.replace(1, hfs);
        // 195312500 blocks x 512 are exactly 100 GB. The name is empty, so the row goes from the
        // type straight to the size.
        partitions.append(part(QStringLiteral("disk0s3"), 3, 780900000, 195312500,
                               QStringLiteral("0FC63DAF-8483-4772-8E79-3D69D8477DE4"), QString()));
        gpt.insert(QStringLiteral("partitions"), partitions);
        media.replace(0, gpt);
        machine.insert(QStringLiteral("media"), media);
        TestRoot root(machine);
        const QStringList out = listOfDisk0();
        const QString differs = columnsDiffer(out, sample(QStringLiteral("A type wider")));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        // Finding the whole GUID as a field of its own proves that a blank still parts it from
        // "3:" and from the size.
        QCOMPARE(parts(out.last()).at(1), QStringLiteral("0FC63DAF-8483-4772-8E79-3D69D8477DE4"));
        QCOMPARE(ToolRowNumber(out.last()), QStringLiteral("3"));
    }

    void toolRowNumbers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("number");
        QTest::newRow("diskutil") << "   2:                  Apple_HFS Macintosh HD            399.8 GB   disk0s2" << "2";
        // The number ends at the colon; the digits of the GUID right behind it must not be added
        // to it.
        QTest::newRow("type glued to the number") << "   4:0FC63DAF-8483-4772-8E79-3D69D8477DE4 100.0 GB   disk0s4" << "4";
        QTest::newRow("two digits") << "  10:                  Apple_HFS Data                    1.0 GB   disk0s10" << "10";
        QTest::newRow("pdisk") << "   2:            Apple_HFS Untitled              1023936 @ 64      (500.0M)" << "2";
        // The asterisk of an active entry comes before the number and has to be skipped.
        QTest::newRow("fdisk, active entry") << "*1: 0B    0  32  33 - 1023 254  63 [      2048 -   15652864] Win95 FAT-32" << "1";
        QTest::newRow("heading") << "   #:                       TYPE NAME                    SIZE       IDENTIFIER" << "";
        QTest::newRow("device line") << "/dev/disk0" << "";
        // A number with a colon counts only at the start of the row, so this one gives an empty
        // result, just like the heading and the device line.
        QTest::newRow("number inside the row") << "   Apple_HFS 4: disk0s4" << "";
    }

    void toolRowNumbers()
    {
        QFETCH(QString, line);
        QFETCH(QString, number);
        QCOMPARE(ToolRowNumber(line), number);
    }

    void gptShowMatchesSample()
    {
        TestRoot root(sampleMachine());
        const ToolResult r = runTool(QStringLiteral("/sbin/gpt"), {QStringLiteral("-r"), QStringLiteral("show"), QStringLiteral("disk0")});
        QVERIFY(r.ok());
        const QStringList out = lines(r.standardOutput);
        const QStringList reference = sample(QStringLiteral("gpt -r show"));
        // QCOMPARE leaves the test when it fails, so the loop below never indexes past the shorter
        // list.
        QCOMPARE(out.size(), reference.size());
        for (int i = 0; i < out.size(); ++i)
            QCOMPARE(parts(out[i]), parts(reference[i]));
    }

    void pdiskMatchesSample()
    {
        TestRoot root(sampleMachine());
        const ToolResult r = runTool(QStringLiteral("pdisk"), {QStringLiteral("/dev/rdisk1"), QStringLiteral("-dump")});
        QVERIFY(r.ok());
        QStringList out = lines(r.standardOutput);
        // sample() leaves out blank lines, so they are taken out of the output too before rows are
        // paired by index.
        out.removeAll(QString());
        const QStringList reference = sample(QStringLiteral("pdisk"));
        // The output may go on after the sample's last line. If it is shorter, value() returns an
        // empty string and the comparison fails instead of reading outside the list.
        for (int i = 0; i < reference.size(); ++i)
            QCOMPARE(parts(out.value(i)), parts(reference[i]));
        // disk0 carries a GUID table and no Apple map, so there is nothing to dump.
        QCOMPARE(runTool(QStringLiteral("pdisk"), {QStringLiteral("/dev/rdisk0"), QStringLiteral("-dump")}).exitCode, 1);
    }

    void fdiskMatchesSample()
    {
        TestRoot root(sampleMachine());
        const ToolResult r = runTool(QStringLiteral("/usr/sbin/fdisk"), {QStringLiteral("/dev/rdisk2")});
        QVERIFY(r.ok());
        const QStringList out = lines(r.standardOutput);
        const QStringList reference = sample(QStringLiteral("fdisk"));
        QCOMPARE(out.size(), reference.size());
        // The five lines above the entries must agree to the character, blanks included.
        QCOMPARE(out.mid(0, 5), reference.mid(0, 5));
        for (int i = 5; i < out.size(); ++i) {
            // Cylinder, head and sector columns are the sample's own geometry.
            const QStringList a = parts(out[i]), b = parts(reference[i]);
            QCOMPARE(a.size(), b.size());
            // Fields 0 and 1 are the slot and the type; 2 to 8 hold the two cylinder, head and
            // sector triples with the dash between them. The comparison resumes at field 9, the
            // opening bracket, and so covers start, length and type name.
            QCOMPARE(a.mid(0, 2), b.mid(0, 2));
            QCOMPARE(a.mid(9), b.mid(9));
            QCOMPARE(out[i].indexOf(QLatin1Char('[')), reference[i].indexOf(QLatin1Char('[')));
        }
    }

    void gptDestroy_data()
    {
        QTest::addColumn<bool>("recoverable");
        QTest::newRow("recoverable") << true;
        QTest::newRow("not recoverable") << false;
    }

    // The primary header goes; without -r the backup header and the protective MBR go too.
    void gptDestroy()
    {
        QFETCH(bool, recoverable);
        TestRoot root;
        // 128 sectors hold a small GUID disk: the boot record in sector 0, the primary header in
        // 1, entries from 2 and the backup header in the last one, 127.
        DiskImage image(128);
        // The protective entry covers the rest of the disk: 127 sectors from sector 1.
        image.mbrEntry(0, 0, 0xEE, 1, 127);
        image.text(1, 0, "EFI PART");
        image.text(2, 0, "entries");
        image.text(127, 0, "EFI PART");
        QJsonObject medium{{QStringLiteral("scheme"), QStringLiteral("GPT")}};
        image.install(root, medium);
        QStringList args{QStringLiteral("destroy")};
        if (recoverable)
            args << QStringLiteral("-r");
        args << QStringLiteral("disk0");
        QVERIFY(runTool(QStringLiteral("gpt"), args).ok());
        QFile file(root.host(QStringLiteral("/disks/disk0.img")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        QCOMPARE(after.size(), image.bytes.size());
        // Bytes 512 to 1023 are sector 1, the primary header, which is zeroed with and without -r.
        QCOMPARE(after.mid(512, 512), QByteArray(512, '\0'));
        // The entries at sector 2 survive in both cases; only headers and the boot record are
        // touched.
        QCOMPARE(after.mid(1024, 7), QByteArray("entries"));
        // The result of the comparison is itself compared with the flag, so one line checks both
        // that the backup header at byte 65024 stays with -r and that it goes without.
        QCOMPARE(after.mid(127 * 512, 8) == "EFI PART", recoverable);
        QCOMPARE(after.mid(510, 2) == "\x55\xAA", recoverable);
        // The call is recorded with its arguments in the order given, for example "gpt destroy -r
        // disk0".
        QVERIFY(root.calls().contains(QStringLiteral("gpt ") + args.join(QLatin1Char(' '))));
    }

    void gptDestroyRefused()
    {
        TestRoot root(sampleMachine());
        // A disk with a mounted volume is busy; a disk the machine lacks cannot be opened.
        QCOMPARE(runTool(QStringLiteral("gpt"), {QStringLiteral("destroy"), QStringLiteral("-r"), QStringLiteral("disk0")}).exitCode, 1);
        QCOMPARE(runTool(QStringLiteral("gpt"), {QStringLiteral("destroy"), QStringLiteral("-r"), QStringLiteral("disk7")}).exitCode, 1);
        // A disk without a GUID table is left as it is.
        DiskImage image(16);
        image.mbrEntry(0, 0, 0x0B, 1, 15);
        image.install(root);
        const QByteArray before = digest(root.host(QStringLiteral("/disks/disk0.img")));
        const ToolResult r = runTool(QStringLiteral("gpt"), {QStringLiteral("destroy"), QStringLiteral("disk0")});
        QCOMPARE(r.exitCode, 1);
        // A busy or unknown disk also ends with exit code 1, so the message is what shows that the
        // missing table was the reason.
        QVERIFY(r.standardError.contains("doesn't contain a GPT"));
        QCOMPARE(digest(root.host(QStringLiteral("/disks/disk0.img"))), before);
    }

    void unmountDisk_data()
    {
        QTest::addColumn<QString>("verb");
        // Both spellings of the verb have to act alike, down to the text they print.
        QTest::newRow("unmountDisk") << "unmountDisk";
        QTest::newRow("unmountdisk") << "unmountdisk";
    }

    void unmountDisk()
    {
        QFETCH(QString, verb);
        TestRoot root(sampleMachine());
        ToolResult r = runTool(QStringLiteral("diskutil"), {verb, QStringLiteral("disk2")});
        QVERIFY(r.ok());
        QCOMPARE(r.standardOutput, QByteArray("Unmount of all volumes on disk2 was successful\n"));
        // The machine file is read after the command has run: unmounting must be stored there,
        // with the mount point of disk2's partition emptied, and not just be reported.
        QCOMPARE(QJsonDocument::fromJson([&] {
                     QFile f(root.host(QStringLiteral("/.macsim/machine.json")));
                     f.open(QIODevice::ReadOnly);
                     return f.readAll();
                 }()).object().value(QLatin1String("media")).toArray().at(2).toObject()
                     .value(QLatin1String("partitions")).toArray().at(0).toObject()
                     .value(QLatin1String("mountPoint")).toString(),
                 QString());
        // The disk that holds "/" stays mounted.
        r = runTool(QStringLiteral("diskutil"), {verb, QStringLiteral("disk0")});
        QCOMPARE(r.exitCode, 1);
        // A refused unmount must leave the recorded mount point as it was.
        QVERIFY(runTool(QStringLiteral("diskutil"), {QStringLiteral("info"), QStringLiteral("disk0s2")})
                    .standardOutput.contains("Mount Point:              /\n"));
    }

    void eraseDiskRecordsOnly()
    {
        TestRoot root;
        DiskImage image(16);
        // A marker outside the first sectors, so that an erase that wrote to the image would show
        // in the digest.
        image.text(3, 0, "keep");
        image.install(root);
        const QByteArray before = digest(root.host(QStringLiteral("/disks/disk0.img")));
        const ToolResult r = runTool(QStringLiteral("diskutil"), {QStringLiteral("eraseDisk"), QStringLiteral("HFS"),
                                                                  QStringLiteral("diskTest"), QStringLiteral("disk0")});
        QVERIFY(r.ok());
        QVERIFY(r.standardOutput.startsWith("Started erase on disk0\n"));
        QVERIFY(r.standardOutput.endsWith("Finished erase on disk0\n"));
        QCOMPARE(digest(root.host(QStringLiteral("/disks/disk0.img"))), before);
        // The comparison is with the complete list, so no further tool call may have been
        // recorded. It has to come before the second eraseDisk below.
        QCOMPARE(root.calls(), QStringList{QStringLiteral("diskutil eraseDisk HFS diskTest disk0")});

        // The same root now gets a machine whose disk0 holds the volume mounted at "/", and the
        // erase is refused.
        root.writeMachine(sampleMachine());
        QCOMPARE(runTool(QStringLiteral("diskutil"), {QStringLiteral("eraseDisk"), QStringLiteral("HFS"),
                                                      QStringLiteral("diskTest"), QStringLiteral("disk0")}).exitCode, 1);
    }
};

// Provides a main() that needs no GUI. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDiskTools)
#include "tst_disktools.moc"

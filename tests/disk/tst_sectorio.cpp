// Sector input and output and the size texts: the examples of the size-text rules, the error
// messages of the sector writer in their order, and sector numbers beyond 32 bits.

#include "DiskImage.h"
#include "disk/SectorIO.h"

#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Captures what a call writes on the error stream.
template <typename Call>
QByteArray standardErrorOf(Call call)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "<no capture file>";
    // Text still waiting in the stdio buffer goes to the real error stream first; otherwise it
    // would land in the capture and be taken for output of the call.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    call();
    // Flushing has to come before descriptor 2 is put back, or buffered messages of the call would
    // miss the capture file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The writes through descriptor 2 moved the file offset it shares with the capture, so reading
    // needs a rewind.
    capture.seek(0);
    return capture.readAll();
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name. A failed QVERIFY or QCOMPARE returns from the slot at once, so changed process
// state has to be restored before the checks.
class TestSectorIO : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<uint>("unit");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("465.763 GB cut to two decimals") << qulonglong(465.763 * 1073741824.0) << 1u << QByteArray("465.76 GB");
        QTest::newRow("200 MB keeps its blank") << 200ull * 1048576 << 1u << QByteArray("200  MB");
        QTest::newRow("one half-kilobyte unit") << 1ull << 512u << QByteArray("0.5  KB");
        QTest::newRow("nothing") << 0ull << 512u << QByteArray("0  KB");
        QTest::newRow("exactly 2^40 bytes") << (1ull << 40) << 1u << QByteArray("1  TB");
        // The unit follows the byte count, not the rounded number: 1023.999... GB prints as 1024
        // but does not become 1 TB.
        QTest::newRow("one byte less than 2^40") << (1ull << 40) - 1 << 1u << QByteArray("1024  GB");
        // One byte short of 1000 MB is 999.999999 MB. Cutting alone would give 999.99; rounding
        // first gives 1000.
        QTest::newRow("rounded by the formatting, then cut") << 1048575999ull << 1u << QByteArray("1000  MB");
        QTest::newRow("one decimal keeps the blank") << 1536ull << 1u << QByteArray("1.5  KB");
        QTest::newRow("4096-byte sectors") << 5120ull << 4096u << QByteArray("20  MB");
        // 976773168 * 512 is 500107862016 bytes, so the product has to be formed in 64 bits.
        QTest::newRow("a product beyond 32 bits") << 976773168ull << 512u << QByteArray("465.76 GB");
    }

    void sizeText()
    {
        QFETCH(qulonglong, count);
        QFETCH(uint, unit);
        QFETCH(QByteArray, text);
        char out[32];
        // With no zero byte in the buffer beforehand, memchr finds one only if FormatSizeText
        // ended its text within the 32 bytes. That is checked before QByteArray reads up to the
        // terminator.
        memset(out, 'x', sizeof out);
        FormatSizeText(count, out, unit);
        QVERIFY(memchr(out, 0, sizeof out));
        QCOMPARE(QByteArray(out), text);
    }

    void bigEndian()
    {
        const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78};
        QCOMPARE(ReadBigEndian32(bytes), 0x12345678u);
        QCOMPARE(ReadBigEndian16(bytes + 2), uint16_t(0x5678));
        QCOMPARE(ReadBigEndian32(nullptr), 0u);
        QCOMPARE(ReadBigEndian16(nullptr), uint16_t(0));
    }

    void writeToNegativeDescriptor()
    {
        bool result = true;
        // Descriptor -1 makes every step fail, and all three messages are expected: a failed step
        // does not silence the later ones here.
        const QByteArray messages = standardErrorOf([&] { result = WriteSectors(-1, 0, "data", 4); });
        QVERIFY(!result);
        // indexOf gives -1 for a missing message, which the chained comparison below rejects along
        // with a wrong order.
        const qsizetype open = messages.indexOf("open: "), lseek = messages.indexOf("lseek: "),
                        write = messages.indexOf("write: ");
        QVERIFY2(open == 0 && lseek > open && write > lseek, messages.constData());
    }

    // A sector the descriptor cannot be positioned at (beyond the largest file offset, or so
    // large that its byte offset would wrap round to the start) is reported and nothing is
    // written: the data never lands wherever the descriptor happened to point.
    void unreachableSectorWritesNothing_data()
    {
        QTest::addColumn<qulonglong>("sector");
        // 2^54 * 512 is 2^63, one more than the largest signed 64-bit offset.
        QTest::newRow("beyond the largest offset") << qulonglong(1ull << 54);
        // 2^55 * 512 is 2^64, which is 0 in 64 bits and would look like a valid position.
        QTest::newRow("offset wraps round to 0") << qulonglong(1ull << 55);
    }

    void unreachableSectorWritesNothing()
    {
        QFETCH(qulonglong, sector);
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray original(2048, 'o');
        QCOMPARE(file.write(original), original.size());
        QVERIFY(file.flush());
        // The descriptor points at the start of the file, so a write made despite the failed
        // positioning would replace 'o' bytes with 'x' and show in the final comparison.
        QCOMPARE(::lseek(file.handle(), 0, SEEK_SET), off_t(0));
        bool result = true;
        const QByteArray data(512, 'x');
        const QByteArray messages = standardErrorOf([&] { result = WriteSectors(file.handle(), sector, data.constData(), 512); });
        QVERIFY(!result);
        QVERIFY2(messages.startsWith("lseek: ") && !messages.contains("write"), messages.constData());
        QVERIFY(file.seek(0));
        QCOMPARE(file.readAll(), original);
    }

    void shortWriteReportsBothCounts()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        // SIGXFSZ ends the process by default; while it is ignored, a write at the size limit
        // fails with an error instead.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        // Sector 1 starts at byte 512, so a limit of 1112 bytes leaves room for 600 of the 1000
        // bytes.
        limited.rlim_cur = 512 + 600;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        bool result = true;
        const QByteArray data(1000, 'z');
        const QByteArray messages = standardErrorOf([&] { result = WriteSectors(file.handle(), 1, data.constData(), 1000); });
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!result);
        QCOMPARE(messages, QByteArray("600 bytes written, expected 1000.\n"));
    }

    // Sector numbers beyond 32 bits address bytes beyond 2 TiB, both ways.
    void sectorsBeyond32Bits()
    {
        TestRoot root;
        DiskImage image(1);
        image.install(root);
        const QString file = root.host(QStringLiteral("/disks/disk0.img"));
        // This is 2^32 + 1; cut to 32 bits it would become sector 1, so a truncated number would
        // hit the wrong place.
        const uint64_t sector = 0x100000001ull;
        const int fd = ::open(file.toLocal8Bit().constData(), O_RDWR);
        QVERIFY(fd >= 0);
        const bool written = WriteSectors(fd, sector, "far away", 8);
        ::close(fd);
        if (!written)
            QSKIP("the temporary file system does not hold files beyond 2 TiB");
        // The file ends right after the eight bytes, which proves the offset without reading: 2^41
        // + 512 + 8.
        QCOMPARE(QFileInfo(file).size(), qint64(sector * 512 + 8));
        char back[8] = {};
        // SectorSize is shared state, set here so that the reads do not depend on what ran
        // earlier.
        SectorSize = 512;
        QCOMPARE(ReadSectors("/dev/rdisk0", sector, back, 8), 8);
        QCOMPARE(QByteArray(back, 8), QByteArray("far away"));
        QCOMPARE(ReadSectors(QStringLiteral("/dev/rdisk0"), sector, back, 8), 8);
        QFile::resize(file, 512);
    }

    void readFailures()
    {
        TestRoot root;
        char buffer[512];
        QCOMPARE(ReadSectors("/dev/rdisk7", 0, buffer, 512), 0);
        QCOMPARE(ReadSectors("/no/such/file", 0, buffer, 512), 0);
        DiskImage image(4);
        image.install(root);
        // The image has sectors 0 to 3: the last one reads in full, and the one just past the end
        // yields 0 bytes, the same result as a device that cannot be opened.
        QCOMPARE(ReadSectors("/dev/rdisk0", 3, buffer, 512), 512);
        QCOMPARE(ReadSectors("/dev/rdisk0", 4, buffer, 512), 0);
    }
};

QTEST_GUILESS_MAIN(TestSectorIO)
#include "tst_sectorio.moc"

// Reading a property list whose dictionary keys all share one bucket of a simple hash, against
// an ordinary one of the same size, and both against python3's plistlib on the same files.
//
// The two XML files hold about 4 MB each: the same number of keys of the same length, each key
// made of two-letter blocks. "Az", "BY" and "C8" add the same to a hash that multiplies by 33 and
// adds each byte, so every colliding key has one hash; "Aa", "Bb" and "Cc" spread the ordinary
// keys. A reader whose lookups degrade with the keys takes quadratic time on the first; ours
// must read it in about the time of the second (ratio bound 1.5).

#include "../BenchRounds.h"
#include "platform/PlistSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Keys = 68000;
constexpr int Rounds = 5;
constexpr double RatioBound = 1.5;

QByteArray keysDictionary(bool colliding)
{
    const char *blocks[3][2] = {{"Az", "Aa"}, {"BY", "Bb"}, {"C8", "Cc"}};
    int length = 1;
    for (qint64 combinations = 3; combinations < Keys; combinations *= 3)
        ++length;
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < Keys; ++i) {
        out += "\t<key>";
        for (int n = i, b = 0; b < length; ++b, n /= 3)
            out += blocks[n % 3][colliding ? 0 : 1];
        out += "</key>\n\t<integer>" + QByteArray::number(i) + "</integer>\n";
    }
    return out + "</dict>\n</plist>\n";
}

// Seconds for one read of the file through the reader the programs use, or -1 when it fails.
double readOnce(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QVariantMap dictionary;
    if (!platform::readPlistFile(path, &dictionary) || dictionary.size() != Keys)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// plistlib's best time of `Rounds` loads of each file, measured inside python3 (its start-up
// left out): two numbers, or an empty list when it could not run.
QList<double> plistlibTimes(const QStringList &paths)
{
    const QString script = QStringLiteral(
        "import plistlib, sys, time\n"
        "for path in sys.argv[2:]:\n"
        "    best = None\n"
        "    for _ in range(int(sys.argv[1])):\n"
        "        start = time.perf_counter()\n"
        "        with open(path, 'rb') as f:\n"
        "            plistlib.load(f)\n"
        "        took = time.perf_counter() - start\n"
        "        best = took if best is None else min(best, took)\n"
        "    print(best)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script, QString::number(Rounds)} + paths);
    QList<double> times;
    if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return times;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            times << line.toDouble();
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString colliding = dir.filePath(QStringLiteral("colliding.plist"));
    const QString ordinary = dir.filePath(QStringLiteral("ordinary.plist"));
    for (const auto &[path, collide] : {std::pair{colliding, true}, std::pair{ordinary, false}}) {
        QFile file(path);
        const QByteArray data = keysDictionary(collide);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            std::fprintf(stderr, "plist: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("plist: two XML dictionaries of %d keys, %lld bytes each\n", Keys, qlonglong(QFile(colliding).size()));

    QList<double> collidingTimes, ordinaryTimes;
    for (int round = 0; round < Rounds; ++round) {
        // The two take turns, the one that goes first alternating.
        for (int turn = 0; turn < 2; ++turn) {
            const bool collidingNow = (round + turn) % 2 == 0;
            const double seconds = readOnce(collidingNow ? colliding : ordinary);
            if (seconds < 0) {
                std::fprintf(stderr, "plist: a dictionary was not read\n");
                return 1;
            }
            (collidingNow ? collidingTimes : ordinaryTimes) << seconds;
        }
    }
    benchrounds::printRow(QStringLiteral("plist: colliding keys (ours) against ordinary keys"), collidingTimes,
                          QStringLiteral("ordinary"), ordinaryTimes);
    const double ratio = benchrounds::minimum(collidingTimes) / benchrounds::minimum(ordinaryTimes);
    std::printf("plist: colliding/ordinary %.3f against the bound %.1f: %s\n", ratio, RatioBound,
                ratio <= RatioBound ? "within" : "BEYOND");

    const QList<double> plistlib = plistlibTimes({colliding, ordinary});
    if (plistlib.size() != 2) {
        std::printf("plist: python3's plistlib could not run; no comparison with it\n");
        return ratio <= RatioBound ? 0 : 1;
    }
    benchrounds::printBest(QStringLiteral("plist: colliding keys read, against python3's plistlib"),
                           benchrounds::minimum(collidingTimes), QStringLiteral("plistlib"), plistlib[0]);
    benchrounds::printBest(QStringLiteral("plist: ordinary keys read, against python3's plistlib"),
                           benchrounds::minimum(ordinaryTimes), QStringLiteral("plistlib"), plistlib[1]);
    return ratio <= RatioBound ? 0 : 1;
}

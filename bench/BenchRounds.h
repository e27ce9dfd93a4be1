#pragma once

// Rounds of a benchmark case against its peer, on a machine that other work shares: the sides
// take turns, the page cache is dropped before every run, and the row gives the minimum and the
// median of each side with both ratios ours/theirs, and the median of the rounds' own ratios.

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace benchrounds {

// Writes the dirty pages out and drops the page cache, so that no run starts with the other's
// data cached. Needs root; elsewhere the runs start warm, which the first call says once.
inline void dropCaches()
{
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (control.open(QIODevice::WriteOnly) && control.write("3\n") == 2)
        return;
    static bool told = false;
    if (!told) {
        std::fprintf(stderr, "note: the page cache cannot be dropped (not root): runs start with whatever is cached\n");
        told = true;
    }
}

inline double minimum(QList<double> values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a host tool without a shell; its time in seconds, or -1 when it failed.
inline double timeTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Sides
{
    QList<double> ours;
    QList<double> theirs;
    bool failed = false;
};

// `rounds` rounds of every side, the side that goes first turning from round to round, the cache
// dropped before each run. A side returns its seconds, or a negative value when it failed; times
// are listed per side, an empty list when a run failed.
inline QList<QList<double>> interleaveAll(int rounds, const QList<std::function<double()>> &sides)
{
    QList<QList<double>> times(sides.size());
    const qsizetype n = sides.size();
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype turn = 0; turn < n; ++turn) {
            dropCaches();
            const qsizetype side = (round + turn) % n;
            const double seconds = sides[side]();
            if (seconds < 0)
                return {};
            times[side] << seconds;
        }
    }
    return times;
}

// Two sides, ours and theirs, in turns as above.
inline Sides interleave(int rounds, const std::function<double()> &ours, const std::function<double()> &theirs)
{
    const QList<QList<double>> times = interleaveAll(rounds, {ours, theirs});
    Sides sides;
    sides.failed = times.isEmpty();
    if (!sides.failed) {
        sides.ours = times[0];
        sides.theirs = times[1];
    }
    return sides;
}

// The median of the rounds' own ratios, ours over theirs of the same round. The two runs of a
// round follow each other, so a disk whose speed drifts over the minutes (a shared virtual disk
// does) moves both alike, and the ratio keeps what the sides themselves differ by.
inline double pairedMedian(const QList<double> &ours, const QList<double> &theirs)
{
    QList<double> ratios;
    for (qsizetype i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        if (theirs[i] > 0)
            ratios << ours[i] / theirs[i];
    return median(ratios);
}

inline void printRow(const QString &name, const QList<double> &ours, const QString &theirsName, const QList<double> &theirs)
{
    const double oMin = minimum(ours), oMed = median(ours), tMin = minimum(theirs), tMed = median(theirs);
    std::printf("%s: ours min %.3f s median %.3f s; %s min %.3f s median %.3f s; ratio ours/theirs min %.3f median %.3f, "
                "median of the rounds' ratios %.3f (%d rounds)\n",
                qPrintable(name), oMin, oMed, qPrintable(theirsName), tMin, tMed, tMin > 0 ? oMin / tMin : 0.0,
                tMed > 0 ? oMed / tMed : 0.0, pairedMedian(ours, theirs), int(ours.size()));
    std::fflush(stdout);
}

// A row of best runs: the fastest run of each side and their ratio.
inline void printBest(const QString &name, double ours, const QString &theirsName, double theirs)
{
    std::printf("%s: ours %.3f s, %s %.3f s (best runs), ratio ours/theirs %.3f\n", qPrintable(name), ours,
                qPrintable(theirsName), theirs, theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

} // namespace benchrounds

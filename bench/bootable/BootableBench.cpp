// The 10.6 image build against cp -a: a system tree of N files (default 20,000 files, 200 MiB)
// is made by tests/fixtures/make-system-tree; the build's step list runs with its real tools
// (without the final packing of the image, which the detach does); then cp -a copies the same
// trees. The two take turns for a few rounds, the page cache dropped before each run (as root),
// each starting from nothing built or copied; prints the minimum and the median of each and the
// ratios build / cp -a.
//   norquil-bench-bootable [--dir DIR] [--files N] [--bytes B] [--rounds N]

#include "bootable/BuildStep.h"
#include "bootable/BuildTerms.h"
#include "bootable/ChildTools.h"
#include "bootable/StepInterpreter.h"
#include "platform/SystemRoot.h"
#include "../BenchRounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

bool runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char *name, const QString &fallback) {
        const int i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString files = option("--files", QStringLiteral("20000"));
    const QString bytes = option("--bytes", QString::number(200 * 1024 * 1024 / 20000));
    QTemporaryDir base(option("--dir", QDir::tempPath()) + QStringLiteral("/norquil-bootbench-XXXXXX"));
    if (!base.isValid())
        return 1;
    const QString root = base.path() + QStringLiteral("/root");
    for (const char *dir : {"/.macsim", "/var/tmp", "/tmp", "/etc", "/Volumes", "/out"})
        QDir().mkpath(root + QLatin1String(dir));
    QFile machine(root + QStringLiteral("/.macsim/machine.json"));
    machine.open(QIODevice::WriteOnly);
    machine.write("{}");
    machine.close();
    if (!runQuietly(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-system-tree"),
                    {root, QStringLiteral("10.6"), QStringLiteral("--files"), files, QStringLiteral("--bytes"), bytes}))
        return 1;
    qputenv("NORQUIL_ROOT", root.toLocal8Bit());
    const int rounds = std::max(1, option("--rounds", QStringLiteral("3")).toInt());

    // The build, as the builder thread runs it, up to the detach; from a machine with nothing
    // attached and no image made.
    const auto build = [&]() -> double {
        QFile::remove(root + QStringLiteral("/out/NorquilBootWipe.dmg"));
        QDir(root + QStringLiteral("/Volumes/NorquilBootWipe")).removeRecursively();
        QFile machine(root + QStringLiteral("/.macsim/machine.json"));
        if (!machine.open(QIODevice::WriteOnly | QIODevice::Truncate) || machine.write("{}") != 2)
            return -1;
        machine.close();
        benchrounds::dropCaches();
        ChildTools tools;
        BuildTerms terms;
        terms.image = QStringLiteral("/out/NorquilBootWipe.dmg");
        terms.volumeName = QStringLiteral("NorquilBootWipe");
        terms.version = QStringLiteral("10.6");
        terms.appDir = root + QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/NorquilWipe.app/Contents/MacOS");
        StepInterpreter::Hooks hooks;
        hooks.runTool = [&](const QStringList &command, bool capture) {
            const ChildTools::Outcome o = tools.run(command, capture);
            return StepInterpreter::ToolOutcome{o.exitCode, o.output};
        };
        hooks.progress = [](const QString &, bool) {};
        hooks.stopRequested = [] { return false; };
        hooks.requestStop = [] {};
        hooks.readMountedName = [](const QByteArray &lines) {
            const QList<QByteArray> parts = lines.split('/');
            return parts.size() > 1 ? QString::fromUtf8(parts.last()).trimmed() : QString();
        };
        std::fflush(stdout);
        const int savedOut = ::dup(1);
        QFile devNull(QStringLiteral("/dev/null"));
        devNull.open(QIODevice::WriteOnly);
        ::dup2(devNull.handle(), 1); // the tools' own output is not part of the measure
        QElapsedTimer clock;
        clock.start();
        StepInterpreter interpreter(terms, hooks);
        interpreter.run(StepsFor106());
        const double seconds = clock.nsecsElapsed() / 1e9;
        ::dup2(savedOut, 1);
        ::close(savedOut);
        if (!interpreter.failure().isEmpty()) {
            std::fprintf(stderr, "build failed: %s\n", qPrintable(interpreter.failure()));
            return -1;
        }
        return seconds;
    };

    // cp -a of the same trees, into an empty folder.
    const QString copy = base.path() + QStringLiteral("/copy");
    QStringList sources;
    for (const char *item : {"/bin", "/sbin", "/Library", "/usr", "/private", "/System", "/mach_kernel", "/Applications"})
        sources << root + QLatin1String(item);
    const auto copyTrees = [&]() -> double {
        QDir(copy).removeRecursively();
        QDir().mkpath(copy);
        benchrounds::dropCaches();
        return benchrounds::timeTool(QStringLiteral("/bin/cp"), QStringList{QStringLiteral("-a")} + sources + QStringList{copy});
    };

    // interleave() drops the cache too; each side drops it again after its own clean-up.
    const benchrounds::Sides sides = benchrounds::interleave(rounds, build, copyTrees);
    if (sides.failed)
        return 1;
    benchrounds::printRow(QStringLiteral("bootable 10.6 build (%1 files of %2 bytes, without packing), goal <= 1.15").arg(files, bytes),
                          sides.ours, QStringLiteral("cp -a"), sides.theirs);
    return 0;
}

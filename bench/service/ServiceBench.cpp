// A folder of many small files wiped two ways, on one file system in one run, offscreen:
//   service: every file of the folder chosen at once and sent by the norquil-service client to a
//            running agent (confirmation off, as the preferences say), timed from the client's
//            start to the agent's end
//   page:    the same folder chosen as one item on the wiping page and wiped by its file run,
//            from the Start button to the end message
// Both write one pass of zeroes through the same overwrite core. Each side runs in turns and the
// best run of each counts; the line gives the cost per file of each and the ratio service/page.
//
// usage: norquil-bench-service [--dir DIR] [--files N] [--repeat N]

#include "app/ConsoleUser.h"
#include "app/LogDlg.h"
#include "app/StartupPaths.h"
#include "engine/WipeFlags.h"
#include "platform/PlistSettings.h"
#include "wiping/QWiping.h"
#include "../BenchFiles.h"

#include "../BenchRounds.h"
#include "../wiping/PageRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The agent in services mode, started from its bundle, and the client sending it every file;
// timed from the client's start to the agent's end. -1 when a file was left or a program failed.
double timeService(const QString &agentExe, const QString &clientExe, const QProcessEnvironment &env, const QStringList &files)
{
    QProcess agent;
    agent.setProcessEnvironment(env);
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(agentExe, {});
    if (!agent.waitForStarted(30000))
        return -1;
    const QString socket = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/norquil-service/service.sock");
    QElapsedTimer waiting;
    waiting.start();
    while (!QFileInfo::exists(socket) && agent.state() == QProcess::Running && waiting.elapsed() < 60000)
        QThread::msleep(5);
    if (!QFileInfo::exists(socket))
        return -1;

    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    client.start(clientExe, files);
    if (!client.waitForFinished(-1) || client.exitCode() != 0 || !agent.waitForFinished(-1) || agent.exitCode() != 0)
        return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (const QString &file : files) {
        if (QFileInfo::exists(file))
            return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A folder of files through the Finder service against the wiping page"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Folder for the test files."), QStringLiteral("DIR"), QDir::tempPath()});
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files of the folder."), QStringLiteral("N"), QStringLiteral("10000")});
    parser.addOption({QStringLiteral("repeat"), QStringLiteral("Runs of each side."), QStringLiteral("N"), QStringLiteral("2")});
    parser.process(app);
    const int fileCount = std::max(1, parser.value(QStringLiteral("files")).toInt());
    const int repeat = std::max(1, parser.value(QStringLiteral("repeat")).toInt());

    QTemporaryDir dir(parser.value(QStringLiteral("dir")) + QStringLiteral("/norquil-bench-service-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const QString root = dir.path() + QStringLiteral("/root");
    qputenv("NORQUIL_ROOT", QFile::encodeName(root));
    QDir().mkpath(root + QStringLiteral("/.macsim"));
    QDir().mkpath(root + QStringLiteral("/var/tmp"));
    {
        QFile machine(root + QStringLiteral("/.macsim/machine.json"));
        if (!machine.open(QIODevice::WriteOnly))
            return 1;
        machine.write(QJsonDocument(QJsonObject{{QStringLiteral("consoleUser"), QStringLiteral("bench")}}).toJson());
    }

    // The agent serves only from its bundle, laid out as `cmake --install` lays it out, and reads
    // that bundle's preferences: confirmation off, one pass of zeroes.
    const QString resources = dir.path() + QStringLiteral("/Norquil Wipe/NorquilWipe.app/Contents/Resources");
    const QString macos = resources + QStringLiteral("/NorquilWipe.app/Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS");
    QDir().mkpath(macos);
    const QString agentExe = macos + QStringLiteral("/NorquilWipeAgent");
    const QString clientExe = macos + QStringLiteral("/norquil-service");
    if (!QFile::copy(QStringLiteral(NORQUIL_AGENT_EXE), agentExe) || !QFile::copy(QStringLiteral(NORQUIL_SERVICE_EXE), clientExe)) {
        std::fprintf(stderr, "the agent and the client are not built beside the benchmark\n");
        return 1;
    }
    {
        auto settings = platform::openPlistSettings(resources + QStringLiteral("/Preferences.plist"));
        settings->setValue(QStringLiteral("ShowServiceDialog"), false);
        settings->setValue(QStringLiteral("AlgoSelected"), QStringLiteral("0"));
        settings->sync();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NORQUIL_ROOT"), root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/run"));
    QDir().mkpath(dir.path() + QStringLiteral("/run"));
    ::chmod(QFile::encodeName(dir.path() + QStringLiteral("/run")).constData(), 0700);

    ConsoleUserHome();
    ResourcesDir = QStringLiteral("/Resources");
    PreferencesPlistPath = root + QStringLiteral("/Preferences.plist");
    LogWindow = new LogDlg;
    QWidget window;
    SelectedAlgorithm = 0;

    const QString macFolder = QStringLiteral("/Users/bench/Documents/Folder");
    const QString hostFolder = root + macFolder;
    QList<double> service, page;
    for (int i = 0; i < 2 * repeat; ++i) {
        // Run as root, the files belong to nobody: the service wipes no item of root.
        const QStringList files = benchfiles::makeFiles(hostFolder, fileCount, 0, ::geteuid() == 0 ? 65534 : uid_t(-1));
        if (files.isEmpty())
            return 1;
        if (i % 2 == 0) {
            service << timeService(agentExe, clientExe, env, files);
            // The service removes the files it was given, never the folder that holds them.
            QDir(hostFolder).removeRecursively();
        } else {
            bool leftovers = false;
            const double seconds = pagerun::timePageFolder(&window, macFolder, &leftovers, hostFolder);
            page << (leftovers ? -1 : seconds);
            LogWindow->ClearLog();
        }
        if (service.contains(-1) || page.contains(-1)) {
            std::fprintf(stderr, "a run failed or left files behind\n");
            return 1;
        }
    }
    const double ours = benchrounds::minimum(service);
    const double theirs = benchrounds::minimum(page);
    std::printf("folder of %d files of 4 KiB, service (each file an item) vs page (the folder as one item): "
                "service %.3f s (%.3f ms a file), page %.3f s (%.3f ms a file) (best runs), ratio service/page %.3f\n",
                fileCount, ours, 1000 * ours / fileCount, theirs, 1000 * theirs / fileCount, theirs > 0 ? ours / theirs : 0.0);
    return 0;
}

// The wiping page's own code path against the file engine alone and against shred, on one file
// system in one run, offscreen:
//   folder:  a folder of many 4 KiB files wiped as the page's file run does it (confirmation
//            answered, report blocks, progress handling, end message), against the file engine
//            alone on the same files, and against shred -n 0 -z -u on the same set
//   traces:  a browser cache of many files wiped by the page's trace run (confirmation, the
//            running-application check, blocks), against the file engine alone on the same files
//   adding:  1,000 and then 10,000 files chosen at once and added to the page's list, shown on
//            screen, from the call to the list laid out with its totals; the ratio of the two
//            times is put beside 10, what time linear in the number of files gives
// Each side runs in turns. The folder case drops the page cache before each run (as root) and
// gives the minimum and the median of each side; the trace case the best run of each. One line
// per comparison, ending in the ratios ours/theirs.
//
// usage: norquil-bench-wiping [--dir DIR] [--files N] [--cache-files N] [--add-files N] [--repeat N]

#include "app/ConsoleUser.h"
#include "app/LogDlg.h"
#include "app/StartupPaths.h"
#include "engine/QNorquilWipe.h"
#include "engine/WipeFlags.h"
#include "wiping/QWiping.h"
#include "../BenchFiles.h"
#include "../BenchRounds.h"
#include "PageRun.h"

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
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// The files of benchfiles::makeFiles below root + macFolder, by their Mac paths.
QStringList makeMacFiles(const QString &root, const QString &macFolder, int count, int perFolder)
{
    QStringList files = benchfiles::makeFiles(root + macFolder, count, perFolder);
    for (QString &file : files)
        file.remove(0, root.size());
    return files;
}

double timeEngine(const QStringList &macFiles)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : macFiles) {
        QNorquilWipe wipe;
        if (!wipe.WipeFile(file)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(wipe.errorString()));
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// The page's browser run over the cache row, from the Start button to the end message.
double timePageTraces(QWidget *window, bool *leftovers, const QString &hostCache)
{
    QWiping page(window);
    page.InternetActRadioButton->setEnabled(true);
    page.InternetActRadioButton->click();
    auto *safari = new QTreeWidgetItem(page.InternetActTreeWidget, {QStringLiteral("Safari"), QStringLiteral("208")});
    auto *cache = new QTreeWidgetItem(safari, {QStringLiteral("Internet Cache"), QStringLiteral("34")});
    cache->setCheckState(0, Qt::Checked);
    page.UpdateStartButton();
    QTimer answers;
    pagerun::answerBoxes(answers);
    QElapsedTimer timer;
    timer.start();
    page.StartWipingButton->click();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *leftovers = QFileInfo::exists(hostCache) || page.LastEndMessage != QLatin1String("\nSuccessfully wiped");
    return seconds;
}

// The files chosen at once and added to a page shown on screen, from the call to the list laid
// out with its rows, labels and totals; -1 when the list does not show every file.
double timeAdding(const QStringList &macFiles)
{
    QWidget window;
    window.resize(900, 610);
    QWiping page(&window);
    page.FileRadioButton->setEnabled(true);
    page.FileRadioButton->click();
    page.show();
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    page.AddChosenItems(macFiles);
    // What the list left for the event loop: its layout, the labels put in place.
    QCoreApplication::processEvents();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QString count = QStringLiteral("Total Files/Folders Selected: %1").arg(macFiles.size());
    if (page.ChosenPaths.size() != macFiles.size() || page.TreeWidgetSelectedFiles->topLevelItemCount() != macFiles.size()
        || page.ItemCountLabel->text() != count) {
        std::fprintf(stderr, "the page listed %d of %d files\n", int(page.ChosenPaths.size()), int(macFiles.size()));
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
    parser.setApplicationDescription(QStringLiteral("The wiping page's runs against the file engine and shred"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Folder for the test files."), QStringLiteral("DIR"), QDir::tempPath()});
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files of the folder case."), QStringLiteral("N"), QStringLiteral("10000")});
    parser.addOption({QStringLiteral("cache-files"), QStringLiteral("Files of the cache case."), QStringLiteral("N"), QStringLiteral("20000")});
    parser.addOption({QStringLiteral("add-files"), QStringLiteral("Files added to the page's list at once (after 1000)."), QStringLiteral("N"), QStringLiteral("10000")});
    parser.addOption({QStringLiteral("repeat"), QStringLiteral("Runs of each side."), QStringLiteral("N"), QStringLiteral("2")});
    parser.addOption({QStringLiteral("side"), QStringLiteral("Run only this side of the folder case (page, engine or shred), once, for a profiler."),
                      QStringLiteral("SIDE")});
    parser.process(app);
    const int fileCount = parser.value(QStringLiteral("files")).toInt();
    const int cacheCount = parser.value(QStringLiteral("cache-files")).toInt();
    const int repeat = std::max(1, parser.value(QStringLiteral("repeat")).toInt());

    QTemporaryDir dir(parser.value(QStringLiteral("dir")) + QStringLiteral("/norquil-bench-wiping-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const QString root = dir.path();
    qputenv("NORQUIL_ROOT", QFile::encodeName(root));
    QDir().mkpath(root + QStringLiteral("/.macsim"));
    QDir().mkpath(root + QStringLiteral("/var/tmp"));
    QDir().mkpath(root + QStringLiteral("/Applications/Safari.app"));
    {
        QFile machine(root + QStringLiteral("/.macsim/machine.json"));
        if (!machine.open(QIODevice::WriteOnly))
            return 1;
        machine.write(QJsonDocument(QJsonObject{{QStringLiteral("consoleUser"), QStringLiteral("bench")}}).toJson());
    }
    ConsoleUserHome();
    ResourcesDir = QStringLiteral("/Resources");
    PreferencesPlistPath = root + QStringLiteral("/Preferences.plist");
    LogWindow = new LogDlg;
    QWidget window;
    SelectedAlgorithm = 0;

    {
        // Adding files to the list: 1,000, then the larger count, each on a page of its own.
        const int addCount = std::max(1000, parser.value(QStringLiteral("add-files")).toInt());
        const QString chosen = QStringLiteral("/Users/bench/Documents/Chosen");
        const QStringList files = makeMacFiles(root, chosen, addCount, 1000);
        if (files.isEmpty())
            return 1;
        double small = -1, large = -1;
        for (int i = 0; i < repeat; ++i) {
            const double s = timeAdding(files.mid(0, 1000));
            const double l = timeAdding(files);
            if (s < 0 || l < 0)
                return 1;
            small = small < 0 ? s : std::min(small, s);
            large = large < 0 ? l : std::min(large, l);
        }
        const double expected = addCount / 1000.0;
        std::printf("adding files to the page's list: 1000 files %.3f s, %d files %.3f s (best runs); ratio %.2f against %.0f "
                    "for time linear in the number of files (%.2f times that)\n",
                    small, addCount, large, small > 0 ? large / small : 0.0, expected, small > 0 ? large / small / expected : 0.0);
        std::fflush(stdout);
        QDir(root + chosen).removeRecursively();
    }

    const QString folder = QStringLiteral("/Users/bench/Documents/Folder");
    QList<double> page, engine, shred;
    const QString only = parser.value(QStringLiteral("side"));
    for (int i = 0; i < 3 * repeat; ++i) {
        const int side = only == QLatin1String("page") ? 0 : only == QLatin1String("engine") ? 1 : only == QLatin1String("shred") ? 2 : i % 3;
        if (!only.isEmpty() && i > 0)
            return 0;
        const QStringList files = makeMacFiles(root, folder, fileCount, 1000);
        if (files.isEmpty())
            return 1;
        bool leftovers = false;
        benchrounds::dropCaches();
        if (!only.isEmpty())
            std::fprintf(stderr, "side %s starts\n", qPrintable(only));
        switch (side) {
        case 0:
            page << pagerun::timePageFolder(&window, folder, &leftovers, root + folder);
            break;
        case 1:
            engine << timeEngine(files);
            break;
        default: {
            QStringList host;
            for (const QString &file : files)
                host << root + file;
            shred << benchrounds::timeTool(QStringLiteral("/usr/bin/shred"),
                              QStringList{QStringLiteral("-n"), QStringLiteral("0"), QStringLiteral("-z"), QStringLiteral("-u")} + host);
            break;
        }
        }
        if (leftovers) {
            std::fprintf(stderr, "the page's folder run left files behind\n");
            return 1;
        }
        QDir(root + folder).removeRecursively();
        LogWindow->ClearLog();
    }
    if (engine.contains(-1) || shred.contains(-1))
        return 1;
    const QString name = QStringLiteral("folder of %1 files of 4 KiB").arg(fileCount);
    benchrounds::printRow(name + QStringLiteral(", page vs engine, goal <= 1.15"), page, QStringLiteral("file engine alone"), engine);
    benchrounds::printRow(name + QStringLiteral(", page vs shred"), page, QStringLiteral("shred -n 0 -z -u"), shred);

    const QString cache = QStringLiteral("/Users/bench/Library/Caches/com.apple.Safari");
    QList<double> traces, alone;
    for (int i = 0; i < 2 * repeat; ++i) {
        const QStringList files = makeMacFiles(root, cache, cacheCount, 500);
        if (files.isEmpty())
            return 1;
        bool leftovers = false;
        if (i % 2 == 0)
            traces << timePageTraces(&window, &leftovers, root + cache);
        else
            alone << timeEngine(files);
        if (leftovers) {
            std::fprintf(stderr, "the page's trace run left files behind\n");
            return 1;
        }
        QDir(root + cache).removeRecursively();
        LogWindow->ClearLog();
    }
    if (alone.contains(-1))
        return 1;
    benchrounds::printBest(QStringLiteral("trace run over %1 cache files").arg(cacheCount), benchrounds::minimum(traces), QStringLiteral("file engine alone"), benchrounds::minimum(alone));
    return 0;
}

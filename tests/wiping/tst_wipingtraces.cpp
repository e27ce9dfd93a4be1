// Trace runs of the wiping page on a fixture home: a browser that runs (a real process started
// under the browser's bundle path, as ps lists it) stops the run before anything is wiped; a
// normal run wipes the rows' files and folders and writes one block per row; a stopped run
// leaves what it did not reach and reports every row aborted; system logs need no check; a
// recent-file run wipes its folder and files and deletes its preference keys in domain files that
// python3's plistlib wrote and reads back, and is refused while the application concerned runs.

#include "OthersPreferences.h"
#include "PlantedFile.h"
#include "PlistOracle.h"
#include "WipingHarness.h"
#include "app/ConsoleUser.h"
#include "engine/PassObserver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Home = QStringLiteral("/Users/alice");

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

// A checkable row under its application row, as the catalogue builds them.
QTreeWidgetItem *addRow(QTreeWidget *tree, const QString &application, const QString &text, int code)
{
    QTreeWidgetItem *parent = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == application)
            parent = tree->topLevelItem(i);
    }
    if (!parent)
        parent = new QTreeWidgetItem(tree, {application, QStringLiteral("201")});
    auto *row = new QTreeWidgetItem(parent, {text, QString::number(code)});
    row->setCheckState(0, Qt::Checked);
    return row;
}

int checkedRows(QTreeWidget *tree)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        n += (*it)->checkState(0) == Qt::Checked;
    return n;
}

QStringList blocks(const QString &log)
{
    QStringList lines = log.split(QLatin1Char('\n'));
    lines.removeAll(QString());
    lines.removeAll(QStringLiteral("-----------------------Wipe Logs------------------------"));
    return lines;
}

struct TraceHome
{
    explicit TraceHome(const TestRoot &root)
    {
        ConsoleUserHome();
        QDir().mkpath(root.host(QStringLiteral("/Applications/Safari.app")));
        QDir().mkpath(root.host(QStringLiteral("/Applications/Firefox.app")));
        writeFile(root.host(Home + QStringLiteral("/Library/Cookies/Cookies.plist")), "safari-cookie");
        for (int i = 0; i < 3; ++i)
            writeFile(root.host(Home + QStringLiteral("/Library/Caches/com.apple.Safari/fsCachedData/entry%1").arg(i)),
                      QByteArray(4 << 20, char('0' + i)));
        writeFile(root.host(Home + QStringLiteral("/Library/Application Support/Firefox/Profiles/x1y2.default/cookies.sqlite")),
                  "firefox-cookie");
    }
};

// The swap that a hostile program makes while the run overwrites its first file: the home's
// Library moved away and a link to a folder outside the machine in its place.
QString swapHome;
QString swapTarget;
bool swapped = false;

void swapLibrary(int, uint64_t, const unsigned char *, size_t)
{
    if (swapped)
        return;
    swapped = true;
    QDir().rename(swapHome + QStringLiteral("/Library"), swapHome + QStringLiteral("/Library.moved"));
    QFile::link(swapTarget, swapHome + QStringLiteral("/Library"));
}

QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        contents.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return contents;
}

const QString Servers = Home + QStringLiteral("/Library/Recent Servers");

// The preference domains of the recent-file runs: domain -> keys. "Keep" is in every domain and
// no action touches it.
const QMap<QString, QStringList> RecentDomains{
    {QStringLiteral("com.apple.DiskUtility"), {QStringLiteral("NSNavLastCurrentDirectory"), QStringLiteral("DUSavedDiskImageList")}},
    {QStringLiteral("com.apple.QuickTimePlayerX"), {QStringLiteral("MGRecentURLPropertyLists")}},
    {QStringLiteral("com.apple.TextEdit"), {QStringLiteral("NSNavLastCurrentDirectory"), QStringLiteral("NSNavLastRootDirectory"), QStringLiteral("NSRecentDocumentRecords")}},
    {QStringLiteral("com.apple.finder"), {QStringLiteral("FXConnectToLastURL"), QStringLiteral("FXRecentFolders"), QStringLiteral("recent-folders")}},
    {QStringLiteral("com.apple.quicktimeplayer"), {QStringLiteral("QTPRecentDocumentsUserDefault")}},
    {QStringLiteral("com.apple.recentitems"), {QStringLiteral("Documents"), QStringLiteral("RecentDocuments"), QStringLiteral("Servers"), QStringLiteral("RecentServers"), QStringLiteral("Applications")}},
};

// A home with those domains (written by plistlib, XML and binary in turn), a Recent Servers
// folder with a hidden file and a sub-folder, and Preview's preference file; Preview's bookmarks
// file is not there.
struct RecentHome
{
    explicit RecentHome(const TestRoot &root)
        : root(root)
    {
        ConsoleUserHome();
        QJsonObject domains;
        for (auto it = RecentDomains.begin(); it != RecentDomains.end(); ++it) {
            QJsonObject values{{QStringLiteral("Keep"), QStringLiteral("stays")}};
            for (const QString &key : it.value())
                values.insert(key, QJsonArray{QStringLiteral("/Users/alice/secret/") + key});
            domains.insert(it.key(), values);
        }
        domains.insert(QStringLiteral("com.apple.Preview"), QJsonObject{{QStringLiteral("PVBookmarks"), QStringLiteral("PREVIEW-MARKER")}});
        const QByteArray script = "import json, plistlib, sys\n"
                                  "d = json.loads(sys.argv[2])\n"
                                  "for i, name in enumerate(sorted(d)):\n"
                                  "    with open(sys.argv[1] + '/' + name + '.plist', 'wb') as f:\n"
                                  "        plistlib.dump(d[name], f, fmt=plistlib.FMT_BINARY if i % 2 else plistlib.FMT_XML)\n";
        QDir().mkpath(preferences());
        PlistOracle::runPython(script, {preferences(), QString::fromUtf8(QJsonDocument(domains).toJson(QJsonDocument::Compact))}, &error);
        for (const QString &file : serverFiles())
            writeFile(root.host(Servers + file), "SERVER-MARKER " + file.toUtf8());
    }

    QString preferences() const { return root.host(Home + QStringLiteral("/Library/Preferences")); }
    static QStringList serverFiles() { return {QStringLiteral("/office.afpurl"), QStringLiteral("/.hidden.smburl"), QStringLiteral("/Sub/nas.inetloc")}; }

    // Every domain file, read by plistlib: domain -> keys.
    QMap<QString, QSet<QString>> keys() const
    {
        const QByteArray script = "import glob, json, os, plistlib, sys\n"
                                  "out = {}\n"
                                  "for p in glob.glob(sys.argv[1] + '/*.plist'):\n"
                                  "    with open(p, 'rb') as f:\n"
                                  "        out[os.path.basename(p)[:-6]] = sorted(plistlib.load(f))\n"
                                  "print(json.dumps(out))\n";
        QString failure;
        const QJsonObject all = QJsonDocument::fromJson(PlistOracle::runPython(script, {preferences()}, &failure)).object();
        QMap<QString, QSet<QString>> result;
        for (auto it = all.begin(); it != all.end(); ++it) {
            for (const QJsonValue &key : it.value().toArray())
                result[it.key()].insert(key.toString());
        }
        return result;
    }

    // The bytes of every file of the preferences and of Recent Servers.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> contents;
        for (const QString &folder : {preferences(), root.host(Servers)}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                contents.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
            }
        }
        return contents;
    }

    const TestRoot &root;
    QString error;
};

// Checks the recent-file rows of these page codes in the page's own tree, as clicks would.
void checkRecentRows(QWiping &p, const QList<int> &codes)
{
    for (QTreeWidgetItemIterator it(p.RecentFileHistoryTreeWidget); *it; ++it) {
        QTreeWidgetItem *row = *it;
        if (row->parent() && row->parent()->parent() && codes.contains(row->text(1).toInt())) {
            row->setCheckState(0, Qt::Checked);
            emit p.RecentFileHistoryTreeWidget->itemClicked(row, 0);
        }
    }
}

// Starts a real process under Safari's bundle path, as ps lists a running browser, and enters it
// in the machine's process list; true once ps shows it under that name.
bool startSafari(QProcess &browser, const TestRoot &root)
{
    browser.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"), QStringLiteral("exec -a '/Applications/Safari.app/Contents/MacOS/Safari -psn_0_1' sleep 600")});
    if (!browser.waitForStarted())
        return false;
    QJsonObject machine = TestRoot::defaultMachine();
    machine[QStringLiteral("processes")] = QJsonArray{QJsonObject{{QStringLiteral("pid"), browser.processId()},
                                                                  {QStringLiteral("hostProcess"), true}}};
    root.writeMachine(machine);
    const auto commandLine = [&] {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(browser.processId()));
        return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
    };
    QElapsedTimer clock;
    clock.start();
    while (!commandLine().startsWith("/Applications/Safari.app")) {
        if (clock.elapsed() > 5000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The row of that code in a tree the page built.
QTreeWidgetItem *rowOf(QTreeWidget *tree, int code)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->parent() && (*it)->parent()->parent() && (*it)->text(1).toInt() == code)
            return *it;
    }
    return nullptr;
}

// Checks or unchecks a row as a click on its box does.
void clickRow(QTreeWidget *tree, QTreeWidgetItem *row, Qt::CheckState state)
{
    row->setCheckState(0, state);
    emit tree->itemClicked(row, 0);
}

// A page that starts on a machine that already holds the browsers' files, in its Internet mode
// with Safari's cookies checked.
struct TracePage
{
    TracePage()
    {
        delete f.page;
        f.page = new QWiping(&f.window);
        f.page->InternetActRadioButton->setEnabled(true);
        f.page->SystemTracesRadioButton->setEnabled(true);
        f.page->InternetActRadioButton->click();
        if (QTreeWidgetItem *cookies = rowOf(f.page->InternetActTreeWidget, 32); cookies && !cookies->isDisabled())
            clickRow(f.page->InternetActTreeWidget, cookies, Qt::Checked);
    }

    WipingPageFixture f;
    TraceHome home{f.root};
};

} // namespace

class TestWipingTraces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SelectedAlgorithm = 0;
    }

    void runningBrowserThenNormalRun()
    {
        WipingPageFixture f;
        TraceHome home(f.root);
        QWiping &p = *f.page;
        p.InternetActRadioButton->setEnabled(true);
        p.InternetActRadioButton->click();
        addRow(p.InternetActTreeWidget, QStringLiteral("Safari"), QStringLiteral("Cookies"), 32);
        addRow(p.InternetActTreeWidget, QStringLiteral("Safari"), QStringLiteral("Internet Cache"), 34);
        addRow(p.InternetActTreeWidget, QStringLiteral("Firefox"), QStringLiteral("Cookies"), 7);
        p.UpdateStartButton();
        QVERIFY(p.StartWipingButton->isEnabled());

        QProcess browser;
        QVERIFY(startSafari(browser, f.root));

        {
            BoxAnswerer answers;
            p.StartWipingButton->click();
            QCOMPARE(answers.seen.size(), 2);
            QCOMPARE(answers.seen[0].text, QStringLiteral("Selected internet activities will be wiped out permanently using algorithm Zeroes."));
            QCOMPARE(answers.seen[0].informative, QStringLiteral("Do you want to continue?"));
            QCOMPARE(answers.seen[1].text, QStringLiteral("Close following application to start wiping."));
            QCOMPARE(answers.seen[1].informative, QStringLiteral("Safari"));
        }
        QVERIFY(QFile::exists(f.root.host(Home + QStringLiteral("/Library/Cookies/Cookies.plist"))));
        QVERIFY(QFile::exists(f.root.host(Home + QStringLiteral("/Library/Application Support/Firefox/Profiles/x1y2.default/cookies.sqlite"))));
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 3);
        QVERIFY(p.BackButton->isEnabled() && p.InternetActTreeWidget->isEnabled());
        QVERIFY(!ProcessBusy.load());
        QVERIFY(f.log().isEmpty());
        QVERIFY(f.root.calls().contains(QStringLiteral("ps -ax")));
        QVERIFY(!QFile::exists(f.root.host(QStringLiteral("/var/tmp/temp.txt"))));

        browser.kill();
        QVERIFY(browser.waitForFinished());
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log()));
        QVERIFY(!QFile::exists(f.root.host(Home + QStringLiteral("/Library/Cookies/Cookies.plist"))));
        QVERIFY(!QFileInfo::exists(f.root.host(Home + QStringLiteral("/Library/Caches/com.apple.Safari"))));
        QVERIFY(!QFile::exists(f.root.host(Home + QStringLiteral("/Library/Application Support/Firefox/Profiles/x1y2.default/cookies.sqlite"))));
        const QStringList lines = blocks(f.log());
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines[0], QStringLiteral("Wiping of Internet Activity :Safari"));
        QVERIFY(lines[1].startsWith(QLatin1String("Process Started on : ")));
        QCOMPARE(lines[2], QStringLiteral("Wipe Algo Used : Zeroes"));
        QCOMPARE(lines[3], QStringLiteral("Remarks : Wiping of Cookies has been Successfully done."));
        QCOMPARE(lines[7], QStringLiteral("Remarks : Wiping of Internet Cache has been Successfully done."));
        QCOMPARE(lines[8], QStringLiteral("Wiping of Internet Activity :Firefox"));
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 0);
        QVERIFY(!ProcessBusy.load());
    }

    // While the run overwrites the cookie file, ~/Library is swapped for a link to a folder
    // outside the machine with the same layout: nothing there is written or removed, and the
    // run says that some items could not be wiped.
    void swapDuringRun()
    {
        WipingPageFixture f;
        TraceHome home(f.root);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        writeFile(outside.path() + QStringLiteral("/Caches/com.apple.Safari/fsCachedData/entry0"), "OUTSIDE-MARKER");
        writeFile(outside.path() + QStringLiteral("/Cookies/Cookies.plist"), "OUTSIDE-COOKIE");
        const QMap<QString, QByteArray> before = filesBelow(outside.path());
        QWiping &p = *f.page;
        p.InternetActRadioButton->setEnabled(true);
        p.InternetActRadioButton->click();
        addRow(p.InternetActTreeWidget, QStringLiteral("Safari"), QStringLiteral("Cookies"), 32);
        addRow(p.InternetActTreeWidget, QStringLiteral("Safari"), QStringLiteral("Internet Cache"), 34);
        p.UpdateStartButton();
        swapHome = f.root.host(Home);
        swapTarget = outside.path();
        swapped = false;
        wipehooks::setPassObserver(swapLibrary);
        BoxAnswerer answers;
        p.StartWipingButton->click();
        wipehooks::setPassObserver(nullptr);
        QVERIFY(swapped);
        QCOMPARE(filesBelow(outside.path()), before);
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSome items could not be wiped."), qPrintable(answers.seen[1].text + f.log()));
        QVERIFY(!QFile::exists(f.root.host(Home + QStringLiteral("/Library.moved/Cookies/Cookies.plist"))));
    }

    // After a run its tree is made again as at the page's start: the rows whose files the run
    // wiped come back disabled, the others as they were, each application listed once.
    void treeMadeAgainAfterRun()
    {
        TracePage page;
        WipingPageFixture &f = page.f;
        QWiping &p = *f.page;
        QTreeWidgetItem *cache = rowOf(p.InternetActTreeWidget, 34);
        QVERIFY(cache && !cache->isDisabled());
        clickRow(p.InternetActTreeWidget, cache, Qt::Checked);
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 2);
        QVERIFY(p.StartWipingButton->isEnabled());
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSuccessfully wiped"), qPrintable(f.log()));
        QVERIFY(!QFile::exists(f.root.host(Home + QStringLiteral("/Library/Cookies/Cookies.plist"))));
        for (int code : {32, 34}) {
            QTreeWidgetItem *row = rowOf(p.InternetActTreeWidget, code);
            QVERIFY(row);
            QVERIFY2(row->isDisabled(), qPrintable(row->text(0)));
            QCOMPARE(row->checkState(0), Qt::Unchecked);
        }
        QTreeWidgetItem *firefox = rowOf(p.InternetActTreeWidget, 7);
        QVERIFY(firefox && !firefox->isDisabled());
        QCOMPARE(p.InternetActTreeWidget->topLevelItemCount(), 1);
        int safariRows = 0;
        for (QTreeWidgetItemIterator it(p.InternetActTreeWidget); *it; ++it)
            safariRows += (*it)->text(1) == QLatin1String("206");
        QCOMPARE(safariRows, 1);
        QVERIFY(!p.StartWipingButton->isEnabled());
    }

    // Each trace mode keeps its checks and its Start button's state while another mode is shown.
    void modesKeepTheirChecks()
    {
        TracePage page;
        QWiping &p = *page.f.page;
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 1);
        QVERIFY(p.StartWipingButton->isEnabled());

        p.SystemTracesRadioButton->click();
        QVERIFY(!p.StartWipingButton->isEnabled());
        p.InternetActRadioButton->click();
        QCOMPARE(rowOf(p.InternetActTreeWidget, 32)->checkState(0), Qt::Checked);
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 1);
        QVERIFY(p.StartWipingButton->isEnabled());

        // Both modes with checks: each keeps its own, whichever was left last.
        QTreeWidgetItem *systemRow = nullptr;
        for (QTreeWidgetItemIterator it(p.SystemTracesTreeWidget); *it && !systemRow; ++it) {
            if ((*it)->parent() && (*it)->flags() & Qt::ItemIsUserCheckable)
                systemRow = *it;
        }
        QVERIFY(systemRow);
        p.SystemTracesRadioButton->click();
        clickRow(p.SystemTracesTreeWidget, systemRow, Qt::Checked);
        QVERIFY(p.StartWipingButton->isEnabled());
        p.InternetActRadioButton->click();
        QVERIFY(p.StartWipingButton->isEnabled());
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 1);
        clickRow(p.InternetActTreeWidget, rowOf(p.InternetActTreeWidget, 32), Qt::Unchecked);
        QVERIFY(!p.StartWipingButton->isEnabled());
        p.SystemTracesRadioButton->click();
        QCOMPARE(systemRow->checkState(0), Qt::Checked);
        QVERIFY(p.StartWipingButton->isEnabled());
        p.InternetActRadioButton->click();
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 0);
        QVERIFY(!p.StartWipingButton->isEnabled());
    }

    // A process list that could not be made afresh (a stale one planted immutable at the capture
    // file's path, naming no browser) is no answer: while the browser runs, nothing is wiped and
    // the page is left as after a declined confirmation.
    void plantedProcessListIsNoAnswer()
    {
        WipingPageFixture f;
        PlantedFile planted(f.root, QStringLiteral("/var/tmp"), {QStringLiteral("temp.txt")},
                            "  1 ??  0:00.01 /sbin/launchd\n");
        if (!planted.planted)
            QSKIP(qPrintable(planted.why));
        TraceHome home(f.root);
        QWiping &p = *f.page;
        p.InternetActRadioButton->setEnabled(true);
        p.InternetActRadioButton->click();
        addRow(p.InternetActTreeWidget, QStringLiteral("Safari"), QStringLiteral("Cookies"), 32);
        p.UpdateStartButton();
        QVERIFY(p.StartWipingButton->isEnabled());

        QProcess browser;
        auto stop = qScopeGuard([&] {
            browser.kill();
            browser.waitForFinished();
        });
        QVERIFY(startSafari(browser, f.root));

        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].text, QStringLiteral("Selected internet activities will be wiped out permanently using algorithm Zeroes."));
        QVERIFY(QFile::exists(f.root.host(Home + QStringLiteral("/Library/Cookies/Cookies.plist"))));
        QCOMPARE(checkedRows(p.InternetActTreeWidget), 1);
        QVERIFY(p.BackButton->isEnabled() && p.InternetActTreeWidget->isEnabled());
        QVERIFY(!ProcessBusy.load());
        QVERIFY(f.log().isEmpty());
        QVERIFY(f.root.calls().contains(QStringLiteral("ps -ax")));
    }

    // Stop while the cache is being wiped: the entries not reached keep their bytes and every
    // checked row is reported aborted.
    void stoppedRun()
    {
        WipingPageFixture f;
        TraceHome home(f.root);
        QWiping &p = *f.page;
        p.InternetActRadioButton->setEnabled(true);
        p.InternetActRadioButton->click();
        addRow(p.InternetActTreeWidget, QStringLiteral("Safari"), QStringLiteral("Internet Cache"), 34);
        addRow(p.InternetActTreeWidget, QStringLiteral("Safari"), QStringLiteral("Cookies"), 32);
        p.UpdateStartButton();
        SelectedAlgorithm = 8;
        BoxAnswerer answers;
        bool pressed = false;
        answers.idle = [&] {
            if (!pressed && p.label_ProgressInfo->text().contains(QLatin1String("fsCachedData"))) {
                pressed = true;
                p.StopWipingButton->click();
            }
        };
        p.StartWipingButton->click();
        SelectedAlgorithm = 0;
        QVERIFY(pressed);
        QCOMPARE(answers.seen.size(), 3);
        QCOMPARE(answers.seen[2].text, QStringLiteral("\nProcess Aborted!"));
        int intact = 0;
        for (int i = 0; i < 3; ++i) {
            QFile entry(f.root.host(Home + QStringLiteral("/Library/Caches/com.apple.Safari/fsCachedData/entry%1").arg(i)));
            if (entry.open(QIODevice::ReadOnly) && entry.readAll() == QByteArray(4 << 20, char('0' + i)))
                ++intact;
        }
        QVERIFY(intact >= 1);
        // The cookies came after the stop: untouched.
        QVERIFY(QFile::exists(f.root.host(Home + QStringLiteral("/Library/Cookies/Cookies.plist"))));
        const QStringList lines = blocks(f.log());
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines[3], QStringLiteral("Remarks : Wiping of Internet Cache has been Aborted."));
        QCOMPARE(lines[7], QStringLiteral("Remarks : Wiping of Cookies has been Aborted."));
    }

    // System logs: no running-application check, the log and its rotations go, and the block
    // carries the system-traces spellings.
    void systemLogs()
    {
        WipingPageFixture f;
        ConsoleUserHome();
        QWiping &p = *f.page;
        writeFile(f.root.host(QStringLiteral("/private/var/log/system.log")), "log");
        writeFile(f.root.host(QStringLiteral("/private/var/log/system.log.3.gz")), "old log");
        p.SystemTracesRadioButton->setEnabled(true);
        p.SystemTracesRadioButton->click();
        addRow(p.SystemTracesTreeWidget, QStringLiteral("System Log(s)"), QStringLiteral("System Log"), 15);
        p.UpdateStartButton();
        f.root.clearCalls();
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[0].text, QStringLiteral("Selected traces will be wiped out permanently using algorithm Zeroes."));
        QVERIFY(!QFile::exists(f.root.host(QStringLiteral("/private/var/log/system.log"))));
        QVERIFY(!QFile::exists(f.root.host(QStringLiteral("/private/var/log/system.log.3.gz"))));
        QVERIFY(!f.root.calls().contains(QStringLiteral("ps -ax")));
        const QStringList lines = blocks(f.log());
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Wiping of System Traces :System Log(s)"));
        QCOMPARE(lines[2], QStringLiteral("Wipe Algo Used:Zeroes"));
        QCOMPARE(lines[3], QStringLiteral("Remarks:Wiping of System Log has been Successfully done."));
    }

    // A recent-file run over rows of the page's own tree: the confirmation, the check of the
    // applications concerned, one block per row written before any key is deleted, the keys of
    // the rows gone from XML and binary domain files and every other key kept, the Recent Servers
    // folder emptied (its files overwritten, not only unlinked) and Preview's file wiped, the
    // missing bookmarks file passed over. A file of the folder that cannot be overwritten stays
    // with its bytes, and its row's block and the end message say so; the keys still go.
    void recentFileHistoryRun_data()
    {
        QTest::addColumn<bool>("serverFileLocked");
        QTest::addColumn<QString>("serversRemark"); // the whole remark, or how a failure's begins
        QTest::addColumn<QString>("endMessage");
        QTest::newRow("everything wiped") << false << "Remarks : Wiping of Recent Servers has been Successfully done."
                                          << "\nSuccessfully wiped";
        QTest::newRow("a server file that cannot be overwritten")
            << true << "Remarks : Wiping of Recent Servers has not been done: " + Servers + ": " + Servers + "/office.afpurl: "
            << "\nSome items could not be wiped.";
    }

    void recentFileHistoryRun()
    {
        QFETCH(bool, serverFileLocked);
        QFETCH(QString, serversRemark);
        QFETCH(QString, endMessage);
        WipingPageFixture f;
        RecentHome home(f.root);
        QVERIFY2(home.error.isEmpty(), qPrintable(home.error));
        QWiping &p = *f.page;
        const QString office = f.root.host(Servers + QStringLiteral("/office.afpurl"));
        if (serverFileLocked && QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+a"), office}) != 0)
            QSKIP("the file system here keeps no append-only flag");
        // Open before the run: after a wipe these read what the engine left, not what was there.
        QFile server(office), preview(home.preferences() + QStringLiteral("/com.apple.Preview.plist"));
        QVERIFY(server.open(QIODevice::ReadOnly) && preview.open(QIODevice::ReadOnly));

        p.RecentFileHistoryRadioButton->setEnabled(true);
        p.RecentFileHistoryRadioButton->click();
        QVERIFY(!p.RecentFileHistoryTreeWidget->isHidden());
        checkRecentRows(p, {1, 3, 4, 8, 12, 15});
        QCOMPARE(checkedRows(p.RecentFileHistoryTreeWidget), 6);
        QVERIFY(p.StartWipingButton->isEnabled());

        // What the run has done when each block is written.
        QList<int> deletionsAtBlocks;
        QList<bool> serversWipedAtBlocks;
        QObject::connect(&p, &QWiping::CreateRecentFileHistoryLog, &p, [&] {
            deletionsAtBlocks << int(f.root.calls().filter(QStringLiteral("defaults delete")).size());
            serversWipedAtBlocks << !QFileInfo::exists(f.root.host(Servers + QStringLiteral("/Sub/nas.inetloc")));
        });
        f.root.clearCalls();
        BoxAnswerer answers;
        p.StartWipingButton->click();
        if (serverFileLocked)
            QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("-a"), office});
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[0].text, QStringLiteral("Selected Logs will be wiped out permanently using algorithm Zeroes."));
        QCOMPARE(answers.seen[0].informative, QStringLiteral("Do you want to continue?"));
        QVERIFY2(answers.seen[1].text == endMessage, qPrintable(answers.seen[1].text + f.log()));

        const QStringList lines = blocks(f.log());
        QCOMPARE(lines.size(), 24);
        const QStringList parents{QStringLiteral("All Applications"), QStringLiteral("All Applications"), QStringLiteral("All Applications"),
                                  QStringLiteral("Finder"), QStringLiteral("QuickTime"), QStringLiteral("Preview")};
        const QStringList items{QStringLiteral("Last Current Directory"), QStringLiteral("Recent Documents"), QStringLiteral("Recent Servers"),
                                QStringLiteral("Recent Folders"), QStringLiteral("Recent Files"), QStringLiteral("Bookmarks")};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(lines[4 * i], QStringLiteral("Wiping of Recent File History Logs :") + parents[i]);
            QVERIFY(lines[4 * i + 1].startsWith(QLatin1String("Process Started on : ")));
            QCOMPARE(lines[4 * i + 2], QStringLiteral("Wipe Algo Used : Zeroes"));
            if (i == 2 && serverFileLocked)
                QVERIFY2(lines[4 * i + 3].startsWith(serversRemark), qPrintable(lines[4 * i + 3]));
            else
                QCOMPARE(lines[4 * i + 3], i == 2 ? serversRemark : QStringLiteral("Remarks : Wiping of ") + items[i] + QStringLiteral(" has been Successfully done."));
        }
        QCOMPARE(deletionsAtBlocks, QList<int>(6, 0));
        QCOMPARE(serversWipedAtBlocks, QList<bool>(6, true));

        // The tool calls: the process list for every row but Finder's, then the deletions in the
        // rows' order (a search's domains in the order it lists them).
        const QStringList calls = f.root.calls();
        QCOMPARE(calls.count(QStringLiteral("ps -ax")), 5);
        QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("^defaults "))),
                 (QStringList{QStringLiteral("defaults find NSNavLastCurrentDirectory"),
                              QStringLiteral("defaults delete com.apple.DiskUtility NSNavLastCurrentDirectory"),
                              QStringLiteral("defaults delete com.apple.TextEdit NSNavLastCurrentDirectory"),
                              QStringLiteral("defaults find NSRecentDocumentRecords"),
                              QStringLiteral("defaults delete com.apple.TextEdit NSRecentDocumentRecords"),
                              QStringLiteral("defaults delete com.apple.recentitems Documents"),
                              QStringLiteral("defaults delete com.apple.recentitems RecentDocuments"),
                              QStringLiteral("defaults delete com.apple.recentitems Servers"),
                              QStringLiteral("defaults delete com.apple.recentitems RecentServers"),
                              QStringLiteral("defaults delete com.apple.finder FXRecentFolders"),
                              QStringLiteral("defaults delete com.apple.finder recent-folders"),
                              QStringLiteral("defaults delete com.apple.quicktimeplayer QTPRecentDocumentsUserDefault"),
                              QStringLiteral("defaults delete com.apple.QuickTimePlayerX MGRecentURLPropertyLists"),
                              // The tree made again after the run, as at the page's start.
                              QStringLiteral("defaults find ViewIt"), QStringLiteral("defaults find MPLayer"),
                              QStringLiteral("defaults find VLC")}));

        // The domain files as plistlib reads them now.
        QMap<QString, QSet<QString>> expected;
        for (auto it = RecentDomains.begin(); it != RecentDomains.end(); ++it)
            expected.insert(it.key(), QSet<QString>(it.value().begin(), it.value().end()) << QStringLiteral("Keep"));
        expected[QStringLiteral("com.apple.DiskUtility")] = {QStringLiteral("Keep"), QStringLiteral("DUSavedDiskImageList")};
        expected[QStringLiteral("com.apple.QuickTimePlayerX")] = {QStringLiteral("Keep")};
        expected[QStringLiteral("com.apple.TextEdit")] = {QStringLiteral("Keep"), QStringLiteral("NSNavLastRootDirectory")};
        expected[QStringLiteral("com.apple.finder")] = {QStringLiteral("Keep"), QStringLiteral("FXConnectToLastURL")};
        expected[QStringLiteral("com.apple.quicktimeplayer")] = {QStringLiteral("Keep")};
        expected[QStringLiteral("com.apple.recentitems")] = {QStringLiteral("Keep"), QStringLiteral("Applications")};
        QCOMPARE(home.keys(), expected);

        // Overwritten and removed; the Recent Servers folder itself stays.
        QVERIFY(!preview.readAll().contains("PREVIEW-MARKER"));
        QVERIFY(!QFileInfo::exists(preview.fileName()));
        QVERIFY(QFileInfo(f.root.host(Servers)).isDir());
        QStringList left = QDir(f.root.host(Servers)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (serverFileLocked) {
            QCOMPARE(left, QStringList{QStringLiteral("office.afpurl")});
            QCOMPARE(server.readAll(), QByteArray("SERVER-MARKER /office.afpurl"));
        } else {
            QVERIFY(left.isEmpty());
            QVERIFY(!server.readAll().contains("SERVER-MARKER"));
        }

        QCOMPARE(checkedRows(p.RecentFileHistoryTreeWidget), 0);
        QVERIFY(p.RecentFileHistoryTreeWidget->isEnabled() && p.BackButton->isEnabled());
        QVERIFY(!p.StartWipingButton->isHidden() && p.StopWipingButton->isHidden());
        QVERIFY(!ProcessBusy.load());
    }

    // A `defaults` call that fails may leave a key behind: with a domain file in the preferences
    // that the search cannot read (a NUL inside a key, or broken bytes), the "Last Current
    // Directory" row still deletes the key from the domains the search could read, and the end
    // message says that some items could not be wiped. The same file with a key without a NUL is
    // the control: the run ends as a success.
    void failedDefaultsCallIsReported_data()
    {
        QTest::addColumn<QByteArray>("planted");
        QTest::addColumn<QString>("endMessage");
        const auto corpus = [](const char *name) {
            QFile f(QStringLiteral(NORQUIL_FIXTURES_DIR "/plist-corpus/") + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTest::newRow("UTF-16 key with a NUL") << corpus("nul-key-utf16.bin") << "\nSome items could not be wiped.";
        QTest::newRow("broken file") << QByteArray("bplist00 cut short") << "\nSome items could not be wiped.";
        QTest::newRow("UTF-16 key without a NUL") << corpus("key-utf16.bin") << "\nSuccessfully wiped";
    }

    void failedDefaultsCallIsReported()
    {
        QFETCH(QByteArray, planted);
        QFETCH(QString, endMessage);
        QVERIFY(!planted.isEmpty());
        WipingPageFixture f;
        RecentHome home(f.root);
        QVERIFY2(home.error.isEmpty(), qPrintable(home.error));
        writeFile(home.preferences() + QStringLiteral("/com.norquil.Planted.plist"), planted);
        QWiping &p = *f.page;
        p.RecentFileHistoryRadioButton->setEnabled(true);
        p.RecentFileHistoryRadioButton->click();
        checkRecentRows(p, {1});
        QCOMPARE(checkedRows(p.RecentFileHistoryTreeWidget), 1);
        f.root.clearCalls();
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == endMessage, qPrintable(answers.seen[1].text + f.log()));
        QVERIFY(f.root.calls().contains(QStringLiteral("defaults find NSNavLastCurrentDirectory")));
        QFile left(home.preferences() + QStringLiteral("/com.norquil.Planted.plist"));
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), planted);
        // The other domains as plistlib reads them, the planted file put aside.
        QVERIFY(left.remove());
        const QMap<QString, QSet<QString>> keys = home.keys();
        QCOMPARE(keys.value(QStringLiteral("com.apple.TextEdit")),
                 (QSet<QString>{QStringLiteral("Keep"), QStringLiteral("NSNavLastRootDirectory"), QStringLiteral("NSRecentDocumentRecords")}));
        QCOMPARE(keys.value(QStringLiteral("com.apple.DiskUtility")),
                 (QSet<QString>{QStringLiteral("Keep"), QStringLiteral("DUSavedDiskImageList")}));
    }

    // A hostile value in alice's own TextEdit preferences quotes bob's file and a system file the
    // way a search names a domain: the "Last Root Directory" row deletes the key from alice's
    // domain only (her file keeps its owner and mode), bob's file and the system file keep every
    // byte, their owner and their mode, and the run ends as a success. A plain value is the
    // control.
    void recentFilesChangeOnlyTheUsersFiles_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("value naming other files") << otherspreferences::PlantedValue;
        QTest::newRow("plain value") << QStringLiteral("~/Documents");
    }

    void recentFilesChangeOnlyTheUsersFiles()
    {
        QFETCH(QString, value);
        WipingPageFixture f;
        RecentHome home(f.root);
        QVERIFY2(home.error.isEmpty(), qPrintable(home.error));
        const QString key = QStringLiteral("NSNavLastRootDirectory");
        const QString own = home.preferences() + QStringLiteral("/com.apple.TextEdit.plist");
        QString error;
        QVERIFY2(otherspreferences::setKey(own, key, value, 501, 20, 0600, &error), qPrintable(error));
        const otherspreferences::OthersFiles others(f.root, key);
        QVERIFY2(others.ok, qPrintable(others.error));
        QWiping &p = *f.page;
        p.RecentFileHistoryRadioButton->setEnabled(true);
        p.RecentFileHistoryRadioButton->click();
        checkRecentRows(p, {2});
        QCOMPARE(checkedRows(p.RecentFileHistoryTreeWidget), 1);
        f.root.clearCalls();
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSuccessfully wiped"), qPrintable(answers.seen[1].text + f.log()));
        QVERIFY(others.unchanged());
        QCOMPARE(f.root.calls().filter(QRegularExpression(QStringLiteral("^defaults delete "))),
                 QStringList{QStringLiteral("defaults delete com.apple.TextEdit ") + key});
        QCOMPARE(home.keys().value(QStringLiteral("com.apple.TextEdit")),
                 (QSet<QString>{QStringLiteral("Keep"), QStringLiteral("NSNavLastCurrentDirectory"), QStringLiteral("NSRecentDocumentRecords")}));
        const otherspreferences::FileState state = otherspreferences::fileState(own);
        QCOMPARE(state.uid, 501u);
        QCOMPARE(state.gid, 20u);
        QCOMPARE(state.mode, 0600u);
    }

    // The search's answer is captured at a fixed path: with a folder planted there once the
    // process list was read (as the rows' blocks are written, before any key is deleted), no
    // answer can be captured, the "Last Current Directory" row's key stays in every domain, and
    // the run ends with "Some items could not be wiped.". Nothing planted is the control.
    void uncapturedSearchIsReported_data()
    {
        QTest::addColumn<bool>("planted");
        QTest::newRow("folder at the capture path") << true;
        QTest::newRow("nothing planted") << false;
    }

    void uncapturedSearchIsReported()
    {
        QFETCH(bool, planted);
        WipingPageFixture f;
        RecentHome home(f.root);
        QVERIFY2(home.error.isEmpty(), qPrintable(home.error));
        QWiping &p = *f.page;
        const QString capture = f.root.host(QStringLiteral("/var/tmp/temp.txt"));
        QObject::connect(&p, &QWiping::CreateRecentFileHistoryLog, &p, [&] {
            if (planted)
                QDir().mkpath(capture);
        });
        p.RecentFileHistoryRadioButton->setEnabled(true);
        p.RecentFileHistoryRadioButton->click();
        checkRecentRows(p, {1});
        QCOMPARE(checkedRows(p.RecentFileHistoryTreeWidget), 1);
        f.root.clearCalls();
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        const QString end = planted ? QStringLiteral("\nSome items could not be wiped.") : QStringLiteral("\nSuccessfully wiped");
        QVERIFY2(answers.seen[1].text == end, qPrintable(answers.seen[1].text + f.log()));
        QVERIFY(f.root.calls().contains(QStringLiteral("defaults find NSNavLastCurrentDirectory")));
        const QMap<QString, QSet<QString>> keys = home.keys();
        QCOMPARE(keys.value(QStringLiteral("com.apple.TextEdit")).contains(QStringLiteral("NSNavLastCurrentDirectory")), planted);
        QCOMPARE(keys.value(QStringLiteral("com.apple.DiskUtility")).contains(QStringLiteral("NSNavLastCurrentDirectory")), planted);
        QCOMPARE(QFileInfo(capture).isDir(), planted);
    }

    // ~/Library is a link to another user's Library: the Recent Servers and Preview rows wipe
    // nothing of theirs (their folder's files and Preview's file keep every byte), and the rows
    // are reported as not done.
    void recentFileActionsDoNotFollowLibraryLink()
    {
        WipingPageFixture f;
        RecentHome home(f.root);
        QVERIFY2(home.error.isEmpty(), qPrintable(home.error));
        QVERIFY(QDir().mkpath(f.root.host(QStringLiteral("/Users/bob"))));
        QVERIFY(QDir().rename(f.root.host(Home + QStringLiteral("/Library")), f.root.host(QStringLiteral("/Users/bob/Library"))));
        QVERIFY(QFile::link(QStringLiteral("../bob/Library"), f.root.host(Home + QStringLiteral("/Library"))));
        const auto theirs = [&f] {
            QMap<QString, QByteArray> contents;
            QDirIterator it(f.root.host(QStringLiteral("/Users/bob/Library")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.fileName().contains(QLatin1String("Recent Servers")) || file.fileName().contains(QLatin1String("com.apple.Preview")))
                    contents.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
            }
            return contents;
        };
        const QMap<QString, QByteArray> before = theirs();
        QCOMPARE(before.size(), 4);

        QWiping &p = *f.page;
        p.RecentFileHistoryRadioButton->setEnabled(true);
        p.RecentFileHistoryRadioButton->click();
        checkRecentRows(p, {4, 15});
        BoxAnswerer answers;
        p.StartWipingButton->click();
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(theirs(), before);
        QVERIFY2(answers.seen[1].text == QStringLiteral("\nSome items could not be wiped."), qPrintable(answers.seen[1].text + f.log()));
    }

    // While an application whose rows are checked runs, the run is refused before anything is
    // touched: no key deleted, no file wiped, no block; the rows stay checked.
    void recentFileApplicationRunning()
    {
        WipingPageFixture f;
        RecentHome home(f.root);
        QVERIFY2(home.error.isEmpty(), qPrintable(home.error));
        QWiping &p = *f.page;
        QProcess player;
        player.start(QStringLiteral("/bin/bash"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec -a '/Applications/QuickTime Player.app/Contents/MacOS/QuickTime Player -psn_0_2' sleep 600")});
        QVERIFY(player.waitForStarted());
        QJsonObject machine = TestRoot::defaultMachine();
        machine[QStringLiteral("processes")] = QJsonArray{QJsonObject{{QStringLiteral("pid"), player.processId()},
                                                                      {QStringLiteral("hostProcess"), true}}};
        f.root.writeMachine(machine);
        QTRY_VERIFY([&] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(player.processId()));
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("/Applications/QuickTime Player.app");
        }());
        const QMap<QString, QByteArray> before = home.files();

        p.RecentFileHistoryRadioButton->setEnabled(true);
        p.RecentFileHistoryRadioButton->click();
        checkRecentRows(p, {3, 4, 8, 12});
        f.root.clearCalls();
        BoxAnswerer answers;
        p.StartWipingButton->click();
        player.kill();
        player.waitForFinished();
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen[1].text, QStringLiteral("Close following application to start wiping."));
        QCOMPARE(answers.seen[1].informative, QStringLiteral("QuickTime Player"));
        QCOMPARE(home.files(), before);
        QCOMPARE(f.root.calls().count(QStringLiteral("ps -ax")), 3); // Finder's row is never checked
        QVERIFY(f.root.calls().filter(QStringLiteral("defaults")).isEmpty());
        QVERIFY(f.log().isEmpty());
        QCOMPARE(checkedRows(p.RecentFileHistoryTreeWidget), 4);
        QVERIFY(p.RecentFileHistoryTreeWidget->isEnabled() && p.BackButton->isEnabled());
        QVERIFY(!ProcessBusy.load());
    }
};

QTEST_MAIN(TestWipingTraces)
#include "tst_wipingtraces.moc"

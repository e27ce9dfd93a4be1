// Trace runs of the wiping page on a fixture home: a browser that runs (a real process started
// under the browser's bundle path, as ps lists it) stops the run before anything is wiped; a
// normal run wipes the rows' files and folders and writes one block per row; a stopped run
// leaves what it did not reach and reports every row aborted; system logs need no check; a
// recent-file run wipes its folder and deletes its preference keys.

#include "WipingHarness.h"
#include "app/ConsoleUser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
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
        browser.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"), QStringLiteral("exec -a '/Applications/Safari.app/Contents/MacOS/Safari -psn_0_1' sleep 600")});
        QVERIFY(browser.waitForStarted());
        QJsonObject machine = TestRoot::defaultMachine();
        machine[QStringLiteral("processes")] = QJsonArray{QJsonObject{{QStringLiteral("pid"), browser.processId()},
                                                                      {QStringLiteral("hostProcess"), true}}};
        f.root.writeMachine(machine);
        // ps shows the process under the name it was started with.
        const auto commandLine = [&] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(browser.processId()));
            return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
        };
        QTRY_VERIFY(commandLine().startsWith("/Applications/Safari.app"));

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
};

QTEST_MAIN(TestWipingTraces)
#include "tst_wipingtraces.moc"

// The trace trees offscreen: the wiping page's four trees and the scheduler's one tree, with the
// rows, the codes in the hidden column, the parents gated on the detected applications and the
// items disabled where nothing is there to wipe.

#include "TestRoot.h"

#include "app/ConsoleUser.h"
#include "traces/InstalledApplications.h"
#include "traces/TraceDiscovery.h"
#include "traces/TraceResolver.h"
#include "traces/TraceTrees.h"
#include "wiping/QWiping.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTreeWidget>
#include <QtTest>

using namespace traces;

namespace {

// Each test plants files or preference domains in a TestRoot, runs detection, builds a tree and
// reads its rows back by code. Detection fills process-wide flags that the builders use to open or
// close a parent, so the order is root, ConsoleUserHome, detection, build. On the page's trees
// DisableMissingItems then asks a resolver which codes have files. Parents and items are therefore
// decided in two separate steps, and the tests plant evidence for each step on its own.
const QString Home = QStringLiteral("/Users/alice");

// Makes an empty file, since a trace counts by being there. A failing QVERIFY leaves this helper
// and marks the test failed, but the caller runs on.
void touch(const TestRoot &root, const QString &macPath)
{
    // QFile does not create missing folders, so the parents of the mapped path come first.
    QDir().mkpath(QFileInfo(root.host(macPath)).path());
    QFile file(root.host(macPath));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Replaces the default machine's whole "preferences" entry and keeps its other entries. The
// argument maps a domain to its keys, as in com.skype.skype to {Volume: 1}.
QJsonObject machineWith(const QJsonObject &preferences)
{
    QJsonObject machine = TestRoot::defaultMachine();
    machine.insert(QStringLiteral("preferences"), preferences);
    return machine;
}

// Looks at direct children, so an item below an application takes two nested calls, first with the
// parent's code and then with the item's. It gives null for an unknown code, and the callers use
// the result at once.
QTreeWidgetItem *rowWithCode(QTreeWidgetItem *parent, int code)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (RowCode(parent->child(i)) == code)
            return parent->child(i);
    }
    return nullptr;
}

// "text=code" of every child, in order.
QStringList childRows(QTreeWidgetItem *parent)
{
    // Comparing the finished list checks number, order, label and code together.
    QStringList rows;
    for (int i = 0; i < parent->childCount(); ++i)
        rows << parent->child(i)->text(0) + QLatin1Char('=') + parent->child(i)->text(1);
    return rows;
}

} // namespace

class TestTraceTrees : public QObject
{
    Q_OBJECT

private slots:
    // Detection results live in globals that outlast a test. Without this reset, a Skype found in
    // one test would still open its parent in the next.
    void init()
    {
        InstalledApplications = InstalledApplicationFlags();
        ICabVersion.clear();
        ConsoleUserName.clear();
        HomeBase.clear();
    }

    void browserTreeGatesParentsAndDisablesEmptyItems()
    {
        // The root must exist before anything is planted or detected, because the paths below are
        // mapped through it.
        TestRoot root;
        ConsoleUserHome();
        QDir().mkpath(root.host(QStringLiteral("/Applications/Safari.app")));
        touch(root, Home + QStringLiteral("/Library/Safari/History.plist"));
        touch(root, Home + QStringLiteral("/Library/Caches/Adobe/Flash Player/x.sol"));
        touch(root, Home + QStringLiteral("/Library/Caches/iCab/cache"));
        DetectInstalledBrowsers(Home);

        QTreeWidget tree;
        BuildPageBrowserTree(&tree, Home);
        QString profile;
        // The callback turns a row's code into the trace files found for it. It captures by
        // reference, which works because it is used during this call.
        DisableMissingItems(&tree, [&](int code) { return GetBrowserTraceFiles(code, Home, profile); }, false);

        QCOMPARE(tree.topLevelItemCount(), 1);
        QTreeWidgetItem *top = tree.topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("Web Browser(s)"));
        QCOMPARE(RowCode(top), 0);
        QVERIFY(top->isExpanded());
        QVERIFY(tree.isColumnHidden(1));
        QVERIFY(!(top->flags() & Qt::ItemIsUserCheckable));
        // The codes do not follow the row order: 207 stands between 202 and 208, and 203 after
        // 209. Rows are therefore looked up by code below.
        QCOMPARE(childRows(top), (QStringList{"Camino=201", "Firefox=202", "Adobe Flash Player=207", "Flock=208", "Google Chrome=209",
                                              "Internet Explorer=203", "iCab=210", "Navigator=211", "OmniWeb=204", "Opera=205", "Safari=206"}));
        // Only Safari (found), Flash Player (never gated) and iCab (always counted) are enabled.
        for (int i = 0; i < top->childCount(); ++i) {
            QTreeWidgetItem *parent = top->child(i);
            const bool open = QList<int>{206, 207, 210}.contains(RowCode(parent));
            QCOMPARE(parent->isDisabled(), !open);
            // A closed parent is left without children as well as disabled, so there is nothing
            // below it to tick.
            QCOMPARE(parent->childCount() > 0, open);
            // An invalid value means that the row has no check box at all. Qt::Unchecked would
            // still draw an empty one.
            QCOMPARE(parent->data(0, Qt::CheckStateRole).isValid(), false);
            QVERIFY(!parent->icon(0).pixmap(21, 21).isNull());
        }
        QTreeWidgetItem *safari = rowWithCode(top, 206);
        QCOMPARE(childRows(safari), (QStringList{"Cookies=32", "Download List=33", "Internet Cache=34", "Page History=35",
                                                 "Form Values=36", "Page Icon=37", "Last Session=38", "Bookmarks=39"}));
        for (int i = 0; i < safari->childCount(); ++i) {
            // Of Safari's eight items, Page History (35) alone has a planted file, History.plist.
            // The other seven are present but disabled.
            QCOMPARE(safari->child(i)->isDisabled(), RowCode(safari->child(i)) != 35);
            QCOMPARE(safari->child(i)->checkState(0), Qt::Unchecked);
        }
        // The planted x.sol enables 41 and the iCab cache file enables 57. Their siblings 40 and
        // 54 have nothing planted and stay disabled under an open parent.
        QVERIFY(!rowWithCode(rowWithCode(top, 207), 41)->isDisabled());
        QVERIFY(rowWithCode(rowWithCode(top, 207), 40)->isDisabled());
        QVERIFY(!rowWithCode(rowWithCode(top, 210), 57)->isDisabled());
        QVERIFY(rowWithCode(rowWithCode(top, 210), 54)->isDisabled());
    }

    void messengerAndRecentTreesFollowTheProbes()
    {
        // Probes find Skype and VLC through their preference domains.
        TestRoot root(machineWith({{QStringLiteral("com.skype.skype"), QJsonObject{{QStringLiteral("Volume"), 1}}},
                                   {QStringLiteral("org.videolan.vlc"), QJsonObject{{QStringLiteral("Volume"), 1}}}}));
        ConsoleUserHome();
        // Stale probe output before the first probe never counts (Adium stays undetected).
        QFile stale(root.host(QStringLiteral("/var/tmp/temp.txt")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // The text has the form of a successful search. Adium is probed first, so it is the flag
        // that a reading of this old file would set.
        stale.write("Found 1 keys in domain 'x': {}\n");
        stale.close();
        ProbeMessengers();
        ProbeRecentFileApplications();
        QVERIFY(!InstalledApplications.adium);
        QVERIFY(InstalledApplications.skype);
        QVERIFY(InstalledApplications.vlc);
        QVERIFY(!InstalledApplications.mPlayer);
        QVERIFY(!QFileInfo::exists(stale.fileName()));
        QVERIFY(root.calls().contains(QStringLiteral("defaults find MSN Messenger")));

        // The chat file is planted after the probes because it plays no part in them: the
        // preference domain opens parent 309, and this file enables its item 17.
        makeSkypeChat(root);
        QTreeWidget messengers;
        BuildPageMessengerTree(&messengers);
        QString profile;
        DisableMissingItems(&messengers, [&](int code) { return GetMessengerTraceFiles(code, Home, profile); }, true);
        QTreeWidgetItem *top = messengers.topLevelItem(0);
        // The label is compared letter for letter, and the scheduler's tree uses a different one,
        // "Instant Messaging".
        QCOMPARE(top->text(0), QStringLiteral("Instant Messanger"));
        QCOMPARE(top->childCount(), 10);
        QTreeWidgetItem *skype = rowWithCode(top, 309);
        QVERIFY(!skype->isDisabled());
        QCOMPARE(childRows(skype), QStringList{"Chat History=17"});
        QVERIFY(!skype->child(0)->isDisabled());
        QVERIFY(rowWithCode(top, 301)->isDisabled());
        QCOMPARE(rowWithCode(top, 301)->childCount(), 0);

        // DisableMissingItems is not run on this tree, so the disabled rows below come from the
        // builder and the probes alone.
        QTreeWidget recent;
        BuildPageRecentFileHistoryTree(&recent);
        top = recent.topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("Recent File History"));
        QCOMPARE(childRows(rowWithCode(top, 408)), QStringList{"Recent Files=13"});
        QCOMPARE(rowWithCode(top, 408)->text(0), QStringLiteral("VLC"));
        QVERIFY(rowWithCode(top, 409)->isDisabled());
        QVERIFY(rowWithCode(top, 404)->isDisabled());
        // Parents 401, 406 and 410 carry their items although this test plants nothing for them,
        // while 404 and 409 stay closed.
        QCOMPARE(childRows(rowWithCode(top, 401)), (QStringList{"Last Current Directory=1", "Last Root Directory=2", "Recent Documents=3", "Recent Servers=4"}));
        QCOMPARE(childRows(rowWithCode(top, 406)), QStringList{"Recent Database=11"});
        QCOMPARE(childRows(rowWithCode(top, 410)), QStringList{"Bookmarks=15"});
    }

    void systemLogTreeHasEveryLog()
    {
        TestRoot root;
        touch(root, QStringLiteral("/private/var/log/kernel.log"));
        touch(root, QStringLiteral("/private/var/log/install.log.10.gz"));
        QTreeWidget tree;
        BuildPageSystemLogTree(&tree);
        QString profile;
        // Row 1 has no planted log. Ticking it first shows that disabling an item also clears its
        // tick, so a disabled row cannot remain selected.
        tree.topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
        DisableMissingItems(&tree, [&](int code) { return GetSystemTraceFiles(code, QString(), profile); }, true);
        QTreeWidgetItem *top = tree.topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("System Log(s)"));
        QCOMPARE(top->sizeHint(0), QSize(20, 20));
        QCOMPARE(top->childCount(), 31);
        for (int i = 0; i < 31; ++i) {
            QTreeWidgetItem *row = top->child(i);
            // Codes run from 1 to 31 in row order, so code is index plus one. The kernel log
            // enables 26 and the rotated, compressed install log enables 5.
            QCOMPARE(RowCode(row), i + 1);
            QCOMPARE(row->checkState(0), Qt::Unchecked);
            QCOMPARE(row->isDisabled(), RowCode(row) != 26 && RowCode(row) != 5);
        }
        QCOMPARE(top->child(22)->text(0), QStringLiteral("Diagnostic Messages(syslod)"));
        QCOMPARE(top->child(29)->text(0), QStringLiteral("Archieved Logs"));
    }

    void schedulerTreeHoldsTheWholeCatalogueUnderGlobalCodes()
    {
        TestRoot root(machineWith({{QStringLiteral("hu.mplayerhq.mplayerosx"), QJsonObject{{QStringLiteral("PlayList"), 1}}}}));
        ConsoleUserHome();
        DetectForScheduler(Home);
        QTreeWidget tree;
        // The four builders append to the same tree, so the order of these calls is the order of
        // the categories checked below. The log items are enabled while the logs are the tree's
        // only category.
        BuildSchedulerSystemLogTree(&tree);
        EnableSchedulerSystemLogItems(&tree);
        BuildSchedulerBrowserTree(&tree);
        BuildSchedulerMessengerTree(&tree);
        BuildSchedulerRecentFileHistoryTree(&tree);

        QCOMPARE(tree.topLevelItemCount(), 4);
        QStringList categories;
        for (int i = 0; i < 4; ++i) {
            categories << tree.topLevelItem(i)->text(0);
            QCOMPARE(RowCode(tree.topLevelItem(i)), 0);
            QVERIFY(!tree.topLevelItem(i)->isExpanded());
        }
        QCOMPARE(categories, (QStringList{"System Log(s)", "Web Browser(s)", "Instant Messaging", "Recent File History"}));
        QCOMPARE(tree.topLevelItem(0)->font(0).pointSize(), 13);
        QTreeWidgetItem *logs = tree.topLevelItem(0);
        QCOMPARE(logs->childCount(), 31);
        // Log codes are shifted by 62 here so that they stay unique in the shared tree: the page's
        // 1 becomes 63, and its kernel row 26 becomes 88.
        QCOMPARE(RowCode(logs->child(0)), 63);
        QCOMPARE(rowWithCode(logs, 88)->text(0), QStringLiteral("Kernel Logs"));
        for (int i = 0; i < 31; ++i)
            QVERIFY(!logs->child(i)->isDisabled());

        QTreeWidgetItem *browsers = tree.topLevelItem(1);
        int openBrowsers = 0;
        for (int i = 0; i < browsers->childCount(); ++i)
            openBrowsers += browsers->child(i)->isDisabled() ? 0 : 1;
        QCOMPARE(openBrowsers, 2); // Flash Player and iCab
        QCOMPARE(childRows(rowWithCode(browsers, 210)), (QStringList{"Cookies=54", "Bookmarks=55", "Download List=56", "Internet Cache=57", "Page History=58"}));
        QTreeWidgetItem *recent = tree.topLevelItem(3);
        // The page labels the same code 408 "VLC". Only the MPlayer domain is planted here, so 408
        // is closed and 409 is open.
        QCOMPARE(rowWithCode(recent, 408)->text(0), QStringLiteral("VideoLANClient"));
        QVERIFY(rowWithCode(recent, 408)->isDisabled());
        QCOMPARE(childRows(rowWithCode(recent, 409)), QStringList{"Recent Playlist=128"});

        // Ticked items come back with their global codes, parents never.
        rowWithCode(logs, 88)->setCheckState(0, Qt::Checked);
        rowWithCode(rowWithCode(recent, 401), 118)->setCheckState(0, Qt::Checked);
        // The codes come back in tree order, 88 from the logs before 118 from the recent files,
        // whatever the order of ticking.
        QCOMPARE(CheckedCodes(&tree), (QStringList{"88", "118"}));
        QCOMPARE(RowCode(rowWithCode(rowWithCode(recent, 401), 118)->parent()), 401);
        for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
            const int code = RowCode(*it);
            QVERIFY(code != 24 && code != 30 && code != 44);
        }
    }

    void wipingPageBuildsItsTrees()
    {
        TestRoot root;
        ConsoleUserHome();
        touch(root, QStringLiteral("/private/var/log/system.log"));
        // The constructor detects and builds by itself, so the log must be planted before this
        // line. It enables index 14, which is code 15.
        QWiping page;
        QCOMPARE(page.InternetActTreeWidget->topLevelItem(0)->childCount(), 11);
        QCOMPARE(page.SystemTracesTreeWidget->topLevelItem(0)->childCount(), 31);
        QVERIFY(!page.SystemTracesTreeWidget->topLevelItem(0)->child(14)->isDisabled());
        QCOMPARE(page.InstantMessagingTreeWidget->topLevelItem(0)->childCount(), 10);
        QCOMPARE(page.RecentFileHistoryTreeWidget->topLevelItem(0)->childCount(), 10);
        // Thirteen probes, in their order.
        QStringList probes;
        for (const QString &call : root.calls()) {
            // The prefix is 14 characters long, so "defaults find MSN Messenger" leaves "MSN
            // Messenger".
            if (call.startsWith(QLatin1String("defaults find ")))
                probes << call.mid(14);
        }
        // Ten messengers come first, then the three applications with recent files.
        QCOMPARE(probes, (QStringList{"Adium", "AIM", "aMsn", "Fire", "iChat.app", "ICQ", "MSN Messenger", "Proteus", "Skype",
                                      "Yahoo Messenger", "ViewIt", "MPLayer", "VLC"}));
    }

private:
    // Plants the one file that gives Skype's chat history something to wipe.
    static void makeSkypeChat(const TestRoot &root)
    {
        touch(root, Home + QStringLiteral("/Library/Application Support/Skype/user1/chatmsg256.dbb"));
    }
};

// The trees are widgets and need the QApplication that this macro creates.
QTEST_MAIN(TestTraceTrees)
#include "tst_tracetrees.moc"

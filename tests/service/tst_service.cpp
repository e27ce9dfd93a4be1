#include "TestRoot.h"
#include "agent/AgentGlobals.h"
#include "platform/PlistSettings.h"
#include "service/QWipeServiceClass.h"
#include "service/ServiceRequest.h"
#include "service/ServiceWiping.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

void writeFile(const QString &hostPath, const QByteArray &data, uid_t owner = Nobody)
{
    QDir().mkpath(QFileInfo(hostPath).absolutePath());
    QFile f(hostPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    QCOMPARE(::lchown(QFile::encodeName(hostPath).constData(), owner, owner), 0);
}

void makeFolder(const QString &hostPath, uid_t owner = Nobody)
{
    QVERIFY(QDir().mkpath(hostPath));
    QCOMPARE(::lchown(QFile::encodeName(hostPath).constData(), owner, owner), 0);
}

void writePreferences(const QString &path, bool showDialog, int algorithm)
{
    auto settings = platform::openPlistSettings(path);
    settings->setValue(QStringLiteral("ShowServiceDialog"), showDialog);
    settings->setValue(QStringLiteral("AlgoSelected"), QString::number(algorithm));
    settings->sync();
}

bool preferenceShow(const QString &path)
{
    return platform::openPlistSettings(path)->value(QStringLiteral("ShowServiceDialog")).toBool();
}

// The machine every validation case runs on: files of the user (nobody) and of root, folders,
// a mounted volume "Data".
void makeMachine(const TestRoot &root)
{
    writeFile(root.host(QStringLiteral("/Users/u/mine.txt")), "mine");
    writeFile(root.host(QStringLiteral("/Users/u/root.txt")), "root", 0);
    writeFile(root.host(QStringLiteral("/Users/u/a total.txt")), "total");
    makeFolder(root.host(QStringLiteral("/Users/u/Empty")));
    makeFolder(root.host(QStringLiteral("/Users/u/RootFirst")));
    writeFile(root.host(QStringLiteral("/Users/u/RootFirst/a")), "a", 0);
    writeFile(root.host(QStringLiteral("/Users/u/RootFirst/b")), "b");
    makeFolder(root.host(QStringLiteral("/Users/u/Shared")), 0);
    writeFile(root.host(QStringLiteral("/Users/u/Shared/a")), "a");
    makeFolder(root.host(QStringLiteral("/Volumes/Data")));
    makeFolder(root.host(QStringLiteral("/Volumes/Data/Projects")));
    writeFile(root.host(QStringLiteral("/Volumes/Data/Projects/p")), "p");
    writeFile(root.host(QStringLiteral("/Volumes/Data/top.txt")), "t");
}

} // namespace

class tst_service : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir bundle;
    QString agentExe;
    QString bundlePreferences;

    QProcessEnvironment environment(const TestRoot &root) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NORQUIL_ROOT"), root.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("HOME"), root.path() + QStringLiteral("/.home"));
        env.insert(QStringLiteral("TMPDIR"), root.path() + QStringLiteral("/.home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path() + QStringLiteral("/.home/run"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        if (!QFileInfo::exists(root.path() + QStringLiteral("/.home/run")) && QDir().mkpath(root.path() + QStringLiteral("/.home/run")))
            ::chmod(QFile::encodeName(root.path() + QStringLiteral("/.home/run")).constData(), 0700);
        return env;
    }

    // Starts the agent in services mode and waits until its socket is offered.
    void startAgent(const TestRoot &root, QProcess &agentProcess, QString *socketPath)
    {
        const QProcessEnvironment env = environment(root);
        agentProcess.setProcessEnvironment(env);
        agentProcess.setProgram(agentExe);
        agentProcess.start();
        QVERIFY(agentProcess.waitForStarted(30000));
        *socketPath = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/norquil-service/service.sock");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(*socketPath) || agentProcess.state() == QProcess::NotRunning, 60000);
        QVERIFY(QFileInfo::exists(*socketPath));
    }

    int runClient(const TestRoot &root, const QStringList &arguments, QByteArray *errors = nullptr,
                  const QStringList &prefix = {})
    {
        QProcess client;
        client.setProcessEnvironment(environment(root));
        if (prefix.isEmpty()) {
            client.start(QStringLiteral(NORQUIL_SERVICE_EXE), arguments);
        } else {
            client.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(NORQUIL_SERVICE_EXE)} + arguments);
        }
        if (!client.waitForFinished(120000))
            return -1;
        if (errors)
            *errors = client.readAllStandardError();
        return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }

    void resetService()
    {
        service::ServicesStarted = false;
        service::TreeDialogMode = false;
        service::ServiceDialogShown = false;
        service::WipeableItems.clear();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(bundle.isValid());
        // The agent finds the shared preference file seven folders above its own, in Resources:
        // a copy of it runs in a bundle of the test's own, so that it writes nothing elsewhere.
        const QString macos = bundle.path() + QStringLiteral("/Norquil Wipe/1/2/3/4/5/6/7");
        QVERIFY(QDir().mkpath(macos));
        QVERIFY(QDir().mkpath(bundle.path() + QStringLiteral("/Norquil Wipe/Resources")));
        agentExe = macos + QStringLiteral("/NorquilWipeAgent");
        QVERIFY(QFile::copy(QStringLiteral(NORQUIL_AGENT_EXE), agentExe));
        bundlePreferences = bundle.path() + QStringLiteral("/Norquil Wipe/Resources/Preferences.plist");
        agent::PreferencesPath = bundle.path() + QStringLiteral("/InProcess.plist");
    }

    void init()
    {
        QFile::remove(agent::PreferencesPath);
        QFile::remove(bundlePreferences);
        resetService();
    }

    // Which paths may be wiped and what follows, by the number that remain and the setting.
    void decisionTable_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("showDialog");
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<QString>("window");

        const QString mine = QStringLiteral("/Users/u/mine.txt");
        QTest::newRow("empty request") << QStringList() << true << QStringList() << "notvalid";
        QTest::newRow("root and Volumes in any case")
            << QStringList{"/", "/Volumes", "/VOLUMES"} << true << QStringList() << "notvalid";
        QTest::newRow("volume roots")
            << QStringList{"/Volumes/Data", "/Volumes/data", "/Volumes/Data/"} << false << QStringList() << "notvalid";
        QTest::newRow("root-owned, empty, vanished, root-owned first entry")
            << QStringList{"/Users/u/root.txt", "/Users/u/Empty", "/Users/u/gone", "/Users/u/RootFirst"} << true
            << QStringList() << "notvalid";
        QTest::newRow("one of the user's, confirmed")
            << QStringList{mine, "/Users/u/root.txt"} << true << QStringList{mine} << "single";
        QTest::newRow("several, confirmed")
            << QStringList{"/Volumes/Data/Projects", "/Volumes/Data/top.txt", "/Users/u/Shared", "/Users/u/a total.txt"} << true
            << QStringList{"/Volumes/Data/Projects", "/Volumes/Data/top.txt", "/Users/u/Shared", "/Users/u/a total.txt"} << "tree";
        QTest::newRow("confirmation off: wiped at once, refused dropped")
            << QStringList{mine, "/", "/Users/u/Empty", "/Volumes/Data/top.txt"} << false
            << QStringList{mine, "/Volumes/Data/top.txt"} << "wiped";
    }

    void decisionTable()
    {
        QFETCH(QStringList, paths);
        QFETCH(bool, showDialog);
        QFETCH(QStringList, accepted);
        QFETCH(QString, window);
        TestRoot root;
        makeMachine(root);
        writePreferences(agent::PreferencesPath, showDialog, 3);

        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices(paths);
        QCOMPARE(service::WipeableItems, accepted);
        QCOMPARE(agent::SelectedAlgorithm.load(), 3);
        QCOMPARE(dialog.notValidDialog.isVisible(), window == QLatin1String("notvalid"));
        QCOMPARE(dialog.singleDialog.isVisible(), window == QLatin1String("single"));
        QCOMPARE(dialog.isVisible(), window == QLatin1String("tree"));
        for (const QString &path : accepted)
            QCOMPARE(QFileInfo::exists(root.host(path)), window != QLatin1String("wiped"));
        // Nothing refused is ever touched.
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/root.txt"))));
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/Empty"))));
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/var/tmp/.tempCheckList"))));

        // A second request in the same process changes nothing.
        QWipeServiceClass second(nullptr);
        second.ShowServices({QStringLiteral("/Users/u/RootFirst/b")});
        QVERIFY(!second.isVisible() && !second.notValidDialog.isVisible() && !second.singleDialog.isVisible());
        QCOMPARE(service::WipeableItems, accepted);
    }

    void singleDialogTexts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("algo");
        QTest::newRow("file, Gutmann") << "/Users/u/mine.txt" << 8 << "Are you sure you want to wipe the following file?"
                                       << "Algo Used: Peter Gutmann,(35 passes)";
        QTest::newRow("folder, NATO on two lines") << "/Volumes/Data/Projects" << 10 << "Are you sure you want to wipe the following folder?"
                                                   << "Algo Used: North Atlantic Treaty Organization\n-NATO Standard";
        QTest::newRow("code 11 names nothing") << "/Users/u/mine.txt" << 11 << "Are you sure you want to wipe the following file?"
                                               << "Algo Used: ";
    }

    void singleDialogTexts()
    {
        QFETCH(QString, item);
        QFETCH(int, algorithm);
        QFETCH(QString, text);
        QFETCH(QString, algo);
        TestRoot root;
        makeMachine(root);
        writePreferences(agent::PreferencesPath, true, algorithm);
        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices({item});
        QVERIFY(dialog.singleDialog.isVisible());
        QCOMPARE(dialog.singleDialog.TextLabel->text(), text);
        QCOMPARE(dialog.singleDialog.AlgoLabel->text(), algo);
        QCOMPARE(dialog.singleDialog.ItemNameLabel->text(), QFileInfo(item).fileName());
        QVERIFY(!dialog.singleDialog.checkBox->isChecked());
    }

    // The tree dialog offscreen: rows, sizes, the Wipe button, and a run of the checked rows.
    void treeDialogAndWipe()
    {
        TestRoot root;
        makeMachine(root);
        writeFile(root.host(QStringLiteral("/Users/u/Keep.txt")), "keep");
        writeFile(root.host(QStringLiteral("/Users/u/b.bin")), QByteArray(1536, 'M'));
        // A folder holding a hidden file, a subfolder and a link to a file outside it.
        const QString outside = root.host(QStringLiteral("/Users/u/outside.txt"));
        writeFile(outside, "OUTSIDE-TARGET");
        makeFolder(root.host(QStringLiteral("/Users/u/Dir/sub")));
        writeFile(root.host(QStringLiteral("/Users/u/Dir/.hidden")), QByteArray(5000, 'M'));
        writeFile(root.host(QStringLiteral("/Users/u/Dir/sub/deep")), QByteArray(5000000, 'M'));
        QVERIFY(QFile::link(outside, root.host(QStringLiteral("/Users/u/Dir/link"))));
        ::lchown(QFile::encodeName(root.host(QStringLiteral("/Users/u/Dir/link"))).constData(), Nobody, Nobody);
        writePreferences(agent::PreferencesPath, true, 2);

        QWipeServiceClass dialog(nullptr);
        const QStringList items{QStringLiteral("/Users/u/b.bin"), QStringLiteral("/Users/u/Dir"), QStringLiteral("/Users/u/Keep.txt")};
        dialog.ShowServices(items);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.AlgoLabel->text(), QStringLiteral("Algo Used: Pseudo random and Zeroes"));
        QCOMPARE(dialog.treeWidget->topLevelItemCount(), 3);
        QMap<QString, QTreeWidgetItem *> rows;
        for (int i = 0; i < 3; ++i)
            rows.insert(dialog.treeWidget->topLevelItem(i)->text(1), dialog.treeWidget->topLevelItem(i));
        QCOMPARE(QStringList(rows.keys()), QStringList({"/Users/u/Dir", "/Users/u/Keep.txt", "/Users/u/b.bin"}));
        QCOMPARE(rows["/Users/u/b.bin"]->text(3), QStringLiteral("1.5 KB"));
        // The folder's size counts the hidden file and not the link's target.
        QCOMPARE(rows["/Users/u/Dir"]->text(3), ServiceWiping::SizeText(5005000));
        QVERIFY(dialog.treeWidget->isColumnHidden(1));

        for (QTreeWidgetItem *row : rows)
            row->setCheckState(2, Qt::Unchecked);
        dialog.OnItemSelected(nullptr, 0);
        QVERIFY(!dialog.WipeButton->isEnabled());
        rows["/Users/u/Dir"]->setCheckState(2, Qt::Checked);
        rows["/Users/u/b.bin"]->setCheckState(2, Qt::Checked);
        dialog.OnItemSelected(nullptr, 0);
        QVERIFY(dialog.WipeButton->isEnabled());

        // Sorting by name orders by path, letter case ignored.
        dialog.treeWidget->sortItems(0, Qt::AscendingOrder);
        QCOMPARE(dialog.treeWidget->topLevelItem(0)->text(1), QStringLiteral("/Users/u/b.bin"));
        QCOMPARE(dialog.treeWidget->topLevelItem(2)->text(1), QStringLiteral("/Users/u/Keep.txt"));

        dialog.checkBox->setChecked(true);
        dialog.WipeButton->click();
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.progressDialog.isVisible());
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/Users/u/b.bin"))));
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/Users/u/Dir"))));
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/Keep.txt"))));
        QFile target(outside);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("OUTSIDE-TARGET"));
        QVERIFY(dialog.progressDialog.label->text().startsWith(QStringLiteral("WipingFile ")));
        QCOMPARE(preferenceShow(agent::PreferencesPath), false);
        QVERIFY(!service::TreeDialogMode);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("MB cut two places") << qint64(3 * 1048576 + 262144 + 1000) << "3.25 MB";
        QTest::newRow("GB") << (qint64(5) << 30) << "5 GB";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ServiceWiping::SizeText(bytes), text);
    }

    // Over the socket: the agent takes three paths (one accented) from the client, wipes them
    // without asking and ends.
    void requestOverSocket()
    {
        TestRoot root;
        const QStringList names{QStringLiteral("/Users/u/one.txt"), QStringLiteral("/Users/u/Café crème.txt"),
                                QStringLiteral("/Users/u/Folder")};
        writeFile(root.host(names[0]), "one");
        writeFile(root.host(names[1]), "two");
        makeFolder(root.host(names[2]));
        writeFile(root.host(names[2] + QStringLiteral("/inner")), "three");
        writeFile(root.host(QStringLiteral("/Users/u/untouched.txt")), "stay");
        writePreferences(bundlePreferences, false, 0);

        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        QCOMPARE(QFileInfo(QFileInfo(socketPath).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QStringList hostNames;
        for (const QString &name : names)
            hostNames << root.host(name);
        QCOMPARE(runClient(root, hostNames), 0);
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agentProcess.exitCode(), 0);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("fileArray:(/Users/u/one.txt, /Users/u/Café crème.txt, /Users/u/Folder)")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("3 of 3 items may be wiped")));
        for (const QString &name : names)
            QVERIFY2(!QFileInfo::exists(root.host(name)), qPrintable(name));
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/untouched.txt"))));
        QVERIFY(!QFileInfo::exists(socketPath));
    }

    // Requests that are not served: text instead of file names, one that is never sent in full,
    // one broken off halfway. Each ends the agent and wipes nothing.
    void unservedRequests_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<QByteArray>("answer");
        service::ServiceRequest text;
        text.type = service::StringType;
        text.items << QByteArray("/Users/u/one.txt");
        QTest::newRow("text only") << service::EncodeRequest(text) << false << QByteArray("ignored\n");
        QTest::newRow("nothing sent") << QByteArray() << false << QByteArray();
        service::ServiceRequest files;
        files.type = service::FilenamesType;
        files.items << QByteArray("/Users/u/one.txt");
        QTest::newRow("broken off halfway") << service::EncodeRequest(files).left(10) << true << QByteArray();
    }

    void unservedRequests()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, disconnect);
        QFETCH(QByteArray, answer);
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/u/one.txt")), "one");
        writePreferences(bundlePreferences, false, 0);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        QVERIFY(socket.waitForConnected(30000));
        socket.write(sent);
        QVERIFY(socket.waitForBytesWritten(30000) || sent.isEmpty());
        if (disconnect)
            socket.disconnectFromServer();
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), 0);
        QByteArray got = socket.readAll();
        while (got.size() < answer.size() && socket.waitForReadyRead(30000))
            got += socket.readAll();
        QCOMPARE(got, answer);
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/one.txt"))));
    }

    // A request from another user is refused, even when the folder and socket have been opened
    // to everybody; the user's own request is served afterwards.
    void anotherUserRefused()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setpriv.isEmpty())
            QSKIP("needs root and setpriv to run the client as another user");
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/u/one.txt")), "one");
        writePreferences(bundlePreferences, false, 0);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        // Open the path to the socket to everybody (up to the test's private folder), as a
        // careless setup might.
        for (QString dir = QFileInfo(socketPath).absolutePath(); dir.contains(QStringLiteral("/norquil-test-"));
             dir = QFileInfo(dir).absolutePath())
            ::chmod(QFile::encodeName(dir).constData(), 0755);
        ::chmod(QFile::encodeName(socketPath).constData(), 0777);
        QByteArray errors;
        const int code = runClient(root, {root.host(QStringLiteral("/Users/u/one.txt"))}, &errors,
                                   {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains("refused"), errors.constData());
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/one.txt"))));
        QCOMPARE(agentProcess.state(), QProcess::Running);
        // The user's own request is still taken.
        QCOMPARE(runClient(root, {root.host(QStringLiteral("/Users/u/one.txt"))}), 0);
        QVERIFY(agentProcess.waitForFinished(120000));
        QVERIFY(agentProcess.readAllStandardError().contains("request of another user (uid 65534) refused"));
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/Users/u/one.txt"))));
    }
};

QTEST_MAIN(tst_service)
#include "tst_service.moc"

#include "LoopVolume.h"
#include "PlantedFile.h"
#include "TestRoot.h"
#include "UserKeys.h"
#include "agent/AgentGlobals.h"
#include "app/MacStyle.h"
#include "platform/PlistSettings.h"
#include "service/QWipeServiceClass.h"
#include "service/ServiceRequest.h"
#include "service/ServiceWiping.h"

#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QTextDocument>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <sys/wait.h>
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

QByteArray marker(const QString &name, int size)
{
    const QByteArray unit = "MARKER<" + name.toUtf8() + ">";
    QByteArray data;
    while (data.size() < size)
        data += unit;
    return data.left(size);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// How many processes run the program at this path (the test's own copy of the agent).
int processesOf(const QString &program)
{
    const QString wanted = QFileInfo(program).canonicalFilePath();
    int count = 0;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        it.fileName().toInt(&number);
        if (number && QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget() == wanted)
            ++count;
    }
    return count;
}

void openToEverybody(const QString &hostPath)
{
    QCOMPARE(::chmod(QFile::encodeName(hostPath).constData(), 0755), 0);
}

// A listener planted at a socket path by a forked child, bound as root and listening as `uid`
// (the kernel reports the listening user to whoever connects). It answers "accepted" to one
// connection and records how many bytes it was sent.
struct PlantedListener
{
    pid_t pid = -1;
    QString received;
    PlantedListener(const QString &socketPath, uid_t uid, const QString &receivedFile)
        : received(receivedFile)
    {
        const QByteArray path = QFile::encodeName(socketPath);
        // Opened here: the child may no longer reach the test's folder once it is another user.
        const int out = ::open(QFile::encodeName(receivedFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 || ::listen(fd, 4) != 0)
                ::_exit(2);
            ::alarm(60);
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[4096];
            long total = 0;
            ::shutdown(peer, SHUT_WR);
            for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;)
                total += n;
            const QByteArray text = QByteArray::number(qint64(total)) + '\n';
            if (out >= 0 && ::write(out, text.constData(), size_t(text.size())) > 0)
                ::close(out);
            ::_exit(0);
        }
        ::close(fd);
        if (out >= 0)
            ::close(out);
    }
    ~PlantedListener()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Every entry of the machine outside the folders that the agent and the tools keep for
// themselves (the runtime folder, /var/tmp, the record of tool calls), with its size: what a
// refused request must leave exactly as it was.
QStringList machineTree(const TestRoot &root)
{
    QStringList entries;
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString mac = it.filePath().mid(root.path().size());
        if (mac.startsWith(QLatin1String("/.home")) || mac.startsWith(QLatin1String("/var/tmp")) || mac.contains(QLatin1String("calls")))
            continue;
        entries << mac + QLatin1Char(' ') + QString::number(it.fileInfo().isDir() ? 0 : it.fileInfo().size());
    }
    entries.sort();
    return entries;
}

// Writes a file whose name is raw bytes (not necessarily UTF-8) into a host folder.
bool writeRawName(const QByteArray &hostPath, const QByteArray &data, uid_t owner = Nobody)
{
    const int fd = ::open(hostPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size();
    if (fd >= 0)
        ::close(fd);
    return ok && ::lchown(hostPath.constData(), owner, owner) == 0;
}

// What the process writes to its standard error (the agent's log) while it lives.
class ErrorCapture
{
public:
    ErrorCapture()
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(file.path() + QStringLiteral("/errors")).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (saved >= 0 && fd >= 0)
            ::dup2(fd, 2);
        if (fd >= 0)
            ::close(fd);
    }
    ~ErrorCapture() { restore(); }
    QString text()
    {
        restore();
        return QString::fromUtf8(readAll(file.path() + QStringLiteral("/errors")));
    }

private:
    void restore()
    {
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
            saved = -1;
        }
    }
    QTemporaryDir file;
    int saved = -1;
};

// A request of file names: the chosen item first, then fillers (names that are refused on what
// they are) until it has `items` items and, when `bytes` is given, exactly that many bytes after
// the frame's length.
QByteArray fillerFrame(const QByteArray &chosen, int items, qsizetype bytes = 0)
{
    service::ServiceRequest request;
    request.type = service::FilenamesType;
    request.items << chosen;
    qsizetype size = qsizetype(std::strlen(service::FilenamesType)) + 1 + chosen.size();
    for (int i = 1; i < items; ++i) {
        QByteArray filler = "/Volumes";
        if (bytes > 0) {
            // Spread what is left over the items still to come.
            const qsizetype left = bytes - size - 1;
            const qsizetype share = left / (items - i);
            filler = "/Volumes/missing/" + QByteArray(std::max<qsizetype>(share - 17, 1), 'n');
        }
        request.items << filler;
        size += 1 + filler.size();
    }
    return service::EncodeRequest(request);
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
    void startAgent(const TestRoot &root, QProcess &agentProcess, QString *socketPath, const QStringList &prefix = {})
    {
        const QProcessEnvironment env = environment(root);
        agentProcess.setProcessEnvironment(env);
        if (prefix.isEmpty()) {
            agentProcess.setProgram(agentExe);
        } else {
            agentProcess.setProgram(prefix.first());
            agentProcess.setArguments(prefix.mid(1) + QStringList{agentExe});
        }
        agentProcess.start();
        QVERIFY(agentProcess.waitForStarted(30000));
        *socketPath = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/norquil-service/service.sock");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(*socketPath) || agentProcess.state() == QProcess::NotRunning, 60000);
        QVERIFY2(QFileInfo::exists(*socketPath), agentProcess.readAllStandardError().right(2000).constData());
    }

    // Starts the agent and connects to its socket directly, as any program of the user can.
    void connectRaw(const TestRoot &root, QProcess &agentProcess, QLocalSocket &socket)
    {
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        socket.connectToServer(socketPath);
        QVERIFY(socket.waitForConnected(30000));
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
        // The agent runs from a bundle laid out as `cmake --install` lays it out, so that it
        // reads that bundle's preference file and writes nothing elsewhere.
        const QString outer = bundle.path() + QStringLiteral("/Norquil Wipe/NorquilWipe.app/Contents/Resources");
        const QString macos = outer + QStringLiteral("/NorquilWipe.app/Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS");
        QVERIFY(QDir().mkpath(macos));
        agentExe = macos + QStringLiteral("/NorquilWipeAgent");
        QVERIFY(QFile::copy(QStringLiteral(NORQUIL_AGENT_EXE), agentExe));
        bundlePreferences = outer + QStringLiteral("/Preferences.plist");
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
        QTest::newRow("root-owned, empty, vanished, root-owned folder of the user's files")
            << QStringList{"/Users/u/root.txt", "/Users/u/Empty", "/Users/u/gone", "/Users/u/Shared"} << true
            << QStringList() << "notvalid";
        QTest::newRow("one of the user's, confirmed")
            << QStringList{mine, "/Users/u/root.txt"} << true << QStringList{mine} << "single";
        QTest::newRow("several, confirmed")
            << QStringList{"/Volumes/Data/Projects", "/Volumes/Data/top.txt", "/Users/u/RootFirst", "/Users/u/a total.txt"} << true
            << QStringList{"/Volumes/Data/Projects", "/Volumes/Data/top.txt", "/Users/u/RootFirst", "/Users/u/a total.txt"} << "tree";
        QTest::newRow("confirmation off: wiped at once, refused dropped")
            << QStringList{mine, "/", "/Users/u/Empty", "/Users/u/Shared", "/Volumes/Data/top.txt", "/Users/u/RootFirst"} << false
            << QStringList{mine, "/Volumes/Data/top.txt", "/Users/u/RootFirst"} << "wiped";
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
        QCOMPARE(readAll(root.host(QStringLiteral("/Users/u/Shared/a"))), QByteArray("a"));
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/var/tmp/.tempCheckList"))));

        // A second request in the same process changes nothing.
        QWipeServiceClass second(nullptr);
        second.ShowServices({QStringLiteral("/Users/u/RootFirst/b")});
        QVERIFY(!second.isVisible() && !second.notValidDialog.isVisible() && !second.singleDialog.isVisible());
        QCOMPARE(service::WipeableItems, accepted);
    }

    // Each item is judged by its own owner, never by what a folder holds: a folder of root is
    // refused though the user's files fill it (root's "/Users", whose first entry is a user's
    // home, among them), a folder of the user's is taken though root's file comes first in it;
    // a link by the link's owner; an empty folder is still refused.
    void ownerOfTheItemItself_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // empty: accepted

        QTest::newRow("root's folder of the user's files") << "/Users/u/Shared" << "Owned by root";
        QTest::newRow("root's folder of the homes") << "/Users" << "Owned by root";
        QTest::newRow("root's empty folder") << "/Users/u/RootEmpty" << "Owned by root";
        QTest::newRow("root's link to the user's file") << "/Users/u/rootlink" << "Owned by root";
        QTest::newRow("root's file") << "/Users/u/root.txt" << "Owned by root";
        QTest::newRow("the user's empty folder") << "/Users/u/Empty" << "An empty folder";
        QTest::newRow("the user's folder, root's file first in it") << "/Users/u/RootFirst" << "";
        QTest::newRow("the user's link to root's folder") << "/Users/u/mylink" << "";
        QTest::newRow("the user's file") << "/Users/u/mine.txt" << "";
    }

    void ownerOfTheItemItself()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        if (::geteuid() != 0)
            QSKIP("needs root to give the items their owners");
        TestRoot root;
        makeMachine(root);
        // The homes' folder is root's; the first home in it is the user's.
        QCOMPARE(::lchown(QFile::encodeName(root.host(QStringLiteral("/Users"))).constData(), 0, 0), 0);
        QCOMPARE(::lchown(QFile::encodeName(root.host(QStringLiteral("/Users/u"))).constData(), Nobody, Nobody), 0);
        makeFolder(root.host(QStringLiteral("/Users/u/RootEmpty")), 0);
        QVERIFY(QFile::link(QStringLiteral("mine.txt"), root.host(QStringLiteral("/Users/u/rootlink"))));
        QCOMPARE(::lchown(QFile::encodeName(root.host(QStringLiteral("/Users/u/rootlink"))).constData(), 0, 0), 0);
        QVERIFY(QFile::link(QStringLiteral("Shared"), root.host(QStringLiteral("/Users/u/mylink"))));
        QCOMPARE(::lchown(QFile::encodeName(root.host(QStringLiteral("/Users/u/mylink"))).constData(), Nobody, Nobody), 0);
        writePreferences(agent::PreferencesPath, true, 0);

        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices({path});
        const QList<RefusedItem> refused = dialog.RefusedItems();
        if (reason.isEmpty()) {
            QCOMPARE(service::WipeableItems, QStringList{path});
            QVERIFY(refused.isEmpty());
            QVERIFY(dialog.singleDialog.isVisible());
        } else {
            QCOMPARE(service::WipeableItems, QStringList());
            QCOMPARE(refused.size(), 1);
            QCOMPARE(refused.first().path, path);
            QCOMPARE(refused.first().reason, reason);
            QVERIFY(dialog.notValidDialog.isVisible());
        }
    }

    // The owner check takes only the listing it has just made: a stale list that nobody can
    // remove, naming another owner, lets no file of root through (here it would be wiped at once).
    void plantedOwnerListingIgnored()
    {
        TestRoot root;
        makeMachine(root);
        PlantedFile planted(root, QStringLiteral("/var/tmp"), {QStringLiteral(".tempCheckList")},
                            "-rw-r--r--  1 nobody nogroup 4 Dec  1 00:00 root.txt\n");
        if (!planted.planted)
            QSKIP(qPrintable(planted.why));
        writePreferences(agent::PreferencesPath, false, 0);

        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices({QStringLiteral("/Users/u/root.txt")});
        QCOMPARE(service::WipeableItems, QStringList());
        QVERIFY(dialog.notValidDialog.isVisible());
        QCOMPARE(readAll(root.host(QStringLiteral("/Users/u/root.txt"))), QByteArray("root"));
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
        QTest::newRow("code 11 is read as Zeroes") << "/Users/u/mine.txt" << 11 << "Are you sure you want to wipe the following file?"
                                                   << "Algo Used: Zeroes";
        QTest::newRow("code -1 is read as Zeroes") << "/Users/u/mine.txt" << -1 << "Are you sure you want to wipe the following file?"
                                                   << "Algo Used: Zeroes";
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

    // What the sender of a request is told: a question answered with Cancel wipes nothing and
    // is not told as wiped; answered with Wipe (the control) the file goes and it is.
    void cancelledWipeIsNotTold_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Cancel") << true;
        QTest::newRow("Wipe") << false;
    }

    void cancelledWipeIsNotTold()
    {
        QFETCH(bool, cancel);
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/u/mine.txt")), "mine");
        writePreferences(agent::PreferencesPath, true, 0);
        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices({QStringLiteral("/Users/u/mine.txt")});
        QVERIFY(dialog.singleDialog.isVisible());
        QVERIFY(!dialog.EverythingWiped());
        (cancel ? dialog.singleDialog.CancelButton : dialog.singleDialog.WipeButton)->click();
        QCOMPARE(dialog.EverythingWiped(), !cancel);
        QCOMPARE(QFileInfo::exists(root.host(QStringLiteral("/Users/u/mine.txt"))), cancel);
    }

    // The tree dialog offscreen: rows, sizes, the Wipe button, and a run of the checked rows.
    void treeDialogAndWipe()
    {
        TestRoot root;
        makeMachine(root);
        writeFile(root.host(QStringLiteral("/Users/u/Keep.txt")), "keep");
        writeFile(root.host(QStringLiteral("/Users/u/b.bin")), QByteArray(1536, 'M'));
        // A folder of the user's holding a hidden file, a subfolder and a link to a file outside it.
        const QString outside = root.host(QStringLiteral("/Users/u/outside.txt"));
        writeFile(outside, "OUTSIDE-TARGET");
        makeFolder(root.host(QStringLiteral("/Users/u/Dir")));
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
        QCOMPARE(dialog.treeWidget->columnCount(), 4);
        for (int column = 0; column < 4; ++column)
            QVERIFY(dialog.treeWidget->headerItem()->text(column).isEmpty());
        QCOMPARE(dialog.treeWidget->header()->sectionSize(0), 280);
        QCOMPARE(dialog.treeWidget->header()->sectionSize(2), 20);
        // The last section takes at least its width, and whatever the view has left.
        QVERIFY(dialog.treeWidget->header()->sectionSize(3) >= 50);
        // The tree, its two scroll bars, its header and both check boxes each have a style of
        // their own.
        QSet<QStyle *> styles;
        for (QWidget *styled : std::initializer_list<QWidget *>{dialog.treeWidget, dialog.treeWidget->verticalScrollBar(),
                                                                dialog.treeWidget->horizontalScrollBar(), dialog.treeWidget->header(),
                                                                dialog.checkBox, dialog.singleDialog.checkBox}) {
            QVERIFY2(qobject_cast<MacStyle *>(styled->style()), styled->metaObject()->className());
            styles.insert(styled->style());
        }
        QCOMPARE(styles.size(), 6);
        // The form's fixed texts, and the rows' names as plain text in their labels.
        QTextDocument heading;
        heading.setHtml(dialog.TextLabel->text());
        QCOMPARE(heading.toPlainText(), QStringLiteral("Are you sure you want to wipe the selected items?"));
        QCOMPARE(dialog.checkBox->text(), QStringLiteral("Do not show this message again."));
        QTextDocument cell;
        cell.setHtml(qobject_cast<QLabel *>(dialog.treeWidget->itemWidget(rows["/Users/u/Dir"], 0))->text());
        QCOMPARE(cell.toPlainText(), QStringLiteral("Dir\n/Users/u/Dir"));
        QCOMPARE(rows["/Users/u/Dir"]->font(3), QFont(QStringLiteral("Lucida Grande"), 10));

        // Wipe follows the check boxes however they change: by the dialog itself, or by Space on
        // the focused list as by a click.
        for (QTreeWidgetItem *row : rows)
            row->setCheckState(2, Qt::Unchecked);
        QVERIFY(!dialog.WipeButton->isEnabled());
        dialog.treeWidget->setFocus();
        dialog.treeWidget->setCurrentItem(rows["/Users/u/Dir"], 2);
        QTest::keyClick(dialog.treeWidget, Qt::Key_Space);
        QCOMPARE(rows["/Users/u/Dir"]->checkState(2), Qt::Checked);
        QVERIFY(dialog.WipeButton->isEnabled());
        QTest::keyClick(dialog.treeWidget, Qt::Key_Space);
        QCOMPARE(rows["/Users/u/Dir"]->checkState(2), Qt::Unchecked);
        QVERIFY(!dialog.WipeButton->isEnabled());
        rows["/Users/u/Dir"]->setCheckState(2, Qt::Checked);
        rows["/Users/u/b.bin"]->setCheckState(2, Qt::Checked);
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

    // The list used as a user without a mouse uses it: Tab to the list, the arrow keys (which move
    // within the name column) and Space tick and untick the row's check box, and Wipe follows;
    // Wipe then wipes the rows left checked. The control clicks the same check boxes.
    void spaceTicksTheRowTheArrowsReach_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("keyboard") << true;
        QTest::newRow("mouse") << false;
    }

    void spaceTicksTheRowTheArrowsReach()
    {
        QFETCH(bool, byKeyboard);
        TestRoot root;
        makeMachine(root);
        const QStringList items{QStringLiteral("/Users/u/a.bin"), QStringLiteral("/Users/u/b.bin"), QStringLiteral("/Users/u/c.bin")};
        for (const QString &item : items)
            writeFile(root.host(item), QByteArray(2048, 'M'));
        writePreferences(agent::PreferencesPath, true, 0);

        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices(items);
        QVERIFY(userkeys::activate(&dialog));
        QTreeWidget *list = dialog.treeWidget;
        QCOMPARE(list->topLevelItemCount(), 3);
        QMap<QString, QTreeWidgetItem *> rows;
        for (int i = 0; i < 3; ++i) {
            rows.insert(list->topLevelItem(i)->text(1), list->topLevelItem(i));
            QCOMPARE(list->topLevelItem(i)->checkState(2), Qt::Checked);
        }
        if (byKeyboard) {
            QVERIFY(userkeys::tabTo(list));
            QVERIFY(list->currentItem());
        }
        auto toggle = [&](const QString &item) {
            if (byKeyboard) {
                QVERIFY(userkeys::arrowTo(list, rows[item]));
                QVERIFY(list->currentColumn() != 2); // the arrows never reach the check boxes' column
                userkeys::press(Qt::Key_Space);
            } else {
                userkeys::clickCheckBox(list, rows[item], 2);
            }
        };

        for (const QString &item : items)
            toggle(item);
        for (const QString &item : items)
            QCOMPARE(rows[item]->checkState(2), Qt::Unchecked);
        QVERIFY(!dialog.WipeButton->isEnabled());
        toggle(items.at(1));
        QCOMPARE(rows[items.at(1)]->checkState(2), Qt::Checked);
        QVERIFY(dialog.WipeButton->isEnabled());

        QTest::mouseClick(dialog.WipeButton, Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(root.host(items.at(1))));
        QVERIFY(QFileInfo::exists(root.host(items.at(0))));
        QVERIFY(QFileInfo::exists(root.host(items.at(2))));
    }

    // The four windows as their forms build them: each window's fixed size and modality, and each
    // control's place, font and text.
    void forms_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("traits");

        const QString info = QStringLiteral("All files, subfolders contained in any folder will also be wiped. Data cannot be recovered once wiped.");
        const QString dontShow = QStringLiteral("Do not show this message again.");
        auto row = [](const char *window, const char *control, QRect geometry, int points, const QString &text, const QStringList &traits) {
            QTest::addRow("%s %s", window, *control ? control : "window")
                << QString::fromLatin1(window) << QString::fromLatin1(control) << geometry << points << text << traits;
        };
        row("ServicesDialog", "", QRect(0, 0, 492, 382), 0, QString(), {});
        row("ServicesDialog", "IconLabel", QRect(10, 20, 71, 61), 0, QString(), {"pixmap"});
        row("ServicesDialog", "TextLabel", QRect(120, 20, 351, 16), 12,
            QStringLiteral("Are you sure you want to wipe the selected items?"), {"bold", "rich:font-size:12pt; font-weight:600;"});
        row("ServicesDialog", "AlgoLabel", QRect(120, 40, 311, 20), 10, QString(), {"plain"});
        row("ServicesDialog", "treeWidget", QRect(110, 66, 371, 211), 0, QString(), {"sorting"});
        row("ServicesDialog", "InformationLabel", QRect(110, 284, 371, 31), 11, info, {"wrap", "rich:font-size:11pt; font-weight:400;"});
        row("ServicesDialog", "CancelButton", QRect(280, 322, 101, 32), 0, QStringLiteral("Cancel"), {});
        row("ServicesDialog", "WipeButton", QRect(380, 322, 101, 32), 0, QStringLiteral("Wipe"), {"autoDefault"});
        row("ServicesDialog", "checkBox", QRect(110, 360, 251, 20), 11, dontShow, {"macStyle"});
        row("FileFolderServicesDialog", "", QRect(0, 0, 446, 162), 0, QString(), {});
        row("FileFolderServicesDialog", "IconLabel", QRect(10, 10, 64, 64), 0, QString(), {"noFrame"});
        row("FileFolderServicesDialog", "TextLabel", QRect(90, 10, 351, 16), 12, QString(), {"bold", "fixed"});
        row("FileFolderServicesDialog", "AlgoLabel", QRect(90, 30, 311, 20), 10, QString(), {});
        row("FileFolderServicesDialog", "ItemNameLabel", QRect(90, 53, 341, 21), 12, QString(), {"wrap", "plain"});
        row("FileFolderServicesDialog", "InformationLabel", QRect(90, 78, 331, 31), 11, QString(), {"wrap"});
        row("FileFolderServicesDialog", "CancelButton", QRect(240, 112, 101, 32), 0, QStringLiteral("Cancel"), {});
        row("FileFolderServicesDialog", "WipeButton", QRect(340, 112, 101, 32), 0, QStringLiteral("Wipe"), {"default"});
        row("FileFolderServicesDialog", "checkBox", QRect(90, 140, 221, 20), 11, dontShow, {"macStyle"});
        row("NoValidItemsDialog", "", QRect(0, 0, 430, 133), 0, QString(), {"windowModal", "fixedPolicy"});
        row("NoValidItemsDialog", "IconLabel", QRect(10, 20, 61, 61), 0, QString(), {"pixmap"});
        row("NoValidItemsDialog", "label", QRect(90, 10, 321, 71), 0,
            QStringLiteral("File/Folder Can't Be Wiped\nRead only files and system files can't be wiped."),
            {"wrap", "rich:font-size:13pt;", "rich:font-weight:600;", "rich:font-size:10pt; font-weight:400;"});
        row("NoValidItemsDialog", "OkButton", QRect(320, 90, 91, 32), 0, QStringLiteral("OK"), {});
        row("WipeProgressDialog", "", QRect(0, 0, 478, 88), 0, QString(), {"applicationModal"});
        row("WipeProgressDialog", "IconLabel", QRect(10, 10, 64, 64), 0, QString(), {"noFrame"});
        row("WipeProgressDialog", "progressBar", QRect(89, 56, 381, 10), 0, QString(), {"emptyRange"});
        row("WipeProgressDialog", "label", QRect(90, 10, 371, 25), 11, QString(), {"wrap"});
    }

    void forms()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        QFETCH(int, points);
        QFETCH(QString, text);
        QFETCH(QStringList, traits);
        TestRoot root;
        QWipeServiceClass service(nullptr);
        QDialog *dialog = nullptr;
        for (QDialog *candidate : std::initializer_list<QDialog *>{&service, &service.singleDialog, &service.notValidDialog, &service.progressDialog})
            if (candidate->objectName() == window)
                dialog = candidate;
        QVERIFY(dialog);
        // Every window is a top-level one of a fixed size, without a title.
        QVERIFY(dialog->isWindow());
        QWidget *widget = control.isEmpty() ? dialog : dialog->findChild<QWidget *>(control);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget() == dialog || widget == dialog, true);
        if (widget == dialog) {
            QCOMPARE(dialog->size(), geometry.size());
            QCOMPARE(dialog->minimumSize(), geometry.size());
            QCOMPARE(dialog->maximumSize(), geometry.size());
            QVERIFY(dialog->windowTitle().isEmpty());
            const Qt::WindowModality modality = traits.contains(QLatin1String("windowModal")) ? Qt::WindowModal
                : traits.contains(QLatin1String("applicationModal")) ? Qt::ApplicationModal : Qt::NonModal;
            QCOMPARE(dialog->windowModality(), modality);
        } else {
            QCOMPARE(widget->geometry(), geometry);
        }
        if (points)
            QCOMPARE(widget->font().pointSize(), points);
        QCOMPARE(widget->font().bold(), traits.contains(QLatin1String("bold")));

        QString shown;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            QTextDocument document;
            document.setHtml(label->text());
            shown = document.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char('\n'));
            QCOMPARE(label->wordWrap(), traits.contains(QLatin1String("wrap")));
            QCOMPARE(label->pixmap().isNull(), !traits.contains(QLatin1String("pixmap")));
            QCOMPARE(label->hasScaledContents(), false);
            if (!label->pixmap().isNull()) {
                // The whole logo shows: the label holds all of the picture, which fills it but
                // for a small margin.
                const QSize picture = label->pixmap().deviceIndependentSize().toSize();
                QVERIFY2(label->width() >= picture.width() && label->height() >= picture.height(),
                         qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(picture.width()).arg(picture.height())
                                        .arg(label->width()).arg(label->height())));
                QVERIFY(std::max(picture.width(), picture.height()) >= std::min(label->width(), label->height()) - 4);
            }
            for (const QString &trait : traits) {
                if (!trait.startsWith(QLatin1String("rich:")))
                    continue;
                QCOMPARE(label->textFormat(), Qt::RichText);
                QVERIFY(label->text().contains(QLatin1String("font-family:'Lucida Grande'")));
                QVERIFY2(label->text().contains(trait.mid(5)), qPrintable(label->text()));
            }
            // Names and paths are shown as they are, never read as markup.
            if (traits.contains(QLatin1String("plain")))
                QCOMPARE(label->textFormat(), Qt::PlainText);
            if (traits.contains(QLatin1String("noFrame")))
                QCOMPARE(label->frameShape(), QFrame::NoFrame);
            if (traits.contains(QLatin1String("fixed")))
                QVERIFY(label->minimumSize() == geometry.size() && label->maximumSize() == geometry.size());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            shown = button->text();
            if (auto *push = qobject_cast<QPushButton *>(widget)) {
                QCOMPARE(push->isDefault(), traits.contains(QLatin1String("default")));
                if (traits.contains(QLatin1String("autoDefault")))
                    QVERIFY(push->autoDefault());
            }
            if (auto *box = qobject_cast<QCheckBox *>(widget))
                QVERIFY(!box->isTristate());
        } else if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
            QCOMPARE(tree->isSortingEnabled(), traits.contains(QLatin1String("sorting")));
        } else if (auto *bar = qobject_cast<QProgressBar *>(widget)) {
            QCOMPARE(bar->maximum(), 0);
            QCOMPARE(bar->value(), 0);
        }
        QCOMPARE(shown, text);
        QCOMPARE(qobject_cast<MacStyle *>(widget->style()) != nullptr, traits.contains(QLatin1String("macStyle")));
        if (traits.contains(QLatin1String("fixedPolicy")))
            QCOMPARE(widget->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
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
        // The log that launchd keeps tells counts, never names.
        QVERIFY2(log.contains(QStringLiteral("Finder service request of 3 items")), qPrintable(log));
        for (const char *part : {"one.txt", "Café", "Folder", "/Users/u"})
            QVERIFY2(!log.contains(QString::fromUtf8(part)), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("3 of 3 items may be wiped")));
        for (const QString &name : names)
            QVERIFY2(!QFileInfo::exists(root.host(name)), qPrintable(name));
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/untouched.txt"))));
        QVERIFY(!QFileInfo::exists(socketPath));
    }

    // The client's status passes on how the request ended, so that a script can tell: a chosen
    // file that cannot be wiped (another hard link keeps its data, so it is not overwritten) or
    // that is refused (root's) makes it end with 1 and say so; a plain file is the control: 0,
    // and the file is gone.
    void clientStatusTellsWhatWasWiped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("agentStatus");
        QTest::addColumn<int>("clientStatus");
        QTest::newRow("a file with another hard link") << "linked" << 1 << 1;
        QTest::newRow("a file of root's") << "root" << 0 << 1;
        QTest::newRow("a plain file") << "plain" << 0 << 0;
    }

    void clientStatusTellsWhatWasWiped()
    {
        QFETCH(QString, kind);
        QFETCH(int, agentStatus);
        QFETCH(int, clientStatus);
        TestRoot root;
        const QString chosen = root.host(QStringLiteral("/Users/u/chosen.txt"));
        const QString other = root.host(QStringLiteral("/Users/u/other-name.txt"));
        writeFile(chosen, "secret", kind == QLatin1String("root") ? 0 : Nobody);
        if (kind == QLatin1String("linked"))
            QCOMPARE(::link(QFile::encodeName(chosen).constData(), QFile::encodeName(other).constData()), 0);
        writePreferences(bundlePreferences, false, 0);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        QByteArray errors;
        QCOMPARE(runClient(root, {chosen}, &errors), clientStatus);
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), agentStatus);
        QCOMPARE(errors, clientStatus == 0 ? QByteArray()
                                           : QByteArray("norquil-service: not everything chosen was wiped (refused, not wiped, or "
                                                        "cancelled); the agent's log says why\n"));
        QCOMPARE(QFileInfo::exists(chosen), kind == QLatin1String("root"));
        if (kind == QLatin1String("linked"))
            QCOMPARE(readAll(other), QByteArray("secret"));
    }

    // The client starts the agent when none offers the service: the agent beside it takes the
    // request, wipes and ends.
    void clientStartsAgent()
    {
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/u/one.txt")), "one");
        writeFile(root.host(QStringLiteral("/Users/u/stay.txt")), "stay");
        writePreferences(bundlePreferences, false, 0);
        const QString client = QFileInfo(agentExe).absolutePath() + QStringLiteral("/norquil-service");
        QVERIFY(QFile::exists(client) || QFile::copy(QStringLiteral(NORQUIL_SERVICE_EXE), client));
        const QString socketPath = environment(root).value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/norquil-service/service.sock");
        QVERIFY(!QFileInfo::exists(socketPath));
        QCOMPARE(processesOf(agentExe), 0);

        QProcess process;
        process.setProcessEnvironment(environment(root));
        // The agent inherits the client's output; only the client's end is waited for here.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(client, {root.host(QStringLiteral("/Users/u/one.txt"))});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root.host(QStringLiteral("/Users/u/one.txt"))), 60000);
        // The agent it started ends once the request is done, and takes its socket with it.
        QTRY_COMPARE_WITH_TIMEOUT(processesOf(agentExe), 0, 60000);
        QVERIFY(!QFileInfo::exists(socketPath));
        QCOMPARE(readAll(root.host(QStringLiteral("/Users/u/stay.txt"))), QByteArray("stay"));
    }

    // The whole path on a real file system: the client hands the agent a file, a folder (nested
    // files, a hidden file, a link to a file outside it), a file with an accented name and a link
    // chosen itself; on the raw bytes of the ext4 image afterwards no marker of what was chosen
    // is left, while the links' target keeps its marker and content.
    void wipeOnExt4Image()
    {
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Users/u"));
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const QMap<QString, int> chosenFiles{{QStringLiteral("/Users/u/plain.txt"), 3000},
                                             {QStringLiteral("/Users/u/Project/a.txt"), 70000},
                                             {QStringLiteral("/Users/u/Project/.hidden"), 9000},
                                             {QStringLiteral("/Users/u/Project/sub/deep/nested.txt"), 200000},
                                             {QStringLiteral("/Users/u/Café crème.txt"), 5000}};
        for (auto it = chosenFiles.begin(); it != chosenFiles.end(); ++it)
            writeFile(root.host(it.key()), marker(it.key(), it.value()));
        for (const char *folder : {"/Users/u/Project", "/Users/u/Project/sub", "/Users/u/Project/sub/deep"})
            makeFolder(root.host(QString::fromLatin1(folder)));
        const QString target = QStringLiteral("/Users/u/Outside/target.txt");
        const QByteArray kept = marker(target, 8000);
        writeFile(root.host(target), kept);
        for (const char *link : {"/Users/u/Project/to-outside", "/Users/u/link-to-outside"}) {
            const QString host = root.host(QString::fromLatin1(link));
            QVERIFY(QFile::link(QFileInfo(host).dir().relativeFilePath(root.host(target)), host));
            QCOMPARE(::lchown(QFile::encodeName(host).constData(), Nobody, Nobody), 0);
        }
        ::sync();
        // The markers are on the image before the wipe: their absence afterwards means something.
        const QByteArray before = readAll(volume.image);
        for (auto it = chosenFiles.begin(); it != chosenFiles.end(); ++it)
            QVERIFY2(before.contains("MARKER<" + it.key().toUtf8() + ">"), qPrintable(it.key()));

        writePreferences(bundlePreferences, false, 0);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        const QStringList chosen{QStringLiteral("/Users/u/plain.txt"), QStringLiteral("/Users/u/Project"),
                                 QStringLiteral("/Users/u/Café crème.txt"), QStringLiteral("/Users/u/link-to-outside")};
        QStringList hostNames;
        for (const QString &name : chosen)
            hostNames << root.host(name);
        QCOMPARE(runClient(root, hostNames), 0);
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), 0);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("4 of 4 items may be wiped")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("not wiped")), qPrintable(log));
        for (const QString &name : chosen)
            QVERIFY2(!QFileInfo::exists(root.host(name)) && !QFileInfo(root.host(name)).isSymLink(), qPrintable(name));
        QCOMPARE(readAll(root.host(target)), kept);

        QVERIFY(volume.unmount());
        const QByteArray image = readAll(volume.image);
        for (auto it = chosenFiles.begin(); it != chosenFiles.end(); ++it)
            QVERIFY2(!image.contains("MARKER<" + it.key().toUtf8() + ">"), qPrintable(it.key()));
        QVERIFY(image.contains("MARKER<" + target.toUtf8() + ">"));
    }

    // A stored method code that names no method (11, above 12, negative) is read as Zeroes by
    // the service too: the file is overwritten with zeroes before it goes, on the raw image no
    // marker of it is left, and where its first block was only zero bytes remain.
    void unknownCodeOnExt4Image_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("code 11") << 11;
        QTest::newRow("code -1") << -1;
    }

    void unknownCodeOnExt4Image()
    {
        QFETCH(int, code);
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Users/u"));
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const QString file = QStringLiteral("/Users/u/secret.txt");
        const QByteArray unit = "MARKER<" + file.toUtf8() + ">";
        writeFile(root.host(file), marker(file, 20000 * int(unit.size())));
        ::sync();
        const QByteArray before = readAll(volume.image);
        const qsizetype start = before.indexOf(unit);
        QVERIFY(start >= 0);
        QCOMPARE(before.count(unit), 20000);

        writePreferences(bundlePreferences, false, code);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        QCOMPARE(runClient(root, {root.host(file)}), 0);
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), 0);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QVERIFY2(!log.contains(QStringLiteral("not wiped")), qPrintable(log));
        QVERIFY(!QFileInfo::exists(root.host(file)));

        QVERIFY(volume.unmount());
        const QByteArray image = readAll(volume.image);
        QCOMPARE(image.count(unit), 0);
        QCOMPARE(image.mid(start, 65536), QByteArray(65536, '\0'));
    }

    // Another program truncates a chosen file while the service overwrites it: the blocks it gave
    // up keep their bytes, so the file is kept, the agent's log says that it was not wiped and
    // why (never its name), and the agent ends with status 1. Left alone, the same file is wiped
    // and the agent ends with 0.
    void fileMadeShorterDuringPasses_data()
    {
        QTest::addColumn<bool>("truncated");
        QTest::newRow("truncated by another program") << true;
        QTest::newRow("left alone") << false;
    }

    void fileMadeShorterDuringPasses()
    {
        QFETCH(bool, truncated);
        TestRoot root;
        const QString name = QStringLiteral("/Users/u/big.log");
        const QByteArray line("ORIGINAL-LINE\n");
        writeFile(root.host(name), line.repeated((32 << 20) / line.size())); // eight chunks a pass
        writePreferences(bundlePreferences, false, 3);
        // Watches the file's first bytes from another thread and truncates it as soon as the
        // first pass has changed them.
        std::atomic<bool> done{false};
        std::atomic<bool> cut{false};
        const QByteArray host = QFile::encodeName(root.host(name));
        std::thread watcher([&] {
            QElapsedTimer clock;
            clock.start();
            char first[14];
            while (truncated && !done && clock.elapsed() < 120000) {
                const int fd = ::open(host.constData(), O_RDONLY | O_CLOEXEC);
                const bool changed = fd >= 0 && ::pread(fd, first, sizeof first, 0) == ssize_t(sizeof first)
                    && QByteArray(first, sizeof first) != line;
                if (fd >= 0)
                    ::close(fd);
                if (changed) {
                    cut = ::truncate(host.constData(), 0) == 0;
                    return;
                }
                QThread::usleep(200);
            }
        });
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        const int client = runClient(root, {root.host(name)});
        const bool finished = agentProcess.waitForFinished(120000);
        done = true;
        watcher.join();
        // The client passes on what the agent reports: a file kept is not wiped.
        QCOMPARE(client, truncated ? 1 : 0);
        QVERIFY(finished);
        QCOMPARE(agentProcess.exitStatus(), QProcess::NormalExit);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QVERIFY2(!log.contains(QStringLiteral("big.log")), qPrintable(log));
        if (!truncated) {
            QCOMPARE(agentProcess.exitCode(), 0);
            QVERIFY2(!log.contains(QStringLiteral("not wiped")), qPrintable(log));
            QVERIFY(!QFileInfo::exists(root.host(name)));
            return;
        }
        QVERIFY(cut);
        QCOMPARE(agentProcess.exitCode(), 1);
        QVERIFY2(log.contains(QStringLiteral("an item was not wiped")) && log.contains(QStringLiteral("made shorter")),
                 qPrintable(log));
        QVERIFY(QFileInfo::exists(root.host(name)));
    }

    // Spellings of "/", of "/Volumes" and of a volume root sent straight to the agent's socket
    // (any program of the user can): each is refused on what it names, and the whole machine,
    // its disk images and its description included, stays as it was.
    void rawFrameSpellings_data()
    {
        QTest::addColumn<QByteArray>("path");
        for (const char *spelling : {"/Volumes//Data", "/Volumes/./Data", "/Volumes/Data/sub/..", "/Volumes/Data/", "//", "/Users/../",
                                     "/.", "/Users/u/../../Volumes", "/Volumes/Data/../../"})
            QTest::newRow(spelling) << QByteArray(spelling);
    }

    void rawFrameSpellings()
    {
        QFETCH(QByteArray, path);
        TestRoot root;
        makeMachine(root);
        makeFolder(root.host(QStringLiteral("/Volumes/Data/sub")));
        writeFile(root.host(QStringLiteral("/disks/disk1.img")), QByteArray(4096, 'I'));
        // The first entry that a listing of "/" shows is the user's: no owner test stands in for
        // the refusal of the root.
        writeFile(root.host(QStringLiteral("/Applications/app.txt")), "app");
        makeFolder(root.host(QStringLiteral("/Applications")));
        writePreferences(bundlePreferences, false, 0);
        const QStringList before = machineTree(root);
        QVERIFY(before.contains(QStringLiteral("/.macsim/machine.json ") + QString::number(QFileInfo(root.host("/.macsim/machine.json")).size())));

        QProcess agentProcess;
        QLocalSocket socket;
        connectRaw(root, agentProcess, socket);
        if (QTest::currentTestFailed())
            return;
        service::ServiceRequest request;
        request.type = service::FilenamesType;
        request.items << path;
        socket.write(service::EncodeRequest(request));
        QVERIFY(socket.waitForBytesWritten(30000));
        // The refusal shows its notice and waits for OK: the log line says the decision is made.
        QString log;
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(agentProcess.readAllStandardError())).contains(QStringLiteral("items may be wiped")),
                                  qPrintable(log.right(2000)), 60000);
        QVERIFY2(log.contains(QStringLiteral("0 of 1 items may be wiped")), qPrintable(log.right(2000)));
        if (agentProcess.state() != QProcess::NotRunning) {
            agentProcess.kill();
            agentProcess.waitForFinished(30000);
        }
        QCOMPARE(machineTree(root), before);
    }

    // Alice chooses a file in a folder that another user may change; while the dialog is up the
    // folder is swapped for a link to her own documents. The wipe goes to the file she chose
    // (now under the folder's new name), never to the file of the same name behind the link.
    void swapDuringDialog()
    {
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/Shared/drop/report.txt")), marker(QStringLiteral("chosen"), 3000));
        writeFile(root.host(QStringLiteral("/Users/u/Documents/report.txt")), marker(QStringLiteral("other"), 3000));
        writePreferences(agent::PreferencesPath, true, 0);

        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices({QStringLiteral("/Users/Shared/drop/report.txt")});
        QVERIFY(dialog.singleDialog.isVisible());
        QCOMPARE(service::WipeableItems, QStringList{QStringLiteral("/Users/Shared/drop/report.txt")});

        // The swap, while the question is on screen.
        QVERIFY(QDir().rename(root.host(QStringLiteral("/Users/Shared/drop")), root.host(QStringLiteral("/Users/Shared/moved"))));
        QVERIFY(QFile::link(QStringLiteral("../u/Documents"), root.host(QStringLiteral("/Users/Shared/drop"))));
        dialog.singleDialog.WipeButton->click();

        QCOMPARE(readAll(root.host(QStringLiteral("/Users/u/Documents/report.txt"))), marker(QStringLiteral("other"), 3000));
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/Users/Shared/moved/report.txt"))));
        QVERIFY(QFileInfo(root.host(QStringLiteral("/Users/Shared/drop"))).isSymLink());
    }

    // A name that is not UTF-8 (Latin-1 "caf\xe9.txt") travels from the client to the walk as the
    // bytes it is: exactly that file is wiped, its sibling whose name is what re-encoding would
    // make of it keeps its bytes.
    void latin1NameOverSocket()
    {
        TestRoot root;
        makeFolder(root.host(QStringLiteral("/Users/u")));
        const QByteArray folder = QFile::encodeName(root.host(QStringLiteral("/Users/u")));
        QVERIFY(writeRawName(folder + "/caf\xe9.txt", "chosen"));
        QVERIFY(writeRawName(folder + "/caf\xef\xbf\xbd.txt", "sibling"));
        writePreferences(bundlePreferences, false, 0);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        // The client is given the raw name the way a file manager's command line would.
        QProcess client;
        client.setProcessEnvironment(environment(root));
        client.setWorkingDirectory(root.host(QStringLiteral("/Users/u")));
        client.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf 'caf\\351.txt')\""),
                                                 QStringLiteral(NORQUIL_SERVICE_EXE)});
        QVERIFY(client.waitForFinished(120000));
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), 0);
        struct stat st;
        QVERIFY(::lstat((folder + "/caf\xe9.txt").constData(), &st) != 0);
        QFile sibling(QString::fromUtf8(folder + "/caf\xef\xbf\xbd.txt"));
        QVERIFY(sibling.open(QIODevice::ReadOnly));
        QCOMPARE(sibling.readAll(), QByteArray("sibling"));
    }

    // A locked folder (and a locked file in it) on an ext4 image, handed over by the client: the
    // flags are cleared, every file overwritten and removed, the folder removed; no marker of its
    // files is left on the raw image.
    void lockedFolderOnExt4Image()
    {
        TestRoot root;
        LoopVolume volume(root, QStringLiteral("/Users/u"));
        if (!volume.mounted)
            QSKIP(qPrintable(volume.why));
        const QStringList files{QStringLiteral("/Users/u/Locked/a.txt"), QStringLiteral("/Users/u/Locked/locked.txt"),
                                QStringLiteral("/Users/u/Locked/Inner/b.txt")};
        makeFolder(root.host(QStringLiteral("/Users/u/Locked")));
        makeFolder(root.host(QStringLiteral("/Users/u/Locked/Inner")));
        for (const QString &file : files)
            writeFile(root.host(file), marker(file, 20000));
        for (const char *locked : {"/Users/u/Locked/locked.txt", "/Users/u/Locked/Inner", "/Users/u/Locked"})
            QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), root.host(QString::fromLatin1(locked))}), 0);
        ::sync();
        const QByteArray before = readAll(volume.image);
        for (const QString &file : files)
            QVERIFY2(before.contains("MARKER<" + file.toUtf8() + ">"), qPrintable(file));

        writePreferences(bundlePreferences, false, 0);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        QCOMPARE(runClient(root, {root.host(QStringLiteral("/Users/u/Locked"))}), 0);
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), 0);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QVERIFY2(!log.contains(QStringLiteral("not wiped")), qPrintable(log.right(2000)));
        const bool gone = !QFileInfo::exists(root.host(QStringLiteral("/Users/u/Locked")));
        if (!gone) // whatever is left, unlocked, so that the volume can be cleaned up
            QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("-R"), QStringLiteral("-i"), root.host(QStringLiteral("/Users/u/Locked"))});
        QVERIFY(gone);

        QVERIFY(volume.unmount());
        const QByteArray image = readAll(volume.image);
        for (const QString &file : files)
            QVERIFY2(!image.contains("MARKER<" + file.toUtf8() + ">"), qPrintable(file));
    }

    // Requests of names that must be handled with care, sent by the client: names with line
    // feeds (each is one name), files of another user (the agent runs as the user who asks, and
    // touches nothing of another: a chosen folder that keeps such a file was not wiped, and the
    // agent ends with status 1), and 10,000 names, of which only the user's own are wiped. The
    // client ends with 0 only when everything chosen was wiped.
    void carefulNames_data()
    {
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<QStringList>("wiped");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("clientStatus");

        const QString mine = QStringLiteral("/Users/u/mine.txt");
        const QString feed = QStringLiteral("/Users/u/feed.txt");
        QTest::newRow("names with line feeds")
            << QStringList{QStringLiteral("/Users/u/line\nfeed.txt"), QStringLiteral("/Users/u/New\nFolder")} << false
            << QStringList{QStringLiteral("/Users/u/line\nfeed.txt"), QStringLiteral("/Users/u/New\nFolder")}
            << QStringList{QStringLiteral("/Users/u/line"), feed, mine, QStringLiteral("/Users/u/New")}
            << QStringLiteral("2 of 2 items may be wiped") << 0 << 0;
        QTest::newRow("files of another user")
            << QStringList{mine, QStringLiteral("/Users/u/theirs.txt"), QStringLiteral("/Users/u/Mixed")} << true
            << QStringList{mine, QStringLiteral("/Users/u/Mixed/a-mine")}
            << QStringList{QStringLiteral("/Users/u/theirs.txt"), QStringLiteral("/Users/u/Mixed/b-theirs"), feed}
            << QStringLiteral("2 of 3 items may be wiped") << 1 << 1;
        QStringList many{mine};
        for (int i = 0; i < 9998; ++i)
            many << (i % 2 ? QStringLiteral("/") : QStringLiteral("/Volumes"));
        many << feed;
        QTest::newRow("10,000 names") << many << false << QStringList{mine, feed}
                                      << QStringList{QStringLiteral("/Users/u/theirs.txt"), QStringLiteral("/Users/u/Mixed/b-theirs")}
                                      << QStringLiteral("2 of 10000 items may be wiped") << 0 << 1;
    }

    void carefulNames()
    {
        QFETCH(QStringList, requested);
        QFETCH(bool, asNobody);
        QFETCH(QStringList, wiped);
        QFETCH(QStringList, kept);
        QFETCH(QString, logLine);
        QFETCH(int, status);
        QFETCH(int, clientStatus);
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (asNobody && (::geteuid() != 0 || setpriv.isEmpty()))
            QSKIP("needs root and setpriv to run the agent as another user");
        constexpr uid_t Other = 65533;
        TestRoot root;
        makeFolder(root.host(QStringLiteral("/Users/u")));
        const QStringList own{QStringLiteral("/Users/u/mine.txt"), QStringLiteral("/Users/u/feed.txt"), QStringLiteral("/Users/u/line"),
                              QStringLiteral("/Users/u/line\nfeed.txt"), QStringLiteral("/Users/u/New\nFolder/a\nb"),
                              QStringLiteral("/Users/u/New\nFolder/c"), QStringLiteral("/Users/u/New"), QStringLiteral("/Users/u/Mixed/a-mine")};
        for (const QString &name : own)
            writeFile(root.host(name), marker(name, 100));
        makeFolder(root.host(QStringLiteral("/Users/u/New\nFolder")));
        makeFolder(root.host(QStringLiteral("/Users/u/Mixed")));
        for (const QString &name : {QStringLiteral("/Users/u/theirs.txt"), QStringLiteral("/Users/u/Mixed/b-theirs")})
            writeFile(root.host(name), marker(name, 100), Other);
        writePreferences(bundlePreferences, false, 0);
        QStringList prefix;
        if (asNobody) {
            prefix = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
            // The user's way to the agent, to the machine root and to their own runtime folder.
            for (QString dir : {QFileInfo(agentExe).absolutePath(), root.path()}) {
                for (; dir.startsWith(bundle.path()) || dir.contains(QLatin1String("/norquil-test-")); dir = QFileInfo(dir).absolutePath())
                    openToEverybody(dir);
            }
            ::chmod(QFile::encodeName(root.host(QStringLiteral("/var/tmp"))).constData(), 01777);
            const QString run = environment(root).value(QStringLiteral("XDG_RUNTIME_DIR"));
            for (const QString &dir : {QFileInfo(run).absolutePath(), run})
                QCOMPARE(::chown(QFile::encodeName(dir).constData(), Nobody, Nobody), 0);
        }
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath, prefix);
        QStringList hostNames;
        for (const QString &name : requested)
            hostNames << root.host(name);
        QCOMPARE(runClient(root, hostNames, nullptr, prefix), clientStatus);
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), status);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QVERIFY2(log.contains(logLine), qPrintable(log.right(2000)));
        for (const QString &name : wiped)
            QVERIFY2(!QFileInfo::exists(root.host(name)), qPrintable(name));
        for (const QString &name : kept)
            QCOMPARE(readAll(root.host(name)), marker(name, 100));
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
        QLocalSocket socket;
        connectRaw(root, agentProcess, socket);
        if (QTest::currentTestFailed())
            return;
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

    // The client talks only to its own user's agent: a socket planted in a folder of another
    // user, in a folder open to others, behind a link, or whose listener runs as another user,
    // is never sent the names; the client says why and fails.
    void plantedSocketRefused_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder of another user") << "owner" << "belongs to another user (uid 65533)";
        QTest::newRow("folder open to others") << "mode" << "is open to other users (mode 0755)";
        QTest::newRow("folder is a link") << "link" << "is not a folder";
        QTest::newRow("listener of another user") << "peer" << "runs as another user (uid 65533)";
    }

    void plantedSocketRefused()
    {
        QFETCH(QString, plant);
        QFETCH(QString, reason);
        if (::geteuid() != 0)
            QSKIP("needs root to plant a socket as another user");
        constexpr uid_t Other = 65533;
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/u/one.txt")), "one", 0);
        const QString run = environment(root).value(QStringLiteral("XDG_RUNTIME_DIR"));
        const QString folder = run + QStringLiteral("/norquil-service");
        const QString real = plant == QLatin1String("link") ? run + QStringLiteral("/elsewhere") : folder;
        QVERIFY(QDir().mkpath(real));
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), plant == QLatin1String("mode") ? 0755 : 0700), 0);
        if (plant == QLatin1String("link"))
            QVERIFY(QFile::link(real, folder));
        PlantedListener listener(folder + QStringLiteral("/service.sock"), plant == QLatin1String("peer") ? Other : 0,
                                 root.path() + QStringLiteral("/received"));
        QVERIFY(listener.pid > 0);
        if (plant == QLatin1String("owner"))
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), Other, Other), 0);

        QByteArray errors;
        QCOMPARE(runClient(root, {root.host(QStringLiteral("/Users/u/one.txt"))}, &errors), 1);
        QVERIFY2(errors.contains("norquil-service: not sending the request: ") && errors.contains(reason.toUtf8()),
                 errors.constData());
        // Nothing reached the listener: no names, not even the frame's length.
        QTRY_VERIFY_WITH_TIMEOUT(plant != QLatin1String("peer") || readAll(listener.received).endsWith('\n'), 20000);
        QCOMPARE(readAll(listener.received).trimmed().toInt(), 0);
        QCOMPARE(readAll(root.host(QStringLiteral("/Users/u/one.txt"))), QByteArray("one"));
    }

    // Without a display nobody can see or answer the notice that nothing may be wiped: the
    // agent logs it and ends, as after the notice's OK. The client says that the items chosen
    // were not wiped.
    void refusalWithoutDisplayEnds()
    {
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/u/root.txt")), "root", 0);
        writePreferences(bundlePreferences, true, 0);
        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        QCOMPARE(runClient(root, {root.host(QStringLiteral("/")), root.host(QStringLiteral("/Users/u/root.txt"))}), 1);
        QVERIFY(agentProcess.waitForFinished(60000));
        QCOMPARE(agentProcess.exitCode(), 0);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("Finder service: none of the items may be wiped")), qPrintable(log.right(2000)));
        QCOMPARE(readAll(root.host(QStringLiteral("/Users/u/root.txt"))), QByteArray("root"));
    }

    // An agent that does not lie in its bundle (here the one in the build folder) does not
    // offer the service: it reads no preference file from anywhere else and says why.
    void agentOutsideItsBundleRefusesToStart()
    {
        TestRoot root;
        writeFile(root.host(QStringLiteral("/Users/u/one.txt")), "one");
        QProcess agentProcess;
        agentProcess.setProcessEnvironment(environment(root));
        agentProcess.start(QStringLiteral(NORQUIL_AGENT_EXE), QStringList());
        QVERIFY(agentProcess.waitForFinished(60000));
        QCOMPARE(agentProcess.exitCode(), 0);
        QVERIFY(agentProcess.readAllStandardError().contains(
            "Finder service not offered: the agent does not run from its application bundle"));
        QVERIFY(!QFileInfo::exists(environment(root).value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/norquil-service/service.sock")));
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
        // Sent raw, as any program of that user could (the client itself would not talk to a
        // socket in another user's folder).
        service::ServiceRequest request;
        request.type = service::FilenamesType;
        request.items << root.host(QStringLiteral("/Users/u/one.txt")).toUtf8();
        QProcess raw;
        raw.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                            QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                            QStringLiteral("import socket,sys\n"
                                           "s=socket.socket(socket.AF_UNIX)\n"
                                           "s.connect(sys.argv[1])\n"
                                           "s.sendall(bytes.fromhex(sys.argv[2]))\n"
                                           "sys.stdout.write(s.recv(100).decode())\n"),
                            socketPath, QString::fromLatin1(service::EncodeRequest(request).toHex())});
        QVERIFY(raw.waitForFinished(60000));
        QVERIFY2(raw.exitCode() == 0, raw.readAllStandardError().constData());
        QCOMPARE(raw.readAllStandardOutput(), QByteArray("refused\n"));
        QVERIFY(QFileInfo::exists(root.host(QStringLiteral("/Users/u/one.txt"))));
        QCOMPARE(agentProcess.state(), QProcess::Running);
        // The user's own request is still taken (the client talks to it only once its folder is
        // closed again).
        QCOMPARE(::chmod(QFile::encodeName(QFileInfo(socketPath).absolutePath()).constData(), 0700), 0);
        QCOMPARE(runClient(root, {root.host(QStringLiteral("/Users/u/one.txt"))}), 0);
        QVERIFY(agentProcess.waitForFinished(120000));
        QVERIFY(agentProcess.readAllStandardError().contains("request of another user (uid 65534) refused"));
        QVERIFY(!QFileInfo::exists(root.host(QStringLiteral("/Users/u/one.txt"))));
    }

    // The agent reads a request as it comes and refuses it, before the rest is in, once it breaks
    // a bound: an empty item (leading, in the middle, or after the last separator), more items
    // than allowed, more bytes than allowed. Nothing is wiped, the answer says "refused" and the
    // log says why, naming no item. The control of each is the same request within its bound,
    // which wipes the chosen file.
    void boundedFrames_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("withinBound");
        QTest::addColumn<QString>("reason");
        for (bool within : {false, true}) {
            const char *suffix = within ? " (control)" : "";
            QTest::addRow("empty item in the middle%s", suffix) << "middle" << within << "an empty item";
            QTest::addRow("empty item first%s", suffix) << "first" << within << "an empty item";
            QTest::addRow("empty item last%s", suffix) << "last" << within << "an empty item";
            QTest::addRow("one item over the bound%s", suffix) << "items" << within
                                                           << QStringLiteral("more than %1 items").arg(service::MaximumRequestItems);
            QTest::addRow("one byte over the bound%s", suffix) << "bytes" << within
                                                           << QStringLiteral("longer than %1 bytes").arg(service::MaximumRequestBytes);
        }
    }

    void boundedFrames()
    {
        QFETCH(QString, fault);
        QFETCH(bool, withinBound);
        QFETCH(QString, reason);
        TestRoot root;
        const QString file = QStringLiteral("/Users/u/one.txt");
        writeFile(root.host(file), "one");
        writePreferences(bundlePreferences, false, 0);
        const QByteArray chosen = root.host(file).toUtf8();

        // The frame, and how much of it is sent: a refusal must come without the rest.
        QByteArray frame;
        qsizetype sent = 0;
        const QByteArray type = QByteArray(service::FilenamesType) + '\n';
        auto frameOf = [](const QByteArray &body) {
            QByteArray length(4, '\0');
            qToBigEndian<quint32>(quint32(body.size()), length.data());
            return length + body;
        };
        const QByteArray tail = QByteArray(1 << 20, 'x');
        if (fault == QLatin1String("middle")) {
            frame = frameOf(type + chosen + (withinBound ? QByteArray("\0/Volumes", 9) : QByteArray("\0\0", 2)) + '\0' + "/Volumes/" + tail);
            sent = withinBound ? frame.size() : 4 + type.size() + chosen.size() + 2;
        } else if (fault == QLatin1String("first")) {
            frame = frameOf(type + (withinBound ? QByteArray() : QByteArray(1, '\0')) + chosen + '\0' + "/Volumes/" + tail);
            sent = withinBound ? frame.size() : 4 + type.size() + 1;
        } else if (fault == QLatin1String("last")) {
            // The last item ends with the frame: an empty one shows only once all of it is in.
            frame = frameOf(type + chosen + (withinBound ? QByteArray() : QByteArray(1, '\0')));
            sent = frame.size();
        } else if (fault == QLatin1String("items")) {
            frame = fillerFrame(chosen, service::MaximumRequestItems + (withinBound ? 0 : 2));
            // Cut right after the separator that ends the item one past the bound; the item after
            // it runs on, so that the frame is far from whole.
            sent = withinBound ? frame.size() : frame.lastIndexOf('\0') + 1;
            if (!withinBound)
                frame += "/" + tail;
            qToBigEndian<quint32>(quint32(frame.size() - 4), frame.data());
        } else {
            frame = fillerFrame(chosen, 4100, qsizetype(service::MaximumRequestBytes) + (withinBound ? 0 : 1));
            QCOMPARE(qsizetype(service::AnnouncedLength(frame)), qsizetype(service::MaximumRequestBytes) + (withinBound ? 0 : 1));
            sent = withinBound ? frame.size() : 4;
        }

        QProcess agentProcess;
        QLocalSocket socket;
        connectRaw(root, agentProcess, socket);
        if (QTest::currentTestFailed())
            return;
        socket.write(frame.left(sent));
        QVERIFY(socket.waitForBytesWritten(60000));
        QByteArray got;
        while (!got.contains('\n') && socket.waitForReadyRead(60000))
            got += socket.readAll();
        QCOMPARE(got, withinBound ? QByteArray("accepted\n") : QByteArray("refused\n"));
        QVERIFY(agentProcess.waitForFinished(120000));
        QCOMPARE(agentProcess.exitCode(), 0);
        const QString log = QString::fromUtf8(agentProcess.readAllStandardError());
        QCOMPARE(log.contains(QStringLiteral("Finder service request refused: ") + reason), !withinBound);
        QVERIFY2(!log.contains(QStringLiteral("/Users/u")), qPrintable(log.right(2000)));
        QCOMPARE(QFileInfo::exists(root.host(file)), !withinBound);
    }

    // The reader decides the same whatever pieces the frame arrives in: whole, byte by byte, or
    // in pieces of three. Well-formed lists come out item by item as sent (none at all is a
    // list too, and other data than file names may hold anything); empty items and one item too
    // many are refused wherever a piece ends.
    void frameReaderPieces_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<QByteArray>>("items");
        auto frameOf = [](const QByteArray &type, const QList<QByteArray> &items) {
            service::ServiceRequest request;
            request.type = type;
            request.items = items;
            return service::EncodeRequest(request);
        };
        const int complete = int(service::FrameReader::State::Complete);
        const int refused = int(service::FrameReader::State::Refused);
        const QList<QByteArray> three{"/Users/u/a", "/Users/u/line\nfeed", "/Users/u/c"};
        QTest::newRow("three names") << frameOf(service::FilenamesType, three) << complete << three;
        QTest::newRow("no names") << frameOf(service::FilenamesType, {}) << complete << QList<QByteArray>();
        QTest::newRow("text with empty pieces")
            << frameOf(service::StringType, {"a", "", ""}) << complete << QList<QByteArray>{"a", "", ""};
        QTest::newRow("empty name between") << frameOf(service::FilenamesType, {"/a", "", "/b"}) << refused << QList<QByteArray>();
        QTest::newRow("empty name last") << frameOf(service::FilenamesType, {"/a", ""}) << refused << QList<QByteArray>();
        QList<QByteArray> most(service::MaximumRequestItems, QByteArray("/"));
        QTest::newRow("as many names as allowed") << frameOf(service::FilenamesType, most) << complete << most;
        most << QByteArray("/");
        QTest::newRow("one name too many") << frameOf(service::FilenamesType, most) << refused << QList<QByteArray>();
    }

    void frameReaderPieces()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, state);
        QFETCH(QList<QByteArray>, items);
        for (qsizetype piece : {frame.size(), qsizetype(1), qsizetype(3)}) {
            service::FrameReader reader;
            service::FrameReader::State got = service::FrameReader::State::Reading;
            for (qsizetype at = 0; at < frame.size() && got == service::FrameReader::State::Reading; at += piece)
                got = reader.feed(frame.mid(at, piece));
            QCOMPARE(int(got), state);
            service::ServiceRequest request;
            QCOMPARE(reader.take(&request), got == service::FrameReader::State::Complete);
            if (got == service::FrameReader::State::Complete)
                QCOMPARE(request.items, items);
        }
    }

    // The client reads its own request with the agent's reader: over a bound it says why and
    // sends nothing (no agent is started for it); within the bound the request is served (the
    // fillers are refused, so the client then says that not everything chosen was wiped).
    void clientChecksBounds()
    {
        TestRoot root;
        const QString file = QStringLiteral("/Users/u/one.txt");
        writeFile(root.host(file), "one");
        writePreferences(bundlePreferences, false, 0);
        const QString client = QFileInfo(agentExe).absolutePath() + QStringLiteral("/norquil-service");
        QVERIFY(QFile::exists(client) || QFile::copy(QStringLiteral(NORQUIL_SERVICE_EXE), client));
        QStringList names{root.host(file)};
        for (int i = 1; i <= service::MaximumRequestItems; ++i)
            names << QStringLiteral("/Volumes");

        QProcess process;
        process.setProcessEnvironment(environment(root));
        process.start(client, names);
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardError(),
                 QStringLiteral("norquil-service: not sending the request: the request has more than %1 items\n")
                     .arg(service::MaximumRequestItems).toUtf8());
        QCOMPARE(processesOf(agentExe), 0);
        QCOMPARE(readAll(root.host(file)), QByteArray("one"));

        names.removeLast();
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(client, names);
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root.host(file)), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(processesOf(agentExe), 0, 60000);
    }

    // The agent's peak memory on the largest request it takes (every item and every byte the
    // bounds allow, the items refused but one) stays within a small multiple of that frame above
    // what a one-item request costs it; the chosen file in it is wiped all the same.
    void peakMemoryOfLargestRequest()
    {
        TestRoot root;
        const QString file = QStringLiteral("/Users/u/one.txt");
        writePreferences(bundlePreferences, false, 0);
        const QByteArray chosen = root.host(file).toUtf8();
        // Runs the agent under a parent that reports its peak resident size (kB), sends it frame
        // and waits for its end.
        auto peakOf = [&](const QByteArray &frame) -> qint64 {
            writeFile(root.host(file), "one");
            const QString report = root.path() + QStringLiteral("/.home/peak");
            QFile::remove(report);
            // The address checker keeps freed memory aside for a while; here it may reuse it at
            // once, so that what is measured is what the agent holds.
            const QStringList prefix{QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                                     QStringLiteral("import os,resource,subprocess,sys\n"
                                                    "os.environ['ASAN_OPTIONS']=os.environ.get('ASAN_OPTIONS','')+':quarantine_size_mb=0'\n"
                                                    "code=subprocess.call(sys.argv[2:])\n"
                                                    "open(sys.argv[1],'w').write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n"
                                                    "sys.exit(code)\n"),
                                     report};
            QProcess agentProcess;
            QString socketPath;
            startAgent(root, agentProcess, &socketPath, prefix);
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            if (!socket.waitForConnected(30000))
                return -1;
            socket.write(frame);
            if (!socket.waitForBytesWritten(60000))
                return -1;
            QByteArray got;
            while (!got.contains('\n') && socket.waitForReadyRead(60000))
                got += socket.readAll();
            if (got != "accepted\n" || !agentProcess.waitForFinished(120000) || agentProcess.exitCode() != 0
                || QFileInfo::exists(root.host(file)))
                return -1;
            return readAll(report).toLongLong();
        };
        const qint64 small = peakOf(fillerFrame(chosen, 1));
        const QByteArray largest = fillerFrame(chosen, service::MaximumRequestItems, qsizetype(service::MaximumRequestBytes));
        QCOMPARE(qsizetype(service::AnnouncedLength(largest)), qsizetype(service::MaximumRequestBytes));
        const qint64 large = peakOf(largest);
        QVERIFY(small > 0);
        QVERIFY(large > 0);
        const qint64 growth = (large - small) * 1024;
        qInfo("peak resident size: %lld kB for one item, %lld kB for the largest request", small, large);
        // Each item is held as received and once more as text; with the address checker's own
        // share that is about six times the frame. Every copy more per item shows above eight.
        QVERIFY2(growth <= 8 * qint64(service::MaximumRequestBytes),
                 qPrintable(QStringLiteral("grew by %1 bytes for a frame of %2").arg(growth).arg(service::MaximumRequestBytes)));
    }

    // A second request while the first one's dialog is up is refused: the client says so and
    // fails, no second agent starts, nothing is wiped and the dialog stays the only one. Once
    // the first agent is gone, the same request is served.
    void secondRequestWhileDialogUp()
    {
        TestRoot root;
        const QString one = QStringLiteral("/Users/u/one.txt");
        const QString two = QStringLiteral("/Users/u/two.txt");
        writeFile(root.host(one), "one");
        writeFile(root.host(two), "two");
        writePreferences(bundlePreferences, true, 0);
        const QString client = QFileInfo(agentExe).absolutePath() + QStringLiteral("/norquil-service");
        QVERIFY(QFile::exists(client) || QFile::copy(QStringLiteral(NORQUIL_SERVICE_EXE), client));
        auto runBundleClient = [&](const QString &item, QByteArray *errors) {
            QProcess process;
            process.setProcessEnvironment(environment(root));
            process.start(client, {root.host(item)});
            if (!process.waitForFinished(120000))
                return -1;
            *errors = process.readAllStandardError();
            return process.exitCode();
        };
        auto endAgents = [&] {
            QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
            const QString wanted = QFileInfo(agentExe).canonicalFilePath();
            while (it.hasNext()) {
                it.next();
                bool number = false;
                const int pid = it.fileName().toInt(&number);
                if (number && QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget() == wanted)
                    ::kill(pid, SIGKILL);
            }
        };

        QProcess agentProcess;
        QString socketPath;
        startAgent(root, agentProcess, &socketPath);
        QByteArray errors;
        // The first client waits for the end of its request, while the confirmation is up.
        QProcess first;
        first.setProcessEnvironment(environment(root));
        first.start(client, {root.host(one)});
        QVERIFY(first.waitForStarted(30000));
        // The confirmation is up and waits for an answer.
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(agentProcess.readAllStandardError())).contains(QStringLiteral("1 of 1 items may be wiped")),
                                 60000);

        const int second = runBundleClient(two, &errors);
        const int agents = processesOf(agentExe);
        if (second != 1 || agents != 1)
            endAgents();
        QCOMPARE(second, 1);
        QCOMPARE(errors, QByteArray("norquil-service: the Finder service is handling another request; this one was not taken\n"));
        QCOMPARE(agents, 1);
        QCOMPARE(agentProcess.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(agentProcess.readAllStandardError()))
                                     .contains(QStringLiteral("Finder service request refused: another request is being handled")),
                                 60000);
        QCOMPARE(readAll(root.host(one)), QByteArray("one"));
        QCOMPARE(readAll(root.host(two)), QByteArray("two"));

        // The first agent ends without an answer, and its client says so; the same request is
        // then served by a new one.
        QCOMPARE(first.state(), QProcess::Running);
        agentProcess.kill();
        QVERIFY(agentProcess.waitForFinished(30000));
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 1);
        QCOMPARE(first.readAllStandardError(),
                 QByteArray("norquil-service: the Finder service ended without saying whether everything chosen was wiped\n"));
        writePreferences(bundlePreferences, false, 0);
        QCOMPARE(runBundleClient(two, &errors), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root.host(two)), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(processesOf(agentExe), 0, 60000);
        QCOMPARE(readAll(root.host(one)), QByteArray("one"));
    }

    // When nothing may be wiped, the notice lists every chosen item by its Mac path, with why it
    // may not be wiped; the agent's log gives the reasons with their counts and no name. An item
    // that may be wiped is not listed (it goes to the confirmation instead).
    void notValidItemsListed()
    {
        TestRoot root;
        makeMachine(root);
        writePreferences(agent::PreferencesPath, true, 0);
        const QStringList refused{QStringLiteral("/Users/u/root.txt"), QStringLiteral("/Users/u/Empty"),
                                  QStringLiteral("/Users/u/gone"), QStringLiteral("/Users/u/Shared"), QStringLiteral("/")};
        const QStringList reasons{QStringLiteral("Owned by root"), QStringLiteral("An empty folder"),
                                  QStringLiteral("No such file or directory"), QStringLiteral("Owned by root"),
                                  QStringLiteral("Not a path that can be wiped")};
        ErrorCapture capture;
        QWipeServiceClass dialog(nullptr);
        dialog.ShowServices(refused);
        const QString log = capture.text();
        QVERIFY(dialog.notValidDialog.isVisible());
        QListWidget *list = dialog.notValidDialog.ItemList;
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QCOMPARE(list->count(), refused.size());
        for (int row = 0; row < list->count(); ++row) {
            QCOMPARE(list->item(row)->text(), refused.at(row));
            QCOMPARE(list->item(row)->toolTip(), reasons.at(row));
        }
        // The list lies between the fixed text and the button, inside the window.
        const QRect text = dialog.notValidDialog.label->geometry();
        QVERIFY(list->geometry().top() > text.bottom());
        QVERIFY(dialog.notValidDialog.OkButton->geometry().top() > list->geometry().bottom());
        QVERIFY(dialog.notValidDialog.rect().contains(dialog.notValidDialog.OkButton->geometry()));
        QVERIFY2(log.contains(QStringLiteral("Finder service: items refused: Owned by root (2); An empty folder (1); "
                                             "No such file or directory (1); Not a path that can be wiped (1)")),
                 qPrintable(log));
        for (const char *name : {"root.txt", "Empty", "gone", "Shared", "/Users"})
            QVERIFY2(!log.contains(QLatin1String(name)), qPrintable(log));

        // Control: with an item of the user's among them, the confirmation is shown instead and
        // the refused ones are still counted in the log.
        resetService();
        ErrorCapture second;
        QWipeServiceClass mixed(nullptr);
        mixed.ShowServices({QStringLiteral("/Users/u/root.txt"), QStringLiteral("/Users/u/mine.txt")});
        const QString mixedLog = second.text();
        QVERIFY(mixed.singleDialog.isVisible());
        QVERIFY(!mixed.notValidDialog.isVisible());
        QCOMPARE(mixed.RefusedItems().size(), 1);
        QVERIFY2(mixedLog.contains(QStringLiteral("Finder service: items refused: Owned by root (1)")), qPrintable(mixedLog));
    }
};

QTEST_MAIN(tst_service)
#include "tst_service.moc"

// Update check, download and installation against a local HTTP server: the version table, failed
// requests, a full download and install into a bundle tree, and every bad archive refused with
// the installed tree left byte for byte as it was. Keys are made by openssl at run time, archives
// by zip and python3's zipfile, the version store is read back with python3's plistlib.

#include "HttpTestServer.h"
#include "PlistOracle.h"
#include "TestRoot.h"

#include "app/StartupPaths.h"
#include "platform/PlistSettings.h"
#include "update/QCheckUpdate.h"
#include "update/QDownloadApp.h"
#include "update/QMajorUpdate.h"
#include "settings/QWipeSettings.h"
#include "update/BundleInstaller.h"
#include "update/QShowUpdate.h"
#include "update/UpdateArchive.h"
#include "update/UpdateSettings.h"
#include "update/UpdateVersion.h"
#include "update/VersionStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the update code through its own windows and functions and judges it by what is left on
// disk. For every test row init makes a fake root, a server and an installed bundle, and resets
// the globals that hold limits, deadlines and the current offer. A test then builds a bundle,
// signs it, perhaps changes it, zips it and publishes it under a route, in that order, because the
// signature covers the tree as it stood when signed. Tree digests taken before and after show
// whether an install was complete or a refusal left no mark. Message boxes are modal, so timers
// answer them from inside the nested event loop.
const QString Installed = QStringLiteral("/Applications/NorquilWipe.app");

// True only when the program started, ended within 60 seconds, did not crash and returned 0. A
// missing tool therefore gives false, just as a failed one does.
bool run(const QString &program, const QStringList &args, const QString &cwd = QString())
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    // The tool's errors go straight to the test's own error output, where they explain a false
    // result. Its standard output stays in the QProcess and is dropped.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Creates missing folders and replaces old content. An empty mode keeps the permissions that the
// process's umask gives. A failing QVERIFY leaves only this helper, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &data, QFile::Permissions mode = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    if (mode)
        f.setPermissions(mode);
}

// A missing or unreadable file gives an empty array, the same as an empty file. Comparisons with
// known content are therefore the meaningful ones.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives the link's text exactly as stored, relative or not, because a digest must tell "f" from an
// absolute path to the same file. A null string means that the path is not a readable link.
QString linkTarget(const QString &path)
{
    char buffer[4096];
    // readlink does not end the text with a zero byte, so the length n is what bounds it below.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

// A digest of a whole tree: every entry's name, type, mode, link target and content.
QByteArray treeDigest(const QString &dir)
{
    QStringList lines;
    // The Hidden and System filters bring in dot files and links with no target, which would
    // otherwise be skipped. Links to folders are listed but not entered, since following them is
    // not asked for.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat describes a link itself, where stat would describe its target and fail on a
        // dangling link.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return "unreadable";
        // The path is cut to the part below dir, so a bundle in the build folder and its installed
        // copy give equal digests. The mode is octal and includes the type bits: the program's
        // line starts with its relative path and 100755, followed by its content hash.
        QString line = path.mid(dir.size()) + QStringLiteral(" %1").arg(st.st_mode, 0, 8);
        if (S_ISLNK(st.st_mode))
            line += QStringLiteral(" -> ") + linkTarget(path);
        else if (S_ISREG(st.st_mode))
            line += QLatin1Char(' ')
                + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        lines << line;
    }
    // Folder iteration has no fixed order, so unsorted lines could give two digests for one tree.
    lines.sort();
    return QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Holds the paths of the two PEM files, not the keys themselves. Both are empty when the keys
// could not be made.
struct KeyPair
{
    QString privatePem;
    QString publicPem;
};

// Makes the private key first and derives the public one from it, so the two belong together. The
// folder must exist already, because openssl does not create it. Callers can test privatePem for
// failure.
KeyPair makeKeys(const QString &dir, const QString &name)
{
    KeyPair keys{dir + QLatin1Char('/') + name + QStringLiteral(".key"), dir + QLatin1Char('/') + name + QStringLiteral(".pub")};
    if (!run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", keys.privatePem})
        || !run(QStringLiteral("openssl"), {"pkey", "-in", keys.privatePem, "-pubout", "-out", keys.publicPem}))
        return {};
    return keys;
}

// An outer bundle as the build installs it, carrying the public key of its publisher.
void makeBundle(const QString &outer, const QByteArray &marker, const QString &publicKey)
{
    // The outer bundle holds the real program in a second bundle below Resources. The marker goes
    // into the program, the help page and the terms, so bundles made with different markers have
    // different digests.
    const QString macos = outer + QStringLiteral("/Contents/Resources/NorquilWipe.app/Contents/MacOS");
    writeFile(macos + QStringLiteral("/NorquilWipe"), "#!program " + marker + '\n',
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                  | QFile::ReadOther | QFile::ExeOther);
    writeFile(outer + QStringLiteral("/Contents/Resources/help/Index name with spaces.htm"), "<p>" + marker + "</p>");
    writeFile(outer + QStringLiteral("/Contents/Resources/Eula.txt"), "terms " + marker);
    // Copies the content of the public key file. The bundle names its publisher in this way even
    // when a test later signs it with another key.
    writeFile(outer + QStringLiteral("/Contents/Resources/UpdateKey.pem"), readFile(publicKey));
    // The target is relative to Resources, so the link still works after the bundle has been
    // unpacked or moved elsewhere.
    QFile::link(QStringLiteral("NorquilWipe.app/Contents/MacOS"), outer + QStringLiteral("/Contents/Resources/MacOS"));
}

// Runs the signing tool, whose path the build passes in as a macro. It must run after the last
// honest change to the bundle and before zipping, since later changes no longer agree with the
// signed manifest.
bool sign(const QString &bundle, const QString &version, const QString &privateKey)
{
    return run(QStringLiteral(NORQUIL_SIGN_TOOL), {"--key", privateKey, "--version", version, bundle});
}

// Runs inside the folder so that the names in the archive begin with NorquilWipe.app/. The -y
// option stores links as links, where zip would otherwise store the content they point to.
bool zipBundle(const QString &folder, const QString &zipPath)
{
    return run(QStringLiteral("zip"), {"-q", "-r", "-y", zipPath, "NorquilWipe.app"}, folder);
}

// Adds entries to an archive with python3's zipfile: (name, data, is a link).
bool addEntries(const QString &zipPath, const QList<std::tuple<QString, QByteArray, bool>> &entries)
{
    // Mode 'a' keeps the entries that are already there and adds the new ones behind them.
    QString script = QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'a')\n");
    for (const auto &[name, data, link] : entries) {
        // create_system 3 marks the entry as made on Unix, which gives the upper 16 bits of
        // external_attr their meaning as a file mode. 0o120777 is a link, with its target as the
        // data, and 0o100644 is a plain file. The data travels as hex so that any byte survives
        // the script. The name is pasted between single quotes, so it must hold no quote or
        // backslash.
        script += QStringLiteral("i=zipfile.ZipInfo(%1)\ni.create_system=3\ni.external_attr=(%2<<16)\n"
                                 "z.writestr(i,%3)\n")
                      .arg(QString::fromLatin1(("'" + name.toUtf8() + "'")), link ? "0o120777" : "0o100644",
                           QString::fromLatin1("bytes.fromhex('" + data.toHex() + "')"));
    }
    script += QStringLiteral("z.close()\n");
    return run(QStringLiteral("python3"), {"-c", script, zipPath});
}

// Makes an archive whose one entry inflates to `real` zero bytes while its local header and
// central directory both declare only `declared` bytes (python3's zipfile, sizes patched).
bool writeLyingArchive(const QString &zipPath, qint64 real, qint64 declared)
{
    // The single entry's local header starts at byte 0 and has its unpacked size at offset 22; the
    // central directory record has its own at offset 24. Both are overwritten after zipfile has
    // finished, while the compressed size, the checksum and the data stay true. With 32 << 20 and
    // 1000, an entry that inflates to 32 MiB claims 1,000 bytes in both places.
    const QString script = QStringLiteral(
        "import zipfile,struct,sys\n"
        "p,real,declared=sys.argv[1],int(sys.argv[2]),int(sys.argv[3])\n"
        "with zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('NorquilWipe.app/Contents/big',bytes(real))\n"
        "b=bytearray(open(p,'rb').read())\n"
        "struct.pack_into('<I',b,22,declared)\n"
        "c=b.rfind(b'PK\\x01\\x02')\n"
        "struct.pack_into('<I',b,c+24,declared)\n"
        "open(p,'wb').write(b)\n");
    return run(QStringLiteral("python3"), {"-c", script, zipPath, QString::number(real), QString::number(declared)});
}

// Hides a second end record in the comment of the archive's own end record: a reader that
// scans from the end takes the hidden one, a reader that checks the comment length the first.
bool hideSecondEndRecord(const QString &zipPath)
{
    // An end record without a comment is 22 bytes long and has its comment length at offset 20.
    // The copy is taken before that length is patched, so it still says 0 and reads as a complete
    // record at the end of the file. The first one now says 22 and also reads as complete.
    const QString script = QStringLiteral(
        "import struct,sys\n"
        "p=sys.argv[1]\n"
        "b=bytearray(open(p,'rb').read())\n"
        "e=b.rfind(b'PK\\x05\\x06')\n"
        "second=bytes(b[e:e+22])\n"
        "struct.pack_into('<H',b,e+20,len(second))\n"
        "open(p,'wb').write(bytes(b[:e+22])+second)\n");
    return run(QStringLiteral("python3"), {"-c", script, zipPath});
}

// Bytes a folder's files take on disk.
qint64 diskUse(const QString &dir)
{
    // Adds up allocated blocks rather than file lengths. st_blocks counts units of 512 bytes
    // whatever the file system's own block size. Space taken by the folders themselves is left
    // out.
    qint64 used = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st;
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0)
            used += qint64(st.st_blocks) * 512;
    }
    return used;
}

// Writes to whatever PreferencesPlistPath names at the time of the call, so init sets that path
// first. The sync puts the value on disk, where code that opens the file afresh can find it.
void setPreference(const QString &key, const QVariant &value)
{
    const auto settings = platform::openPlistSettings(PreferencesPlistPath);
    settings->setValue(key, value);
    settings->sync();
}

// Clears the store first so that nothing from an earlier version remains. A null string leaves it
// empty, which is how a store without VNo is made.
void setInstalledVersion(const QString &version)
{
    const auto store = OpenVersionStore();
    QVERIFY(store);
    store->clear();
    if (!version.isNull()) {
        store->setValue(QStringLiteral("VInfoType"), QStringLiteral("Major"));
        store->setValue(QStringLiteral("VNo"), version);
    }
    QVERIFY(SaveVersionStore(*store));
}

// Reads the store with a parser that is independent of the program's own, so a mistake shared by
// its writer and reader would still show. A parse error is printed, and what the reader returned
// goes to the caller's comparison.
QJsonObject storedVersion()
{
    QString error;
    const QJsonObject store = PlistOracle::read(VersionStorePath(), &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return store;
}

// Answers a message box that is up with OK; returns its text and informative text, "|"-separated.
QString answerBox()
{
    // Works only when called from a timer or another event, because the code that opened the box
    // is itself waiting inside the box's event loop. A null string means that no message box is
    // the active modal window.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return QString();
    // The texts are read before the click, since the click ends the box and its owner may then
    // destroy it.
    const QString seen = box->text() + QLatin1Char('|') + box->informativeText();
    box->button(QMessageBox::Ok)->click();
    return seen;
}

// The visible controls of the Software Update window that another control covers (by name): a
// control shows when it is the topmost child at its own centre.
QStringList coveredControls(QDownloadApp &window)
{
    // Only direct children are examined, and hidden ones cannot be covered. The image label is
    // left out of the check, though it can still be reported through a control that it covers.
    QStringList covered;
    for (QWidget *w : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || w->objectName() == QLatin1String("ThirdPageImageLabel"))
            continue;
        // childAt gives the innermost widget at that point, which may be a part of the control
        // itself. The isAncestorOf test below accepts that case.
        QWidget *top = window.childAt(w->geometry().center());
        if (top != w && !w->isAncestorOf(top))
            covered << w->objectName();
    }
    return covered;
}

// Answers every message box that comes up with OK and keeps the last one's texts.
struct LastBox
{
    // Keeps the text of the latest box, and stays empty while none has come up.
    QString text;
    QTimer timer;
    LastBox()
    {
        // The lambda writes to this object, so it must not outlive it. The timer is a member and
        // goes with the object, which ends the calls.
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const QString seen = answerBox();
            if (!seen.isEmpty())
                text = seen;
        });
        // Twenty milliseconds keeps the wait behind a box short, and the box's nested event loop
        // lets the timer fire.
        timer.start(20);
    }
};

// Searches the whole tree below parent and returns the object only if there is exactly one. Null
// means none or several, so waiting for a non-null result also checks that a window was not opened
// twice.
template <typename T>
T *onlyChild(QObject *parent)
{
    const auto found = parent->findChildren<T *>();
    return found.size() == 1 ? found.first() : nullptr;
}


// Writes an archive of many or deep entries with python3's zipfile: "deep" holds three folder
// chains of n levels below the bundle, "folders" n empty folders, "files" n empty files, "chains"
// n files each at the end of 59 folders that only its own path names.
bool writeEntryArchive(const QString &zipPath, const QString &kind, int n)
{
    // The entries have no data, so the archive stays small however many there are. With "deep" and
    // n = 63, a name has the bundle plus 63 folders, 64 names in all, and the folders between are
    // implied by the path alone. A "chains" name has one c folder and 58 x folders below the
    // bundle, then the file: 61 names, which stays under the depth limit of 64, so the size limit
    // is what it tests.
    const QString script = QStringLiteral(
        "import zipfile,sys\n"
        "p,kind,n=sys.argv[1],sys.argv[2],int(sys.argv[3])\n"
        "with zipfile.ZipFile(p,'w',zipfile.ZIP_STORED) as z:\n"
        "    def add(name,mode):\n"
        "        i=zipfile.ZipInfo(name)\n"
        "        i.create_system=3\n"
        "        i.external_attr=mode<<16\n"
        "        z.writestr(i,b'')\n"
        "    if kind=='deep':\n"
        "        for c in 'abc': add('NorquilWipe.app/'+(c+'/')*n,0o40755)\n"
        "    elif kind=='folders':\n"
        "        for k in range(n): add('NorquilWipe.app/d%06d/'%k,0o40755)\n"
        "    elif kind=='files':\n"
        "        for k in range(n): add('NorquilWipe.app/Contents/f%06d'%k,0o100644)\n"
        "    elif kind=='chains':\n"
        "        for k in range(n): add('NorquilWipe.app/c%04d/'%k+'x/'*58+'f',0o100644)\n");
    return run(QStringLiteral("python3"), {"-c", script, zipPath, kind, QString::number(n)});
}

// What a folder holds, hidden entries too.
QStringList entriesOf(const QString &dir)
{
    // Includes links without a target, so an empty list means that the folder is really empty. A
    // folder that does not exist gives an empty list as well.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Folders below a folder, counted without following links.
int foldersBelow(const QString &dir)
{
    int count = 0;
    QDirIterator it(dir, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// The listing itself holds a descriptor while it reads, which is counted too. Callers compare two
// counts or leave a wide margin, so this does not matter. The System filter is needed because
// descriptors of sockets and pipes appear as links to names that do not exist.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Lowers this process's open-file limit for a while (a Mac allows 256 by default).
struct FileLimit
{
    // The limits as they were, put back when the object goes. Its scope is thus the stretch of
    // code that runs under the low limit.
    rlimit saved{};
    explicit FileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        // Only the soft limit is lowered. The hard limit stays, because a process without
        // privileges could not raise it again when restoring.
        rlimit lowered = saved;
        // A soft limit above the hard one would be refused, so the smaller value is taken.
        lowered.rlim_cur = qMin(soft, saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

// Makes a chain of `depth` folders "d" below `top` with mkdirat, one descriptor at a time; every
// 1,000 levels a file and a link to `outside` stand beside the next folder.
bool makeDeepTree(const QString &top, int depth, const QString &outside)
{
    // Works relative to an open folder, because full paths would grow too long: 5,000 levels of
    // "/d" are 10,000 characters, more than the system accepts in one path.
    const QByteArray target = QFile::encodeName(outside);
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        // Level 0 counts too, so a depth of 5,000 gets a file and a link at levels 0, 1000, 2000,
        // 3000 and 4000.
        if (level % 1000 == 0) {
            const int file = ::openat(fd, "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // The steps run from left to right and stop at the first failure. The new file's
            // descriptor may or may not be open by then, hence the check before closing it.
            if (file < 0 || ::symlinkat(target.constData(), fd, "link") != 0 || ::mkdirat(fd, "d", 0755) != 0) {
                if (file >= 0)
                    ::close(file);
                ::close(fd);
                return false;
            }
            ::close(file);
        } else if (::mkdirat(fd, "d", 0755) != 0) {
            ::close(fd);
            return false;
        }
        // The child is opened while its parent is still open, since the name "d" means something
        // only relative to it. Closing the parent straight afterwards keeps the number of open
        // descriptors constant. A failed open makes fd negative, which ends the loop and gives
        // false below.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

// The root and the server are new for each test row, while the work folder and the publisher's
// keys serve the whole run. A test therefore needs its own names below the work folder, but may
// count on an untouched installed bundle.
class TestUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestRoot> root;
    // Held by pointer so that each row gets a fresh server with its own port, no routes and an
    // empty list of requests.
    std::unique_ptr<HttpTestServer> server;
    // Removed when the test object goes. Archives built for one row can be used again by the next.
    QTemporaryDir work;
    // The publisher's key pair. The installed bundle carries its public half, so updates must be
    // signed with its private half to be accepted.
    KeyPair keys;

private slots:
    // Makes the keys once, since they do not depend on a test's root. A failure here keeps the
    // tests from running.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        keys = makeKeys(work.path(), QStringLiteral("publisher"));
        QVERIFY(!keys.privatePem.isEmpty());
    }

    // Runs before every data row, not just once for each test function. The order matters: the
    // bundle needs the root, the preference path needs ResourcesDir, and setPreference needs both
    // that path and the server's port.
    void init()
    {
        // A failed transfer reports its error once.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        root = std::make_unique<TestRoot>();
        server = std::make_unique<HttpTestServer>();
        // The server begins to listen in its constructor, which cannot report a failure, so it is
        // checked here before its address is used.
        QVERIFY(server->isListening());
        makeBundle(root->host(Installed), "installed", keys.publicPem);
        ResourcesDir = root->host(Installed + QStringLiteral("/Contents/Resources"));
        PreferencesPlistPath = ResourcesDir + QStringLiteral("/Preferences.plist");
        setPreference(QStringLiteral("UpdateServer"), server->address());
        setInstalledVersion(QStringLiteral("2.5.0.0"));
        // Tests change the globals from here on, so each row starts again from known values. The
        // limit is 1 GiB, 1 << 30 bytes, and the deadline for a download is 30 minutes, 1,800,000
        // ms. The rows that test a deadline lower theirs to 1,500 ms.
        UpdateAvailable = false;
        ManualUpdateCheck = false;
        UpdateTimeoutMs = 30000;
        UnpackedSizeLimit = qint64(1) << 30;
        UpdateDeadlineMs = 30 * 60 * 1000;
        UpdateCheckDeadlineMs = 60 * 1000;
        UpdateInfo = {};
    }

    // The server and the root go after every row, so no route, recorded request or file reaches
    // the next one.
    void cleanup()
    {
        server.reset();
        root.reset();
    }

    void versionTable_data()
    {
        // A row gives the server's answer, the installed version and the kind of update expected,
        // where an empty kind stands for no offer. A null storeVersion leaves the store without a
        // version.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("storeVersion");
        QTest::addColumn<QString>("offered");
        const QString v = QStringLiteral("2.5.0.0");
        QTest::newRow("major") << QByteArray("3.0.0.0\n") << v << "Major";
        QTest::newRow("minor") << QByteArray("2.6.0.0") << v << "Minor";
        QTest::newRow("minor last digit") << QByteArray("  2.5.0.1  \r\n") << v << "Minor";
        QTest::newRow("minor third digit") << QByteArray("2.5.1.0") << v << "Minor";
        QTest::newRow("only the first line counts") << QByteArray("2.6.0.0\n9.9.9.9\n") << v << "Minor";
        QTest::newRow("a big digit in garbage") << QByteArray("3.x") << v << "";
        QTest::newRow("two-digit minor") << QByteArray("2.10.0.0") << v << "Minor";
        QTest::newRow("two-digit major") << QByteArray("10.0.0.0") << v << "Major";
        QTest::newRow("same") << QByteArray("2.5.0.0") << v << "";
        QTest::newRow("contains the installed") << QByteArray("2.5.0.0 beta") << v << "";
        QTest::newRow("older") << QByteArray("2.4.9.9") << v << "";
        QTest::newRow("much older") << QByteArray("1.9.0.0") << v << "";
        QTest::newRow("garbage") << QByteArray("garbage") << v << "";
        QTest::newRow("empty") << QByteArray() << v << "";
        // The first 7 characters are a newer version and 33 more follow, 40 in all, so a check
        // that looked only at the start would offer it.
        QTest::newRow("40 characters") << QByteArray("3.0.0.0").append(33, 'x') << v << "";
        QTest::newRow("store without VNo") << QByteArray("3.0.0.0") << QString() << "";
        QTest::newRow("newer than the build, installed already") << QByteArray("2.6.0.0") << "2.6.0.0" << "";
        // The installed version is the one of the same four numbers, never one that the line
        // merely contains.
        QTest::newRow("2.5.0.10 over an installed 2.5.0.1") << QByteArray("2.5.0.10") << "2.5.0.1" << "Minor";
        QTest::newRow("12.5.0.0 over an installed 2.5.0.0") << QByteArray("12.5.0.0") << v << "Major";
        QTest::newRow("the installed 2.5.0.1 itself") << QByteArray("2.5.0.1") << "2.5.0.1" << "";
        QTest::newRow("the installed 2.5.0.1 with a leading zero") << QByteArray("2.5.0.01") << "2.5.0.1" << "";
    }

    void versionTable()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, storeVersion);
        QFETCH(QString, offered);
        setInstalledVersion(storeVersion);
        server->route("/upgrade/nw/NW.txt", {200, "OK", body});
        ManualUpdateCheck = true;
        QWidget window;
        // Constructing the object starts the check, so the route, the store and the manual flag
        // must be in place before this line.
        auto *check = new QCheckUpdate(&window);
        // Connecting after the constructor is early enough. The answer arrives through the event
        // loop, which does not run until the wait below.
        QSignalSpy none(check, &QCheckUpdate::NoUpdates);
        if (offered.isEmpty()) {
            QVERIFY(none.wait(20000));
            QCOMPARE(UpdateAvailable, false);
            QVERIFY(!onlyChild<QShowUpdate>(check) && !onlyChild<QMajorUpdate>(check));
            // One request shows that a check which found nothing did not go on to fetch the
            // archive.
            QCOMPARE(server->requests, QList<QByteArray>{"/upgrade/nw/NW.txt"});
            return;
        }
        QDialog *dialog = nullptr;
        // The expression is evaluated again until it holds, and the assignment inside it leaves
        // the found window in dialog for the checks that follow. A wrong kind of window leaves it
        // null and runs into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = offered == QLatin1String("Major")
                                      ? static_cast<QDialog *>(onlyChild<QMajorUpdate>(check))
                                      : static_cast<QDialog *>(onlyChild<QShowUpdate>(check))) != nullptr, 20000);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        QVERIFY(check->isHidden());
        QVERIFY(UpdateAvailable);
        QCOMPARE(none.count(), 0);
        const QString line = QString::fromLatin1(body).split(QLatin1Char('\n')).first().trimmed();
        QCOMPARE(QString::fromLatin1(UpdateInfo.type), offered);
        QCOMPARE(QString::fromLatin1(UpdateInfo.version), line);
        QCOMPARE(QString::fromLatin1(UpdateInfo.label), offered + QStringLiteral(" Update"));
        const QString untrimmed = QString::fromLatin1(body).split(QLatin1Char('\n')).first().remove(QLatin1Char('\r'));
        QCOMPARE(dialog->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText(),
                 QStringLiteral("New version details: \nUpdate: Norquil Wipe ") + untrimmed + QStringLiteral("\n"));
        // Cancel drops the local version file.
        QVERIFY(QFile::exists(root->host(QString::fromLatin1(VersionFilePath))));
        dialog->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!QFile::exists(root->host(QString::fromLatin1(VersionFilePath))));
    }

    void manualCheckAfterAnEarlierFind()
    {
        // Once an update was found, a later check that finds nothing stays silent.
        server->route("/upgrade/nw/NW.txt", {200, "OK", "2.5.0.0"});
        // Stands for the earlier find. It must be set before the check is constructed, and it is
        // still true at the end.
        UpdateAvailable = true;
        ManualUpdateCheck = true;
        QWidget window;
        auto *check = new QCheckUpdate(&window);
        QSignalSpy none(check, &QCheckUpdate::NoUpdates);
        // The check is over when its dialog has been closed after the answer was read.
        QTRY_VERIFY_WITH_TIMEOUT(check->findChildren<QNetworkReply *>().isEmpty() && server->requests.size() == 1, 20000);
        // Looking for silence needs an end point: one request was received and no reply object is
        // left, so the check has finished and no signal is still to come.
        QCOMPARE(none.count(), 0);
        QVERIFY(UpdateAvailable);
    }

    // The preferences dialog's "Check for updates now": "no updates" only when the check ended
    // with nothing newer; a check that failed says so with its reason (a server that trickles the
    // version file is ended by the check's own deadline), and with no server set nothing is asked
    // and the user is told so.
    void manualCheckFromPreferences_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told"); // the message box's text and informative text
        // Nothing follows the bar when the box has no informative text, as in the first row.
        QTest::newRow("same version") << "same" << "There are no updates available.\n|";
        QTest::newRow("failed request") << "404" << "The check for updates failed.|Not Found";
        QTest::newRow("trickling version file") << "trickle" << "The check for updates failed.|The update server took too long to answer.";
        QTest::newRow("no server set") << "none" << "There is no update server to ask.|Set UpdateServer in Preferences.plist to the http address of the update server.";
        QTest::newRow("no http server set") << "file" << "There is no update server to ask.|Set UpdateServer in Preferences.plist to the http address of the update server.";
    }

    void manualCheckFromPreferences()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        if (kind == QLatin1String("same"))
            server->route("/upgrade/nw/NW.txt", {200, "OK", "2.5.0.0"});
        if (kind == QLatin1String("trickle")) {
            // 4,000 bytes announced, one every 100 ms: the stall timeout never fires.
            server->route("/upgrade/nw/NW.txt", {200, "OK", QByteArray("3.0.0.0\n").append(3992, ' '),
                                                 HttpTestServer::Mode::Trickle, {}, 1, 100});
            // At one byte every 100 ms the 4,000 bytes would need 400 seconds, so the deadline of
            // 1.5 seconds ends the check long before the body is complete.
            UpdateCheckDeadlineMs = 1500;
        }
        if (kind == QLatin1String("none"))
            setPreference(QStringLiteral("UpdateServer"), QString());
        if (kind == QLatin1String("file"))
            setPreference(QStringLiteral("UpdateServer"), QStringLiteral("file:///etc"));
        // Without a usable http address the check must end before any request is sent, which the
        // request count below confirms.
        const bool asks = kind != QLatin1String("none") && kind != QLatin1String("file");
        QWipeSettings dialog;
        QString boxText;
        QTimer answer;
        // The texts are appended rather than replaced, so a second box would make the string
        // longer and fail the comparison.
        connect(&answer, &QTimer::timeout, this, [&] { boxText += answerBox(); });
        answer.start(20);
        dialog.CheckUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!boxText.isEmpty(), 30000);
        // Waits until the network replies are gone, so the flag and the file are looked at after
        // the check has cleaned up.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChildren<QNetworkReply *>().isEmpty(), 20000);
        QCOMPARE(boxText, told);
        QCOMPARE(server->requests.size(), asks ? 1 : 0);
        QVERIFY(!ManualUpdateCheck);
        // After a completed check that found nothing new the version file may remain, so "same" is
        // exempt. The other kinds must leave none.
        QVERIFY(!QFile::exists(root->host(QString::fromLatin1(VersionFilePath))) || kind == QLatin1String("same"));
    }

    // A failed check ends without an offer and tells why (which only a manual check shows).
    void failedChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404") << "404" << "Not Found";
        QTest::newRow("closed port") << "closed" << "Connection refused";
        QTest::newRow("truncated body") << "truncated" << "Connection closed";
        QTest::newRow("never answers") << "silent" << "The update server took too long to answer.";
        QTest::newRow("oversized body") << "oversized" << "The version file is larger than this program accepts.";
        QTest::newRow("redirect not followed") << "redirect" << "Found";
        QTest::newRow("trickling without end") << "trickle" << "The update server took too long to answer.";
    }

    void failedChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QByteArray path = "/upgrade/nw/NW.txt";
        // Binding to a free port and closing it again gives a port number on which nothing
        // listens, so the connection is refused at once.
        if (kind == QLatin1String("closed")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            setPreference(QStringLiteral("UpdateServer"), QStringLiteral("http://127.0.0.1:%1").arg(port));
        } else if (kind == QLatin1String("truncated")) {
            server->route(path, {200, "OK", "3.0.0.0\n", HttpTestServer::Mode::Truncated});
        } else if (kind == QLatin1String("silent")) {
            UpdateTimeoutMs = 1500;
            server->route(path, {200, "OK", "3.0.0.0\n", HttpTestServer::Mode::Silent});
        } else if (kind == QLatin1String("oversized")) {
            // The body is 5,008 bytes long and starts with a valid newer version. Its length alone
            // is the reason to refuse it.
            server->route(path, {200, "OK", QByteArray("3.0.0.0\n").append(5000, ' ')});
        } else if (kind == QLatin1String("redirect")) {
            // The other path holds a newer version, so following the redirect would show twice: as
            // an offer and among the recorded requests.
            server->route(path, {302, "Found", "", HttpTestServer::Mode::Normal,
                                 "Location: " + server->address().toLatin1() + "/elsewhere/NW.txt\r\n"});
            server->route("/elsewhere/NW.txt", {200, "OK", "3.0.0.0\n"});
        } else if (kind == QLatin1String("trickle")) {
            // A byte every 100 ms, within the stall timeout: 400 s for the announced 4,000 bytes.
            UpdateCheckDeadlineMs = 1500;
            server->route(path, {200, "OK", QByteArray("3.0.0.0\n").append(3992, ' '), HttpTestServer::Mode::Trickle,
                                 {}, 1, 100});
        }
        // Set to true beforehand so that its change to false marks the end of the check. A failed
        // check clears it, whereas one that merely finds nothing leaves it set.
        UpdateAvailable = true;
        ManualUpdateCheck = true;
        QWidget window;
        auto *check = new QCheckUpdate(&window);
        QSignalSpy none(check, &QCheckUpdate::NoUpdates);
        QSignalSpy failed(check, &QCheckUpdate::CheckFailed);
        QTRY_VERIFY_WITH_TIMEOUT(!UpdateAvailable, 30000);
        QCOMPARE(none.count(), 0);
        // The failure is reported exactly once, with its reason as the signal's first argument,
        // and NoUpdates stays silent. A failure is thus not taken for being up to date.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), reason);
        QVERIFY(!onlyChild<QShowUpdate>(check) && !onlyChild<QMajorUpdate>(check));
        QVERIFY(!QFile::exists(root->host(QString::fromLatin1(VersionFilePath))));
        QVERIFY(!server->requests.contains("/elsewhere/NW.txt"));
    }

    // Versions compare field by field as numbers, whatever their width; what is not four decimal
    // numbers separated by dots, on either side, is never newer.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<int>("expected");
        // The enum values are turned into integers so that they fit the int column and print as
        // numbers when a row fails.
        const int none = int(OfferedUpdate::None), minor = int(OfferedUpdate::Minor), major = int(OfferedUpdate::Major);
        QTest::newRow("2.10 over 2.6") << "2.10.0.0" << "2.6.0.0" << minor;
        QTest::newRow("2.6 under 2.10") << "2.6.0.0" << "2.10.0.0" << none;
        QTest::newRow("10.0 over 9.9") << "10.0.0.0" << "9.9.9.9" << major;
        QTest::newRow("9.9 under 10.0") << "9.9.9.9" << "10.0.0.0" << none;
        QTest::newRow("2.6 under 10.0") << "2.6.0.0" << "10.0.0.0" << none;
        QTest::newRow("last field 10 over 9") << "2.5.0.10" << "2.5.0.9" << minor;
        QTest::newRow("third field 12 over 2") << "2.5.12.0" << "2.5.2.0" << minor;
        QTest::newRow("equal") << "2.5.0.0" << "2.5.0.0" << none;
        QTest::newRow("equal, leading zero") << "2.05.0.0" << "2.5.0.0" << none;
        QTest::newRow("leading zeros do not make it newer") << "002.5.0.0" << "2.5.0.1" << none;
        QTest::newRow("major") << "3.0.0.0" << "2.5.0.0" << major;
        QTest::newRow("older major") << "1.9.9.9" << "2.5.0.0" << none;
        // The first field has 20 digits and is larger than the highest unsigned 64-bit number,
        // 18446744073709551615. The comparison must not depend on converting it to an integer
        // type.
        QTest::newRow("numbers beyond 64 bits") << "99999999999999999999.0.0.0" << "2.5.0.0" << major;
        QTest::newRow("three fields") << "3.0.0" << "2.5.0.0" << none;
        QTest::newRow("five fields") << "3.0.0.0.0" << "2.5.0.0" << none;
        QTest::newRow("empty field") << "3..0.0" << "2.5.0.0" << none;
        QTest::newRow("letter in a field") << "3.x.0.0" << "2.5.0.0" << none;
        QTest::newRow("sign") << "+3.0.0.0" << "2.5.0.0" << none;
        QTest::newRow("text after it") << "3.0.0.0 beta" << "2.5.0.0" << none;
        // The first character is a digit outside ASCII. Unicode-aware digit tests would accept it,
        // but the version format does not.
        QTest::newRow("other digits") << QString::fromUtf8("\xef\xbc\x93.0.0.0") << "2.5.0.0" << none;
        QTest::newRow("empty") << "" << "2.5.0.0" << none;
        QTest::newRow("installed unreadable") << "3.0.0.0" << "garbage" << none;
        QTest::newRow("installed empty") << "3.0.0.0" << "" << none;
        // The text has 37 characters, and its last field is just a long zero. It would be a proper
        // newer version if the length were not limited.
        QTest::newRow("longer than 31") << "3.0.0.0" + QString(30, QLatin1Char('0')) << "2.5.0.0" << none;
    }

    void compareVersions()
    {
        QFETCH(QString, offered);
        QFETCH(QString, installed);
        QFETCH(int, expected);
        QCOMPARE(int(CompareVersions(offered, installed)), expected);
    }

    // The whole road: check, the minor-update dialog, Update, download, install, OK. Versions
    // compare as numbers: 2.10 is newer than the build's 2.5 and the installed 2.9.
    void fullInstall_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("installed");
        QTest::newRow("2.6 over 2.5") << "2.6.0.0" << "2.5.0.0";
        QTest::newRow("2.10 over 2.9") << "2.10.0.0" << "2.9.0.0";
    }

    void fullInstall()
    {
        QFETCH(QString, version);
        QFETCH(QString, installed);
        setInstalledVersion(installed);
        // Each row builds in a folder of its own, because zip would add to an archive left by the
        // other row.
        const QString build = work.path() + QStringLiteral("/full-") + version;
        makeBundle(build + QStringLiteral("/NorquilWipe.app"), "new " + version.toLatin1(), keys.publicPem);
        QVERIFY(sign(build + QStringLiteral("/NorquilWipe.app"), version, keys.privatePem));
        QVERIFY(zipBundle(build, build + QStringLiteral("/NorquilWipe.zip")));
        // Taken after signing, so the manifest and the signature are part of what must arrive.
        const QByteArray published = treeDigest(build + QStringLiteral("/NorquilWipe.app"));
        server->route("/upgrade/nw/NW.txt", {200, "OK", version.toLatin1() + "\n"});
        server->route("/upgrade/nw/NorquilWipe.zip", {200, "OK", readFile(build + QStringLiteral("/NorquilWipe.zip"))});

        QWidget window;
        auto *check = new QCheckUpdate(&window);
        // The download window is made as a child of the offer, and the offer as a child of the
        // check. The search starts at the right parent each time.
        QShowUpdate *offer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((offer = onlyChild<QShowUpdate>(check)) != nullptr, 20000);
        offer->UpdateButton->click();
        // Looked up straight after the click, without waiting, so the button must create the
        // window before its handler returns.
        QDownloadApp *download = onlyChild<QDownloadApp>(offer);
        QVERIFY(download);
        QVERIFY(download->isVisible());
        QCOMPARE(download->windowTitle(), QStringLiteral("Software Update"));
        QString boxText;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] { boxText += answerBox(); });
        answer.start(20);
        // Also ends when a message box appears, so a refused update fails at once with its text
        // instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(download->OkButton->isVisible() || !boxText.isEmpty(), 60000);
        answer.stop();
        QCOMPARE(boxText, QString());
        QVERIFY(download->RestartLabel->isVisible());
        QVERIFY(!download->ExeDownLoadProgressBar->isVisible());
        QVERIFY(download->TimeElapsedLabel->text().startsWith(QLatin1String("Time Elapsed: ")));

        // Equal digests mean that names, modes, links and contents all came through zipping,
        // download, unpacking and the swap unchanged.
        QCOMPARE(treeDigest(root->host(Installed)), published);
        QCOMPARE(QFileInfo(root->host(Installed)).permissions() & QFile::WriteOther, QFile::Permissions());
        // The bundle must be the only entry, so the private folder used for the swap has gone too.
        QVERIFY(QDir(root->host(QStringLiteral("/Applications"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                == QStringList{QStringLiteral("NorquilWipe.app")});
        QVERIFY(!QFile::exists(root->host(QString::fromLatin1(ExtractedAppPath))));
        // Not yet confirmed: the store still names the old version.
        QCOMPARE(storedVersion().value(QStringLiteral("VNo")).toString(), installed);

        // The click is queued so that it happens once exec is running, because quitting an event
        // loop that has not started has no effect. OK then ends the application loop with 0, and
        // the store is written by the time exec returns.
        QTimer::singleShot(0, download->OkButton, &QPushButton::click);
        QCOMPARE(QCoreApplication::exec(), 0);
        const QJsonObject store = storedVersion();
        QCOMPARE(store.value(QStringLiteral("VNo")).toString(), version);
        QCOMPARE(store.value(QStringLiteral("VInfoType")).toString(), QStringLiteral("Minor"));
        QCOMPARE(store.value(QStringLiteral("VUpdate")).toString(), QStringLiteral("Minor Update"));

        // The installed program now reports the new version: the same offer is no longer made.
        // (The new bundle's preference file names no server yet.)
        setPreference(QStringLiteral("UpdateServer"), server->address());
        ManualUpdateCheck = true;
        // The first check left this true, and a later check that finds nothing is silent in that
        // case. Without the reset the wait for NoUpdates would time out.
        UpdateAvailable = false;
        auto *again = new QCheckUpdate(&window);
        QSignalSpy none(again, &QCheckUpdate::NoUpdates);
        QVERIFY(none.wait(20000));
        QVERIFY(!onlyChild<QShowUpdate>(again));
    }

    void refusedUpdates_data()
    {
        QTest::addColumn<QString>("kind");
        // Compared as a beginning, so a row can leave out an ending that differs from run to run.
        // An empty text means that no box may appear.
        QTest::addColumn<QString>("shown"); // the message box's text and informative text
        const QString refused = QStringLiteral("The update of Norquil Wipe cannot be installed.|");
        QTest::newRow("404") << "404" << "Failed: Not Found|";
        QTest::newRow("truncated") << "truncated" << "";
        QTest::newRow("not a zip") << "garbage" << refused + "The downloaded file is not a zip archive.";
        QTest::newRow("dot-dot name") << "dotdot" << refused + "The archive holds a name outside the application bundle: NorquilWipe.app/../../../../private/evil";
        // Ends with the first slash because the rest of the name is the temporary path of the fake
        // root.
        QTest::newRow("absolute name") << "absolute" << refused + "The archive holds a name outside the application bundle: /";
        // The link is added to the archive after signing, so it is refused as an unlisted entry
        // before its target matters. A signed link that leads outside is tested in
        // signedManifestRules.
        QTest::newRow("link leading out") << "linkout" << refused + "The bundle holds entries that its manifest does not list.";
        QTest::newRow("file through a link") << "through" << refused + "The archive places NorquilWipe.app/Contents/out/evil below a link.";
        QTest::newRow("listed file missing") << "missing" << refused + "The bundle lacks Contents/Resources/Eula.txt.";
        QTest::newRow("one file more") << "extra" << refused + "The bundle holds entries that its manifest does not list.";
        QTest::newRow("changed file") << "changed" << refused + "Contents/Resources/Eula.txt does not match the signed manifest.";
        QTest::newRow("signed by another key") << "otherkey" << refused + "The update's signature does not verify.";
        QTest::newRow("unsigned") << "unsigned" << refused + "The update is not signed.";
        QTest::newRow("other version than offered") << "mismatch" << refused + "The update holds version 2.7.0.0, not the version 2.6.0.0 that was offered.";
        QTest::newRow("older than installed") << "older" << refused + "The update's version 2.6.0.0 is not newer than the installed version 2.7.0.0.";
        QTest::newRow("older than installed 2.10") << "older 2.10.0.0" << refused + "The update's version 2.6.0.0 is not newer than the installed version 2.10.0.0.";
        QTest::newRow("older than installed 10.0") << "older 10.0.0.0" << refused + "The update's version 2.6.0.0 is not newer than the installed version 10.0.0.0.";
        QTest::newRow("two directories") << "twoends" << refused + "The archive holds more than one directory.";
        QTest::newRow("sizes that lie") << "liar" << refused + "The archive is too large when unpacked.";
    }

    void refusedUpdates()
    {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        // The folder takes the row's name, so a changed bundle or archive cannot leak into another
        // row.
        const QString build = work.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag());
        const QString bundle = build + QStringLiteral("/NorquilWipe.app");
        const QString zip = build + QStringLiteral("/NorquilWipe.zip");
        makeBundle(bundle, "bad", keys.publicPem);
        QString version = QStringLiteral("2.6.0.0");
        // Starts as the publisher's pair. For "otherkey" a stranger signs instead, while the
        // bundle still carries the publisher's public key, so the signature is well formed but
        // belongs to someone else.
        KeyPair signer = keys;
        // makeBundle has already created the build folder, which openssl needs for writing its key
        // files.
        if (kind == QLatin1String("otherkey"))
            signer = makeKeys(build, QStringLiteral("stranger"));
        if (kind == QLatin1String("mismatch"))
            version = QStringLiteral("2.7.0.0");
        if (kind == QLatin1String("older"))
            setInstalledVersion(QStringLiteral("2.7.0.0"));
        else if (kind.startsWith(QLatin1String("older ")))
            setInstalledVersion(kind.mid(6));
        // Signing comes before the changes below, so that the manifest still describes the honest
        // tree and each change is a departure from it.
        if (kind != QLatin1String("unsigned"))
            QVERIFY(sign(bundle, version, signer.privatePem));
        if (kind == QLatin1String("missing"))
            QVERIFY(QFile::remove(bundle + QStringLiteral("/Contents/Resources/Eula.txt")));
        if (kind == QLatin1String("extra"))
            writeFile(bundle + QStringLiteral("/Contents/Resources/planted"), "x");
        if (kind == QLatin1String("changed"))
            writeFile(bundle + QStringLiteral("/Contents/Resources/Eula.txt"), "terms BAD");
        // From here on the archive itself is changed. Names such as those with dot-dot could not
        // be made by zipping a real folder.
        QVERIFY(zipBundle(build, zip));
        const QString outside = root->host(QStringLiteral("/private/evil"));
        // Enough dot-dot parts to climb out of the folder that the archive is unpacked into.
        if (kind == QLatin1String("dotdot"))
            QVERIFY(addEntries(zip, {{QStringLiteral("NorquilWipe.app/../../../../private/evil"), "x", false}}));
        if (kind == QLatin1String("absolute"))
            QVERIFY(addEntries(zip, {{outside, "x", false}}));
        if (kind == QLatin1String("linkout"))
            QVERIFY(addEntries(zip, {{QStringLiteral("NorquilWipe.app/Contents/out"), root->host("/private").toUtf8(), true}}));
        // The order matters: the link comes first, so a later entry can name a file below it.
        if (kind == QLatin1String("through"))
            QVERIFY(addEntries(zip, {{QStringLiteral("NorquilWipe.app/Contents/out"), root->host("/private").toUtf8(), true},
                                     {QStringLiteral("NorquilWipe.app/Contents/out/evil"), "x", false}}));
        if (kind == QLatin1String("twoends"))
            QVERIFY(hideSecondEndRecord(zip));
        // The limit is lowered to 1 MiB, against 32 MiB of real data and a declared size of 1,000
        // bytes. The honest archive is replaced, because the script opens the file for writing
        // anew.
        if (kind == QLatin1String("liar")) {
            UnpackedSizeLimit = 1 << 20;
            QVERIFY(writeLyingArchive(zip, 32 << 20, 1000));
        }
        QByteArray body = readFile(zip);
        if (kind == QLatin1String("garbage"))
            body = "this is not an archive";

        HttpTestServer::Route route{200, "OK", body};
        if (kind == QLatin1String("truncated"))
            route.mode = HttpTestServer::Mode::Truncated;
        // The 404 row simply has no route, and the server answers unknown paths that way.
        if (kind != QLatin1String("404"))
            server->route("/upgrade/nw/NorquilWipe.zip", route);

        // Covers the whole Applications folder, so a leftover private folder would show as well as
        // a changed bundle.
        const QByteArray before = treeDigest(root->host(QStringLiteral("/Applications")));
        const QByteArray storeBefore = readFile(VersionStorePath());
        // Stands in for the check that normally comes first: the download takes the offered
        // version from here, and the archive must hold that same version.
        SetUpdateInfo(OfferedUpdate::Minor, QStringLiteral("2.6.0.0"));
        // Must be running before the download can fail, because the box blocks the code that opens
        // it until it is answered.
        LastBox box;
        const QString &boxText = box.text;
        QDownloadApp download(nullptr);
        download.show();
        QTRY_VERIFY_WITH_TIMEOUT(server->requests.contains("/upgrade/nw/NorquilWipe.zip"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(download.DownLoadProgressLabel->text().startsWith(QLatin1String("Failed: ")), 60000);
        if (!shown.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!boxText.isEmpty(), 20000);
            // Prints the real text on a mismatch, which the plain macro would not.
            QVERIFY2(boxText.startsWith(shown), qPrintable(boxText));
        } else
            QCOMPARE(boxText, QString());
        QVERIFY(!download.OkButton->isVisible());
        QVERIFY(!download.ExeDownLoadProgressBar->isVisible());
        // The refusal shows, and leaves a way to close the window.
        QVERIFY(download.DownLoadProgressLabel->isVisible());
        // The failure texts and the Close button share the window with controls from other stages,
        // so being visible is not enough. None may lie under another.
        QCOMPARE(coveredControls(download), QStringList());
        QVERIFY(download.CancelButton->isVisible());
        QCOMPARE(download.CancelButton->text(), QStringLiteral("Close"));
        download.CancelButton->click();
        QVERIFY(!download.isVisible());

        QCOMPARE(treeDigest(root->host(QStringLiteral("/Applications"))), before);
        QCOMPARE(readFile(VersionStorePath()), storeBefore);
        // The path that the dot-dot, absolute and linked entries aim at. A file here would mean
        // that something was written outside the bundle.
        QVERIFY(!QFile::exists(outside));
        QVERIFY(!QFileInfo::exists(root->host(QString::fromLatin1(ExtractedAppPath))));
        QVERIFY(!QFileInfo::exists(root->host(QStringLiteral("/var/tmp/Norquil/NorquilWipe.zip"))));
    }

    // The unpacked limit holds on the bytes written, whatever the archive declares: an entry that
    // declares 1,000 bytes and inflates to 64 MiB is refused once the limit is reached, with no
    // more than the limit on disk.
    void lyingSizesBoundWhatIsWritten()
    {
        const QString zip = work.path() + QStringLiteral("/liar.zip");
        QVERIFY(writeLyingArchive(zip, 64 << 20, 1000));
        // The archive itself is smaller than the limit, so its download size cannot be the reason
        // for the refusal.
        QVERIFY(QFileInfo(zip).size() < (1 << 20));
        UnpackedSizeLimit = 1 << 20;
        QTemporaryDir into(work.path() + QStringLiteral("/unpack-XXXXXX"));
        QString error;
        QVERIFY(!UnpackUpdateArchive(zip, into.path(), &error));
        QCOMPARE(error, QStringLiteral("The archive is too large when unpacked."));
        const qint64 used = diskUse(into.path());
        // More than 0 shows that unpacking had begun, so the refusal came from counting written
        // bytes and not from the declared sizes. The extra 64 KiB allow for rounding up to whole
        // disk blocks.
        QVERIFY2(used > 0 && used <= UnpackedSizeLimit + 65536, qPrintable(QString::number(used)));
    }

    // The swap is one atomic exchange: stopped right after it (as a kill would stop it), the
    // installed bundle is the new one, whole and runnable; the old one waits in the private
    // folder, which the next start removes.
    void swapStoppedMidway()
    {
        const QString build = work.path() + QStringLiteral("/midway");
        const QString bundle = build + QStringLiteral("/NorquilWipe.app");
        makeBundle(bundle, "new 2.6", keys.publicPem);
        QVERIFY(sign(bundle, QStringLiteral("2.6.0.0"), keys.privatePem));
        const QByteArray published = treeDigest(bundle);
        const QByteArray old = treeDigest(root->host(Installed));
        // The installer asks this hook right after the exchange, and the answer true makes it stop
        // there without cleaning up.
        UpdateInterruptedAfterSwap = [] { return true; };
        QString error;
        const bool installed = InstallUpdateBundle(bundle, root->host(Installed), QStringLiteral("2.5.0.0"),
                                                   QStringLiteral("2.6.0.0"), &error);
        // Cleared before the first check, because a failing check leaves the function and the hook
        // would then stop the installs of later tests.
        UpdateInterruptedAfterSwap = nullptr;
        QVERIFY2(installed, qPrintable(error));
        const QString program = root->host(Installed + QStringLiteral("/Contents/Resources/NorquilWipe.app/Contents/MacOS/NorquilWipe"));
        QCOMPARE(treeDigest(root->host(Installed)), published);
        QVERIFY(QFileInfo(program).isExecutable());
        const QDir applications(root->host(QStringLiteral("/Applications")));
        const QStringList left = applications.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Two entries are left: the installed bundle and the private folder that holds the old
        // one. Its name is not known, so it is taken as the entry that is not NorquilWipe.app.
        QCOMPARE(left.size(), 2);
        const QString stage = applications.filePath(left.first() == QLatin1String("NorquilWipe.app") ? left.last() : left.first());
        QCOMPARE(treeDigest(stage + QStringLiteral("/NorquilWipe.app")), old);

        // The next start finishes it.
        ResourcesDir = root->host(Installed + QStringLiteral("/Contents/Resources"));
        // Removes the private folder and leaves the new bundle alone. It does not roll back to the
        // old one.
        FinishInterruptedUpdate(InstalledOuterBundle());
        QCOMPARE(applications.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"NorquilWipe.app"});
        QCOMPARE(treeDigest(root->host(Installed)), published);
    }

    // A server that trickles the archive (a few bytes at a time, never stalling long enough for
    // the stall timeout) is ended by the overall deadline, and by Cancel.
    void tricklingDownloadEnds_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("deadline") << false;
        QTest::newRow("cancel") << true;
    }

    void tricklingDownloadEnds()
    {
        QFETCH(bool, cancel);
        server->route("/upgrade/nw/NorquilWipe.zip",
                      {200, "OK", QByteArray(100000, 'x'), HttpTestServer::Mode::Trickle});
        // The server sends 100 bytes every 100 ms, so 100,000 bytes would take about 100 seconds.
        // The deadline row stops after 1.5 seconds. The cancel row gets 60 seconds, so a quick end
        // there can only come from the button.
        UpdateDeadlineMs = cancel ? 60000 : 1500;
        SetUpdateInfo(OfferedUpdate::Minor, QStringLiteral("2.6.0.0"));
        const QByteArray before = treeDigest(root->host(QStringLiteral("/Applications")));
        LastBox box;
        const QString &boxText = box.text;
        QDownloadApp download(nullptr);
        download.show();
        QElapsedTimer clock;
        clock.start();
        // Waits for the first bytes, so that the download is really under way when it is cancelled
        // or runs out of time.
        QTRY_VERIFY_WITH_TIMEOUT(download.ExeDownLoadProgressBar->value() > 0, 20000);
        QVERIFY(download.CancelButton->isVisible());
        QCOMPARE(download.CancelButton->text(), QStringLiteral("Cancel"));
        QVERIFY(download.ExeDownLoadProgressBar->isVisible() && download.DownLoadLabel->isVisible());
        QCOMPARE(coveredControls(download), QStringList());
        if (cancel) {
            download.CancelButton->click();
            QVERIFY(!download.isVisible());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(download.DownLoadProgressLabel->text() == QLatin1String("Failed: The download took too long."), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(boxText, QStringLiteral("Failed: The download took too long.|"), 20000);
            // The window can be closed with its own button.
            QVERIFY(download.CancelButton->isVisible());
            QCOMPARE(download.CancelButton->text(), QStringLiteral("Close"));
            download.CancelButton->click();
            QVERIFY(!download.isVisible());
        }
        // Well below both the 60-second deadline and the 100 seconds that the whole body would
        // need.
        QVERIFY(clock.elapsed() < 15000);
        // Until the reply has gone it could still write, so the check for a leftover file comes
        // after it.
        QTRY_VERIFY_WITH_TIMEOUT(download.findChildren<QNetworkReply *>().isEmpty(), 20000);
        QVERIFY(!QFileInfo::exists(root->host(QStringLiteral("/var/tmp/Norquil/NorquilWipe.zip"))));
        QCOMPARE(treeDigest(root->host(QStringLiteral("/Applications"))), before);
        QVERIFY(!download.OkButton->isVisible());
    }

    // Manifests written by hand and signed with openssl: the installer's rules on what a signed
    // manifest may say, whoever signed it.
    void signedManifestRules_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("links"); // "name=target" made in Contents/
        QTest::addColumn<QString>("error");
        // The hash of the single byte that the test writes into Contents/f, so that the base lines
        // describe a real tree.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex());
        // A line holds type, octal mode, a third field and the path. The third field is "-" for a
        // folder, the content hash for a file and the target for a link.
        const QStringList base{"d 755 - Contents", "d 755 - Contents/_CodeSignature", "f 644 " + sha + " Contents/f"};
        const QString malformed = QStringLiteral("The bundle's manifest is malformed.");
        const QString outside = QStringLiteral("A link in the bundle leads outside it.");
        QTest::newRow("accepted") << base << QStringList() << QString();
        QTest::newRow("inner link accepted") << base + QStringList{"l 777 f Contents/l"} << QStringList{"l=f"} << QString();
        QTest::newRow("link out") << base + QStringList{"l 777 ../../x Contents/l"} << QStringList{"l=../../x"} << outside;
        QTest::newRow("absolute link") << base + QStringList{"l 777 /etc Contents/l"} << QStringList{"l=/etc"} << outside;
        // Link a points to the bundle's top folder, which is still inside. Read as text, a/.. in b
        // gives Contents; followed through a, it gives the folder above the bundle. The rule must
        // therefore resolve links and not only shorten paths.
        QTest::newRow("through a link") << base + QStringList{"l 777 .. Contents/a", "l 777 a/.. Contents/b"}
                                        << QStringList{"a=..", "b=a/.."} << outside;
        // The content matches its hash, so the mode 4755 alone makes the manifest malformed. A
        // valid signature does not permit it.
        QTest::newRow("set-user-ID") << QStringList{base[0], base[1], "f 4755 " + sha + " Contents/f"} << QStringList() << malformed;
        QTest::newRow("dot-dot path") << base + QStringList{"f 644 " + sha + " Contents/../g"} << QStringList() << malformed;
        // The line for Contents is left out while entries below it are listed.
        QTest::newRow("parent not listed") << QStringList{base[1], base[2]} << QStringList() << malformed;
    }

    void signedManifestRules()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, links);
        QFETCH(QString, error);
        const QString bundle = work.path() + QStringLiteral("/rules/") + QString::fromLatin1(QTest::currentDataTag())
            + QStringLiteral("/NorquilWipe.app");
        writeFile(bundle + QStringLiteral("/Contents/f"), "x");
        // The part after "=" is the target and the part before it the name. The target is stored
        // as written, so relative and outward links are made as they stand.
        for (const QString &link : links)
            QVERIFY(QFile::link(link.section(QLatin1Char('='), 1), bundle + QStringLiteral("/Contents/") + link.section(QLatin1Char('='), 0, 0)));
        // Sorts by the path, the last field of a line, and compares UTF-8 bytes. QString's own
        // order works on UTF-16 units and can differ for some characters.
        std::sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
            return a.section(QLatin1Char(' '), -1).toUtf8() < b.section(QLatin1Char(' '), -1).toUtf8();
        });
        const QString manifest = bundle + QStringLiteral("/Contents/_CodeSignature/Manifest");
        writeFile(manifest, "norquil-bundle-manifest 1\nversion 2.6.0.0\n" + lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        // Signs the manifest's bytes themselves, which is what -rawin asks for, and puts the
        // signature next to it.
        QVERIFY(run(QStringLiteral("openssl"), {"pkeyutl", "-sign", "-inkey", keys.privatePem, "-rawin", "-in", manifest,
                                                "-out", manifest + QStringLiteral(".sig")}));
        // Both digests are taken before the installer touches anything. Accepted rows are compared
        // with the first and refused rows with the second.
        const QByteArray published = treeDigest(bundle);
        const QByteArray before = treeDigest(root->host(QStringLiteral("/Applications")));
        QString reason;
        // Calls the installer directly, so these rules are tested without an archive or a download
        // in between.
        const bool installed = InstallUpdateBundle(bundle, root->host(Installed), QStringLiteral("2.5.0.0"),
                                                   QStringLiteral("2.6.0.0"), &reason);
        QCOMPARE(reason, error);
        QCOMPARE(installed, error.isEmpty());
        // An accepted bundle must equal the installed one. For a refused one the whole
        // Applications folder must be unchanged, which also rules out leftovers.
        QCOMPARE(treeDigest(root->host(error.isEmpty() ? Installed : QStringLiteral("/Applications"))),
                 error.isEmpty() ? published : before);
    }

    void serverSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::newRow("absent") << QString() << QString();
        // The slash at the end is dropped, so a path beginning with a slash can be appended.
        QTest::newRow("local with port") << "http://127.0.0.1:8080/" << "http://127.0.0.1:8080";
        QTest::newRow("with a path") << "http://127.0.0.1/x" << QString();
        QTest::newRow("other scheme") << "file:///etc" << QString();
        QTest::newRow("user information") << "http://u:p@127.0.0.1" << QString();
    }

    void serverSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        setPreference(QStringLiteral("UpdateServer"), setting);
        QCOMPARE(UpdateServerAddress(), address);
    }

    void updateFolderIsMadeAfresh()
    {
        // A planted link at the folder's name is removed, never followed.
        const QString target = root->host(QStringLiteral("/private/target"));
        QDir().mkpath(target);
        // This file shows the difference: removing the link leaves it alone, while emptying the
        // folder through the link would delete it.
        writeFile(target + QStringLiteral("/keep"), "keep");
        const QString folder = root->host(QStringLiteral("/var/tmp/Norquil"));
        QVERIFY(QFile::link(target, folder));
        QVERIFY(MakeUpdateFolder());
        QCOMPARE(readFile(target + QStringLiteral("/keep")), QByteArray("keep"));
        QFileInfo made(folder);
        // isDir follows links and would be true for the planted one as well, so the second test is
        // the one that tells them apart.
        QVERIFY(made.isDir() && !made.isSymLink());
        // Group and others may neither list nor enter the folder, since downloaded and unpacked
        // data pass through it before they are checked.
        QCOMPARE(made.permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup),
                 QFile::Permissions());
    }

    // Every entry counts against the unpacked limit, a block at least, and so does every folder
    // an entry's path makes on the way; a path deeper than 64 names is refused before anything is
    // written.
    void archiveEntriesAreBounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("limitBlocks"); // 0: the default limit
        QTest::addColumn<QString>("error");
        const QString deep = QStringLiteral("The archive holds a path more than 64 levels deep.");
        const QString large = QStringLiteral("The archive is too large when unpacked.");
        // The bundle's own name counts, so 63 folders below it make 64 names and are accepted,
        // while 64 folders make 65 and are refused.
        QTest::newRow("64 names") << "deep" << 63 << qint64(0) << QString();
        QTest::newRow("65 names") << "deep" << 64 << qint64(0) << deep;
        QTest::newRow("32,000 levels") << "deep" << 32000 << qint64(0) << deep;
        QTest::newRow("folders within the limit") << "folders" << 50 << qint64(100) << QString();
        QTest::newRow("folders over the limit") << "folders" << 200 << qint64(100) << large;
        QTest::newRow("empty files over the limit") << "files" << 200 << qint64(100) << large;
        // Thirty entries alone would fit into 100 blocks. Their paths name 59 folders each below
        // the bundle, 1,770 in all, so the folders must be counted for the limit to hold.
        QTest::newRow("folders made on the way") << "chains" << 30 << qint64(100) << large;
    }

    void archiveEntriesAreBounded()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(qint64, limitBlocks);
        QFETCH(QString, error);
        const QString zip = work.path() + QStringLiteral("/entries-") + kind + QString::number(count) + QStringLiteral(".zip");
        QVERIFY(writeEntryArchive(zip, kind, count));
        // The archives are small, so a limit on the download would not catch them.
        QVERIFY(QFileInfo(zip).size() < (1 << 20));
        // Turns blocks into bytes with the unpacker's own block size, so the rows stay right if
        // that size changes.
        if (limitBlocks)
            UnpackedSizeLimit = limitBlocks * UnpackBlockSize;
        QTemporaryDir into(work.path() + QStringLiteral("/unpack-XXXXXX"));
        QString reason;
        const bool unpacked = UnpackUpdateArchive(zip, into.path(), &reason);
        QCOMPARE(reason, error);
        QCOMPARE(unpacked, error.isEmpty());
        if (unpacked) {
            // Looks for the last entry written: for "deep" the end of the third chain, c, and for
            // 50 folders d000049, the number padded to six digits.
            const QString deepest = kind == QLatin1String("deep")
                ? QStringLiteral("/NorquilWipe.app/") + QStringLiteral("c/").repeated(count)
                : QStringLiteral("/NorquilWipe.app/d%1").arg(count - 1, 6, 10, QLatin1Char('0'));
            QVERIFY(QFileInfo(into.path() + deepest).isDir());
        } else if (kind == QLatin1String("chains")) {
            // Refused while unpacking, at the first folder over the limit.
            const int made = foldersBelow(into.path());
            // Some folders exist, so the refusal came during the work, and there are no more than
            // the 100 that the limit allows.
            QVERIFY2(made > 0 && made <= limitBlocks, qPrintable(QString::number(made)));
        } else {
            // These archives are refused on their listed entries alone, before anything is
            // written.
            QCOMPARE(entriesOf(into.path()), QStringList());
        }
        QVERIFY(RemoveTree(into.path()));
    }

    // An archive of three folder chains 32,000 levels deep is refused before anything is
    // unpacked; the update folder is left empty, and the next, signed update installs.
    void deepFoldersLeaveNothingBehind()
    {
        // Holds for the whole test. Code that kept one descriptor open for each level could not
        // handle 32,000 levels under it.
        FileLimit limit(256);
        // Makes sure that at least half of the lowered limit is free, so a failure below points to
        // the update code and not to the test's own files.
        QVERIFY(openDescriptors() < 128);
        const QString build = work.path() + QStringLiteral("/deep");
        QDir().mkpath(build);
        const QString deepZip = build + QStringLiteral("/deep.zip");
        QVERIFY(writeEntryArchive(deepZip, QStringLiteral("deep"), 32000));
        QVERIFY(QFileInfo(deepZip).size() < (1 << 20));
        server->route("/upgrade/nw/NorquilWipe.zip", {200, "OK", readFile(deepZip)});
        const QByteArray before = treeDigest(root->host(QStringLiteral("/Applications")));
        const QString folder = root->host(QStringLiteral("/var/tmp/Norquil"));
        SetUpdateInfo(OfferedUpdate::Minor, QStringLiteral("2.6.0.0"));
        {
            // The block destroys the first window and its box watcher before the second update
            // starts, so the text kept from the refusal cannot be taken for the later one.
            LastBox box;
            QDownloadApp download(nullptr);
            download.show();
            QTRY_VERIFY_WITH_TIMEOUT(!box.text.isEmpty(), 120000);
            QCOMPARE(box.text, QStringLiteral("The update of Norquil Wipe cannot be installed.|"
                                              "The archive holds a path more than 64 levels deep."));
            // The window gives a short form, while the box above gives the reason.
            QCOMPARE(download.DownLoadProgressLabel->text(), QStringLiteral("Failed: The update cannot be installed."));
        }
        QCOMPARE(entriesOf(folder), QStringList());
        QCOMPARE(treeDigest(root->host(QStringLiteral("/Applications"))), before);

        // The next update makes its folder afresh and installs.
        const QString bundle = build + QStringLiteral("/NorquilWipe.app");
        makeBundle(bundle, "new 2.6", keys.publicPem);
        QVERIFY(sign(bundle, QStringLiteral("2.6.0.0"), keys.privatePem));
        QVERIFY(zipBundle(build, build + QStringLiteral("/NorquilWipe.zip")));
        const QByteArray published = treeDigest(bundle);
        // Replaces the route of the same path. The offered version set above still applies.
        server->route("/upgrade/nw/NorquilWipe.zip", {200, "OK", readFile(build + QStringLiteral("/NorquilWipe.zip"))});
        LastBox box;
        QDownloadApp download(nullptr);
        download.show();
        // Ends on success or on any message box, so a refusal shows its reason at once.
        QTRY_VERIFY_WITH_TIMEOUT(download.OkButton->isVisible() || !box.text.isEmpty(), 60000);
        QCOMPARE(box.text, QString());
        QCOMPARE(treeDigest(root->host(Installed)), published);
        QCOMPARE(entriesOf(folder), QStringList());
    }

    // The removal of a folder holds a few descriptors whatever its depth: a chain of 5,000
    // folders goes under an open-file limit of 256, its links removed and never followed.
    void removesTreesDeeperThanTheDescriptorLimit()
    {
        const QString top = work.path() + QStringLiteral("/deep-tree");
        const QString outside = work.path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(top));
        // A file behind the links in the tree. If the removal followed one of them, this file
        // would be gone.
        writeFile(outside + QStringLiteral("/keep"), "keep");
        QVERIFY(makeDeepTree(top, 5000, outside));
        // Counted before the removal and again after it, so a descriptor left open shows as a
        // difference.
        const int descriptors = openDescriptors();
        {
            // The low limit covers just the removal. Building the tree and the checks afterwards
            // run under the normal one.
            FileLimit limit(256);
            QVERIFY(descriptors < 128);
            QVERIFY(RemoveTree(top));
        }
        QVERIFY(!QFileInfo::exists(top));
        QCOMPARE(openDescriptors(), descriptors);
        // Content and listing are both checked, so neither a deletion nor an addition through a
        // link goes unnoticed.
        QCOMPARE(readFile(outside + QStringLiteral("/keep")), QByteArray("keep"));
        QCOMPARE(entriesOf(outside), QStringList{"keep"});
    }

    // 100,000 entries are unpacked on a thread of their own: the window's timer keeps firing and
    // the progress shows while they are written, Cancel ends the unpacking, and either way the
    // update folder is left empty and the installed bundle as it was.
    void unpackingKeepsTheWindowLive_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("refused unsigned") << false;
        QTest::newRow("cancelled") << true;
    }

    void unpackingKeepsTheWindowLive()
    {
        QFETCH(bool, cancel);
        // Shared by both rows, because writing 100,000 entries takes a while. The file lives in
        // the work folder, which outlasts a row.
        const QString zip = work.path() + QStringLiteral("/many.zip");
        if (!QFileInfo::exists(zip))
            QVERIFY(writeEntryArchive(zip, QStringLiteral("files"), 100000));
        server->route("/upgrade/nw/NorquilWipe.zip", {200, "OK", readFile(zip)});
        const QByteArray before = treeDigest(root->host(QStringLiteral("/Applications")));
        SetUpdateInfo(OfferedUpdate::Minor, QStringLiteral("2.6.0.0"));
        LastBox box;
        QDownloadApp download(nullptr);
        download.show();
        // Ticks of a timer on the window's thread while the progress shows entries being unpacked.
        int ticks = 0;
        // The progress value at the moment of cancelling, or -1 before that.
        int cancelledAt = -1;
        QTimer watch;
        // This timer belongs to the window's thread. If the unpacking ran there as well, no tick
        // could come between the first and the last entry.
        connect(&watch, &QTimer::timeout, this, [&] {
            QProgressBar *bar = download.ExeDownLoadProgressBar;
            // Counts a tick only while the unpacking text and the bar are visible and the value
            // lies strictly between 0 and 100,000. Ticks during the download or after the end do
            // not count.
            if (!download.DownLoadProgressLabel->isVisible()
                || download.DownLoadProgressLabel->text() != QLatin1String("Unpacking the update...") || !bar->isVisible()
                || bar->maximum() != 100000 || bar->value() <= 0 || bar->value() >= bar->maximum())
                return;
            ++ticks;
            // The third tick meets the demand for at least three ticks and still falls in the
            // middle of the work. The cancelledAt test keeps the click from being repeated.
            if (cancel && ticks == 3 && cancelledAt < 0) {
                QVERIFY(download.CancelButton->isVisible() && download.CancelButton->isEnabled());
                QCOMPARE(download.CancelButton->text(), QStringLiteral("Cancel"));
                // Stored before the click, because the click may close the window and change the
                // bar.
                cancelledAt = bar->value();
                download.CancelButton->click();
            }
        });
        watch.start(10);
        if (cancel) {
            // Cancelling closes the window by itself. The label can still be read afterwards,
            // since the object lives on in this function.
            QTRY_VERIFY_WITH_TIMEOUT(!download.isVisible(), 180000);
            QCOMPARE(download.DownLoadProgressLabel->text(), QStringLiteral("Failed: The update was cancelled."));
            QVERIFY(cancelledAt > 0 && cancelledAt < 100000);
            QCOMPARE(box.text, QString());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!box.text.isEmpty(), 180000);
            // The archive holds empty files and no signature, so it unpacks completely and is
            // refused afterwards.
            QCOMPARE(box.text, QStringLiteral("The update of Norquil Wipe cannot be installed.|The update is not signed."));
        }
        watch.stop();
        // Three ticks or more show that the event loop kept running during the unpacking, and the
        // real number is printed if there were fewer.
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QVERIFY(!download.OkButton->isVisible());
        QCOMPARE(entriesOf(root->host(QStringLiteral("/var/tmp/Norquil"))), QStringList());
        QCOMPARE(treeDigest(root->host(QStringLiteral("/Applications"))), before);
    }
};

// The tests open windows and message boxes, so they need the full QApplication that this macro
// sets up.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"

/*
 * Maps Mac tool names to programs of the host, runs them with bounded waits, and keeps their
 * output in capture files that read back only while they are still as this process left them. A
 * call passes through resolveTool to QProcess, and its output, when a capture file is named,
 * through keepLines into the descriptor from openCapture. The table madeFiles, guarded by
 * madeLock, ties writing to reading: a capture is recorded after its last write, appending and
 * reading compare against that record, and removal erases it. probeText chains removal, run and
 * read for one fresh answer.
 */
#include "platform/ToolRunner.h"
#include "platform/SystemRoot.h"
#include "platform/WriteAll.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Mac tools that the macsim stand-in answers for, by bare name.
const QStringList &macsimApplets()
{
    static const QStringList applets = {
        QStringLiteral("diskutil"), QStringLiteral("pdisk"), QStringLiteral("gpt"),
        QStringLiteral("fdisk"), QStringLiteral("hdiutil"), QStringLiteral("drutil"),
        QStringLiteral("defaults"), QStringLiteral("sw_vers"), QStringLiteral("launchctl"),
        QStringLiteral("osascript"), QStringLiteral("open"), QStringLiteral("bless"),
        QStringLiteral("kextcache"), QStringLiteral("vsdbutil"), QStringLiteral("ditto"),
        QStringLiteral("chflags"), QStringLiteral("lsregister"), QStringLiteral("chown"),
        QStringLiteral("chgrp"), QStringLiteral("ps"), QStringLiteral("locate"),
        // The machine's processes are simulated, so ending one is too: a process id read from
        // the simulated `ps` must never reach a host process.
        QStringLiteral("kill"),
    };
    return applets;
}

// POSIX tools that behave on Linux as on the Mac; run for real, by absolute path.
const QStringList &hostTools()
{
    static const QStringList tools = {
        QStringLiteral("rm"), QStringLiteral("cp"), QStringLiteral("mv"), QStringLiteral("mkdir"),
        QStringLiteral("chmod"), QStringLiteral("ls"),
        QStringLiteral("grep"),
    };
    return tools;
}

// Capture files this process created: host path -> the identity and state it left them in. A file
// counts as ours only while all of it matches, so a recycled inode or a rewritten file does not.
struct Made { dev_t dev; ino_t ino; off_t size; timespec mtime; };

Made identity(const struct stat &st)
{
    return Made{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Size and time count besides device and inode because a file rewritten in place keeps its inode:
// one recorded at 10 bytes and grown to 20 no longer matches.
bool sameFile(const Made &a, const Made &b)
{
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec
        && a.mtime.tv_nsec == b.mtime.tv_nsec;
}
// Guards madeFiles, and is held across open, write and record so that no reader in this process
// meets a half-written capture. It is not recursive: code that holds it must not call
// readCaptureFile, writeCaptureFile or removeCaptureFile.
QMutex madeLock;
QHash<QString, Made> madeFiles;

// Matches the needle as UTF-8 bytes and ends each kept line with a line feed, even a last line
// that had none: "ab\ncd" with needle "c" gives "cd\n". An empty needle returns the text
// unchanged.
QByteArray keepLines(const QByteArray &text, const QString &needle)
{
    if (needle.isEmpty())
        return text;
    const QByteArray n = needle.toUtf8();
    QByteArray out;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break; // the empty piece after a final line feed
        if (lines[i].contains(n)) {
            out += lines[i];
            out += '\n';
        }
    }
    return out;
}

// Opens the capture file for this operation as the header comment describes; -1 on failure.
// Called with madeLock held.
int openCapture(const QString &macFile, CaptureMode mode)
{
    const QString hostFile = hostPath(macFile);
    const QByteArray host = hostFile.toLocal8Bit();
    // Appending needs a record of the path; without one, or when a check below fails, control
    // falls through to making the file afresh.
    if (mode == CaptureMode::Append && madeFiles.contains(hostFile)) {
        const int fd = ::open(host.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            // The checks look at the open descriptor, not the path, so swapping the path after the
            // open changes nothing. A link count of one rules out a second name for the same file.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1
                && st.st_uid == ::geteuid() && sameFile(identity(st), madeFiles.value(hostFile)))
                return fd;
            ::close(fd);
        }
    }
    // Forgotten before the unlink: if that or the open fails, no old record can vouch for what
    // remains at the path.
    madeFiles.remove(hostFile);
    // Fresh: whatever stands at the path (a stale file, a planted link) is removed, not followed.
    if (::unlink(host.constData()) != 0 && errno != ENOENT)
        return -1;
    // With O_EXCL, anything that appears at the path after the unlink makes the open fail instead
    // of being written to.
    return ::open(host.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Remembers the state in which this process left a capture file.
void rememberCapture(const QString &macFile, int fd)
{
    // Must run after the last write and before the close, since size and modification time are
    // part of the identity.
    struct stat st;
    if (::fstat(fd, &st) == 0)
        madeFiles.insert(hostPath(macFile), identity(st));
}

// A regular file (not a link) that begins with "#!".
bool isScript(const QString &hostFile)
{
    const QFileInfo info(hostFile);
    // isFile looks through a link to its target, so links have to be ruled out separately.
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(hostFile);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

} // namespace

// The environment variable wins and is not checked for existence; next comes an executable beside
// the application, then the path set at build time, if there is one.
QString macsimPath()
{
    const QString fromEnv = QString::fromLocal8Bit(qgetenv("NORQUIL_MACSIM"));
    if (!fromEnv.isEmpty())
        return fromEnv;
    // applicationDirPath needs the application object, so an earlier call skips this candidate.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/macsim");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
#ifdef NORQUIL_BUILD_MACSIM
    return QStringLiteral(NORQUIL_BUILD_MACSIM);
#else
    return QString();
#endif
}

// Only the last path segment is looked up: "/usr/sbin/diskutil" and "diskutil" both give {macsim,
// "diskutil"}. The first element returned is the executable, the rest are arguments that go before
// the caller's own.
QStringList resolveTool(const QString &program)
{
    const QString name = program.section(QLatin1Char('/'), -1);
    if (macsimApplets().contains(name)) {
        const QString macsim = macsimPath();
        // No fall-through to the host: without macsim, a name such as "kill" counts as unknown.
        if (macsim.isEmpty())
            return {};
        // The file tools that image builds run by the hundred (and kextcache, which only touches
        // files) have a stand-in of their own beside macsim that starts without loading the
        // toolkit; macsim answers when it is not there.
        static const QStringList fileTools = {QStringLiteral("ditto"), QStringLiteral("chown"), QStringLiteral("chgrp"),
                                              QStringLiteral("kextcache")};
        if (fileTools.contains(name)) {
            const QString files = QFileInfo(macsim).path() + QStringLiteral("/macsim-files");
            if (QFileInfo(files).isExecutable())
                return {files, name};
        }
        return {macsim, name};
    }
    if (hostTools().contains(name)) {
        for (const char *dir : {"/bin/", "/usr/bin/", "/sbin/", "/usr/sbin/"}) {
            const QString candidate = QLatin1String(dir) + name;
            if (QFileInfo(candidate).isExecutable())
                return {candidate};
        }
    }
    // A script file that the program wrote itself ("/var/tmp/slpScpt") runs in macsim's shell
    // stand-in, which runs only macsim's tools: never a host shell.
    if (program.startsWith(QLatin1Char('/')) && isScript(hostPath(program))) {
        const QString macsim = macsimPath();
        // The script goes to macsim by its Mac path, although the check above read it at its host
        // path.
        if (!macsim.isEmpty())
            return {macsim, QStringLiteral("sh"), program};
    }
    return {};
}

// Blocks the caller: with the default timeout the waits add up to at most 10 + 120 + 5 = 135
// seconds. A tool that is unknown or does not start leaves the result at its defaults and the
// capture file untouched.
ToolResult runTool(const ToolCall &call)
{
    ToolResult result;
    QStringList command = resolveTool(call.program);
    if (command.isEmpty())
        return result;
    const QString executable = command.takeFirst();

    // Starts empty, so the child sees only the variables inserted here.
    QProcessEnvironment env;
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    const QString root = systemRoot();
    if (!root.isEmpty())
        env.insert(QStringLiteral("NORQUIL_ROOT"), root);
    const QByteArray home = qgetenv("NORQUIL_HOME_FOR_TOOLS");
    env.insert(QStringLiteral("HOME"), home.isEmpty() ? QStringLiteral("/nonexistent") : QString::fromLocal8Bit(home));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    if (call.mergeStandardError)
        process.setProcessChannelMode(QProcess::MergedChannels);
    // What takeFirst left in command comes first: {macsim, "diskutil"} with argument "list" runs
    // macsim with "diskutil", "list".
    process.start(executable, command + call.arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;

    if (!process.waitForFinished(call.timeoutMs)) {
        // The second wait lets the killed child be collected; what it wrote before is still read
        // below.
        process.kill();
        process.waitForFinished(5000);
        result.timedOut = true;
    }
    result.standardOutput = process.readAllStandardOutput();
    if (!call.mergeStandardError)
        result.standardError = process.readAllStandardError();
    // Otherwise exitCode stays -1, so ok() is false after a crash as well as after a timeout.
    if (!result.timedOut && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();

    // Output is captured whatever the exit status, even after a timeout, so captured alone does
    // not mean that the tool succeeded. The lock is taken only once the tool has ended, so a long
    // run holds up no other capture.
    if (!call.captureFile.isEmpty()) {
        QMutexLocker locker(&madeLock);
        const int fd = openCapture(call.captureFile, call.mode);
        if (fd >= 0) {
            // The filter affects only the file; standardOutput keeps every line.
            result.captured = writeAll(fd, keepLines(result.standardOutput, call.keepLinesContaining));
            // Recorded even when the write failed: the partial file remains readable, and only
            // captured tells of the failure.
            rememberCapture(call.captureFile, fd);
            ::close(fd);
        }
    }
    return result;
}

ToolResult runTool(const QString &program, const QStringList &arguments, const QString &captureFile,
                   CaptureMode mode, const QString &keepLinesContaining, bool mergeStandardError)
{
    ToolCall call;
    call.program = program;
    call.arguments = arguments;
    call.captureFile = captureFile;
    call.mode = mode;
    call.keepLinesContaining = keepLinesContaining;
    call.mergeStandardError = mergeStandardError;
    return runTool(call);
}

bool readCaptureFile(const QString &captureFile, QByteArray *text)
{
    const QString hostFile = hostPath(captureFile);
    QMutexLocker locker(&madeLock);
    // The iterator stays valid because madeFiles changes only under the lock held here.
    const auto made = madeFiles.constFind(hostFile);
    if (made == madeFiles.constEnd())
        return false;
    const int fd = ::open(hostFile.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(identity(st), *made)) {
        ::close(fd);
        return false;
    }
    // Gathered apart from *text, so that a read error midway leaves the caller's text as it was.
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    *text = data;
    return true;
}

namespace {

// "a\r\nb\n" gives {"a", "b"}. Only one empty last piece is dropped, so "a\n\n" keeps a blank
// second line, and empty text gives no lines.
QStringList splitLines(QByteArray text)
{
    text.replace("\r\n", "\n");
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// An empty file and a refused one both give an empty list; only *opened tells them apart.
QStringList readCaptureLines(const QString &captureFile, bool *opened)
{
    QByteArray text;
    const bool ok = readCaptureFile(captureFile, &text);
    if (opened)
        *opened = ok;
    return ok ? splitLines(text) : QStringList();
}

bool writeCaptureFile(const QString &captureFile, const QByteArray &data)
{
    QMutexLocker locker(&madeLock);
    const int fd = openCapture(captureFile, CaptureMode::Replace);
    if (fd < 0)
        return false;
    // A failed write returns false but leaves the partial file recorded and readable, so callers
    // must heed the result.
    const bool written = writeAll(fd, data);
    rememberCapture(captureFile, fd);
    ::close(fd);
    return written;
}

bool probeText(const ToolCall &call, QByteArray *text, ProbeFile after, ToolResult *result)
{
    ToolCall fresh = call;
    fresh.mode = CaptureMode::Replace;
    // Removed before the run because a tool that never starts does not reach openCapture, and an
    // earlier capture would otherwise still read back as the answer.
    removeCaptureFile(fresh.captureFile);
    ToolResult ran;
    // Without a capture file the tool is not run at all, and *result gets the defaults.
    if (!fresh.captureFile.isEmpty())
        ran = runTool(fresh);
    if (result)
        *result = ran;
    // captured is tested first because a partly written file would still read back. The exit
    // status plays no part here.
    const bool answered = ran.captured && readCaptureFile(fresh.captureFile, text);
    if (after == ProbeFile::Removed && !fresh.captureFile.isEmpty())
        removeCaptureFile(fresh.captureFile);
    // readCaptureFile leaves the text alone on failure, so old content is cleared here.
    if (!answered)
        text->clear();
    return answered;
}

QStringList probeLines(const ToolCall &call, bool *answered, ProbeFile after)
{
    QByteArray text;
    const bool ok = probeText(call, &text, after);
    if (answered)
        *answered = ok;
    return ok ? splitLines(text) : QStringList();
}

// Standard error is not merged into the answer, and the capture file is removed afterwards, both
// by default.
QStringList probeLines(const QString &program, const QStringList &arguments, const QString &captureFile,
                       bool *answered)
{
    ToolCall call;
    call.program = program;
    call.arguments = arguments;
    call.captureFile = captureFile;
    return probeLines(call, answered);
}

void removeCaptureFile(const QString &captureFile)
{
    {
        // The record goes first: even if the unlink fails, the path reads as missing from here on.
        QMutexLocker locker(&madeLock);
        madeFiles.remove(hostPath(captureFile));
    }
    ::unlink(hostPath(captureFile).toLocal8Bit().constData());
}

} // namespace platform

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs the Mac command-line tools. A tool is named by its Mac path ("/usr/sbin/diskutil") or by
// its bare name ("diskutil"); one table maps it either to an applet of the macsim stand-in or to
// the real POSIX tool of the host. Nothing runs through a shell or is looked up through PATH; the
// child gets a clean environment (LC_ALL=C, a fixed PATH, NORQUIL_ROOT), standard input from
// /dev/null, and is killed when it outlives its timeout.
//
// Standard output can be captured into a named temporary file of the simulated Mac. The file is
// never followed through a symbolic link and never inherited from before: the first capture of
// an operation removes whatever stands at the path and creates the file afresh (O_CREAT|O_EXCL|
// O_NOFOLLOW, mode 0600); later captures of the same operation may append to the file that this
// process created, and only to that one.
namespace platform {

enum class CaptureMode {
    Replace, // remove what stands at the path, create it anew
    Append,  // add to the file this process created at the path; otherwise as Replace
};

struct ToolCall
{
    QString program;          // Mac path or bare name of the tool
    QStringList arguments;
    QString captureFile;      // Mac path of the capture file; empty: standard output is returned only
    CaptureMode mode = CaptureMode::Append;
    bool mergeStandardError = false; // standard error goes into the capture too (big-endian hosts)
    QString keepLinesContaining;     // non-empty: only lines that contain this text are written
    int timeoutMs = 120000;
};

struct ToolResult
{
    bool started = false;   // the tool was found and started
    bool timedOut = false;  // killed by the timeout
    bool captured = false;  // the capture file was written (when one was asked for)
    int exitCode = -1;      // the tool's exit status; -1 when it did not end normally
    QByteArray standardOutput;
    QByteArray standardError;

    bool ok() const { return started && !timedOut && exitCode == 0; }
};

// The host program and leading arguments that stand for a Mac tool; empty when it is unknown.
QStringList resolveTool(const QString &program);

ToolResult runTool(const ToolCall &call);

// Shorthand: run and capture into a file with the given mode.
ToolResult runTool(const QString &program, const QStringList &arguments,
                   const QString &captureFile = QString(), CaptureMode mode = CaptureMode::Append,
                   const QString &keepLinesContaining = QString(), bool mergeStandardError = false);

// Reads a capture file (Mac path) only if this process created it in the current operation
// (since the path's last removal or fresh capture): the open descriptor must be the same
// device and inode, in the same state, as the file the capture left. A stale or planted file that
// could not be removed, or anything swapped in since, reads as missing (false).
bool readCaptureFile(const QString &captureFile, QByteArray *text);
// The same, split into lines (no line feeds; no empty piece after a final line feed).
QStringList readCaptureLines(const QString &captureFile, bool *opened = nullptr);

// Removes a capture file (Mac path) and forgets that this process made it.
void removeCaptureFile(const QString &captureFile);

// Writes data that the program itself put together into a capture file (Mac path) as a tool's
// capture would be written: afresh, never through a link, and readable afterwards only through
// readCaptureFile and readCaptureLines. False when the file could not be made.
bool writeCaptureFile(const QString &captureFile, const QByteArray &data);

// Asks a tool and takes its answer from the call's capture file, the one way every caller reads a
// tool's answer from a file: whatever stands at the path is removed first, the file is made afresh
// for this call alone, and it is read back only while it is still the file that this call made.
// A stale or planted file that cannot be removed, or anything swapped in since, is no answer:
// false, or no lines with *answered false. The call's capture mode does not matter (always
// afresh). The capture file is removed afterwards unless it is to be kept. *result, when given,
// gets how the tool itself ended, for a caller that needs its exit status as well as its answer.
enum class ProbeFile { Removed, Kept };
bool probeText(const ToolCall &call, QByteArray *text, ProbeFile after = ProbeFile::Removed,
               ToolResult *result = nullptr);
QStringList probeLines(const ToolCall &call, bool *answered = nullptr, ProbeFile after = ProbeFile::Removed);
// Shorthand for a tool whose whole standard output is the answer.
QStringList probeLines(const QString &program, const QStringList &arguments, const QString &captureFile,
                       bool *answered = nullptr);

// The macsim executable that stands in for the Mac tools.
QString macsimPath();

} // namespace platform

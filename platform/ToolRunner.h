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

// The macsim executable that stands in for the Mac tools.
QString macsimPath();

} // namespace platform

#pragma once

#include "engine/FolderWalk.h"
#include "traces/PreferenceKeys.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The agent's process-wide lists that the trace finders fill during a traces run. Unlike the
// wiping page's, they are never cleared while the agent runs: every finder item returns all that
// its finder has collected since the agent started, earlier results first.
namespace agent {

extern QString ProfileFolder;
extern QStringList HistoryFileList;
extern QStringList AmsnFolderList;
extern QStringList SkypeChatList;
extern QStringList YahooProfileList;
extern QStringList DefaultsDomainList;

// The wiping side of a scheduled traces wipe: wipes a list of files and folders with the agent's
// file-overwrite engine, walks folders, deletes preference keys, resolves the stored trace codes
// to what they wipe, and signals the end of the run. It shows no progress; what could not be
// wiped is counted (failures()) and said in the agent's log, without file names.
class WipingTask : public QObject
{
    Q_OBJECT

public:
    WipingTask();

    // The paths of the run, as WipeList received them.
    QStringList list;

    // Sets ConsoleUserName from the system configuration store.
    void GetConsoleUser();
    // Sets HomeBase and runs the Firefox profile lookup and the iCab lookup.
    void PrepareProfiles();
    // Wipes every path (skipped once StopRequested is set), then sets StopRequested and emits
    // endProcess().
    void WipeList(const QStringList &paths);
    // Wipes everything inside the folder, leaving the folder itself.
    void WipeFolder(const QString &path);
    // Wipes one file with a fresh engine; true when it was wiped (or nothing was there to wipe).
    bool WipeOneFile(const QString &path);
    // Deletes the key from every preference domain that `defaults find` names.
    void DeleteDefaultsEntries(const QString &key);
    // Deletes the key from the domain; a call that fails counts as an item not wiped, and so does
    // a domain that the search for the key listed but the tool says does not exist.
    void DeleteDefaultsKey(const QString &domain, const QString &key, traces::Listed listed = traces::Listed::No);
    // What one stored trace code wipes: its paths; action items carry out their deletions and
    // wipes here and give no path.
    QStringList GetTraceFiles(int code);

    // The home of the console user (HomeBase + ConsoleUserName); empty while nobody is known.
    static QString HomePrefix();

    // Items that could not be wiped since the task was made.
    int failures() const { return failed; }

signals:
    void endProcess();
    void terminateApp();
    void ProcessOver();

public slots:
    void SetMaximumProgressValue(long long maximum);
    void HideProgress();
    void SetProgressBarValue(const QString &text, unsigned long amount);

private:
    // Wipes what is at the path through the shared folder walk; the number of entries left.
    int walk(const QString &path, bool removeTop);
    FolderWalk::Result walkFrom(const QString &path, bool removeTop);
    // Counts a `defaults` call that failed and says why in the log.
    void KeyNotDeleted(const QString &failure);

    int failed = 0;
};

} // namespace agent

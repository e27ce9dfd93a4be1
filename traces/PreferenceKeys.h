#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Erasing trace items that are preference keys rather than files: the recent-file histories of
// the system and of applications, and the AIM screen names. Keys are deleted with the Mac's
// `defaults` tool (argument list, no shell); a key held in several domains is found with
// `defaults find`, whose output is captured in a file made afresh for the search and parsed for
// the domain names it reports: only the line that opens a domain's block names one, never a
// value. A domain or key with a line feed in it, or one that begins with '-' (it would read as an
// option), is never passed to the tool. Only the console user's own preference files are changed:
// a domain given as a path anywhere but directly in the console user's ~/Library/Preferences is
// refused, and never reaches the tool.
//
// A deletion is done when the tool deletes the key or says that the domain or key does not exist,
// unless the search for that key listed the domain: the key it found there was then not reached.
// A call that fails otherwise (the tool crashes, times out, cannot read the domain or write it),
// a refused domain, and a search whose answer could not be captured and read back (the capture
// file cannot be made, is not the file just made, or cannot be read) leave the key where it may
// be, and the caller is told so in a sentence (naming the domain where one is known): a run that
// needed the call is incomplete, never a success.
//
// API (namespace traces):
//   QStringList ParseDefaultsDomains(macPath)     domains named in a search output that this process
//                                                 captured; removes the file
//   QStringList ParseDefaultsOutput(text[, unusable])   the same, on the text of such an output;
//                                                 *unusable counts the names left out (an option's
//                                                 shape)
//   bool FindDefaultsDomains(key, capture, domains[, failure])   `defaults find` captured into the
//                                                 file (Mac path): the domains it lists, also when
//                                                 it failed part way; false when it did not search
//                                                 every domain, its answer could not be read, or it
//                                                 listed a domain that cannot be given to the tool
//   bool OwnPreferenceDomain(domain)              a name, or a path directly in the console user's
//                                                 ~/Library/Preferences
//   bool DeleteDefaultsKey(domain, key[, failure[, listed]])   one `defaults delete`; false with
//                                                 *failure when the key may be left (listed: the
//                                                 search for the key named the domain)
//   bool DeleteDefaultsKeyEverywhere(key[, failures])   `defaults find` then a delete per domain
//                                                 found (also when the search failed part way);
//                                                 false with what was left undone
//   bool DeleteAimScreennames(pageCode, home)     code 6: the three AIM keys; others nothing
//   void RecentFileHistoryAction(pageCode, home, hooks[, which])   the steps of recent-file item
//                                                 1-15: all of them, or only its file and folder
//                                                 wipes, or only the rest (progress and keys)
// With an empty home (nobody at the console) the two actions do nothing.
//   bool SafeToolArgument(text)                   no line feed, no leading '-'

// Set on system version 10.6 by the wiping page; when clear, every deletion first lets the GUI
// thread process its pending events 1000 times.
extern bool OsIs106;

namespace traces {

// What a recent-file action asks of the wiping page.
struct ActionHooks
{
    std::function<void(const QString &text, int amount)> progress; // one progress step
    std::function<void(const QString &macFolder)> wipeFolder;      // wipe a folder's contents
    std::function<void(const QString &macFile)> wipeFile;          // wipe one file
    std::function<void(const QString &failure)> keyLeft;            // a key deletion that failed
};

// Which steps of a recent-file action to carry out, each part in the action's own order.
enum class ActionSteps { All, Wipes, Keys };

QStringList ParseDefaultsDomains(const QString &macPath);
// Whether the search for the key named the domain that a deletion is given.
enum class Listed { No, BySearch };

QStringList ParseDefaultsOutput(const QByteArray &text, int *unusable = nullptr);
bool FindDefaultsDomains(const QString &key, const QString &captureFile, QStringList *domains, QString *failure = nullptr);
bool DeleteDefaultsKey(const QString &domain, const QString &key, QString *failure = nullptr, Listed listed = Listed::No);
bool DeleteDefaultsKeyEverywhere(const QString &key, QStringList *failures = nullptr);
// False, with a sentence per key that names its domain, when a key could not be deleted.
bool DeleteAimScreennames(int pageCode, const QString &home, QStringList *failures = nullptr);
void RecentFileHistoryAction(unsigned pageCode, const QString &home, const ActionHooks &hooks,
                             ActionSteps which = ActionSteps::All);
bool SafeToolArgument(const QString &text);
bool OwnPreferenceDomain(const QString &domain);

} // namespace traces

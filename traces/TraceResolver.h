#pragma once

#include <QString>
#include <QStringList>

// The wiping page's resolution of a trace item to the ordered list of its files and folders,
// thin functions over the catalogue (traces/TraceCatalogue.h). The per-user paths are home
// followed by the item's tails; the profile items first run their profile lookup, which updates
// profileFolder (the page's ProfileFolder); the iCab items use ::ICabVersion; the walk items
// collect afresh at every call. Paths are returned whether they exist or not, but never one
// whose existing part leads out of home (per-user paths) or out of the machine (absolute ones),
// and with an empty home no per-user path at all.
//
// API (namespace traces):
//   QStringList ResolvePageItem(globalCode, home, profileFolder&)   any item of the trees; recent
//                                                                    files and 24/30/44 give nothing
//   QStringList GetBrowserTraceFiles(code 1-62, ...)                 browser items, global codes
//   QStringList GetSystemTraceFiles(page code 1-31, ...)             system logs, page codes
//   QStringList GetMessengerTraceFiles(page code 1-21, ...)          messengers, page codes
//   bool AnyPathExists(paths)                                        a file, folder or link stands at one
//   bool PathExists(macPath)
namespace traces {

QStringList ResolvePageItem(int globalCode, const QString &home, QString &profileFolder);
QStringList GetBrowserTraceFiles(int code, const QString &home, QString &profileFolder);
QStringList GetSystemTraceFiles(int pageCode, const QString &home, QString &profileFolder);
QStringList GetMessengerTraceFiles(int pageCode, const QString &home, QString &profileFolder);

bool PathExists(const QString &macPath);
bool AnyPathExists(const QStringList &macPaths);

} // namespace traces

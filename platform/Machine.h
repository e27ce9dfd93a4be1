#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The description of the simulated Mac: <root>/.macsim/machine.json. It is the single source of
// the facts that Mac services would answer (console user, system version, Gestalt, the disk
// registry, Disk Arbitration, preference domains, optical media). Tests and the demo write it
// (tests/fixtures/ from what the disk tools reported); the in-process stand-ins and the macsim
// applets read it, and a few applets update it.
//
// Schema (every key optional unless noted):
// {
//   "consoleUser": "alice",            // "" or absent: nobody at the console
//   "localHostName": "alices-mac",
//   "system": { "productName": "Mac OS X", "productVersion": "10.6.8", "buildVersion": "10K549" },
//   "gestalt": { "sysa": 10, "sysv": 4200, "sys3": 6, "cput": 0 },   // absent selector: query fails
//   "media": [                          // whole media, in registry order
//     { "bsdName": "disk0",             // absent: the medium has no "BSD Name"
//       "name": "ST3500418AS Media",    // registry entry name (and Disk Arbitration media name)
//       "kind": "block",                // "block" (under an IOBlockStorageDevice), "cd", "dvd"
//       "size": 500107862016,           // registry "Size" in bytes; absent: property missing
//       "blockSize": 512,               // block-size ioctl answer; absent: the query fails
//       "removable": false, "ejectable": false, "diskImage": false,
//       "characteristics": { "Medium Type": "Solid State", "Product Name": "APPLE SSD" },
//       "characteristicsDepth": 2,      // levels above the medium that carry the characteristics
//       "extraCharacteristics": [ { "depth": 4, "characteristics": { ... } } ],  // on other levels
//       "backingFile": "disks/disk0.img",  // relative to the root, or an absolute host path
//       "blockDevice": false,           // true only when backingFile is a real block device
//       "scheme": "GPT",                // "APM", "GPT", "MBR" or "none"
//       "partitions": [                 // as the making tools reported them, in table order
//         { "bsdName": "disk0s2", "index": 2, "start": 409640, "length": 975425848,
//           "type": "48465300-0000-11AA-AA11-00306543ECAC",  // APM type text, GPT type GUID, MBR "0x0B"
//           "name": "Customer",         // name in the partition table
//           "fileSystem": "Journaled HFS+",  // what diskutil info says after "File System:"
//           "volumeName": "Macintosh HD",    // Disk Arbitration's volume name
//           "mountPoint": "/", "ejectable": false,
//           "busy": false }                // true: `diskutil unmount` fails for it (in use)
//       ],
//       "volume": { ... }               // a whole-disk volume (no table): the partition keys above
//                                       // with "bsdName" the disk's own ("disk2"), "index" 0
//       "mbrEntries": [                 // MBR, and GPT's protective MBR: the non-empty primary slots,
//         { "slot": 2, "type": "0x05",  // extended containers included (they are not partitions
//           "start": 75776, "length": 40960, "active": false } ]   // and get no BSD name)
//     } ],
//   Partitions: "index" is the macOS numbering behind "s": for an Apple map the entry's place in
//   the map (the map itself is 1; every entry, "Apple_Free" ones too, is listed), for GPT the
//   entry number, for MBR the primary slot 1-4 and logicals from 5. "start" and "length" count
//   the disk's own blocks ("blockSize"). "fileSystem" is "" where no volume is found.
//   "machineName" names the fixture that made the machine (tests/fixtures/make-machine).
//   "preferences": { "<domain>": { "<key>": <value> } },   // for `defaults`; a domain is keyed by its
//                                       // name or by the full path `defaults read` gets
//                                       // ("/Users/alice/Library/Preferences/com.apple.LaunchServices");
//                                       // a domain given as a string is printed as it stands
//   "launchServices": { "bundles": [ { "path": "/Applications/Safari.app", "name": "Safari",
//                                      "identifier": "com.apple.Safari" } ] },  // `lsregister -dump`
//   "processes": [ { "pid": 211, "command": "/Applications/Safari.app/Contents/MacOS/Safari -psn_0_61455",
//                    "tty": "??", "time": "0:00.41" } ],  // `ps`; `open` adds what it starts
//                                       // ("startedByOpen": true, listed while it runs). `kill`
//                                       // takes an entry out of the table and signals only real
//                                       // processes: "startedByOpen" ones, and those a test
//                                       // started and marked "hostProcess": true; such an entry
//                                       // without "command" shows its real command line.
//   "optical": {                        // the optical drive for `drutil`; absent: no drive
//     "drive": { "vendor": "MATSHITA", "product": "DVD-R   UJ-85J", "rev": "FM0S" },
//     "trayOpen": false,
//     "medium": { "type": "DVD-R", "blank": true, "erasable": false,   // absent: no disc in
//                 "capacity": 4707319808,       // bytes a burn may write; absent: no limit
//                 "bytesPerSecond": 0,          // the drive's write speed; 0 or absent: unlimited
//                 "backingFile": "discs/dvd.iso" } },  // what a burn writes, relative to the root
//   "diskImages": [ ... ],              // hdiutil's images and where they are attached
//   "hdiutil": { "attachWithoutMount": false },  // true: attach mounts no volume
//   "authorization": { "granted": true },
//   "launchd": { "jobs": [              // jobs loaded by `launchctl load`, in load order
//       { "label": "com.norquil.ScheduledFreeSpaceWiping",
//         "path": "/Library/LaunchAgents/com.norquil.ScheduledFreeSpaceWiping.plist",  // Mac path
//         "programArguments": ["/.../NorquilWipeAgent", "ScheduledFreeSpaceWiping"],
//         "onDemand": true, "runAtLoad": false,
//         "startCalendarInterval": { "Hour": 9, "Minute": 5, "Weekday": 1 },   // absent: none
//         "lastExitStatus": 0 } ] }     // set by `launchctl start` when the run has ended
// }
namespace platform {

class Machine
{
public:
    // The whole description; an empty object when the file is missing or unreadable.
    static QJsonObject load();
    // Replaces the description atomically (applets that change the machine).
    static bool save(const QJsonObject &machine);
    static QString filePath();

    static QString consoleUser();
    static QString productVersion();
    static QJsonArray media();
    // The whole medium with this BSD name ("disk2"), or an empty object.
    static QJsonObject wholeMedium(const QString &bsdName);
    // The partition or whole-disk volume with this BSD name ("disk2s3"), or an empty object.
    static QJsonObject partition(const QString &bsdName);
    // The host path of a medium's backing file, or an empty string.
    static QString backingFile(const QJsonObject &medium);
    // Gestalt: true and the answer when the selector is described.
    static bool gestalt(const char *selector, int *answer);
    // The optical drive and its medium ("optical"), or an empty object when there is no drive.
    static QJsonObject optical();

    // launchd: the loaded jobs, and replacing them (the rest of the description is kept).
    static QJsonArray launchdJobs();
    static bool saveLaunchdJobs(const QJsonArray &jobs);
};

} // namespace platform

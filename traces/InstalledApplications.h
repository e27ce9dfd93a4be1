#pragma once

#include <QString>

// Which trace applications the machine has: one flag per application, false at start, set by
// the existence tests of the browsers and by the `defaults find` probes of the others, and never
// cleared, so the flags are the union of every detection of the process (the scheduler's and
// every wiping page's).
//
// API:
//   InstalledApplications                        the process-wide flags
//   traces::GateOf(parentCode)                   the flag that gates a parent row; nullptr: none
//   traces::DetectInstalledBrowsers(home)        /Applications/<name>.app/ tests; iCab looked up when
//                                                present, its flag then set in any case
//   traces::ProbeApplication(word)               one probe; true when the search printed anything
//   traces::ProbeMessengers(), ProbeRecentFileApplications()   the probes in their order
struct InstalledApplicationFlags
{
    bool camino = false;
    bool firefox = false;
    bool internetExplorer = false;
    bool omniWeb = false;
    bool opera = false;
    bool safari = false;
    bool flock = false;
    bool googleChrome = false;
    bool iCab = false;
    bool navigator = false;
    bool adium = false;
    bool aim = false;
    bool amsn = false;
    bool fire = false;
    bool iChat = false;
    bool icq = false;
    bool microsoftMessenger = false;
    bool proteus = false;
    bool skype = false;
    bool yahooMessenger = false;
    bool viewIt = false;
    bool mPlayer = false;
    bool vlc = false;
};

extern InstalledApplicationFlags InstalledApplications;

namespace traces {

bool *GateOf(int parentCode);
void DetectInstalledBrowsers(const QString &home);
bool ProbeApplication(const QString &word);
void ProbeMessengers();
void ProbeRecentFileApplications();

} // namespace traces

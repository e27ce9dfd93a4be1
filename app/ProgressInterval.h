#pragma once

#include <QtGlobal>

// The least time between two updates of a wipe's progress (the bar and the pending events, a
// repaint among them) on the GUI thread: the file engine reports every piece of every file, and a
// folder of small files would otherwise spend its time in the event loop. The wiping page and the
// Finder service pace their progress by it alike.
constexpr qint64 ProgressIntervalMs = 30;

#pragma once

// Registers every compiled-in picture of the programs' windows (the resources/ files: the shell,
// the agent, the drive-wipe and bootable pages, the trace trees, the update dialogs). They live
// in the static core library, whose resource objects the linker would otherwise drop. Both
// programs call this as they start, and every window that shows them before it is made; the
// registration happens once per process.
void InitResources();

class QLabel;

// Shows the program's logo (":/images/img_Wipe.png") whole in a label that is smaller than the
// picture: drawn to fit the label with a small margin, centred, the label's size kept.
void ShowWholeLogo(QLabel *label);

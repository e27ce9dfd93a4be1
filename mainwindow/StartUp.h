#pragma once

class QApplication;

// The main application after its application object exists: resource paths, boot-disc mode, the
// agreement, then the wait dialog and the event loop. Returns main's result: 0 when the agreement
// was not accepted, otherwise the event loop's.
int RunNorquilWipe(QApplication &app);

// Shows the agreement unless the marker says it was accepted; writes the marker on "I Agree".
// True when the program may go on.
bool EnsureAgreementAccepted();

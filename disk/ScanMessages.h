#pragma once

// Messages that the disk scan raises for the user. The scan runs on a thread of its own, so
// every box is handed to the user-interface thread and shown there; the scan does not wait for it.

// "Size Missing": a whole medium has no "Size" property.
void PostSizeMissingMessage();

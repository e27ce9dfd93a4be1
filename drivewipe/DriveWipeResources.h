#pragma once

// Registers the drive-wipe page's compiled-in images. They live in the static core library, whose
// resource object the linker would otherwise drop; every class that shows them calls this first.
void InitDriveWipeResources();

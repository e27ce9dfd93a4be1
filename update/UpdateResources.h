#pragma once

// Registers the pictures of the update dialogs (once per process).
void InitUpdateResources();

#pragma once

// Registers the application icons of the trace trees. They live in the static core library, whose
// resource object the linker would otherwise drop; the tree builders call this first.
void InitTraceResources();

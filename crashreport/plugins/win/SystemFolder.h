#pragma once
// The system folder and the system's own libraries in it.
#include "text/ZelTypes.h"

// Without the last "\"; empty when the system does not tell it.
UnicodeString SystemFolder();
// The library's full path in the system folder, so that loading it searches nothing; the bare
// name when the folder is unknown.
UnicodeString SystemLibraryPath(const UnicodeString& name);

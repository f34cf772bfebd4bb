#pragma once
// crashkit-tool lookup PE-FILE ADDRESS...: per address, tab-separated, the address, module,
// unit, function, line and the function's start, from the file's own debug information, read
// through the file layer of the platform the tool runs on.
#include <string>
#include <vector>

#include "zip/ZipFileSystem.h"

int LookupCommand(IZipFileSystem& files, const std::vector<std::string>& arguments);

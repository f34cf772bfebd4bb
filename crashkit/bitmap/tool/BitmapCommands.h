#pragma once
// crashkit-tool png and bmp: BMP files turned into the crash report's PNG and BMP images,
// through the file layer of the platform the tool runs on.
#include <string>
#include <vector>

#include "zip/ZipFileSystem.h"

// [--grey] IN.bmp OUT.png
int PngCommand(IZipFileSystem& files, const std::vector<std::string>& arguments);
// IN.bmp OUT.bmp
int BmpCommand(IZipFileSystem& files, const std::vector<std::string>& arguments);

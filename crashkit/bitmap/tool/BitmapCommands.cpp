/*
 * The png and bmp commands share two helpers: ReadBmpFile loads a whole file through the given
 * file layer and parses it, and WriteFile writes one finished image through the same layer. Each
 * helper prints on stderr which step failed, reading, parsing or writing. An empty image counts as
 * a failure. Both commands return 2 for a wrong argument count, 1 for any failed step and 0 on
 * success.
 */
#include "bitmap/tool/BitmapCommands.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "bitmap/BmpFile.h"
#include "bitmap/PngFile.h"
#include "text/Utf.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;
constexpr uint8_t kGreyDepth = 1;
constexpr uint8_t kColourDepth = 8;

std::optional<TBitmapPixels> ReadBmpFile(IZipFileSystem& files, const std::string& name)
{
    const std::optional<TZipSourceFile> file = files.ReadWholeFile(UTF8ToWide(name));
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", name.c_str());
        return std::nullopt;
    }
    const auto& data = file->contents;
    std::optional<TBitmapPixels> pixels = ReadBmp({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    if (!pixels)
        std::fprintf(stderr, "%s is no bitmap file this tool reads\n", name.c_str());
    return pixels;
}

int WriteFile(IZipFileSystem& files, const std::string& name, const std::string& image)
{
    if (image.empty()) {
        std::fprintf(stderr, "no image\n");
        return kFailed;
    }
    const std::unique_ptr<IZipOutput> output = files.CreateArchive(UTF8ToWide(name));
    // The archive output is used as a plain output file, and both the write and the close must
    // succeed.
    if (!output || !output->Write(image.data(), image.size()) || !output->Close()) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return kFailed;
    }
    return 0;
}

} // namespace

int PngCommand(IZipFileSystem& files, const std::vector<std::string>& arguments)
{
    // "--grey" is recognised only as the first argument; "--grey a.bmp b.png" makes three
    // arguments, with the input at index 1 and the output last.
    const bool grey = !arguments.empty() && arguments[0] == "--grey";
    if (arguments.size() != (grey ? 3u : 2u))
        return kBadArguments;
    const std::optional<TBitmapPixels> pixels = ReadBmpFile(files, arguments[grey ? 1 : 0]);
    if (!pixels)
        return kFailed;
    return WriteFile(files, arguments.back(), BuildPngForDepth(*pixels, grey ? kGreyDepth : kColourDepth));
}

int BmpCommand(IZipFileSystem& files, const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        return kBadArguments;
    const std::optional<TBitmapPixels> pixels = ReadBmpFile(files, arguments[0]);
    if (!pixels)
        return kFailed;
    return WriteFile(files, arguments[1], BuildBmp(*pixels));
}

/*
 * Implements the lookup command. It parses every address before touching the file, reads the PE
 * file through the zip file system, builds a map at the image's preferred base and prints one
 * tab-separated line per address. It returns 0 on success, 1 when the file, its headers or its
 * debug information can't be used or output fails, and 2 for bad arguments.
 */
#include "debuginfo/tool/LookupCommand.h"

#include <cinttypes>
#include <cstdio>

#include "debuginfo/Location.h"
#include "debuginfo/MapFileBuilder.h"
#include "debuginfo/ModuleLayout.h"
#include "text/Utf.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

// Adapts the zip file system to IDebugFiles, keeping only the contents of a file it reads.
class TToolDebugFiles : public IDebugFiles {
public:
    explicit TToolDebugFiles(IZipFileSystem& files) : files_(files) {}

    std::optional<std::string> ReadWholeFile(const UnicodeString& path) const override
    {
        std::optional<TZipSourceFile> file = files_.ReadWholeFile(path);
        return file ? std::optional(std::move(file->contents)) : std::nullopt;
    }

private:
    IZipFileSystem& files_;
};

// The text is parsed in base 16 and must be used up entirely, so "12 " or "1fz" is rejected. No
// digits or a value out of range throws, which also gives nullopt.
std::optional<uint64_t> ParseAddress(const std::string& text)
{
    size_t used = 0;
    try {
        const uint64_t value = std::stoull(text, &used, 16);
        return used == text.size() ? std::optional(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Either separator ends a folder: "C:\\app/bin\\x.exe" gives "x.exe".
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PrintLocation(uint64_t address, const std::string& module, const TLocation& location)
{
    // Both addresses are zero-padded to at least 8 hex digits.
    std::printf("%08" PRIx64 "\t%s\t%s\t%s\t%d\t%08" PRIx64 "\n", address, module.c_str(),
                WideToUTF8(location.unitName).c_str(), WideToUTF8(location.publicName).c_str(), location.line,
                location.publicAddress);
}

} // namespace

int LookupCommand(IZipFileSystem& files, const std::vector<std::string>& arguments)
{
    // A path and at least one address are needed.
    if (arguments.size() < 2)
        return kBadArguments;
    std::vector<uint64_t> addresses;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::optional<uint64_t> address = ParseAddress(arguments[i]);
        if (!address)
            return kBadArguments;
        addresses.push_back(*address);
    }
    const TToolDebugFiles debugFiles(files);
    const UnicodeString path = UTF8ToWide(arguments[0]);
    const std::optional<std::string> contents = debugFiles.ReadWholeFile(path);
    if (!contents)
        return kFailed;
    const TBufferReader reader(*contents);
    const std::optional<TPeHeaders> headers = ReadPeHeaders(reader, 0);
    if (!headers)
        return kFailed;
    const TFileImage image(reader, 0, *headers);
    const std::optional<uint64_t> base = PreferredImageBase(image);
    if (!base)
        return kFailed;
    // The map is built for the preferred base, so the addresses given are taken as addresses at
    // that base. A map that is not valid means no usable debug information was found.
    const TMapFile map = BuildMapFile({&image, *base, path}, debugFiles);
    if (!map.Valid())
        return kFailed;
    const std::string module = BaseName(arguments[0]);
    for (uint64_t address : addresses) {
        TLocation location;
        LocateAddress(map, address, location);
        PrintLocation(address, module, location);
    }
    // A failed flush, such as one to a closed pipe, turns success into 1.
    return std::fflush(stdout) == 0 ? 0 : kFailed;
}

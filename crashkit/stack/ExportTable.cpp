/*
 * Lists a module's exported functions that lie inside its code range, named by their export names
 * or "#ordinal", sorted by start. FunctionAt then finds the nearest start at or below an address;
 * the module's entry point competes with these starts as a function without a name.
 */
#include "ExportTable.h"

#include <algorithm>
#include <map>
#include <string>

#include "system/PeExports.h"
#include "text/TextEdit.h"

namespace {

// The names of the export table by index into its address table.
std::map<uint32_t, std::string> NamesByIndex(const TImageView& image, const TExportDirectory& exports)
{
    std::map<uint32_t, std::string> names;
    for (uint32_t i = 0; i < exports.nameCount; ++i) {
        const auto nameRva = image.Read<uint32_t>(exports.names + 4 * i);
        const auto index = image.Read<uint16_t>(exports.nameOrdinals + 2 * i);
        // A read that fails ends the scan, but the names found so far are kept.
        if (!nameRva || !index)
            break;
        if (std::optional<std::string> name = image.ReadText(*nameRva))
            names.emplace(*index, std::move(*name));
    }
    return names;
}

// Widened straight from the table: a copy per export costs on tables of thousands.
UnicodeString NameOf(const std::map<uint32_t, std::string>& names, uint32_t index, uint32_t ordinal)
{
    const auto named = names.find(index);
    if (named != names.end())
        return UnicodeString(named->second.begin(), named->second.end());
    // An export without a name is called by its ordinal; ordinal 5 gives "#5".
    const std::string numbered = ConcatA({"#", std::to_string(ordinal)});
    return UnicodeString(numbered.begin(), numbered.end());
}

} // namespace

TExportTable::TExportTable(const TImageView& image, uint64_t imageBase, const TModuleLayout& layout)
    : entryPoint_(layout.entryPoint)
{
    const std::optional<TExportDirectory> exports = ReadExportDirectory(image);
    if (!exports)
        return;
    const std::map<uint32_t, std::string> names = NamesByIndex(image, *exports);
    for (uint32_t index = 0; index < exports->functionCount; ++index) {
        const std::optional<TExport> entry = ExportByOrdinal(image, *exports, exports->ordinalBase + index);
        // A forwarded export has no code in this module, so it is skipped.
        if (!entry || !entry->forwarder.empty())
            continue;
        const uint64_t start = imageBase + entry->rva;
        if (start < layout.codeStart || start >= layout.codeEnd)
            continue;
        functions_.push_back({start, NameOf(names, index, entry->ordinal)});
    }
    // The stable sort keeps table order among equal starts, and upper_bound then picks the last of
    // them.
    std::stable_sort(functions_.begin(), functions_.end(),
                     [](const TExportFunction& a, const TExportFunction& b) { return a.start < b.start; });
}

std::optional<TExportFunction> TExportTable::FunctionAt(uint64_t address) const
{
    const auto above = std::upper_bound(functions_.begin(), functions_.end(), address,
                                        [](uint64_t value, const TExportFunction& f) { return value < f.start; });
    const bool entryBelow = entryPoint_ != 0 && entryPoint_ <= address;
    if (above == functions_.begin())
        return entryBelow ? std::optional<TExportFunction>(TExportFunction{entryPoint_, {}}) : std::nullopt;
    const TExportFunction& nearest = *(above - 1);
    // Exports at 0x1000 and 0x3000 with the entry point at 0x2000 give the entry point for address
    // 0x2500. For address 0x500 the result is none.
    if (entryBelow && entryPoint_ > nearest.start)
        return TExportFunction{entryPoint_, {}};
    return nearest;
}

/*
 * Lists the modules loaded in this process. It walks the address space with VirtualQuery and keeps
 * each allocation whose base address has a module file name.
 */
#include <windows.h>

#include "plugins/win/ListPlugins.h"
#include "win32/PathNames.h"

namespace {

constexpr size_t kInitialModules = 32;

// The module's full path when the allocation base is a loaded module; empty otherwise.
UnicodeString ModulePath(void* allocationBase)
{
    wchar_t path[MAX_PATH + 1] = {};
    // This returns 0 for a base that is not a module, which gives an empty path. A long path is
    // cut at MAX_PATH characters.
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(allocationBase), path, MAX_PATH);
    return UnicodeString(reinterpret_cast<const char16_t*>(path), length);
}

} // namespace

std::vector<TModuleRecord> CollectModules()
{
    std::vector<TModuleRecord> modules;
    modules.reserve(kInitialModules);
    uintptr_t address = 0;
    MEMORY_BASIC_INFORMATION region{};
    while (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region) {
        // Only the first region of each allocation is checked, so a module spanning several
        // regions is recorded once.
        if (region.AllocationBase && region.AllocationBase == region.BaseAddress) {
            const UnicodeString path = ModulePath(region.AllocationBase);
            if (!path.empty()) {
                modules.push_back({reinterpret_cast<uintptr_t>(region.AllocationBase), SplitImagePath(path).fileName,
                                   GetModuleVersionStr(region.AllocationBase, path), path});
            }
        }
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        // The walk stops when the next address wraps around or does not advance. This ends it at
        // the top of the address space, even if VirtualQuery keeps answering.
        if (next <= address)
            break;
        address = next;
    }
    return modules;
}

UnicodeString ListModules()
{
    return ModuleListText(CollectModules());
}

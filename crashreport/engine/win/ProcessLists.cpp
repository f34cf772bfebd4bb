/*
 * Reads the system's process and thread list through NtQuerySystemInformation into a buffer that
 * grows until the list fits. Finds the current process's thread ids in that list, using the record
 * layout for the build's pointer size and the OS version. Finds loaded images by walking the
 * address space with VirtualQuery. The snapshot is held in 8-byte elements so that its records are
 * 8-byte aligned.
 */
#include "engine/win/ProcessLists.h"

#include <algorithm>
#include <array>
#include <span>

#include "engine/ProcessThreadRecords.h"
#include "system/OsVersion.h"
#include "text/FilePaths.h"
#include "win32/OsInfo.h"

namespace {

constexpr ULONG kProcessInformationClass = 5;
constexpr ULONG kFirstGuess = 128 * 1024;
constexpr ULONG kLargestList = 4 * 1024 * 1024;
constexpr LONG kStatusSuccess = 0;

using TNtQuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

TNtQuerySystemInformation QueryFunction()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<TNtQuerySystemInformation>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                 : nullptr;
}

const TProcessRecordLayout& NativeLayout()
{
    // A 64-bit build has a single layout, and a 32-bit build picks the layout by OS major version:
    // 4 or lower takes the NT4 layout.
    if constexpr (sizeof(void*) == 8)
        return kProcessLayout64;
    const TOS os = GetOSInfo();
    return os.major <= 4 ? kProcessLayoutNt4 : kProcessLayout32;
}

} // namespace

std::vector<uint64_t> ProcessSnapshot()
{
    const TNtQuerySystemInformation query = QueryFunction();
    if (!query)
        return {};
    // The first guess holds most systems' lists in one call, without asking for the size first.
    ULONG needed = 0;
    std::vector<uint64_t> first(kFirstGuess / sizeof(uint64_t));
    if (query(kProcessInformationClass, first.data(), kFirstGuess, &needed) == kStatusSuccess)
        return first;
    // The retry starts at twice the size the first call asked for, and doubles while the size is
    // at most 4 MiB or the start, whichever is larger. For example, 300,000 needed tries 600,000,
    // then 1,200,000, then 2,400,000, and then gives up. A start of 6,000,000 is tried once.
    const ULONG next = needed ? needed * 2 : kFirstGuess * 2;
    for (ULONG size = next; size <= std::max(next, kLargestList); size *= 2) {
        // Rounds the byte size up to whole 8-byte elements.
        std::vector<uint64_t> list((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
        if (query(kProcessInformationClass, list.data(), size, nullptr) == kStatusSuccess)
            return list;
    }
    return {};
}

std::vector<uint32_t> EnumerateThreads()
{
    const std::vector<uint64_t> snapshot = ProcessSnapshot();
    const std::span<const uint8_t> list(reinterpret_cast<const uint8_t*>(snapshot.data()),
                                        snapshot.size() * sizeof(uint64_t));
    return ThreadIdsOfProcess(list, GetCurrentProcessId(), NativeLayout());
}

std::vector<TModuleEntry> EnumerateModules()
{
    std::vector<TModuleEntry> modules;
    modules.reserve(16);
    uintptr_t address = 0;
    const void* previousBase = nullptr;
    MEMORY_BASIC_INFORMATION region{};
    while (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == sizeof region) {
        // An allocation base is recorded once, at its first committed, accessible region, and only
        // when GetModuleFileNameW knows it as a module.
        if (region.State == MEM_COMMIT && region.Protect != PAGE_NOACCESS && region.BaseAddress == region.AllocationBase
            && region.AllocationBase != previousBase) {
            // One element more than the MAX_PATH handed to the call, so even a cut-off name ends
            // in a nul.
            std::array<wchar_t, MAX_PATH + 1> name{};
            const HMODULE module = static_cast<HMODULE>(region.AllocationBase);
            if (GetModuleFileNameW(module, name.data(), MAX_PATH) != 0) {
                previousBase = region.AllocationBase;
                modules.push_back({module, ExtractFileNameW(reinterpret_cast<const char16_t*>(name.data()))});
            }
        }
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        // Ends the walk if the next address wraps around instead of advancing.
        if (next <= address)
            break;
        address = next;
    }
    modules.shrink_to_fit();
    return modules;
}

HANDLE OpenThreadHandle(uint32_t threadId, DWORD access)
{
    return OpenThread(access, FALSE, threadId);
}

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "WinHandle.h"
#include "plugins/win/BoundLibrary.h"
#include "plugins/win/ListPlugins.h"
#include "plugins/win/SystemFolder.h"

namespace {

using TNtQuerySystemInformation = LONG(WINAPI*)(ULONG infoClass, void* buffer, ULONG length, ULONG* returned);
using TGetGuiResources = DWORD(WINAPI*)(HANDLE process, DWORD kind);

constexpr ULONG kProcessInformation = 5;
constexpr ULONG kFirstBuffer = 128 * 1024;
constexpr ULONG kLastBuffer = 4 * 1024 * 1024;
constexpr DWORD kGdiObjects = 0;
constexpr DWORD kUserObjects = 1;
constexpr DWORD kPathLength = 1024;

// The system's process records, 8-byte aligned; empty when no buffer size works. The first
// buffer holds most systems' lists in one call, without asking for the size first.
std::vector<uint64_t> QueryProcesses(TNtQuerySystemInformation query)
{
    ULONG needed = 0;
    std::vector<uint64_t> first(kFirstBuffer / sizeof(uint64_t));
    if (query(kProcessInformation, first.data(), kFirstBuffer, &needed) == 0)
        return first;
    const ULONG next = needed ? needed * 2 : kFirstBuffer * 2;
    for (ULONG size = next; size <= std::max(next, kLastBuffer); size *= 2) {
        std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
        if (query(kProcessInformation, buffer.data(), size, nullptr) == 0)
            return buffer;
    }
    return {};
}

void ReadOpenProcess(HANDLE process, TGetGuiResources guiResources, const UnicodeString& systemFolder,
                     TProcessRecord& record)
{
    // One query of the process's image name, where its module list would be read piece by piece
    // from its memory.
    wchar_t path[kPathLength] = {};
    DWORD length = kPathLength;
    if (QueryFullProcessImageNameW(process, 0, path, &length) && length > 0 && length < kPathLength) {
        const TPathParts parts =
            SplitImagePath(UsableImagePath(std::u16string_view(reinterpret_cast<const char16_t*>(path), length), systemFolder));
        record.fileName = parts.fileName;
        record.folder = parts.folder;
    }
    if (guiResources) {
        record.gdiObjects = guiResources(process, kGdiObjects);
        record.userObjects = guiResources(process, kUserObjects);
    }
    record.priorityClass = GetPriorityClass(process);
}

} // namespace

std::vector<TProcessRecord> CollectProcesses()
{
    // ntdll is in every process: no load needed.
    const auto query = reinterpret_cast<TNtQuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return {};
    const std::vector<uint64_t> buffer = QueryProcesses(query);
    if (buffer.empty())
        return {};
    const TBoundLibrary user32(L"user32.dll");
    const auto guiResources = user32.Bind<TGetGuiResources>("GetGuiResources");
    const UnicodeString systemFolder = SystemFolder();

    std::vector<TProcessRecord> processes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    const size_t size = buffer.size() * sizeof(uint64_t);
    for (size_t offset = 0; offset + sizeof(SYSTEM_PROCESS_INFORMATION) <= size;) {
        const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(bytes + offset);
        TProcessRecord record;
        record.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry->UniqueProcessId));
        record.session = entry->SessionId;
        const std::u16string_view image(reinterpret_cast<const char16_t*>(entry->ImageName.Buffer),
                                        entry->ImageName.Buffer ? entry->ImageName.Length / sizeof(char16_t) : 0);
        record.fileName = image.empty() ? UnicodeString(u"Idle") : UnicodeString(image);
        const TWinHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, record.id));
        if (process)
            ReadOpenProcess(process.Get(), guiResources, systemFolder, record);
        processes.push_back(record);
        if (!entry->NextEntryOffset)
            break;
        offset += entry->NextEntryOffset;
    }
    return processes;
}

UnicodeString ListProcesses()
{
    return ProcessListText(CollectProcesses());
}

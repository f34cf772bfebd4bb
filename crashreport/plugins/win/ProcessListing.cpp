/*
 * Lists every process in a system snapshot. Each entry gives the id, session and image name, and
 * processes that can be opened also give their image path, GUI object counts and priority class.
 * The snapshot is a vector of 64-bit words walked by each entry's NextEntryOffset. GetGuiResources
 * is bound from user32 once per listing and may be missing.
 */
#include <windows.h>
#include <winternl.h>

#include <vector>

#include "WinHandle.h"
#include "engine/win/ProcessLists.h"
#include "plugins/win/BoundLibrary.h"
#include "plugins/win/ListPlugins.h"
#include "plugins/win/SystemFolder.h"

namespace {

using TGetGuiResources = DWORD(WINAPI*)(HANDLE process, DWORD kind);

constexpr DWORD kGdiObjects = 0;
constexpr DWORD kUserObjects = 1;
constexpr DWORD kPathLength = 1024;

void ReadOpenProcess(HANDLE process, TGetGuiResources guiResources, const UnicodeString& systemFolder,
                     TProcessRecord& record)
{
    // One query of the process's image name, where its module list would be read piece by piece
    // from its memory.
    wchar_t path[kPathLength] = {};
    DWORD length = kPathLength;
    // length goes in as the buffer size and comes back as the number of characters written. An
    // empty result, or one that fills the buffer, is skipped, and the snapshot's image name is
    // kept.
    if (QueryFullProcessImageNameW(process, 0, path, &length) && length > 0 && length < kPathLength) {
        const TPathParts parts =
            SplitImagePath(UsableImagePath(std::u16string_view(reinterpret_cast<const char16_t*>(path), length), systemFolder));
        record.fileName = parts.fileName;
        record.folder = parts.folder;
    }
    // Without the bound routine, both GUI object counts keep their default values.
    if (guiResources) {
        record.gdiObjects = guiResources(process, kGdiObjects);
        record.userObjects = guiResources(process, kUserObjects);
    }
    record.priorityClass = GetPriorityClass(process);
}

} // namespace

std::vector<TProcessRecord> CollectProcesses()
{
    const std::vector<uint64_t> buffer = ProcessSnapshot();
    if (buffer.empty())
        return {};
    const TBoundLibrary user32(L"user32.dll");
    const auto guiResources = user32.Bind<TGetGuiResources>("GetGuiResources");
    const UnicodeString systemFolder = SystemFolder();

    std::vector<TProcessRecord> processes;
    // The buffer is made of uint64_t, so the entries start 8-byte aligned. Offsets are counted in
    // bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    const size_t size = buffer.size() * sizeof(uint64_t);
    // The loop runs only while a whole entry still fits in the remaining bytes.
    for (size_t offset = 0; offset + sizeof(SYSTEM_PROCESS_INFORMATION) <= size;) {
        const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(bytes + offset);
        TProcessRecord record;
        record.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry->UniqueProcessId));
        record.session = entry->SessionId;
        const std::u16string_view image(reinterpret_cast<const char16_t*>(entry->ImageName.Buffer),
                                        entry->ImageName.Buffer ? entry->ImageName.Length / sizeof(char16_t) : 0);
        // An entry without an image name is recorded as "Idle".
        record.fileName = image.empty() ? UnicodeString(u"Idle") : UnicodeString(image);
        // A process that cannot be opened keeps only the facts taken from the snapshot.
        const TWinHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, record.id));
        if (process)
            ReadOpenProcess(process.Get(), guiResources, systemFolder, record);
        processes.push_back(record);
        // A zero NextEntryOffset marks the last entry.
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

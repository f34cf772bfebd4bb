/*
 * Keeps the process-wide list of named threads, a singly linked list in the shared thread-name
 * buffer that is changed and read only while its list mutex is held. SetThreadEntry unlinks the
 * old entry and fills in from it whatever the call leaves empty. It then pushes a new entry at the
 * head and drops at most one ended thread. The readers copy entries out as TThreadEntryInfo
 * values. EntryHolds is checked before reading any field past the name, so an entry is read only
 * as far as it reaches.
 */
#include "threads/ThreadNames.h"

#include <cstddef>

#include "engine/win/ProcessLists.h"
#include "settings/win/DualText.h"
#include "threads/ThreadNameBuffer.h"

namespace {

constexpr DWORD kThreadAccess = SYNCHRONIZE | THREAD_QUERY_INFORMATION; // 0x00100040
constexpr DWORD kLookUpWait = 50;
constexpr DWORD kThreadNameException = 0x406D1388;
constexpr ULONG_PTR kThreadNameInfoType = 0x1000;

// The ends of the two field groups handed to EntryHolds: the fields through creatorThreadId, and
// the handle.
constexpr size_t kLongFieldsEnd = offsetof(TThreadEntry, creatorThreadId) + sizeof(DWORD);
constexpr size_t kHandleEnd = offsetof(TThreadEntry, handle) + sizeof(HANDLE);

// Takes the thread's entry out of the list; null when there is none.
TThreadEntry* Unlink(TThreadNameBufferData& data, uint32_t threadId)
{
    // Walking by pointer to link makes removing the head the same step as removing any other
    // entry. The unlinked entry is not freed; the caller takes it over.
    for (TThreadEntry** link = &data.head; *link; link = &(*link)->next) {
        TThreadEntry* entry = *link;
        if (entry->threadId == threadId) {
            *link = entry->next;
            entry->next = nullptr;
            return entry;
        }
    }
    return nullptr;
}

// The caller's handle is duplicated with the narrower access. When none is given, or the
// duplication fails, the thread is opened by id, which may still give null.
HANDLE OpenEntryHandle(uint32_t threadId, HANDLE given)
{
    HANDLE handle = nullptr;
    if (given && DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &handle, kThreadAccess, FALSE, 0))
        return handle;
    return OpenThreadHandle(threadId, kThreadAccess);
}

// One ended thread's entry goes per change, so that the list does not grow with dead threads.
void RemoveOneEndedThread(TThreadNameBufferData& data)
{
    for (TThreadEntry** link = &data.head; *link; link = &(*link)->next) {
        TThreadEntry* entry = *link;
        // A zero-timeout wait that returns signalled means the thread has ended. Entries without a
        // handle are never removed here.
        if (EntryHolds(entry, kHandleEnd) && entry->handle && WaitForSingleObject(entry->handle, 0) == WAIT_OBJECT_0) {
            *link = entry->next;
            FreeThreadEntry(entry);
            return;
        }
    }
}

TThreadEntryInfo InfoOf(const TThreadEntry& entry)
{
    TThreadEntryInfo info;
    info.name = ReadDualText(entry.name);
    // An entry that does not reach the later fields yields its name alone.
    if (EntryHolds(&entry, kLongFieldsEnd)) {
        info.description = ReadDualText(entry.description);
        info.startAddress = entry.startAddress;
        info.creatorThreadId = entry.creatorThreadId;
    }
    return info;
}

// A debugger that does not know the naming exception passes it on: it ends here instead of
// ending the process.
LONG CALLBACK ContinueAfterThreadName(EXCEPTION_POINTERS* pointers)
{
    // Only the naming exception is continued; every other exception goes on to the next handler.
    return pointers->ExceptionRecord->ExceptionCode == kThreadNameException ? EXCEPTION_CONTINUE_EXECUTION
                                                                             : EXCEPTION_CONTINUE_SEARCH;
}

class TThreadNameCatcher {
public:
    // Installed as the first handler, and only for the catcher's lifetime, which in NameThread
    // spans the raise alone.
    TThreadNameCatcher() : handler_(AddVectoredExceptionHandler(1, ContinueAfterThreadName)) {}
    ~TThreadNameCatcher()
    {
        if (handler_)
            RemoveVectoredExceptionHandler(handler_);
    }
    TThreadNameCatcher(const TThreadNameCatcher&) = delete;
    TThreadNameCatcher& operator=(const TThreadNameCatcher&) = delete;

private:
    void* handler_;
};

} // namespace

void SetThreadEntry(uint32_t threadId, HANDLE thread, const UnicodeString& name, uint32_t creatorThreadId,
                    const void* startAddress, const UnicodeString& description)
{
    TThreadNameBufferData* data = ThreadNameBuffer().Data();
    if (!data)
        return;
    // A writer waits without limit, unlike the readers' 50 ms wait. When the lock is not owned,
    // the list is left unchanged.
    const TListMutexLock lock(*data, INFINITE);
    if (!lock.Owned())
        return;
    TThreadEntry* old = Unlink(*data, threadId);
    // With no name and no start address, the old entry is freed and nothing replaces it.
    const bool keep = !name.empty() || startAddress;
    TThreadEntryInfo info{name, description, startAddress, creatorThreadId};
    HANDLE handle = nullptr;
    if (old) {
        const bool longEntry = EntryHolds(old, kLongFieldsEnd);
        if (keep) {
            if (info.name.empty())
                info.name = ReadDualText(old->name);
            if (longEntry) {
                if (info.description.empty())
                    info.description = ReadDualText(old->description);
                if (!info.startAddress)
                    info.startAddress = old->startAddress;
                if (!info.creatorThreadId)
                    info.creatorThreadId = old->creatorThreadId;
            }
            // The handle is cleared in the old entry before it is freed, leaving the new entry its
            // only holder.
            if (EntryHolds(old, kHandleEnd)) {
                handle = old->handle; // goes over to the new entry
                old->handle = nullptr;
            }
        }
        FreeThreadEntry(old);
    }
    if (keep) {
        if (!handle)
            handle = OpenEntryHandle(threadId, thread);
        auto* entry = static_cast<TThreadEntry*>(SharedAlloc(sizeof(TThreadEntry)));
        // When the allocation fails, the handle is closed and the thread is left without an entry,
        // because the old one was already unlinked.
        if (entry) {
            entry->threadId = threadId;
            entry->name = MakeDualText(info.name);
            entry->description = MakeDualText(info.description);
            entry->startAddress = const_cast<void*>(info.startAddress);
            entry->creatorThreadId = info.creatorThreadId;
            entry->handle = handle;
            entry->next = data->head;
            data->head = entry;
        } else if (handle)
            CloseHandle(handle);
    }
    // Runs on every change, removals included, so dead threads are cleared one per call.
    RemoveOneEndedThread(*data);
}

void NameThread(uint32_t threadId, const UnicodeString& name)
{
    SetThreadEntry(threadId, nullptr, name, 0, nullptr, {});
    // The list entry is set either way; the debugger is told only of a non-empty name while one is
    // attached.
    if (name.empty() || !IsDebuggerPresent())
        return;
    const AnsiString ansi = WideToSystemAnsi(name);
    const ULONG_PTR arguments[] = {kThreadNameInfoType, reinterpret_cast<ULONG_PTR>(ansi.c_str()), threadId, 0};
    const TThreadNameCatcher catcher;
    RaiseException(kThreadNameException, 0, 4, arguments);
}

std::optional<TThreadEntryInfo> GetThreadEntry(uint32_t threadId)
{
    TThreadNameBufferData* data = ThreadNameBuffer().Data();
    if (!data)
        return std::nullopt;
    // Readers give up after kLookUpWait rather than stall a report.
    const TListMutexLock lock(*data, kLookUpWait);
    if (!lock.Owned())
        return std::nullopt;
    for (const TThreadEntry* entry = data->head; entry; entry = entry->next) {
        if (entry->threadId == threadId)
            return InfoOf(*entry);
    }
    return std::nullopt;
}

std::map<uint32_t, TThreadEntryInfo> GetThreadEntries()
{
    std::map<uint32_t, TThreadEntryInfo> entries;
    TThreadNameBufferData* data = ThreadNameBuffer().Data();
    if (!data)
        return entries;
    const TListMutexLock lock(*data, kLookUpWait);
    if (!lock.Owned())
        return entries;
    for (const TThreadEntry* entry = data->head; entry; entry = entry->next)
        entries.try_emplace(entry->threadId, InfoOf(*entry));
    return entries;
}

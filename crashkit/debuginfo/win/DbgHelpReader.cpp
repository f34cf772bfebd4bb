/*
 * Loads symbols and line numbers for a module from its program database through the system debug
 * helper library, loaded at run time. Under a named mutex, it binds the needed functions,
 * initialises the helper for this process and loads the module file at a fixed base. It then
 * collects lines and symbols into TGathered through callbacks, unloads the module and cleans up.
 * Addresses are moved from the fixed base to the module's real base before they go into the map,
 * and each helper call runs under the exception guard.
 */
#include "DbgHelpReader.h"

#include <windows.h>

#include <dbghelp.h>

#include <array>
#include <memory>
#include <vector>

#include "ExceptionGuard.h"
#include "debuginfo/DbgHelpLines.h"
#include "text/FilePaths.h"

namespace {

// The module is loaded at this base inside the helper. Every address the helper reports is rebased
// off it.
constexpr DWORD64 kLoadBase = 0x80000000;
constexpr DWORD kMutexTimeoutMs = 10000;
constexpr size_t kModuleInfoSize = 3248;
constexpr ULONG kTagFunction = 5;
constexpr ULONG kTagPublicSymbol = 10;

using TSymInitializeW = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);
using TSymCleanup = BOOL(WINAPI*)(HANDLE);
using TSymLoadModuleExW = DWORD64(WINAPI*)(HANDLE, HANDLE, PCWSTR, PCWSTR, DWORD64, DWORD, PMODLOAD_DATA, DWORD);
using TSymUnloadModule64 = BOOL(WINAPI*)(HANDLE, DWORD64);
using TSymGetModuleInfoW64 = BOOL(WINAPI*)(HANDLE, DWORD64, void*);
using TSymEnumSymbolsW = BOOL(WINAPI*)(HANDLE, ULONG64, PCWSTR, PSYM_ENUMERATESYMBOLS_CALLBACKW, PVOID);
using TSymEnumLinesW = BOOL(WINAPI*)(HANDLE, ULONG64, PCWSTR, PCWSTR, PSYM_ENUMLINES_CALLBACKW, PVOID);

struct THandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using TUniqueHandle = std::unique_ptr<void, THandleCloser>;

struct TLibraryFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using TUniqueLibrary = std::unique_ptr<std::remove_pointer_t<HMODULE>, TLibraryFreer>;

// Holds the process-wide mutex for the helper's use.
class TDbgHelpLock {
public:
    // Because the mutex is named, every caller using that name, in any process, waits on the same
    // object. An abandoned wait still gives ownership. A failed create or a timeout leaves held_
    // false, and loading then gives up.
    TDbgHelpLock() : mutex_(CreateMutexW(nullptr, FALSE, L"zelExceptDbgHelp"))
    {
        if (!mutex_)
            return;
        const DWORD waited = WaitForSingleObject(mutex_.get(), kMutexTimeoutMs);
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~TDbgHelpLock()
    {
        if (held_)
            ReleaseMutex(mutex_.get());
    }
    TDbgHelpLock(const TDbgHelpLock&) = delete;
    TDbgHelpLock& operator=(const TDbgHelpLock&) = delete;

    bool Held() const { return held_; }

private:
    TUniqueHandle mutex_;
    bool held_ = false;
};

// Finds the folder of the module that contains this function, located by the function's own
// address. The unchanged-refcount flag leaves no handle to free. A path that fills the buffer may
// be truncated, so it yields an empty folder.
UnicodeString OwnModuleFolder()
{
    HMODULE own = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &own);
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameW(own, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return {};
    return ExtractFilePathW(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), length));
}

TUniqueLibrary LoadDbgHelp()
{
    // A copy of the helper next to this module is preferred; otherwise the library is loaded by
    // the normal search.
    const UnicodeString besideUs = OwnModuleFolder() + u"dbghelp.dll";
    if (HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(besideUs.c_str())))
        return TUniqueLibrary(module);
    return TUniqueLibrary(LoadLibraryW(L"dbghelp.dll"));
}

struct TDbgHelp {
    TSymInitializeW initialize = nullptr;
    TSymCleanup cleanup = nullptr;
    TSymLoadModuleExW loadModule = nullptr;
    TSymUnloadModule64 unloadModule = nullptr;
    TSymGetModuleInfoW64 moduleInfo = nullptr;
    TSymEnumSymbolsW enumSymbols = nullptr;
    TSymEnumLinesW enumLines = nullptr;

    bool Bind(HMODULE library)
    {
        // The short-circuit stops at the first missing export, and any missing export makes the
        // whole bind fail.
        return Find(library, "SymInitializeW", initialize) && Find(library, "SymCleanup", cleanup) &&
               Find(library, "SymLoadModuleExW", loadModule) && Find(library, "SymUnloadModule64", unloadModule) &&
               Find(library, "SymGetModuleInfoW64", moduleInfo) && Find(library, "SymEnumSymbolsW", enumSymbols) &&
               Find(library, "SymEnumLinesW", enumLines);
    }

private:
    template <typename T>
    static bool Find(HMODULE library, const char* name, T& function)
    {
        // The cast goes through void* so that the address can be converted to the target pointer
        // type.
        function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
        return function != nullptr;
    }
};

// What the callbacks gather; they run inside the helper and so catch everything themselves.
struct TGathered {
    uint64_t moduleBase = 0;
    std::vector<TDbgHelpLine> lines;
    std::vector<std::pair<uint64_t, UnicodeString>> symbols;
};

UnicodeString Text(const wchar_t* text, size_t length)
{
    return UnicodeString(reinterpret_cast<const char16_t*>(text), length);
}

BOOL CALLBACK OnLine(PSRCCODEINFOW line, PVOID context)
{
    try {
        auto& gathered = *static_cast<TGathered*>(context);
        // For example, with the module at 0x400000, a line at 0x80001234 maps to 0x401234. The
        // file name is bounded by its buffer of MAX_PATH + 1 characters.
        gathered.lines.push_back({ExtractFileNameW(Text(line->FileName, wcsnlen(line->FileName, MAX_PATH + 1))),
                                  gathered.moduleBase + (line->Address - kLoadBase), static_cast<int32_t>(line->LineNumber)});
        return TRUE;
    } catch (...) {
        // Returning FALSE stops the enumeration, so a failed allocation ends the gathering instead
        // of escaping into the helper.
        return FALSE;
    }
}

BOOL CALLBACK OnSymbol(PSYMBOL_INFOW symbol, ULONG, PVOID context)
{
    try {
        // Only function and public-symbol tags become publics; other symbols are skipped.
        if (symbol->Tag == kTagFunction || symbol->Tag == kTagPublicSymbol) {
            auto& gathered = *static_cast<TGathered*>(context);
            gathered.symbols.emplace_back(gathered.moduleBase + (symbol->Address - kLoadBase),
                                          Text(symbol->Name, wcsnlen(symbol->Name, symbol->NameLen)));
        }
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

} // namespace

bool LoadProgramDatabase(const UnicodeString& moduleFileName, uint64_t moduleBase, TMapFile& map)
{
    // The lock is held for the whole call. Locals are destroyed in reverse order, so the library
    // is freed before the mutex is released.
    const TDbgHelpLock lock;
    if (!lock.Held())
        return false;
    const TUniqueLibrary library = LoadDbgHelp();
    TDbgHelp help;
    if (!library || !help.Bind(library.get()))
        return false;
    const HANDLE process = GetCurrentProcess();
    BOOL initialised = FALSE;
    // Whether the call faulted or the helper returned FALSE, nothing was initialised, so no
    // cleanup is due.
    if (!CallGuarded([&] { initialised = help.initialize(process, nullptr, FALSE); }) || !initialised)
        return false;
    TGathered gathered;
    gathered.moduleBase = moduleBase;
    DWORD64 loaded = 0;
    const auto fileName = reinterpret_cast<PCWSTR>(moduleFileName.c_str());
    // A fault here leaves loaded at 0, which counts as a failed load.
    CallGuarded([&] { loaded = help.loadModule(process, nullptr, fileName, nullptr, kLoadBase, 0, nullptr, 0); });
    // The rebasing in the callbacks is only correct when the helper used the requested base.
    if (loaded == kLoadBase) {
        // There are 3248 / 8 + 1 = 407 eight-byte elements, so the buffer is 3256 bytes,
        // 8-aligned, with its first DWORD set to the size.
        std::vector<DWORD64> info(kModuleInfoSize / sizeof(DWORD64) + 1);
        *reinterpret_cast<DWORD*>(info.data()) = static_cast<DWORD>(kModuleInfoSize);
        CallGuarded([&] { help.moduleInfo(process, kLoadBase, info.data()); });
        CallGuarded([&] { help.enumLines(process, kLoadBase, nullptr, nullptr, OnLine, &gathered); });
        CallGuarded([&] { help.enumSymbols(process, kLoadBase, L"*", OnSymbol, &gathered); });
        CallGuarded([&] { help.unloadModule(process, kLoadBase); });
    }
    // Cleanup runs whenever initialisation succeeded, whatever the load gave.
    CallGuarded([&] { help.cleanup(process); });
    if (loaded != kLoadBase)
        return false;
    // Lines are added before publics; only the publics are sorted here.
    AddDbgHelpLines(gathered.lines, map);
    for (const auto& [address, name] : gathered.symbols)
        map.AddPublic(true, address, name);
    map.SortPublics();
    // A module that loads but yields neither symbols nor lines counts as a failure.
    return !gathered.symbols.empty() || !gathered.lines.empty();
}

/*
 * Gathers the report header as named text fields by running each gatherer of a fixed table in
 * order, each under RunGuarded. Every gatherer fills a fresh list. That list is appended to the
 * header only when the gatherer finished without a C++ exception or processor fault, so a failing
 * field drops out alone. Gatherers read system, process and module facts, often through routines
 * bound at run time, and pass them to the formatting helpers. The processor field is read once per
 * process, and the exception counter grows with every header gathered.
 */
#include "HeaderGatherer.h"

#include <atomic>
#include <optional>

#include "GuardedCall.h"
#include "engine/win/RegistryKey.h"
#include "report/HeaderValues.h"
#include "report/HexText.h"
#include "text/CaseFolding.h"
#include "text/NumberFormat.h"
#include "text/TextEdit.h"
#include "win32/DecimalSeparator.h"
#include "win32/OsInfo.h"
#include "win32/PathNames.h"

namespace {

using TFieldGatherer = void (*)(const TReportSubject& subject, THeaderFields& fields);

// This counts headers gathered in the process. It is atomic, so concurrent gatherings each get a
// distinct number.
std::atomic<uint64_t> exceptionCounter{0};

constexpr int kTextBuffer = 260;
constexpr int kRemoteSessionMetric = 0x1000;
// Processor keys are probed at indexes 0 to 15, so the count never exceeds 16.
constexpr int kMaxProcessors = 16;
constexpr char16_t kProcessorKey[] = u"hardware\\description\\system\\centralProcessor\\";

const wchar_t* Wide(const UnicodeString& text)
{
    // char16_t and wchar_t have the same size on Windows. The pointer is valid only while text
    // lives.
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

UnicodeString FromWide(const wchar_t* text)
{
    // A null pointer gives an empty text.
    return text ? UnicodeString(reinterpret_cast<const char16_t*>(text)) : UnicodeString();
}

void Add(THeaderFields& fields, const char16_t* name, const UnicodeString& value)
{
    fields.push_back({name, value});
}

template <typename Procedure>
Procedure Bind(const wchar_t* library, const char* name)
{
    // A library that is already loaded is used as it is. Otherwise it is loaded and stays loaded,
    // since nothing here frees it. A missing library or routine gives nullptr.
    const HMODULE module = GetModuleHandleW(library) ? GetModuleHandleW(library) : LoadLibraryW(library);
    return module ? reinterpret_cast<Procedure>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

UnicodeString ModuleFileName(HMODULE module)
{
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH * 2);
    // length is 0 on failure, which gives an empty text.
    return length ? FromWide(path) : UnicodeString();
}

UnicodeString FileNameOnly(const UnicodeString& path)
{
    const size_t slash = path.find_last_of(u"\\/");
    // Both separators count. For example, "C:\a\b.exe" gives "b.exe", and a name with no separator
    // comes back whole.
    return slash == UnicodeString::npos ? path : path.substr(slash + 1);
}

TLocalTime LocalTimeOf(const SYSTEMTIME& time)
{
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
}

void DateTime(const TReportSubject& subject, THeaderFields& fields)
{
    // The time is the exception time carried by the subject, not the time the header is gathered.
    Add(fields, u"date/time", ReportDateTimeText(LocalTimeOf(subject.exceptTime)));
}

void ComputerName(const TReportSubject&, THeaderFields& fields)
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // size is in characters and includes the terminator.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &size))
        Add(fields, u"computer name", FromWide(name));
}

void WtsClientName(const TReportSubject&, THeaderFields& fields)
{
    using TQuery = BOOL(WINAPI*)(HANDLE, DWORD, int, wchar_t**, DWORD*);
    using TFree = void(WINAPI*)(void*);
    constexpr int kClientName = 10;
    // Outside a remote session the metric is zero, and no client name is asked for.
    if (GetSystemMetrics(kRemoteSessionMetric) == 0)
        return;
    const auto query = Bind<TQuery>(L"wtsapi32.dll", "WTSQuerySessionInformationW");
    const auto free = Bind<TFree>(L"wtsapi32.dll", "WTSFreeMemory");
    wchar_t* name = nullptr;
    DWORD bytes = 0;
    // The null server and the all-ones session id ask about the current session. A missing routine
    // or a failed query adds no field.
    if (!query || !free || !query(nullptr, static_cast<DWORD>(-1), kClientName, &name, &bytes))
        return;
    // A field is added only with at least 2 bytes and a non-empty first character. The memory is
    // freed whenever the query succeeded.
    if (bytes >= 2 && name && name[0])
        Add(fields, u"wts client name", FromWide(name));
    free(name);
}

bool UserIsAdmin()
{
    using TCheck = BOOL(WINAPI*)(HANDLE, PSID, BOOL*);
    const auto check = Bind<TCheck>(L"advapi32.dll", "CheckTokenMembership");
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Without CheckTokenMembership or the SID, the user counts as not an administrator.
    if (!check || !AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                            0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // A null token handle checks the calling thread's own token.
    const bool admin = check(nullptr, administrators, &member) && member;
    FreeSid(administrators);
    return admin;
}

void UserName(const TReportSubject&, THeaderFields& fields)
{
    wchar_t name[kTextBuffer] = {};
    DWORD size = kTextBuffer;
    // size carries the buffer length in characters into the call.
    if (GetUserNameW(name, &size))
        Add(fields, u"user name", UserNameText(FromWide(name), UserIsAdmin()));
}

void RegisteredOwner(const TReportSubject&, THeaderFields& fields)
{
    const TRegistryKey key(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion");
    const UnicodeString owner = key.ReadStr(u"RegisteredOwner");
    // The field is added even when both values are empty. RegisteredOwnerText decides its text.
    Add(fields, u"registered owner", RegisteredOwnerText(owner, key.ReadStr(u"RegisteredOrganization")));
}

void OperatingSystem(const TReportSubject&, THeaderFields& fields)
{
    const TOS os = GetOSInfo();
    Add(fields, u"operating system", os.description + u" build " + UIntToDecW(os.build, 0, u' '));
}

void SystemLanguage(const TReportSubject&, THeaderFields& fields)
{
    wchar_t language[kTextBuffer] = {};
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SLANGUAGE, language, kTextBuffer))
        Add(fields, u"system language", FromWide(language));
}

void SystemUpTime(const TReportSubject&, THeaderFields& fields)
{
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    // The counter is divided into whole seconds. For example, 36000000000 counts at 10000000 per
    // second give 3600. A zero frequency is excluded so the division cannot fail.
    if (QueryPerformanceCounter(&counter) && QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        Add(fields, u"system up time", DurationText(counter.QuadPart / frequency.QuadPart));
}

int64_t FileTimeTicks(const FILETIME& time)
{
    // Joins the two 32-bit halves into one count of 100-nanosecond intervals.
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void ProgramUpTime(const TReportSubject&, THeaderFields& fields)
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The difference in 100 ns ticks is divided by 10000 to give milliseconds. For example, 1 s is
    // 10000000 ticks, which gives 1000.
    Add(fields, u"program up time", ProgramUpTimeText((FileTimeTicks(now) - FileTimeTicks(created)) / 10000));
}

UnicodeString ProcessorName(int index)
{
    return TRegistryKey(HKEY_LOCAL_MACHINE, kProcessorKey + IntToStrW(index)).ReadStr(u"ProcessorNameString");
}

std::optional<THeaderField> ReadProcessorField()
{
    const UnicodeString name = ProcessorName(0);
    int count = 1;
    // Counts the consecutive processor keys with a name, starting at index 1. The first gap ends
    // the count, and index 0's name stands for all of them.
    while (count < kMaxProcessors && !ProcessorName(count).empty())
        ++count;
    return ProcessorField(name, count);
}

void Processors(const TReportSubject&, THeaderFields& fields)
{
    // The processors stay the same while the process runs; their registry keys cost a report
    // more than all other fields together, so they are read by the first report only.
    static const std::optional<THeaderField> field = ReadProcessorField();
    if (field)
        fields.push_back(*field);
}

void PhysicalMemory(const TReportSubject&, THeaderFields& fields)
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        Add(fields, u"physical memory", PhysicalMemoryText(status.ullAvailPhys, status.ullTotalPhys));
}

std::optional<UnicodeString> DriveSpace(const UnicodeString& path)
{
    if (path.size() < 3 || path[1] != u':')
        return std::nullopt; // network paths have no drive letter
    ULARGE_INTEGER available{};
    // The first three characters form the drive root. For example, "C:\Windows" gives "C:\".
    if (!GetDiskFreeSpaceExW(Wide(path.substr(0, 3)), &available, nullptr, nullptr))
        return std::nullopt;
    return DriveSpaceText(path[0], static_cast<int64_t>(available.QuadPart), DecimalSeparator());
}

void FreeDiskSpace(const TReportSubject&, THeaderFields& fields)
{
    wchar_t windows[MAX_PATH] = {};
    // On failure the buffer stays zeroed. That gives an empty path, which DriveSpace rejects.
    GetWindowsDirectoryW(windows, MAX_PATH);
    const UnicodeString windowsPath = FromWide(windows);
    const UnicodeString programPath = ModuleFileName(nullptr);
    UnicodeString text = DriveSpace(windowsPath).value_or(u"");
    // The program's drive is added only when its letter differs from the Windows drive, compared
    // ignoring case. If the Windows drive gave no text, the program's text stands alone without a
    // leading space.
    if (!programPath.empty() && !windowsPath.empty() && towupper(programPath[0]) != towupper(windowsPath[0])) {
        if (const std::optional<UnicodeString> program = DriveSpace(programPath))
            text += (text.empty() ? u"" : u" ") + *program;
    }
    if (!text.empty())
        Add(fields, u"free disk space", text);
}

void DisplayMode(const TReportSubject&, THeaderFields& fields)
{
    const HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    // Colour depth is planes times bits per pixel.
    const int bits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
    Add(fields, u"display mode", DisplayModeText(GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES), bits));
    ReleaseDC(nullptr, screen);
}

void ProcessId(const TReportSubject&, THeaderFields& fields)
{
    Add(fields, u"process id", ConcatW({u"$", HexDigits(GetCurrentProcessId(), 1)}));
}

template <typename Visit>
void ForEachRegion(Visit&& visit)
{
    MEMORY_BASIC_INFORMATION region{};
    // The walk stops when VirtualQuery fails past the highest address, or when the next address
    // would not advance.
    for (uintptr_t at = 0; VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == sizeof region;) {
        visit(region);
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
}

void AllocatedMemory(const TReportSubject&, THeaderFields& fields)
{
    int64_t total = 0;
    ForEachRegion([&](const MEMORY_BASIC_INFORMATION& region) {
        // Counts committed memory not backed by image files. Heaps and stacks count, but loaded
        // modules do not.
        if (region.State == MEM_COMMIT && region.Type != MEM_IMAGE)
            total += static_cast<int64_t>(region.RegionSize);
    });
    Add(fields, u"allocated memory", SizeToStrW(total));
}

void LargestFreeBlock(const TReportSubject&, THeaderFields& fields)
{
    int64_t largest = 0;
    ForEachRegion([&](const MEMORY_BASIC_INFORMATION& region) {
        // Keeps the size of the single largest free region.
        if (region.State == MEM_FREE)
            largest = std::max(largest, static_cast<int64_t>(region.RegionSize));
    });
    Add(fields, u"largest free block", SizeToStrW(largest));
}

void CommandLine(const TReportSubject&, THeaderFields& fields)
{
    Add(fields, u"command line", FromWide(GetCommandLineW()));
}

void Executable(const TReportSubject&, THeaderFields& fields)
{
    Add(fields, u"executable", FileNameOnly(ModuleFileName(nullptr)));
}

void CurrentModule(const TReportSubject& subject, THeaderFields& fields)
{
    Add(fields, u"current module", FileNameOnly(ModuleFileName(subject.module)));
}

void ModuleDateTime(const TReportSubject& subject, THeaderFields& fields)
{
    const UnicodeString path = ModuleFileName(subject.module);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FILETIME local{};
    SYSTEMTIME time{};
    if (path.empty() || !GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &time))
        return;
    // A null module, or the executable's own handle, labels the field as the executable's date.
    const bool program = subject.module == nullptr || subject.module == GetModuleHandleW(nullptr);
    Add(fields, program ? u"exec. date/time" : u"module date/time", FileDateTimeText(LocalTimeOf(time)));
}

void Version(const TReportSubject& subject, THeaderFields& fields)
{
    // A version text supplied with the subject takes precedence over the module file's version.
    const UnicodeString version =
        subject.versionText.empty() ? GetFileVersionStr(ModuleFileName(subject.module)) : subject.versionText;
    if (!version.empty())
        Add(fields, u"version", version);
}

// The path of the loaded module of that file name; empty when none is loaded. Walking the
// regions costs a fraction of the loader's search of the disk for a module that is not loaded.
UnicodeString LoadedModulePath(std::u16string_view fileName)
{
    UnicodeString found;
    ForEachRegion([&](const MEMORY_BASIC_INFORMATION& region) {
        // After a match, every later region returns at once. Only the first region of each image
        // allocation is checked.
        if (!found.empty() || region.Type != MEM_IMAGE || region.AllocationBase != region.BaseAddress)
            return;
        const UnicodeString path = ModuleFileName(static_cast<HMODULE>(region.AllocationBase));
        if (!path.empty() && SameTextW(FileNameOnly(path), fileName))
            found = path;
    });
    return found;
}

void DatabaseEngineVersion(const TReportSubject&, THeaderFields& fields)
{
    // Only a module that is already loaded is looked at. Nothing is loaded just to read its
    // version.
    const UnicodeString engine = LoadedModulePath(u"idapi32.dll");
    if (!engine.empty())
        Add(fields, u"bde version", GetFileVersionStr(engine));
}

void CompiledWith(const TReportSubject&, THeaderFields& fields)
{
    Add(fields, u"compiled with", UTF8ToWide("MinGW-w64 GCC " __VERSION__));
}

void LibraryVersion(const TReportSubject&, THeaderFields& fields)
{
    Add(fields, u"zelExcept version", u"4.0.12");
}

void HeaderPlugins(const TReportSubject& subject, THeaderFields& fields)
{
    for (const TReportPlugin& plugin : subject.headerPlugins) {
        UnicodeString text;
        // A plugin that throws or faults is left out, and the other plugins still run.
        if (RunGuarded([&] { text = plugin.text(); }))
            fields.push_back({plugin.name, text});
    }
}

void CallstackCrc(const TReportSubject&, THeaderFields& fields)
{
    // Only a placeholder value is added here; this code computes no CRC.
    Add(fields, kCallstackCrcField, kFieldPlaceholder);
}

void ExceptionNumber(const TReportSubject&, THeaderFields& fields)
{
    // Pre-increment, so the first header gets number 1.
    Add(fields, u"exception number", Int64ToStrW(static_cast<int64_t>(++exceptionCounter)));
}

void ExceptionClass(const TReportSubject& subject, THeaderFields& fields)
{
    // Left out for a frozen report and for a process trace.
    if (!subject.frozen && !subject.processTrace)
        Add(fields, u"exception class", subject.exceptClass);
}

void ExceptionMessage(const TReportSubject& subject, THeaderFields& fields)
{
    // A frozen report uses the configured message. Otherwise ExceptionMessageValue may give no
    // value, and then no field is added.
    if (subject.frozen) {
        Add(fields, u"exception message", subject.options.frozenMsg);
    } else if (const std::optional<UnicodeString> message =
                   ExceptionMessageValue(subject.exceptMessage, subject.exceptClass)) {
        Add(fields, u"exception message", *message);
    }
}

// The order of this table is the order of fields in the header.
constexpr TFieldGatherer kFieldGatherers[] = {
    DateTime,        ComputerName,          WtsClientName, UserName,       RegisteredOwner, OperatingSystem,
    SystemLanguage,  SystemUpTime,          ProgramUpTime, Processors,     PhysicalMemory,  FreeDiskSpace,
    DisplayMode,     ProcessId,             AllocatedMemory, LargestFreeBlock, CommandLine,  Executable,
    CurrentModule,   ModuleDateTime,        Version,       DatabaseEngineVersion, CompiledWith, LibraryVersion,
    HeaderPlugins,   CallstackCrc,          ExceptionNumber, ExceptionClass, ExceptionMessage,
};

} // namespace

THeaderFields GatherHeader(const TReportSubject& subject)
{
    THeaderFields fields;
    fields.reserve(64);
    for (const TFieldGatherer gather : kFieldGatherers) {
        THeaderFields computed;
        // Each gatherer gets a fresh list, so the fields of one that fails partway are discarded
        // together.
        if (RunGuarded([&] { gather(subject, computed); }))
            fields.insert(fields.end(), computed.begin(), computed.end());
    }
    return fields;
}

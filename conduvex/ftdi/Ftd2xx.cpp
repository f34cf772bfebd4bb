/*
 * Binds the converter driver library at run time and forwards each FT_ wrapper through an entry
 * table looked up by name. A missing library or function therefore shows up as the status
 * kFtNotBound rather than as a load failure. LoadFtd2xx must run before any wrapper does real
 * work; UnloadFtd2xx clears the table, after which every wrapper returns kFtNotBound again. The
 * rest turns driver statuses into text, result codes and the last error. It also looks up a
 * device's description in a list copy made under one TFtdiListTurn.
 */
#include "ftdi/Ftd2xx.h"

#include "FaultGuard.h"
#include "ftdi/FtdiListTurn.h"
#include "LastError.h"
#include "ResultCodes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace ftd2xx {
namespace {

// Lookup order of the entry table. FT_ListDevices is looked up into three entries; the
// wrapper uses the first.
enum class TEntry : uint8_t {
    // Each entry's position indexes both the address table and kEntryNames, so the two must keep
    // the same order; Count sizes both.
    Write, Open, Close, Read, SetBaudRate, SetDataCharacteristics, SetFlowControl, ResetDevice,
    SetDtr, ClrDtr, SetRts, ClrRts, GetModemStatus, SetChars, Purge, SetTimeouts,
    GetQueueStatus, ListDevices, ListDevicesSecond, ListDevicesThird, OpenEx,
    GetDeviceInfoList, CreateDeviceInfoList, GetDeviceInfoDetail, SetEventNotification, EraseEE,
    Count,
};

// 26 names for the 26 entries; FT_ListDevices appears three times, once for each entry looked up
// for it.
constexpr std::array<const char*, static_cast<size_t>(TEntry::Count)> kEntryNames{
    "FT_Write", "FT_Open", "FT_Close", "FT_Read", "FT_SetBaudRate",
    "FT_SetDataCharacteristics", "FT_SetFlowControl", "FT_ResetDevice", "FT_SetDtr",
    "FT_ClrDtr", "FT_SetRts", "FT_ClrRts", "FT_GetModemStatus", "FT_SetChars", "FT_Purge",
    "FT_SetTimeouts", "FT_GetQueueStatus", "FT_ListDevices", "FT_ListDevices",
    "FT_ListDevices", "FT_OpenEx", "FT_GetDeviceInfoList", "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoDetail", "FT_SetEventNotification", "FT_EraseEE",
};

struct TStatusMeaning {
    TFtStatus status;
    const char* suffix;
};

// Only these seven statuses have a text; FtStatusText gives an empty string for every other
// status.
constexpr std::array<TStatusMeaning, 7> kStatusMeanings{{
    {kFtInvalidHandle, " - Invalid Handle..."},
    {kFtDeviceNotFound, " - Device Not Found...."},
    {kFtDeviceNotOpened, " - Device Not Opened..."},
    {kFtIoError, " - General IO Error..."},
    {kFtInsufficientResources, " - Insufficient Resources..."},
    {kFtInvalidParameter, " - Invalid Parameter ..."},
    {kFtNotBound, " - Ftdi Direct Driver DLL not found..."},
}};

// The bound library: its module and one entry address per lookup.
class TDriverLibrary {
public:
    ~TDriverLibrary() { Unload(); }

    void Load(const char* fileName)
    {
        // A second load first frees the module bound before.
        Unload();
        module_ = LoadLibraryA(fileName);
        // When the file cannot be loaded, every entry stays null and no name is listed as missing,
        // so Loaded is false with an empty list.
        if (!module_)
            return;
        for (size_t index = 0; index < entries_.size(); ++index) {
            entries_[index] = GetProcAddress(module_, kEntryNames[index]);
            if (!entries_[index])
                missingNames_ += std::string(kEntryNames[index]) + '\r';
        }
    }

    void Unload()
    {
        // With the entries cleared, every Call returns kFtNotBound after unloading.
        entries_.fill(nullptr);
        missingNames_.clear();
        if (module_)
            FreeLibrary(module_);
        module_ = nullptr;
    }

    // Requires all 26 names, even those that no function below calls.
    bool Loaded() const { return module_ && missingNames_.empty(); }
    const std::string& MissingNames() const { return missingNames_; }
    FARPROC Entry(TEntry entry) const { return entries_[static_cast<size_t>(entry)]; }

private:
    HMODULE module_ = nullptr;
    std::array<FARPROC, static_cast<size_t>(TEntry::Count)> entries_{};
    std::string missingNames_;
};

TDriverLibrary& Library()
{
    // Made on first use; its destructor frees the module when the program ends.
    static TDriverLibrary library;
    return library;
}

// Calls a bound function with the arguments as they are; kFtNotBound when it is missing. The
// driver is foreign code: a fault inside it comes back here and is raised as the library's
// exception.
template <TEntry Which, class... Args>
TFtStatus Call(Args... args)
{
    const FARPROC entry = Library().Entry(Which);
    if (!entry)
        return kFtNotBound;
    using TFunction = TFtStatus(WINAPI*)(Args...);
    const auto function = reinterpret_cast<TFunction>(reinterpret_cast<void*>(entry));
    TFtStatus status = kFtOk;
    Guarded([&] { status = function(args...); });
    return status;
}

std::string TextOfField(const char* field, size_t size)
{
    // Driver fields are fixed-size and need not end in a NUL; strnlen stops at size, so a 16-byte
    // field filled to the end gives 16 characters.
    return std::string(field, strnlen(field, size));
}

// Room beyond the list just made: the driver writes its whole list, and host code calling
// it directly could make a longer one between our make and our copy.
constexpr size_t kSpareNodes = 8;

// The driver's device list, made and copied in one turn, so that the copy is sized by the
// make it comes from; none when the driver failed (the last error then says why).
std::optional<std::vector<TFtDeviceListNode>> CopiedDeviceList()
{
    // Held across both driver calls, so the list copied is the one just made.
    const TFtdiListTurn turn;
    uint32_t count = 0;
    const TFtStatus created = FT_CreateDeviceInfoList(&count);
    if (created != kFtOk) {
        SetFtStatusError("FT_CreateDeviceInfoList", created);
        return std::nullopt;
    }
    // If the make reports 3 devices, room for 11 nodes is handed over, and the driver writes its
    // real count back into count.
    std::vector<TFtDeviceListNode> nodes(size_t{count} + kSpareNodes);
    const TFtStatus listed = FT_GetDeviceInfoList(nodes.data(), &count);
    if (listed != kFtOk) {
        SetFtStatusError("FT_GetDeviceInfoList", listed);
        return std::nullopt;
    }
    // The written-back count is capped at the room given: a report of 3 keeps 3 nodes, while a
    // report of 20 into 11 nodes keeps 11.
    nodes.resize(std::min<size_t>(count, nodes.size()));
    return nodes;
}

} // namespace

void LoadFtd2xx(const char* fileName)
{
    Library().Load(fileName);
}

void UnloadFtd2xx()
{
    Library().Unload();
}

bool Ftd2xxLoaded()
{
    return Library().Loaded();
}

const std::string& MissingFtd2xxNames()
{
    return Library().MissingNames();
}

TFtStatus FT_Write(TFtHandle handle, const void* buffer, uint32_t length, uint32_t* written)
{
    return Call<TEntry::Write>(handle, buffer, length, written);
}

TFtStatus FT_Close(TFtHandle handle)
{
    return Call<TEntry::Close>(handle);
}

TFtStatus FT_Read(TFtHandle handle, void* buffer, uint32_t length, uint32_t* read)
{
    return Call<TEntry::Read>(handle, buffer, length, read);
}

TFtStatus FT_SetBaudRate(TFtHandle handle, uint32_t rate)
{
    return Call<TEntry::SetBaudRate>(handle, rate);
}

TFtStatus FT_SetDataCharacteristics(TFtHandle handle, uint8_t wordLength, uint8_t stopBits,
                                    uint8_t parity)
{
    return Call<TEntry::SetDataCharacteristics>(handle, wordLength, stopBits, parity);
}

TFtStatus FT_SetDtr(TFtHandle handle)
{
    return Call<TEntry::SetDtr>(handle);
}

TFtStatus FT_ClrDtr(TFtHandle handle)
{
    return Call<TEntry::ClrDtr>(handle);
}

TFtStatus FT_SetRts(TFtHandle handle)
{
    return Call<TEntry::SetRts>(handle);
}

TFtStatus FT_ClrRts(TFtHandle handle)
{
    return Call<TEntry::ClrRts>(handle);
}

TFtStatus FT_Purge(TFtHandle handle, uint32_t mask)
{
    return Call<TEntry::Purge>(handle, mask);
}

TFtStatus FT_GetQueueStatus(TFtHandle handle, uint32_t* waiting)
{
    return Call<TEntry::GetQueueStatus>(handle, waiting);
}

TFtStatus FT_ListDevices(void* argument1, void* argument2, uint32_t flags)
{
    return Call<TEntry::ListDevices>(argument1, argument2, flags);
}

TFtStatus FT_OpenEx(void* argument, uint32_t flags, TFtHandle* handle)
{
    return Call<TEntry::OpenEx>(argument, flags, handle);
}

TFtStatus FT_GetDeviceInfoList(TFtDeviceListNode* list, uint32_t* count)
{
    return Call<TEntry::GetDeviceInfoList>(list, count);
}

TFtStatus FT_CreateDeviceInfoList(uint32_t* count)
{
    return Call<TEntry::CreateDeviceInfoList>(count);
}

TFtStatus FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                 uint32_t* location, char* serialNumber, char* description,
                                 TFtHandle* handle)
{
    return Call<TEntry::GetDeviceInfoDetail>(index, flags, type, id, location, serialNumber,
                                             description, handle);
}

TFtStatus FT_SetEventNotification(TFtHandle handle, uint32_t mask, HANDLE event)
{
    return Call<TEntry::SetEventNotification>(handle, mask, event);
}

TFtStatus FT_EraseEE(TFtHandle handle)
{
    return Call<TEntry::EraseEE>(handle);
}

std::string FtStatusText(const std::string& operation, TFtStatus status)
{
    // The operation name leads: FT_Close with kFtIoError gives "FT_Close - General IO Error...".
    for (const TStatusMeaning& meaning : kStatusMeanings) {
        if (meaning.status == status)
            return operation + meaning.suffix;
    }
    return {};
}

uint32_t FtStatusCode(TFtStatus status)
{
    // An unbound driver maps to kErrFtdNotLoaded itself; every other status is offset from it, so
    // kFtIoError becomes kErrFtdNotLoaded + kFtIoError.
    return status == kFtNotBound ? kErrFtdNotLoaded : kErrFtdNotLoaded + status;
}

uint32_t SetFtStatusError(const std::string& operation, TFtStatus status)
{
    // FT_OK leaves the last error untouched and returns 0.
    if (status == kFtOk)
        return 0;
    return SetError(FtStatusCode(status), FtStatusText(operation, status));
}

uint32_t FtStatusError(const std::string& operation, TFtStatus status)
{
    // Shows a box for any failure except an unbound driver, which is only recorded.
    if (status != kFtOk && status != kFtNotBound)
        ShowDriverErrorBox(FtStatusText(operation, status));
    return SetFtStatusError(operation, status);
}

void ShowDriverErrorBox(const std::string& text)
{
    // With no owner window and MB_TASKMODAL, the calling thread's top-level windows stay disabled
    // until the box is closed.
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

TFtStatus GetFTDeviceCount(uint32_t& count)
{
    // With kFtListNumberOnly the driver writes the device count through the first argument; a
    // failure is shown in a box and recorded.
    const TFtStatus status = FT_ListDevices(&count, nullptr, kFtListNumberOnly);
    FtStatusError("GetFTDeviceCount", status);
    return status;
}

std::optional<std::string> FindFTDescription(const std::string& serialNumber)
{
    uint32_t attached = 0;
    // Its count is not used; a failure only ends the lookup, after its box.
    if (GetFTDeviceCount(attached) != kFtOk)
        return std::nullopt;
    const std::optional<std::vector<TFtDeviceListNode>> nodes = CopiedDeviceList();
    if (!nodes)
        return std::nullopt;
    for (const TFtDeviceListNode& node : *nodes) {
        // The first node whose serial number matches wins; the result is none when no node matches
        // or the driver failed.
        if (TextOfField(node.serialNumber, kFtSerialNumberSize) == serialNumber)
            return TextOfField(node.description, kFtDescriptionSize);
    }
    return std::nullopt;
}

} // namespace ftd2xx

/*
 * Builds the hardware report section from the present devices of all classes. It uses setupapi
 * routines bound at run time from the system folder. CollectDevices enumerates the device set.
 * CollectDevice reads each device's properties and its driver facts from the registry, adds listed
 * devices to a THardwareList, and records each driver key's version suffix in a map. ListHardware
 * then renders the list and looks the suffixes up in that map.
 */
#include <windows.h>
#include <setupapi.h>

#include <array>
#include <map>

#include "plugins/HardwareList.h"
#include "plugins/win/BoundLibrary.h"
#include "plugins/win/DriverRegistry.h"
#include "plugins/win/ListPlugins.h"
#include "plugins/win/SystemFolder.h"

namespace {

using TGetClassDevsW = HDEVINFO(WINAPI*)(const GUID* classGuid, const wchar_t* enumerator, HWND parent, DWORD flags);
using TDestroyDeviceInfoList = BOOL(WINAPI*)(HDEVINFO set);
using TEnumDeviceInfo = BOOL(WINAPI*)(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
using TGetDeviceRegistryPropertyW = BOOL(WINAPI*)(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property,
                                                  DWORD* type, BYTE* buffer, DWORD size, DWORD* required);

// This is the first-try buffer size in characters. One more character is allocated for a
// terminator that the call is never allowed to overwrite.
constexpr size_t kSmallProperty = 256;

struct TSetupRoutines {
    TGetClassDevsW getClassDevs;
    TDestroyDeviceInfoList destroyList;
    TEnumDeviceInfo enumDevice;
    TGetDeviceRegistryPropertyW getProperty;
    // All four routines are needed. If any one is missing, no device is collected.
    explicit operator bool() const { return getClassDevs && destroyList && enumDevice && getProperty; }
};

// The driver version suffixes of the listed devices by driver key.
using TDriverSuffixes = std::map<UnicodeString, UnicodeString>;

// A text property (the first string of a list); empty when the device has none. Most fit the
// small buffer, which takes one call.
UnicodeString DeviceProperty(const TSetupRoutines& routines, HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    // The buffer is zero-initialised with one extra element, so the text stays terminated even
    // when the property fills all kSmallProperty characters.
    std::array<wchar_t, kSmallProperty + 1> small{};
    DWORD required = 0;
    if (routines.getProperty(set, &device, property, nullptr, reinterpret_cast<BYTE*>(small.data()),
                             kSmallProperty * sizeof(wchar_t), &required))
        return UnicodeString(reinterpret_cast<const char16_t*>(small.data()));
    // Any other failure, or a reported size below one character, means the device has no usable
    // property.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required < sizeof(wchar_t))
        return {};
    // required counts bytes. One extra zeroed wchar_t keeps the text terminated. For example, 600
    // bytes gives 301 elements.
    std::vector<wchar_t> buffer(required / sizeof(wchar_t) + 1, L'\0');
    if (!routines.getProperty(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()), required,
                              nullptr))
        return {};
    // Construction stops at the first null, so a multi-string list yields only its first entry.
    return UnicodeString(reinterpret_cast<const char16_t*>(buffer.data()));
}

// A device of a listed class is read in full: its name, hardware identifier and driver; the
// driver's key is read only for a device that is listed but for its driver.
void CollectDevice(const TSetupRoutines& routines, HDEVINFO set, SP_DEVINFO_DATA& device,
                   const UnicodeString& className, THardwareList& list, TDriverSuffixes& suffixes)
{
    UnicodeString name = DeviceProperty(routines, set, device, SPDRP_FRIENDLYNAME);
    if (name.empty())
        name = DeviceProperty(routines, set, device, SPDRP_DEVICEDESC);
    const UnicodeString hardwareId = DeviceProperty(routines, set, device, SPDRP_HARDWAREID);
    // The first test runs without driver characteristics, so the registry is opened only for
    // devices that pass every other test.
    if (!IsListedDevice(className, name, hardwareId, std::nullopt))
        return;
    const UnicodeString driverKey = DeviceProperty(routines, set, device, SPDRP_DRIVER);
    // A device without a driver key gets empty facts. Its characteristics stay unknown, which does
    // not hide it, and its suffix is empty.
    const TDriverFacts driver = driverKey.empty() ? TDriverFacts{} : ReadDriverFacts(driverKey);
    if (!IsListedDevice(className, name, hardwareId, driver.characteristics))
        return;
    list.Add(className, name, driverKey);
    // Devices that share a driver key share one map entry. The entry for an empty key is stored
    // but never looked up, since Text skips devices without a key.
    suffixes[driverKey] = driver.versionSuffix;
}

void CollectDevices(const TSetupRoutines& routines, THardwareList& list, TDriverSuffixes& suffixes)
{
    const HDEVINFO set = routines.getClassDevs(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    // cbSize must be set before the first enumeration call. The same structure is then reused for
    // every index.
    device.cbSize = sizeof device;
    // Enumeration ends at the first index that fails, which is how the end of the set is reported.
    for (DWORD index = 0; routines.enumDevice(set, index, &device); ++index) {
        const UnicodeString className = DeviceProperty(routines, set, device, SPDRP_CLASS);
        if (IsListedClass(className))
            CollectDevice(routines, set, device, className, list, suffixes);
    }
    routines.destroyList(set);
}

} // namespace

UnicodeString ListHardware()
{
    THardwareList list;
    TDriverSuffixes suffixes;
    {
        const UnicodeString path = SystemLibraryPath(u"setupapi.dll");
        const TBoundLibrary setupapi(reinterpret_cast<const wchar_t*>(path.c_str()));
        const TSetupRoutines routines{setupapi.Bind<TGetClassDevsW>("SetupDiGetClassDevsW"),
                                      setupapi.Bind<TDestroyDeviceInfoList>("SetupDiDestroyDeviceInfoList"),
                                      setupapi.Bind<TEnumDeviceInfo>("SetupDiEnumDeviceInfo"),
                                      setupapi.Bind<TGetDeviceRegistryPropertyW>("SetupDiGetDeviceRegistryPropertyW")};
        if (routines)
            CollectDevices(routines, list, suffixes);
    }
    // operator[] would add an empty entry for an unknown key. Every key that Text passes here was
    // stored by CollectDevice.
    return list.Text([&](const UnicodeString& driverKey) { return suffixes[driverKey]; });
}

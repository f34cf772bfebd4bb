/*
 * Decides which devices and drivers appear in the hardware report, and keeps the listed devices
 * grouped by class. Both the classes and the devices are kept sorted, ignoring case, as each
 * device is added. IsListedClass filters classes, and IsListedDevice adds the name, hardware
 * identifier and driver characteristics tests. DriverSuffix builds the version text. Text renders
 * the sorted list and asks its caller for each device's suffix by driver key.
 */
#include "plugins/HardwareList.h"

#include <algorithm>
#include <array>

#include "plugins/ColumnText.h"
#include "text/CaseFolding.h"
#include "text/TextEdit.h"
#include "text/TextSearch.h"

namespace {

constexpr std::array<std::u16string_view, 3> kUnlistedClasses = {u"LegacyDriver", u"Unknown", u"Volume"};
constexpr uint32_t kHiddenDriver = 0x8;

// The first entry that does not compare lower than the name: new entries go in before it.
template <class Entries>
auto InsertionPoint(Entries& entries, std::u16string_view name)
{
    // This is a linear search. Because every insertion goes in at this point, the vector stays
    // sorted. A name equal to existing entries lands before them.
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& entry) { return CompareTextW(entry.name, name) >= 0; });
}

} // namespace

bool IsListedClass(std::u16string_view className)
{
    if (className.empty())
        return false;
    for (std::u16string_view unlisted : kUnlistedClasses)
        if (SameTextW(className, unlisted))
            return false;
    return true;
}

bool IsListedDevice(std::u16string_view className, std::u16string_view deviceName, std::u16string_view hardwareId,
                    std::optional<uint32_t> driverCharacteristics)
{
    if (!IsListedClass(className) || deviceName.empty())
        return false;
    if (ContainsTextW(u"sw\\", hardwareId))
        return false;
    // Unknown characteristics (nullopt) count as not hidden. This lets a first test without the
    // driver accept a device that passes all other checks.
    return !driverCharacteristics || (*driverCharacteristics & kHiddenDriver) == 0;
}

bool ShowsDriverVersion(std::u16string_view provider)
{
    // A provider that is empty, starts with "(", or equals the system's own name gets no version.
    return !provider.empty() && provider.front() != u'(' && !SameTextW(provider, u"Microsoft");
}

UnicodeString DriverSuffix(std::u16string_view provider, std::u16string_view driverVersion,
                           std::u16string_view driverDate)
{
    if (!ShowsDriverVersion(provider))
        return {};
    UnicodeString version = TrimW(driverVersion);
    if (version.empty())
        version = TrimW(driverDate);
    return version.empty() ? UnicodeString() : u" (driver " + version + u")";
}

void THardwareList::Add(const UnicodeString& className, const UnicodeString& deviceName,
                        const UnicodeString& driverKey)
{
    auto place = InsertionPoint(classes_, className);
    // The class at the insertion point is reused only when its name matches, ignoring case.
    // Otherwise a new empty class goes in at that point, which keeps classes_ sorted and free of
    // case-only duplicates.
    if (place == classes_.end() || !SameTextW(place->name, className))
        place = classes_.insert(place, TClass{className, {}});
    place->devices.insert(InsertionPoint(place->devices, deviceName), TDevice{deviceName, driverKey});
}

UnicodeString THardwareList::Text(const std::function<UnicodeString(const UnicodeString& driverKey)>& driverSuffix) const
{
    std::vector<UnicodeString> lines;
    for (const TClass& deviceClass : classes_) {
        lines.push_back(u"+ " + deviceClass.name);
        for (const TDevice& device : deviceClass.devices)
            lines.push_back(u"  - " + device.name + (device.driverKey.empty() ? UnicodeString() : driverSuffix(device.driverKey)));
    }
    return JoinLines(lines);
}

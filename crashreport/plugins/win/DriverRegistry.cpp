#include "plugins/win/DriverRegistry.h"

#include <windows.h>

#include "engine/win/RegistryKey.h"
#include "plugins/HardwareList.h"
#include "text/TextEdit.h"

namespace {

constexpr char16_t kDriverClasses[] = u"System\\CurrentControlSet\\Control\\Class\\";

// The version is read only for a driver that shows it, and the date only when it has no version.
UnicodeString VersionSuffix(const TRegistryKey& key)
{
    const UnicodeString provider = key.ReadStr(u"ProviderName");
    if (!ShowsDriverVersion(provider))
        return {};
    const UnicodeString version = key.ReadStr(u"DriverVersion");
    return DriverSuffix(provider, version, TrimW(version).empty() ? key.ReadStr(u"DriverDate") : UnicodeString());
}

} // namespace

TDriverFacts ReadDriverFacts(const UnicodeString& driverKey)
{
    const TRegistryKey key(HKEY_LOCAL_MACHINE, kDriverClasses + driverKey);
    if (!key)
        return {};
    return {key.ReadDword(u"Characteristics"), VersionSuffix(key)};
}

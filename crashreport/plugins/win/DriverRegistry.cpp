#include "plugins/win/DriverRegistry.h"

#include <windows.h>

#include "engine/win/RegistryKey.h"
#include "plugins/HardwareList.h"

namespace {

constexpr char16_t kDriverClasses[] = u"System\\CurrentControlSet\\Control\\Class\\";

} // namespace

TDriverFacts ReadDriverFacts(const UnicodeString& driverKey)
{
    const TRegistryKey key(HKEY_LOCAL_MACHINE, kDriverClasses + driverKey);
    if (!key)
        return {};
    return {key.ReadDword(u"Characteristics"),
            DriverSuffix(key.ReadStr(u"ProviderName"), key.ReadStr(u"DriverVersion"), key.ReadStr(u"DriverDate"))};
}

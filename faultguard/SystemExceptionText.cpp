/*
 * Turns a system fault into the text the library reports. An access violation names its address,
 * module, read or write, and the touched address. Other codes are looked up in a table, and
 * unknown codes become "External exception" with the code in hex.
 */
#include "faultguard/SystemExceptionText.h"

#include <array>
#include <utility>

namespace {

constexpr uint32_t kAccessViolation = 0xC0000005;

constexpr std::array<std::pair<uint32_t, const char*>, 13> kMessages = {{
    {0xC000008C, "Range check error"},
    {0xC000008D, "Floating point underflow"},
    {0xC000008E, "Floating point division by zero"},
    {0xC000008F, "Invalid floating point operation"},
    {0xC0000090, "Invalid floating point operation"},
    {0xC0000091, "Floating point overflow"},
    {0xC0000092, "Invalid floating point operation"},
    {0xC0000093, "Floating point underflow"},
    {0xC0000094, "Division by zero"},
    {0xC0000095, "Integer overflow"},
    {0xC0000096, "Privileged instruction"},
    {0xC00000FD, "Stack overflow"},
    {0xC000013A, "Control-C hit"},
}};

// Upper-case digits without a prefix, padded with zeros to at least `digits`.
std::string Hex(uint64_t value, unsigned digits)
{
    std::string text;
    // The do-while loop writes at least one digit, so a value of 0 gives "0". For example,
    // Hex(0x1F, 8) gives "0000001F".
    do {
        text.insert(text.begin(), "0123456789ABCDEF"[value & 15]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < digits)
        text.insert(0, digits - text.size(), '0');
    return text;
}

} // namespace

std::string SystemExceptionMessage(const TSystemFault& fault)
{
    // Both addresses are padded to pointerDigits. accessKind 0 reads as "Read", and any other
    // value as "Write".
    if (fault.code == kAccessViolation)
        return "Access violation at address " + Hex(fault.address, fault.pointerDigits) + " in module '" +
               fault.moduleName + "'. " + (fault.accessKind == 0 ? "Read" : "Write") + " of address " +
               Hex(fault.accessedAddress, fault.pointerDigits);
    // Takes the first entry with an equal code. Several codes share a text.
    for (const auto& [code, message] : kMessages) {
        if (code == fault.code)
            return message;
    }
    // No padding is added here; for example, code 0x1234 gives "External exception 1234".
    return "External exception " + Hex(fault.code, 1);
}

/*
 * Converts paths between short and long forms one component at a time, asking the file system
 * about each component under the prefix already converted, and reads version texts from version
 * resources. The ANSI variants go through the system's ANSI code page to the wide forms and back.
 * A loaded module's version comes from the resource already mapped in its image, and from its file
 * only when the image has none.
 */
#include "win32/PathNames.h"

#include <windows.h>

#include <vector>

#include "system/SystemText.h"
#include "text/FilePaths.h"
#include "text/NumberFormat.h"
#include "text/TextEdit.h"

namespace {

// RT_VERSION, whose macro takes its character type from the build's.
const wchar_t* const kVersionResource = MAKEINTRESOURCEW(16);

// UnicodeString holds 16-bit code units, the same as the wide API's wchar_t on Windows.
const wchar_t* Wide(const UnicodeString& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The part of the path that stays as written: "\\server\share\", "C:\" or "C:".
size_t RootLength(const UnicodeString& path)
{
    // "C:\dir" keeps 3 characters, "C:dir" keeps 2, and a UNC path keeps what ExtractRootW gives,
    // never more than the path's length.
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && path[2] == '\\' ? 3 : 2;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        const UnicodeString root = ExtractRootW(path);
        return std::min(root.size(), path.size());
    }
    return 0;
}

template <typename Choose>
UnicodeString MapComponents(const UnicodeString& path, Choose choose)
{
    const size_t rootLength = RootLength(path);
    UnicodeString result = path.substr(0, rootLength);
    size_t at = rootLength;
    while (at < path.size()) {
        // A component runs to the next backslash or to the end; consecutive backslashes give empty
        // components, which are kept as they are.
        const size_t end = std::min(path.find(u'\\', at), path.size());
        UnicodeString component = path.substr(at, end - at);
        // Wildcards are skipped because the search would match a pattern rather than the named
        // entry.
        if (!component.empty() && component.find_first_of(u"*?") == UnicodeString::npos) {
            WIN32_FIND_DATAW found;
            // The search uses the prefix already converted, so each lookup sees the names chosen
            // for the components before it.
            const HANDLE search = FindFirstFileW(Wide(result + component), &found);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                component = choose(component, found);
            }
        }
        result += component;
        if (end < path.size())
            result += u'\\';
        at = end + 1;
    }
    // A trailing backslash goes unless it is part of the root: "C:\dir\" ends without it, but
    // "C:\" keeps it.
    if (result.size() > rootLength && !result.empty() && result.back() == u'\\')
        result.pop_back();
    return result;
}

UnicodeString ToWide(const AnsiString& text)
{
    // The first call measures and the second converts into a buffer of that size; empty text stays
    // empty.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    UnicodeString wide(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(wide.data()),
                        length);
    return wide;
}

AnsiString ToAnsi(const UnicodeString& text)
{
    const auto* source = reinterpret_cast<const wchar_t*>(text.data());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, source, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    AnsiString ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, source, static_cast<int>(text.size()), ansi.data(), length, nullptr, nullptr);
    return ansi;
}

// A version block's fixed file version as "a.b.c.d", else the FileVersion text of its first
// translation; empty when it has neither.
UnicodeString VersionStrOf(const void* block)
{
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // A fixed version of all zeros counts as absent, so the FileVersion text is tried.
    if (VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
        length >= sizeof *fixed && (fixed->dwFileVersionMS != 0 || fixed->dwFileVersionLS != 0))
        return VersionToStrW(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    const WORD* translation = nullptr;
    if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(const_cast<WORD**>(&translation)),
                        &length) || !translation || length < 4)
        return {};
    // The first translation's language and code page form the key of its string table, language in
    // the high word: 0x0409 and 0x04E4 give 0x040904E4.
    UnicodeString code = DWordToHexW(uint32_t{translation[0]} << 16 | translation[1]);
    PadStrW(code, 8, u'0');
    const UnicodeString query = u"\\StringFileInfo\\" + code + u"\\FileVersion";
    const wchar_t* text = nullptr;
    if (!VerQueryValueW(block, Wide(query), reinterpret_cast<void**>(const_cast<wchar_t**>(&text)), &length) || !text)
        return {};
    return TrimW(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

} // namespace

UnicodeString ShortPathNameW(const UnicodeString& path)
{
    return MapComponents(path, [](const UnicodeString&, const WIN32_FIND_DATAW& found) {
        const wchar_t* name = found.cAlternateFileName[0] ? found.cAlternateFileName : found.cFileName;
        return UnicodeString(reinterpret_cast<const char16_t*>(name));
    });
}

AnsiString ShortPathNameA(const AnsiString& path)
{
    return ToAnsi(ShortPathNameW(ToWide(path)));
}

UnicodeString LongPathNameW(const UnicodeString& path)
{
    return MapComponents(path, [](const UnicodeString& component, const WIN32_FIND_DATAW& found) {
        // Components without "~" stay as written even when found, so their case is kept.
        if (component.find(u'~') == UnicodeString::npos)
            return component;
        return UnicodeString(reinterpret_cast<const char16_t*>(found.cFileName));
    });
}

AnsiString LongPathNameA(const AnsiString& path)
{
    return ToAnsi(LongPathNameW(ToWide(path)));
}

UnicodeString GetFileVersionStr(const UnicodeString& fileName)
{
    DWORD ignored = 0;
    // Size 0 means no version resource or no readable file; both give empty text.
    const DWORD size = GetFileVersionInfoSizeW(Wide(fileName), &ignored);
    if (size == 0)
        return {};
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(Wide(fileName), 0, size, block.data()))
        return {};
    return VersionStrOf(block.data());
}

UnicodeString GetModuleVersionStr(const void* module, const UnicodeString& fileName)
{
    const auto image = static_cast<HMODULE>(const_cast<void*>(module));
    const HRSRC resource = FindResourceW(image, MAKEINTRESOURCEW(VS_VERSION_INFO), kVersionResource);
    const HGLOBAL loaded = resource ? LoadResource(image, resource) : nullptr;
    const auto* data = static_cast<const char*>(loaded ? LockResource(loaded) : nullptr);
    if (data) {
        // The query may write into its block: it gets a copy.
        const std::vector<char> block(data, data + SizeofResource(image, resource));
        return VersionStrOf(block.data());
    }
    return GetFileVersionStr(fileName);
}

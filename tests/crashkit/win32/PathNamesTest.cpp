/*
 * Checks the library's short and long path forms against GetShortPathNameW and GetLongPathNameW on
 * a real folder and file with long names. It also checks GetFileVersionStr and GetModuleVersionStr
 * against the fixed version read through the version API. The fixture creates the folder and file
 * before each test and deletes them after, so their short names exist on disk. Wide and FromWide
 * only reinterpret pointers between char16_t and wchar_t, which are both 16 bits on Windows.
 */
#include "win32/PathNames.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "system/SystemText.h"

namespace {

const wchar_t* Wide(const UnicodeString& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

UnicodeString FromWide(const wchar_t* text)
{
    return reinterpret_cast<const char16_t*>(text);
}

class PathNamesTest : public ::testing::Test {
protected:
    UnicodeString folder;
    UnicodeString file;

    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
        // The folder ends in a letter taken from the process id, modulo 26. For example, id 1234
        // gives 1234 % 26 = 12, that is 'M', so test processes with different letters use
        // different folders.
        folder = FromWide(temp) + u"Crashkit Long Folder " + UnicodeString(1, u'A' + GetCurrentProcessId() % 26);
        file = folder + u"\\A Rather Long File Name.text";
        // A folder left from an earlier run is accepted as it is.
        ASSERT_TRUE(CreateDirectoryW(Wide(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        // The file only has to exist for its short name to be looked up, so it is created empty
        // and closed at once.
        const HANDLE handle = CreateFileW(Wide(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle);
        CloseHandle(handle);
    }

    void TearDown() override
    {
        // The file goes first, since RemoveDirectoryW fails on a folder that still holds it.
        DeleteFileW(Wide(file));
        RemoveDirectoryW(Wide(folder));
    }
};

UnicodeString SystemShort(const UnicodeString& path)
{
    wchar_t buffer[MAX_PATH];
    // On failure, GetShortPathNameW returns 0, so the result is an empty string rather than
    // garbage from the buffer.
    const DWORD length = GetShortPathNameW(Wide(path), buffer, MAX_PATH);
    return UnicodeString(reinterpret_cast<const char16_t*>(buffer), length);
}

UnicodeString SystemLong(const UnicodeString& path)
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetLongPathNameW(Wide(path), buffer, MAX_PATH);
    return UnicodeString(reinterpret_cast<const char16_t*>(buffer), length);
}

TEST_F(PathNamesTest, ShortAndLongFormsAgreeWithTheSystem)
{
    const UnicodeString shortPath = ShortPathNameW(file);
    EXPECT_EQ(SystemShort(file), shortPath);
    // The long names make sure the short form actually differs from the file's own path.
    EXPECT_NE(file, shortPath);
    EXPECT_EQ(SystemLong(shortPath), LongPathNameW(shortPath));
    EXPECT_EQ(file, LongPathNameW(shortPath));
    // A trailing backslash on the folder gives the same short form as without it.
    EXPECT_EQ(ShortPathNameW(folder), ShortPathNameW(folder + u"\\"));
    // The ANSI variant is fed by narrowing each UTF-16 unit to a char, which matches the wide
    // result only for ASCII paths.
    EXPECT_EQ(AnsiString(shortPath.begin(), shortPath.end()), ShortPathNameA(AnsiString(file.begin(), file.end())));
}

TEST_F(PathNamesTest, WildcardsAndMissingComponentsStay)
{
    const UnicodeString shortFolder = ShortPathNameW(folder);
    // A wildcard component is kept as written, while the existing folder before it is shortened.
    EXPECT_EQ(shortFolder + u"\\*.text", ShortPathNameW(folder + u"\\*.text"));
    // Components that do not exist are kept as written rather than failing the whole conversion.
    EXPECT_EQ(shortFolder + u"\\Not There At All\\x", ShortPathNameW(folder + u"\\Not There At All\\x"));
    // A short-looking name with nothing behind it is not expanded, but the existing folder before
    // it is lengthened.
    EXPECT_EQ(folder + u"\\NOTHER~1", LongPathNameW(shortFolder + u"\\NOTHER~1"));
}

TEST(FileVersion, FixedVersionOrNothing)
{
    wchar_t path[MAX_PATH];
    // kernel32 is loaded in every process, and the next assertion requires it to have a version
    // block, so it serves as the reference file.
    ASSERT_NE(0u, GetModuleFileNameW(GetModuleHandleA("kernel32.dll"), path, MAX_PATH));
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(path, &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query "\\" yields the VS_FIXEDFILEINFO; its MS and LS words form the expected
    // version text.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(VersionToStrW(fixed->dwFileVersionMS, fixed->dwFileVersionLS), GetFileVersionStr(FromWide(path)));

    wchar_t program[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, program, MAX_PATH));
    // The test program has no version resource, so an empty string is expected, as it is for a
    // file that does not exist.
    EXPECT_EQ(u"", GetFileVersionStr(FromWide(program)));
    EXPECT_EQ(u"", GetFileVersionStr(u"C:\\no\\such\\file.dll"));
}

// A loaded module's version comes from its image; its file is read only when the image has none.
TEST(FileVersion, ModuleVersionFromImage)
{
    wchar_t kernelPath[MAX_PATH];
    wchar_t programPath[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(GetModuleHandleA("kernel32.dll"), kernelPath, MAX_PATH));
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, programPath, MAX_PATH));
    const UnicodeString kernelVersion = GetFileVersionStr(FromWide(kernelPath));
    ASSERT_FALSE(kernelVersion.empty());
    const struct {
        const void* module;
        UnicodeString path;
        UnicodeString expected;
    } cases[] = {
        {GetModuleHandleA("kernel32.dll"), FromWide(kernelPath), kernelVersion},
        {GetModuleHandleA("kernel32.dll"), u"C:\\no\\such\\file.dll", kernelVersion},
        {GetModuleHandleW(nullptr), FromWide(programPath), u""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(entry.expected, GetModuleVersionStr(entry.module, entry.path));
}

} // namespace

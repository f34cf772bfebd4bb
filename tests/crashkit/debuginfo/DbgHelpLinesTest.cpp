#include "debuginfo/DbgHelpLines.h"

#include <gtest/gtest.h>

#include "text/Utf.h"

namespace {

constexpr uint64_t kCode = 0x401000;

// Four units as the helper lists them: one of three records, one of a single record, one whose
// file name changes case, and the last one of the module.
TMapFile MapOfRecords()
{
    TMapFile map;
    TModuleLayout layout;
    layout.codeStart = kCode;
    layout.codeEnd = kCode + 0x200;
    map.SetLayout(layout);
    AddDbgHelpLines({{u"a.cpp", kCode + 0x00, 10},
                     {u"a.cpp", kCode + 0x10, 11},
                     {u"a.cpp", kCode + 0x20, 12},
                     {u"b.cpp", kCode + 0x40, 5},
                     {u"C.cpp", kCode + 0x60, 7},
                     {u"c.cpp", kCode + 0x70, 8},
                     {u"d.cpp", kCode + 0x100, 1},
                     {u"d.cpp", kCode + 0x140, 2}},
                    map);
    map.SortLines();
    return map;
}

TEST(DbgHelpLines, EachUnitHasItsSegmentUpToTheNextAndTheLastUpToTheCodeEnd)
{
    const TMapFile map = MapOfRecords();
    const struct {
        uint64_t start;
        uint32_t length;
        const char* unit;
    } expected[] = {
        {kCode + 0x00, 0x40, "a.cpp"},
        {kCode + 0x40, 0x20, "b.cpp"},
        {kCode + 0x60, 0xA0, "C.cpp"},
        {kCode + 0x100, 0x100, "d.cpp"},
    };
    ASSERT_EQ(std::size(expected), map.Segments().size());
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TMfSegment& segment = map.Segments()[i];
        EXPECT_TRUE(segment.code) << i;
        EXPECT_EQ(expected[i].start, segment.start) << i;
        EXPECT_EQ(expected[i].length, segment.length) << i;
        EXPECT_EQ(expected[i].unit, WideToUTF8(segment.unitName)) << i;
    }
}

TEST(DbgHelpLines, EveryRecordIsALineOfItsUnit)
{
    const TMapFile map = MapOfRecords();
    const struct {
        uint64_t address;
        int32_t line;
        const char* unit;
    } lookups[] = {
        {kCode + 0x15, 11, "a.cpp"},
        {kCode + 0x25, 12, "a.cpp"}, // a unit's last line
        {kCode + 0x45, 5, "b.cpp"},  // a unit of one record
        {kCode + 0x75, 8, "C.cpp"},
        {kCode + 0x1FF, 2, "d.cpp"}, // the module's last line
        {kCode + 0x200, 0, ""},      // past the code
    };
    for (const auto& [address, line, unit] : lookups) {
        uint64_t next = 0;
        EXPECT_EQ(line, map.FindLine(address, next)) << std::hex << address;
        EXPECT_EQ(unit, WideToUTF8(map.FindSegment(true, address).unitName)) << std::hex << address;
    }
}

} // namespace

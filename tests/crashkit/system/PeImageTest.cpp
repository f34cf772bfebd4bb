/*
 * Tests that TLoadedImage::ReadText returns the text at an RVA up to its terminator, and nothing
 * when the terminator is missing, lies beyond the allowed length or cannot be read. Each case
 * builds a TSplitReader over its bytes, a TLoadedImage at base 0 over it, and compares the result.
 * Because the reader refuses reads that straddle its split, text that crosses the split must still
 * be found.
 */
#include "system/PeImage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two readable ranges meeting at a split, as live memory with regions of different protection:
// a read across the split fails though each byte on either side reads.
class TSplitReader : public IMemoryReader {
public:
    TSplitReader(std::string_view bytes, uint64_t split) : bytes_(bytes), split_(split) {}

    bool Read(uint64_t address, void* out, size_t size) const override
    {
        // A read fails only when it starts below the split and ends above it. For example, with
        // split 30, a 4-byte read at 28 ends at 32 and fails, while reads ending at 30 or starting
        // at 30 go to the buffer. With split 0, every address is at or above the split, so only
        // the buffer's own bounds apply.
        return (address >= split_ || address + size <= split_) && bytes_.Read(address, out, size);
    }

private:
    TBufferReader bytes_;
    uint64_t split_;
};

struct TTextCase {
    const char* what;
    std::string bytes;
    uint64_t split;
    uint32_t rva;
    size_t maxLength;
    std::optional<std::string> expected;
};

TEST(TLoadedImageTest, TextIsReadUpToItsTerminatorWhereverTheReadableRangesEnd)
{
    const std::string longName(150, 'n');
    const std::string tail = std::string(40, 'x') + "Name";
    // In "crosses a range's end", the text is 44 bytes and the split is at 30, so the text spans
    // both ranges. The "allowed" cases put the 150-byte name's terminator exactly at, and one
    // past, maxLength.
    const TTextCase cases[] = {
        {"short", std::string("Alpha\0rest", 10), 0, 0, 1024, "Alpha"},
        {"ends with the memory", std::string("..Alpha\0", 8), 0, 2, 1024, "Alpha"},
        {"unterminated at the memory's end", "..Alpha", 0, 2, 1024, std::nullopt},
        {"longer than a read", longName + '\0', 0, 0, 1024, longName},
        {"crosses a range's end", tail + '\0' + std::string(100, 'y'), 30, 0, 1024, tail},
        {"starts beyond the memory", std::string("Alpha\0", 6), 0, 6, 1024, std::nullopt},
        {"as long as allowed", longName + '\0', 0, 0, 150, longName},
        {"longer than allowed", longName + '\0', 0, 0, 149, std::nullopt},
        {"empty", std::string(1, '\0'), 0, 0, 0, ""},
    };
    for (const TTextCase& test : cases) {
        const TSplitReader reader(test.bytes, test.split);
        TPeHeaders headers;
        // 0x10000 exceeds every case's byte count.
        headers.sizeOfImage = 0x10000;
        const TLoadedImage image(reader, 0, headers);
        EXPECT_EQ(test.expected, image.ReadText(test.rva, test.maxLength)) << test.what;
    }
}

} // namespace

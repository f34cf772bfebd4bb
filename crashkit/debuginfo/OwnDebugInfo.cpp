/*
 * Loads a module's embedded debug block into a TMapFile. A header after the marker gives the
 * version, optional stamps and flags, and the payload length. The payload is decrypted with a key
 * built from its length, uncompressed, then read in a fixed order: segments, publics, lines, each
 * list sorted once it is read. Names are stored either as length-prefixed UTF-8 or, in reduced
 * form, as numbered placeholders. Any failure after decryption clears the map so that no half-read
 * data stays.
 */
#include "debuginfo/OwnDebugInfo.h"

#include <array>
#include <utility>

#include "crypto/Blowfish.h"
#include "debuginfo/MiniStream.h"
#include "text/NumberFormat.h"
#include "text/Utf.h"
#include "zip/CompressedString.h"

namespace {

constexpr std::string_view kMarker = "ZELDEBUGINFO";
// Bit 0 of the version-3 flags marks the reduced form.
constexpr uint32_t kReducedFlag = 1;

// For example, prefix u"segment%" and index 3 give "segment%3".
UnicodeString NumberedName(std::u16string_view prefix, uint32_t index)
{
    return UnicodeString(prefix) + UTF8ToWide(std::to_string(index));
}

// Each entry takes at least this many bytes, so a count above remaining / size is damage.
bool PlausibleCount(const TMiniStream& stream, uint32_t count, size_t entrySize)
{
    return count <= stream.Remaining() / entrySize;
}

// In the reduced form one byte is read and discarded, and the name is built from the index.
// Otherwise the name is a length-prefixed UTF-8 text.
bool ReadName(TMiniStream& stream, bool reduced, std::u16string_view prefix, uint32_t index, UnicodeString& name)
{
    if (reduced) {
        uint8_t flag = 0;
        name = NumberedName(prefix, index);
        return stream.ReadByte(flag);
    }
    std::string_view text;
    if (!stream.ReadShortString(text))
        return false;
    name = UTF8ToWide(text);
    return true;
}

// Each segment is a 4-byte start, a 4-byte length and a name of at least one byte, so 9 bytes at
// least. Starts are relative to the code start and are added without merging.
bool ReadSegments(TMiniStream& stream, bool reduced, TMapFile& map)
{
    uint32_t count = 0;
    if (!stream.ReadUInt32(count) || !PlausibleCount(stream, count, 9))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = 0;
        uint32_t length = 0;
        UnicodeString unit;
        if (!stream.ReadUInt32(start) || !stream.ReadUInt32(length) || !ReadName(stream, reduced, u"segment%", i, unit))
            return false;
        map.AddSegment(true, start, length, unit, true, false);
    }
    map.SortSegments();
    return true;
}

// The first public stores its full 4-byte offset; each later one stores a compact delta from the
// previous one. For example, 0x100 followed by deltas 0x20 and -8 gives 0x100, 0x120 and 0x118,
// since the unsigned addition wraps.
bool ReadPublics(TMiniStream& stream, bool reduced, TMapFile& map)
{
    uint32_t count = 0;
    if (!stream.ReadUInt32(count) || !PlausibleCount(stream, count, 2))
        return false;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        UnicodeString name;
        if (!ReadName(stream, reduced, u"public%", i, name))
            return false;
        int32_t delta = 0;
        if (i == 0 ? !stream.ReadUInt32(offset) : !stream.ReadCompact(delta))
            return false;
        // On the first item the delta stays 0, so this leaves the offset that was just read.
        offset += static_cast<uint32_t>(delta);
        map.AddPublic(true, map.Layout().codeStart + offset, std::move(name));
    }
    map.SortPublics();
    return true;
}

// Line number and offset are both delta-coded after a full first item. Items go in with ascending
// off, so out-of-order items are kept and then sorted at the end.
bool ReadLines(TMiniStream& stream, TMapFile& map)
{
    uint32_t count = 0;
    if (!stream.ReadUInt32(count) || !PlausibleCount(stream, count, 2))
        return false;
    map.ReserveLines(count);
    uint32_t line = 0;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == 0) {
            if (!stream.ReadUInt32(line) || !stream.ReadUInt32(offset))
                return false;
        } else {
            int32_t lineDelta = 0;
            int32_t offsetDelta = 0;
            if (!stream.ReadCompact(lineDelta) || !stream.ReadCompact(offsetDelta))
                return false;
            line += static_cast<uint32_t>(lineDelta);
            offset += static_cast<uint32_t>(offsetDelta);
        }
        map.AddLine(static_cast<int32_t>(line), map.Layout().codeStart + offset, false);
    }
    map.SortLines();
    return true;
}

} // namespace

bool ReadOwnDebugInfoContent(std::string_view content, bool reduced, TMapFile& map)
{
    TMiniStream stream(content);
    // All three lists read from the one stream, so this order must match the writer's.
    if (!ReadSegments(stream, reduced, map) || !ReadPublics(stream, reduced, map) || !ReadLines(stream, map))
        return false;
    uint32_t entry = 0;
    // A tail of exactly four bytes is the entry point's offset from the code start. A tail of any
    // other size is ignored.
    if (stream.Remaining() == 4 && stream.ReadUInt32(entry)) {
        TModuleLayout layout = map.Layout();
        layout.entryPoint = layout.codeStart + entry;
        map.SetLayout(layout);
    }
    return true;
}

std::optional<TOwnDebugInfoHeader> ReadOwnDebugInfoHeader(std::string_view data)
{
    if (!data.starts_with(kMarker))
        return std::nullopt;
    TMiniStream stream(data.substr(kMarker.size()));
    TOwnDebugInfoHeader header;
    uint32_t flags = 0;
    uint32_t length = 0;
    // Version 2 has no stamps or flags, so its data is never in the reduced form.
    if (!stream.ReadUInt32(header.version))
        return std::nullopt;
    if (header.version == 3) {
        if (!stream.ReadUInt32(header.stamp1) || !stream.ReadUInt32(header.stamp2) || !stream.ReadUInt32(flags))
            return std::nullopt;
    } else if (header.version != 2) {
        return std::nullopt;
    }
    // The declared length must fit in what follows, or the header is rejected.
    if (!stream.ReadUInt32(length) || length > stream.Remaining())
        return std::nullopt;
    header.reduced = (flags & kReducedFlag) != 0;
    // The payload's offset counts from the start of the data: the marker plus the bytes the stream
    // has consumed.
    header.payload = data.substr(kMarker.size() + stream.Position(), length);
    return header;
}

// This gives a text such as "0001A2B0, 00000012, 00000034": the data size and the two stamps, each
// as 8 hex digits. That is 28 characters, within the 31 that SetMinDebugInfo keeps.
AnsiString OwnDebugInfoStamp(std::string_view data, const TOwnDebugInfoHeader& header)
{
    return IntToHexStrA(static_cast<uint32_t>(data.size()), 8, '0') + ", " + IntToHexStrA(header.stamp1, 8, '0') + ", " +
           IntToHexStrA(header.stamp2, 8, '0');
}

// The key ends with the payload length in decimal, so a payload of a different length gets a
// different key.
std::string OwnDebugInfoKey(size_t payloadLength)
{
    // Put together here rather than stored as one text in the image.
    constexpr std::array<char, 7> kParts = {'z', 'e', 'l', 'D', 'b', 'g', '#'};
    return std::string(kParts.begin(), kParts.end()) + std::to_string(payloadLength);
}

bool LoadOwnDebugInfo(std::string_view data, TMapFile& map)
{
    const std::optional<TOwnDebugInfoHeader> header = ReadOwnDebugInfoHeader(data);
    // An empty MinDebugInfo accepts any block. Otherwise its text must equal the block's stamp.
    if (!header || (!map.MinDebugInfo().empty() && map.MinDebugInfo() != OwnDebugInfoStamp(data, *header)))
        return false;
    return LoadOwnDebugInfoPayload(*header, map);
}

bool LoadOwnDebugInfoPayload(const TOwnDebugInfoHeader& header, TMapFile& map)
{
    // The payload is copied because decryption works in place.
    std::string payload(header.payload);
    if (!BlowfishCrypt(payload.data(), payload.size(), false, false, 0, OwnDebugInfoKey(payload.size())))
        return false;
    const std::string content = UncompressStr(payload);
    // The packed string takes a shorter result than its header's length; here that is damage.
    uint32_t declaredLength = 0;
    // The declared length is the first four bytes of the decrypted payload, little-endian, or 0 if
    // there are fewer than four.
    TMiniStream(payload).ReadUInt32(declaredLength);
    if (content.empty() || content.size() != declaredLength || !ReadOwnDebugInfoContent(content, header.reduced, map)) {
        map.Clear();
        return false;
    }
    return true;
}

/*
 * Reads a PE image's headers field by field through an IMemoryReader, so a damaged or absent image
 * gives none instead of a fault. ReadPeHeaders builds the TPeHeaders that a TLoadedImage or
 * TFileImage is constructed with. Each view's ReadRva maps an RVA either to the start plus the RVA
 * or through the section table to a file offset. ReadText, shared by both views, reads a text in
 * blocks no larger than the view allows.
 */
#include "system/PeImage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kDosMagic = 0x5A4D;       // "MZ"
constexpr uint32_t kNtSignature = 0x00004550; // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kMaxDirectories = 16;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 20;

template <typename T>
bool ReadAt(const IMemoryReader& reader, uint64_t address, T& value)
{
    return reader.Read(address, &value, sizeof value);
}

} // namespace

std::optional<TPeHeaders> ReadPeHeaders(const IMemoryReader& reader, uint64_t imageStart)
{
    uint16_t dosMagic = 0;
    uint32_t ntOffset = 0;
    // Offset 60 of the DOS header holds where the NT headers begin, counted from the image's
    // start; any failed read or wrong magic gives none.
    if (!ReadAt(reader, imageStart, dosMagic) || dosMagic != kDosMagic || !ReadAt(reader, imageStart + 60, ntOffset))
        return std::nullopt;
    const uint64_t nt = imageStart + ntOffset;
    uint32_t signature = 0;
    uint16_t machine = 0;
    uint16_t sectionCount = 0;
    uint16_t optionalSize = 0;
    uint16_t magic = 0;
    if (!ReadAt(reader, nt, signature) || signature != kNtSignature || !ReadAt(reader, nt + 4, machine) ||
        !ReadAt(reader, nt + 6, sectionCount) || !ReadAt(reader, nt + 20, optionalSize))
        return std::nullopt;
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const uint64_t optional = nt + 4 + kFileHeaderSize;
    if (!ReadAt(reader, optional, magic) || (magic != kPe32Magic && magic != kPe32PlusMagic))
        return std::nullopt;

    TPeHeaders headers;
    headers.ntHeadersOffset = ntOffset;
    headers.is64 = magic == kPe32PlusMagic;
    headers.machine = machine;
    uint32_t directoryCount = 0;
    // The directory count lies 16 bytes further into a PE32+ optional header than into a PE32 one;
    // the entries follow it, 8 bytes each, the RVA before the size.
    const uint64_t countAt = optional + (headers.is64 ? 108 : 92);
    if (!ReadAt(reader, optional + 56, headers.sizeOfImage) || !ReadAt(reader, optional + 60, headers.sizeOfHeaders) ||
        !ReadAt(reader, countAt, directoryCount))
        return std::nullopt;
    // Capped at 16 so that a damaged count cannot drive the number of reads or the vector's size.
    directoryCount = std::min(directoryCount, kMaxDirectories);
    headers.directories.resize(directoryCount);
    for (uint32_t i = 0; i < directoryCount; ++i) {
        if (!ReadAt(reader, countAt + 4 + 8 * i, headers.directories[i].rva) ||
            !ReadAt(reader, countAt + 8 + 8 * i, headers.directories[i].size))
            return std::nullopt;
    }
    // The section table follows the optional header by its declared size; each 40-byte entry has
    // the virtual size, virtual address, raw size and raw offset at 8, 12, 16 and 20.
    const uint64_t sectionTable = optional + optionalSize;
    headers.sections.resize(sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        TPeSection& section = headers.sections[i];
        const uint64_t at = sectionTable + kSectionHeaderSize * i;
        if (!ReadAt(reader, at + 8, section.virtualSize) || !ReadAt(reader, at + 12, section.virtualAddress) ||
            !ReadAt(reader, at + 16, section.rawSize) || !ReadAt(reader, at + 20, section.rawOffset))
            return std::nullopt;
    }
    return headers;
}

std::optional<std::string> TImageView::ReadText(uint32_t rva, size_t maxLength) const
{
    std::string text;
    // One byte more than maxLength is scanned so that the terminator of a text of exactly
    // maxLength characters is found; with maxLength 1024, 1025 bytes are scanned, and no zero
    // among them gives none.
    const size_t scanned = maxLength + 1;
    while (text.size() < scanned) {
        const auto at = static_cast<uint32_t>(rva + text.size());
        char block[kTextBlock];
        size_t size = std::min(TextBlock(), scanned - text.size());
        // A block that runs past the end of a readable range fails where its first bytes would not.
        while (!ReadRva(at, block, size)) {
            if (size == 1)
                return std::nullopt;
            // A one-byte read that fails ends the text; after a shorter read succeeds, the next
            // block starts again at the full size.
            size /= 2;
        }
        if (const void* end = std::memchr(block, 0, size)) {
            text.append(block, static_cast<size_t>(static_cast<const char*>(end) - block));
            return text;
        }
        text.append(block, size);
    }
    return std::nullopt;
}

bool TLoadedImage::ReadRva(uint32_t rva, void* out, size_t size) const
{
    // Summed in 64 bits so that an RVA near the top of its range plus a size cannot wrap past the
    // check.
    if (uint64_t{rva} + size > headers_.sizeOfImage)
        return false;
    return reader_.Read(start_ + rva, out, size);
}

bool TFileImage::ReadRva(uint32_t rva, void* out, size_t size) const
{
    const uint64_t end = uint64_t{rva} + size;
    if (end <= headers_.sizeOfHeaders)
        return reader_.Read(start_ + rva, out, size);
    for (const TPeSection& section : headers_.sections) {
        const uint64_t extent = std::max(section.virtualSize, section.rawSize);
        // The first section holding the whole read is used; a read that crosses from one section
        // into another, or from the headers into a section, finds none and fails.
        if (rva < section.virtualAddress || end > section.virtualAddress + extent)
            continue;
        const uint64_t offset = rva - section.virtualAddress;
        // What lies beyond the section's bytes in the file is zeros in the image.
        if (offset + size > section.rawSize) {
            if (offset >= section.rawSize) {
                std::memset(out, 0, size);
                return true;
            }
            // With rawSize 0x200 and an 8-byte read at offset 0x1FC, 4 bytes come from the file
            // and the last 4 are zeros.
            const size_t inFile = static_cast<size_t>(section.rawSize - offset);
            std::memset(static_cast<char*>(out) + inFile, 0, size - inFile);
            return reader_.Read(start_ + section.rawOffset + offset, out, inFile);
        }
        return reader_.Read(start_ + section.rawOffset + offset, out, size);
    }
    return false;
}

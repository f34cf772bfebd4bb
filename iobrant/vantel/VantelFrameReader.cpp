/*
 * Keeps a bounded buffer of received bytes and cuts good frames off its front. NextFrame drops
 * noise up to the next "*a", measures the frame with Vantel97FrameLength and accepts it with
 * IsGoodVantel97; otherwise it skips ahead. Dropped bytes go to an optional set-aside string.
 */
#include "vantel/VantelFrameReader.h"

namespace {

constexpr std::string_view kFrameMark = "*a";
constexpr size_t kHeaderLength = 4;
constexpr uint16_t kSmallestLen = 5;

uint16_t CarriedLen(std::string_view frame)
{
    // LEN is big-endian in bytes 2 and 3: bytes 0x01, 0x02 give 258. The frame must hold at least
    // four bytes.
    return static_cast<uint16_t>(static_cast<uint8_t>(frame[2]) << 8 | static_cast<uint8_t>(frame[3]));
}

} // namespace

std::string ExtractVantel97(std::string& buffer, bool remove)
{
    const uint32_t length = Vantel97FrameLength(buffer);
    if (length == 0)
        return {};
    std::string frame = buffer.substr(0, length);
    if (remove)
        buffer.erase(0, length);
    return frame;
}

bool IsGoodVantel97(std::string_view frame)
{
    // The check runs first, and && keeps CarriedLen from reading a frame the check refused.
    return CheckVantel97(frame) == kVantelCheckOk && CarriedLen(frame) >= kSmallestLen;
}

void TVantelFrameReader::Append(std::string_view bytes)
{
    buffer_.append(bytes);
    if (buffer_.size() > kCapacity)
        DropFront(buffer_.size() - kCapacity);
}

void TVantelFrameReader::DropFront(size_t count, std::string* setAside)
{
    if (setAside)
        setAside->append(buffer_, 0, count);
    buffer_.erase(0, count);
}

size_t TVantelFrameReader::FindCompleteGoodFrame(size_t from) const
{
    // Each later mark is tried in turn until one starts a complete frame that passes
    // IsGoodVantel97.
    for (size_t at = buffer_.find(kFrameMark, from); at != std::string::npos; at = buffer_.find(kFrameMark, at + 1)) {
        const std::string_view rest = std::string_view(buffer_).substr(at);
        const uint32_t length = Vantel97FrameLength(rest);
        if (length != 0 && IsGoodVantel97(rest.substr(0, length)))
            return at;
    }
    return std::string::npos;
}

std::optional<std::string> TVantelFrameReader::NextFrame(std::string* setAside)
{
    for (;;) {
        const size_t mark = buffer_.find(kFrameMark);
        if (mark == std::string::npos) {
            // Only a last "*" may still become the start of a frame.
            const bool keepLastStar = !buffer_.empty() && buffer_.back() == kFrameMark[0];
            DropFront(buffer_.size() - (keepLastStar ? 1 : 0), setAside);
            return std::nullopt;
        }
        DropFront(mark, setAside);
        const std::string frame = ExtractVantel97(buffer_, false);
        if (frame.empty()) {
            // Starting at 1 skips the incomplete frame's own mark at 0. With no more than a header
            // there is nothing later to find, so the bytes wait for more.
            const size_t later = buffer_.size() > kHeaderLength ? FindCompleteGoodFrame(1) : std::string::npos;
            if (later == std::string::npos)
                return std::nullopt;
            DropFront(later, setAside);
            continue;
        }
        if (IsGoodVantel97(frame)) {
            // The returned frame is not noise, so it never goes to setAside.
            DropFront(frame.size());
            return frame;
        }
        // A bad frame goes up to its next "*", where a real frame may hide.
        const size_t nextStar = frame.find(kFrameMark[0], 1);
        DropFront(nextStar == std::string::npos ? frame.size() : nextStar, setAside);
    }
}

std::string TVantelFrameReader::TakeRest()
{
    std::string rest;
    rest.swap(buffer_);
    return rest;
}

// Writing to and reading from links, plain and as Vantel 97 frames. A read takes its bytes
// under the link's own lock: threads sharing a link each get different bytes, none twice.
#include "api/ApiFrame.h"
#include "HostMemory.h"
#include "Vantel97.h"
#include "conduvex.h"

#include <optional>

namespace {

// The frame that starts the pending bytes once it is all there and its fields can be told
// apart; its checksum and end byte are the host's to judge.
std::optional<TVantelFormat97> FrameAt(const std::string& pending, uint32_t frameLength)
{
    if (frameLength == 0)
        return std::nullopt;
    try {
        return ParseVantel97(std::string_view(pending).substr(0, frameLength));
    } catch (const EVantelPacketError&) {
        return std::nullopt;
    }
}

struct TVantelHeaderOut {
    uint8_t* address;
    uint8_t* signature;
    uint8_t* instruction;
};

// Takes the frame at the start of the read-ahead buffer when the caller's buffer holds its
// data. A frame too short for its own fields is dropped, so that it cannot hide the ones
// behind it. The frame leaves the buffer only once the host has it: a fault on the host's
// pointers keeps it for the next read. Returns how many bytes leave the buffer.
size_t HandOverVantelFrame(const std::string& pending, TVantelHeaderOut header, uint8_t* data,
                           int32_t* dataLength, uint32_t& code)
{
    const int32_t capacity = ReadHost(dataLength);
    const uint32_t frameLength = Vantel97FrameLength(pending);
    const std::optional<TVantelFormat97> frame = FrameAt(pending, frameLength);
    if (!frame) {
        WriteHost(dataLength, 0);
        code = kErrBadVantelPacket;
        return frameLength;
    }
    const auto dataSize = static_cast<int32_t>(frame->data.size());
    if (!data && dataSize > 0) {
        WriteHost(dataLength, dataSize);
        code = kErrBufferTooSmall;
        return 0;
    }
    if (data && capacity < dataSize) {
        WriteHost(dataLength, static_cast<int32_t>(frameLength));
        code = kErrBufferTooSmall;
        return 0;
    }
    WriteHost(header.address, frame->address);
    WriteHost(header.signature, frame->signature);
    WriteHost(header.instruction, frame->instruction);
    CopyToHost(data, frame->data.data(), frame->data.size());
    WriteHost(dataLength, dataSize);
    return frameLength;
}

} // namespace

extern "C" uint32_t CI_CALL ciWrite(CI_HANDLE handle, const uint8_t* buffer, int32_t length)
{
    return CiCallLink(handle, [&](ICommunicationInterface& link) -> uint32_t {
        if (length <= 0)
            return 0;
        if (!buffer)
            RaiseCode(kErrInvalidParameters);
        link.Write(HostBytes(buffer, length));
        return 0;
    });
}

// The length on entry is the buffer's capacity: a negative one, or no buffer, would let
// the read-ahead rules take more than the buffer holds. The bytes leave the read-ahead
// buffer only once the host has them.
extern "C" uint32_t CI_CALL ciRead(CI_HANDLE handle, uint8_t* buffer, int32_t* length)
{
    return CiCallLink(handle, [&](ICommunicationInterface& link) -> uint32_t {
        const int32_t capacity = ReadHost(Required(length));
        if (capacity < 0 || !buffer)
            RaiseCode(kErrInvalidParameters);
        link.TakeBufferedBy(capacity, [&](const std::string& bytes) {
            CopyToHost(buffer, bytes.data(), bytes.size());
            WriteHost(length, static_cast<int32_t>(bytes.size()));
            return bytes.size();
        });
        return 0;
    });
}

extern "C" int32_t CI_CALL ciReadLength(CI_HANDLE handle)
{
    return CiCallLinkValue<int32_t>(handle, -1, [](ICommunicationInterface& link) {
        return link.BufferedLength(false) + link.ReadLength();
    });
}

extern "C" uint32_t CI_CALL ciClearReadBuffer(CI_HANDLE handle)
{
    return CiCallLink(handle, [](ICommunicationInterface& link) -> uint32_t {
        link.ReadBuffered(-1);
        return 0;
    });
}

extern "C" uint32_t CI_CALL ciReadVant97(CI_HANDLE handle, uint8_t* address, uint8_t* signature,
                                        uint8_t* instruction, uint8_t* data, int32_t* dataLength)
{
    return CiCallLink(handle, [&](ICommunicationInterface& link) {
        const TVantelHeaderOut header{Required(address), Required(signature),
                                      Required(instruction)};
        int32_t* const hostLength = Required(dataLength);
        uint32_t code = 0;
        link.TakeBufferedBy(-1, [&](const std::string& pending) {
            return HandOverVantelFrame(pending, header, data, hostLength, code);
        });
        return code == 0 ? 0 : SetError(code);
    });
}

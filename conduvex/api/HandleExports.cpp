// Enumeration of the handles of the global table.
#include "api/ApiFrame.h"
#include "HostMemory.h"
#include "conduvex.h"

#include <vector>

extern "C" int32_t CI_CALL ciHandlesCount()
{
    return CiCallValue<int32_t>(-1, [] { return GlobalHandles().Count(); });
}

extern "C" CI_HANDLE CI_CALL ciHandleByIndex(int32_t index)
{
    return CiCallValue<CI_HANDLE>(0, [index] {
        // No handle is 0: the index was outside the table as it stood.
        const uint32_t handle = GlobalHandles().HandleByIndex(index);
        if (handle == 0)
            RaiseCode(kErrIndexOutOfBand);
        return handle;
    });
}

extern "C" int32_t CI_CALL ciEnumHandles(CI_HANDLE* buffer, int32_t* size)
{
    return CiCallValue<int32_t>(-1, [&] {
        Required(size);
        // One moment's list: other threads may add and remove handles meanwhile.
        const std::vector<uint32_t> found = GlobalHandles().Handles();
        const auto count = static_cast<int32_t>(found.size());
        const int32_t needed = count * static_cast<int32_t>(sizeof(CI_HANDLE));
        if (!buffer || ReadHost(size) < needed) {
            WriteHost(size, needed);
            if (buffer)
                RaiseCode(kErrBufferTooSmall);
            return count;
        }
        CopyToHost(buffer, found.data(), found.size() * sizeof(CI_HANDLE));
        return count;
    });
}

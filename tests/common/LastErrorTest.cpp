// The last error is set by the library's own threads as well as by exports on the host's: what
// a reader gets is always one whole error, never a mix or a broken text.
#include <gtest/gtest.h>

#include "LastError.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(LastErrorTest, ErrorsSetOnSeveralThreadsAreReadWhole)
{
    const std::string texts[] = {std::string(200, 'a'), std::string(3, 'b')};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (uint32_t i = 0; !stop; ++i)
            SetError(0x20000000 + (i & 1), texts[i & 1]);
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string seen = LastErrorMessage();
        ASSERT_TRUE(seen == texts[0] || seen == texts[1] || seen.empty()) << seen.size();
        ClearError();
    }
    stop = true;
    writer.join();
}

} // namespace

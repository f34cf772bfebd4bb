#include "ftdi/FtdiListTurn.h"

namespace {

std::mutex& ListLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

TFtdiListTurn::TFtdiListTurn() : hold_(ListLock()) {}

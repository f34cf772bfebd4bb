/*
 * Keeps each address's name, a missing one included, after its first lookup.
 */
#include "MemoNamer.h"

std::optional<TCodeName> TMemoNamer::Name(TItemAddress address) const
{
    const auto [held, added] = names_.try_emplace(address);
    if (added)
        held->second = namer_.Name(address);
    return held->second;
}

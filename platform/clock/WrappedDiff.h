// Comparing values of a counter that wraps at 2^32 (the clock's ticks,
// frame numbers). Kept out of Clock.h, which nearly every file includes.
#pragma once
#include <cstdint>

namespace plat {

// later - earlier: negative while later is still before earlier, across
// the wrap.
inline int32_t WrappedDiff(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

}  // namespace plat

#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since an arbitrary start on the monotonic clock; wraps after 2^32 ms.
std::uint32_t GetTickCount();

// Where a component reads the millisecond counter; tests put their own clock here.
using TTickSource = std::function<std::uint32_t()>;

} // namespace platform

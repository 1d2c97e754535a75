#pragma once
// A smaller processor affinity mask for a child process to run under.

#include <sched.h>

#include <optional>

namespace corvelane::testing_masks {

// The first `count` processors of this process's mask; nothing when it
// holds no more than `minimum` (such a mask would limit nothing).
inline std::optional<cpu_set_t> FirstProcessors(int count, int minimum) {
    cpu_set_t mine;
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0 || CPU_COUNT(&mine) <= minimum) return std::nullopt;
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &first);
            ++taken;
        }
    return first;
}

} // namespace corvelane::testing_masks

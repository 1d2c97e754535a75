#pragma once
// What this process may use: processors and memory, as the machine, the
// processor affinity and the control groups (cgroup v2 and v1) allow it.
// A container's limits are cgroup files, not what the machine reports: a
// count taken from the machine alone starts more threads than the quota
// runs at once, and more conversions than the memory limit holds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelane {

// The processors one task may keep busy: a value that a job carries and
// hands to its row loops. Never less than 1.
struct TProcessorBudget {
    int processors = 1;

    // One share of this budget for each of `parts` tasks run side by side
    // (at least 1 processor each).
    TProcessorBudget Shared(int parts) const;
    friend bool operator==(const TProcessorBudget&, const TProcessorBudget&) = default;
};

// The process's budget, computed once: the processors of its affinity mask,
// lowered to the cgroup CPU quota of its own cgroup and its ancestors
// (rounded up: 1.5 processors' worth keeps two threads busy part of the time).
TProcessorBudget ProcessProcessorBudget();
// The same, measured again at each call (ProcessProcessorBudget keeps the
// first measure).
TProcessorBudget MeasureProcessorBudget();

// The budget of the job the calling thread works for (see
// TProcessorBudgetScope), else the process's.
TProcessorBudget CurrentProcessorBudget();

// While it lives, the calling thread works under `budget`: its row loops
// split into at most that many threads.
class TProcessorBudgetScope {
public:
    explicit TProcessorBudgetScope(TProcessorBudget budget);
    ~TProcessorBudgetScope();
    TProcessorBudgetScope(const TProcessorBudgetScope&) = delete;
    TProcessorBudgetScope& operator=(const TProcessorBudgetScope&) = delete;

private:
    std::optional<TProcessorBudget> previous_;
};

// The memory this process may count on.
struct TMemoryBudget {
    // The smaller of physical memory and the cgroup memory limit, in bytes.
    std::uint64_t total = 0;
    friend bool operator==(const TMemoryBudget&, const TMemoryBudget&) = default;
};

// The process's memory budget, computed once (total 0 when the machine does
// not say).
TMemoryBudget ProcessMemoryBudget();

// Memory free for new work now: the kernel's estimate (MemAvailable),
// lowered to what the cgroup limits leave (limit less the usage that cannot
// be reclaimed); nothing when neither says.
std::optional<std::uint64_t> FreeMemoryNow();

// Hands back to the system the pages that freed memory leaves in the
// allocator's arenas, every thread's. glibc keeps freed blocks below its
// mapping threshold (which grows to 32 MB after the first large free) for
// reuse, and the next picture's different sizes seldom fit them, so
// without it a long batch grows far past its largest picture. Does nothing
// in a sanitizer build, whose allocator is not glibc's (glibc's
// malloc_trim would walk an arena that was never set up).
void ReturnFreedMemory();

// ---------------------------------------------------------------------------
// The parsing behind the budgets, pure functions of the files' texts.

namespace budget_files {

// Reads a whole small file; nothing when it cannot be read.
using TReadFile = std::function<std::optional<std::string>(const std::string& path)>;

// A folder holding one cgroup's control files, and the cgroup version of
// its hierarchy.
struct TCgroupFolder {
    std::string path;
    int version = 2;
    friend bool operator==(const TCgroupFolder&, const TCgroupFolder&) = default;
};

// The folders of the process's own cgroup and of each ancestor up to the
// mounted root, innermost first, for the hierarchy that holds `controller`
// ("cpu" or "memory"): the cgroup v2 one first, then the v1 one. A limit
// set on an ancestor binds its descendants, so every folder counts.
// procSelfCgroup: the text of /proc/self/cgroup; mountinfo: of
// /proc/self/mountinfo. A cgroup path outside the mount's root (a cgroup
// namespace shows the process its own cgroup as the root) counts from the
// mount point.
std::vector<TCgroupFolder> CgroupFolders(std::string_view procSelfCgroup, std::string_view mountinfo,
                                         std::string_view controller);

// cgroup v2 cpu.max ("QUOTA PERIOD", or "max PERIOD" for none): the
// processors the quota keeps busy, rounded up, at least 1.
std::optional<int> ProcessorsFromCpuMax(std::string_view text);
// cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us (a negative quota: none).
std::optional<int> ProcessorsFromCfsQuota(std::string_view quota, std::string_view period);

// A byte count of a limit file: cgroup v2 memory.max ("max": none), v1
// memory.limit_in_bytes. Also the usage files (memory.current,
// memory.usage_in_bytes).
std::optional<std::uint64_t> BytesFromLimit(std::string_view text);
// The value of `key` in a "key value" per line file (memory.stat).
std::optional<std::uint64_t> StatValue(std::string_view text, std::string_view key);
// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> AvailableFromMeminfo(std::string_view text);

// The smallest CPU quota of the folders, in processors; nothing without one.
std::optional<int> CgroupProcessorLimit(const std::vector<TCgroupFolder>& folders, const TReadFile& read);
// The smallest memory limit of the folders; nothing without one.
std::optional<std::uint64_t> CgroupMemoryLimit(const std::vector<TCgroupFolder>& folders, const TReadFile& read);
// The least memory the folders' limits leave for new work: limit less
// usage, where the inactive file cache counts as free (the kernel reclaims
// it before it fails an allocation); nothing without a limit.
std::optional<std::uint64_t> CgroupMemoryLeft(const std::vector<TCgroupFolder>& folders, const TReadFile& read);

} // namespace budget_files

} // namespace corvelane

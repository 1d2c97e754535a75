/*
 * Checks how processor and memory budgets are worked out, from the raw text of cgroup and meminfo
 * files up to the values the process reports. The parsers take literal strings, CgroupFolders
 * turns cgroup and mountinfo text into the folders to look in, and the limit functions read those
 * folders through a TReadFile that Files builds from a map, so none of this touches a real cgroup.
 * The later tests use the live thread and machine: nested budget scopes, a forked child with a
 * narrowed affinity mask, and physical memory. Where the machine decides the value, the
 * expectation is a bound instead of an exact number.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "platform/budgets.h"
#include "tests/core/platform/affinity_mask.h"

namespace corvelane {
namespace {

using namespace budget_files;

TEST(CpuQuota, ProcessorsAreTheQuotaRoundedUp) {
    struct Case {
        const char* cpuMax;
        std::optional<int> processors;
    };
    // The result is quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2, while 1000
    // / 100000 is 0.01 and still gives 1. Text that holds no usable quota, such as a zero quota, a
    // zero period or a third field, gives nullopt just as "max" does, so it reads as no limit and
    // not as a limit of 0.
    const Case cases[] = {
        {"max 100000\n", std::nullopt},
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"50000 100000\n", 1},
        {"1000 100000\n", 1},
        {"400000\n", 4}, // the period left out: 100 ms
        {"-1 100000", std::nullopt},
        {"0 100000", std::nullopt},
        {"", std::nullopt},
        {"abc 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"1 2 3", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessorsFromCpuMax(c.cpuMax), c.processors) << c.cpuMax;
    // In cgroup v1 the quota and the period are two separate files, and a quota of -1 means none
    // is set.
    EXPECT_EQ(ProcessorsFromCfsQuota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(ProcessorsFromCfsQuota("250000\n", "100000\n"), 3);
    EXPECT_EQ(ProcessorsFromCfsQuota("50000\n", "50000\n"), 1);
}

TEST(MemoryLimit, LimitsStatsAndMeminfoParse) {
    EXPECT_EQ(BytesFromLimit("max\n"), std::nullopt);
    EXPECT_EQ(BytesFromLimit("2147483648\n"), std::uint64_t(2) << 30);
    // This stays a plain number and does not become nullopt; it drops out later because the
    // smallest limit counts.
    EXPECT_EQ(BytesFromLimit("9223372036854771712\n"), 9223372036854771712ull); // v1 "no limit"
    EXPECT_EQ(BytesFromLimit("-1"), std::nullopt);
    EXPECT_EQ(BytesFromLimit(""), std::nullopt);
    const char* stat = "anon 100\nfile 4096\ninactive_file 3000\ntotal_inactive_file 5000\n";
    // Keys must match whole: inactive_file is also the tail of total_inactive_file, and
    // active_file is the tail of both, yet looking up active_file has to find nothing.
    EXPECT_EQ(StatValue(stat, "inactive_file"), 3000u);
    EXPECT_EQ(StatValue(stat, "total_inactive_file"), 5000u);
    EXPECT_EQ(StatValue(stat, "active_file"), std::nullopt);
    // The kB figure is multiplied by 1024. Without a MemAvailable line the result is nullopt;
    // MemTotal does not step in for it.
    EXPECT_EQ(AvailableFromMeminfo("MemTotal:       24678056 kB\nMemFree:  1 kB\nMemAvailable:   23767200 kB\n"),
              std::uint64_t(23767200) * 1024);
    EXPECT_EQ(AvailableFromMeminfo("MemTotal:       24678056 kB\n"), std::nullopt);
}

// /proc/self/mountinfo of a pure cgroup v2 machine, of a hybrid one (v1
// controllers and an empty unified tree), and of a v1 container whose
// mounts show only its own cgroup.
constexpr const char* kMountsV2 = "24 30 0:22 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n"
                                  "30 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
constexpr const char* kMountsHybrid = "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                                      "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
                                      "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                                      "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The fourth field, the mount's root, is the container's own cgroup here, so that part must come
// off the cgroup path before the rest is appended to the mount point.
constexpr const char* kMountsV1Container =
    "700 690 0:50 /kubepods/pod1/c1 /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"
    "701 690 0:51 /kubepods/pod1/c1 /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n";

TEST(CgroupFolders, TheOwnCgroupAndItsAncestorsUpToTheMount) {
    struct Case {
        const char* name;
        const char* cgroup;
        const char* mounts;
        const char* controller;
        std::vector<TCgroupFolder> folders;
    };
    // Folders run from the own cgroup outward to the mount point, unified ones before v1 ones,
    // each with its cgroup version. In the v1 container the path /kubepods/pod1/c1 equals the
    // mount's root, so nothing is left to append and the mount point alone comes back. A path that
    // climbs out through /../ falls back to the mount point too.
    const Case cases[] = {
        {"v2",
         "0::/kubepods/pod1/c1\n",
         kMountsV2,
         "cpu",
         {{"/sys/fs/cgroup/kubepods/pod1/c1", 2},
          {"/sys/fs/cgroup/kubepods/pod1", 2},
          {"/sys/fs/cgroup/kubepods", 2},
          {"/sys/fs/cgroup", 2}}},
        {"v2 in a cgroup namespace", "0::/\n", kMountsV2, "memory", {{"/sys/fs/cgroup", 2}}},
        {"v2 outside the namespace's root", "0::/../other\n", kMountsV2, "cpu", {{"/sys/fs/cgroup", 2}}},
        {"hybrid",
         "4:memory:/job/a\n2:cpu,cpuacct:/\n0::/\n",
         kMountsHybrid,
         "memory",
         {{"/sys/fs/cgroup/unified", 2},
          {"/sys/fs/cgroup/memory/job/a", 1},
          {"/sys/fs/cgroup/memory/job", 1},
          {"/sys/fs/cgroup/memory", 1}}},
        {"hybrid, controller in a joined hierarchy",
         "4:memory:/job/a\n2:cpu,cpuacct:/g\n0::/\n",
         kMountsHybrid,
         "cpu",
         {{"/sys/fs/cgroup/unified", 2}, {"/sys/fs/cgroup/cpu,cpuacct/g", 1}, {"/sys/fs/cgroup/cpu,cpuacct", 1}}},
        {"v1 container",
         "5:memory:/kubepods/pod1/c1\n3:cpu,cpuacct:/kubepods/pod1/c1\n",
         kMountsV1Container,
         "cpu",
         {{"/sys/fs/cgroup/cpu,cpuacct", 1}}},
        {"no cgroup file", "", kMountsV2, "cpu", {}},
        {"no mount", "0::/a\n", "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n", "cpu", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CgroupFolders(c.cgroup, c.mounts, c.controller), c.folders) << c.name;
}

// The map moves into the returned lambda, so the reader owns its data and can outlive the
// argument. A path that is not in the map reads as nullopt, like a file that does not exist.
TReadFile Files(std::map<std::string, std::string> files) {
    return [files = std::move(files)](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// A limit set on an ancestor binds: the smallest counts, "max" is none.
TEST(CgroupLimits, TheSmallestLimitOfTheFoldersCounts) {
    // The version decides the file names: cpu.max and memory.max in a version 2 folder,
    // cpu.cfs_quota_us and memory.limit_in_bytes in a version 1 folder.
    const std::vector<TCgroupFolder> folders = {{"/c/pod/ctr", 2}, {"/c/pod", 2}, {"/c", 2}, {"/v1", 1}};
    const TReadFile read = Files({
        {"/c/pod/ctr/cpu.max", "max 100000\n"},
        {"/c/pod/cpu.max", "350000 100000\n"},
        {"/v1/cpu.cfs_quota_us", "600000\n"},
        {"/v1/cpu.cfs_period_us", "100000\n"},
        {"/c/pod/ctr/memory.max", "max\n"},
        {"/c/pod/memory.max", "2147483648\n"},
        {"/c/pod/memory.current", "1073741824\n"},
        {"/c/pod/memory.stat", "anon 1\ninactive_file 536870912\n"},
        {"/v1/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/v1/memory.usage_in_bytes", "100\n"},
    });
    // 350000 / 100000 is 3.5, rounded up to 4, which is below the 6 of /v1; the "max" of the
    // innermost folder sets no limit.
    EXPECT_EQ(CgroupProcessorLimit(folders, read), 4);
    EXPECT_EQ(CgroupMemoryLimit(folders, read), std::uint64_t(2) << 30);
    // 2 GiB less 1 GiB used, of which half a GiB is reclaimable cache.
    EXPECT_EQ(CgroupMemoryLeft(folders, read), std::uint64_t(1536) << 20);

    const TReadFile none = Files({{"/c/cpu.max", "max 100000\n"}, {"/c/memory.max", "max\n"}});
    EXPECT_EQ(CgroupProcessorLimit(folders, none), std::nullopt);
    EXPECT_EQ(CgroupMemoryLimit(folders, none), std::nullopt);
    EXPECT_EQ(CgroupMemoryLeft(folders, none), std::nullopt);

    // Usage above the limit has to stop at 0, since 1000 - 5000 in unsigned arithmetic would wrap
    // to a huge amount. The missing memory.stat must not void the result either.
    const TReadFile full = Files({{"/c/memory.max", "1000\n"}, {"/c/memory.current", "5000\n"}});
    EXPECT_EQ(CgroupMemoryLeft(folders, full), 0u);
}

TEST(TProcessorBudget, ASharedBudgetKeepsAtLeastOneProcessor) {
    // 8 / 3 rounds down to 2, 2 / 5 would be 0 and is raised to 1, and a share count of 0 leaves
    // the budget whole.
    EXPECT_EQ(TProcessorBudget{8}.Shared(3), TProcessorBudget{2});
    EXPECT_EQ(TProcessorBudget{2}.Shared(5), TProcessorBudget{1});
    EXPECT_EQ(TProcessorBudget{4}.Shared(0), TProcessorBudget{4});
}

TEST(TProcessorBudget, AScopeSetsTheThreadsBudgetAndRestoresIt) {
    const TProcessorBudget process = ProcessProcessorBudget();
    EXPECT_EQ(CurrentProcessorBudget(), process);
    {
        const TProcessorBudgetScope outer(TProcessorBudget{3});
        EXPECT_EQ(CurrentProcessorBudget(), TProcessorBudget{3});
        {
            // A scope raises a budget of 0 to 1, and when it ends it puts back the outer scope's
            // 3, not the process budget.
            const TProcessorBudgetScope inner(TProcessorBudget{0});
            EXPECT_EQ(CurrentProcessorBudget(), TProcessorBudget{1});
        }
        EXPECT_EQ(CurrentProcessorBudget(), TProcessorBudget{3});
    }
    EXPECT_EQ(CurrentProcessorBudget(), process);
}

// The budget follows the affinity mask: a child limited to two processors
// measures at most two (fewer only under a smaller cgroup quota).
TEST(TProcessorBudget, TheProcessBudgetFollowsTheAffinityMask) {
    const std::optional<cpu_set_t> two = testing_masks::FirstProcessors(2, 1);
    if (!two) GTEST_SKIP() << "one processor only: no smaller mask to set";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The mask changes in a child so that this process keeps its own for the check at the end. The
    // child leaves through _exit, which skips exit handlers and the flushing of inherited buffers,
    // and returns its budget as the exit status.
    if (child == 0) {
        // Status 100 lies above the bound of 2 checked below, so a failed call cannot pass for a
        // budget.
        if (::sched_setaffinity(0, sizeof *two, &*two) != 0) ::_exit(100);
        ::_exit(MeasureProcessorBudget().processors);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_GE(WEXITSTATUS(status), 1);
    EXPECT_LE(WEXITSTATUS(status), 2);
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_LE(ProcessProcessorBudget().processors, CPU_COUNT(&mine));
}

TEST(TMemoryBudget, TheProcessBudgetIsAtMostPhysicalMemory) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, which as an unsigned number would make the upper bound below
    // meaningless.
    ASSERT_GT(pages, 0);
    const std::uint64_t total = ProcessMemoryBudget().total;
    EXPECT_GT(total, 0u);
    EXPECT_LE(total, std::uint64_t(pages) * std::uint64_t(pageSize));
    const std::optional<std::uint64_t> free = FreeMemoryNow();
    ASSERT_TRUE(free.has_value());
    EXPECT_LE(*free, total);
}

} // namespace
} // namespace corvelane

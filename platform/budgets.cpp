/*
 * Works out how many processors and how much memory the process may use by combining what the
 * machine reports with the control group files. The text parsers in budget_files take strings and
 * a read function, so they touch no real file themselves; the functions further down feed them
 * /proc and the cgroup folders. Each source that is missing or malformed yields nothing and drops
 * out of the minimum instead of failing the measurement. The process-wide budgets are kept after
 * the first call, while free memory is read afresh each time. A thread-local override lets a scope
 * narrow the processor count for the thread it runs on.
 */
#include "platform/budgets.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/sanitizers.h"

namespace corvelane {

namespace budget_files {

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be one number: "12 kB", an empty text and a value too large for
// Number all give nothing. A minus sign parses only when Number is signed, which is why the CFS
// quota is read as int64_t.
template <typename Number> std::optional<Number> Whole(std::string_view text) {
    text = Trimmed(text);
    Number value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Splits on any run of the separator.
std::vector<std::string_view> Fields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The bound is inclusive so that the last field, which has no separator after it, goes through
    // the same steps; start then becomes size + 1 and ends the loop. Empty pieces are dropped, so
    // "a  b" gives two fields.
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(separator, start), line.size());
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::vector<std::string_view> Lines(std::string_view text) {
    return Fields(text, '\n');
}

// Compares whole items, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool ListHas(std::string_view list, std::string_view name) {
    const std::vector<std::string_view> items = Fields(list, ',');
    return std::find(items.begin(), items.end(), name) != items.end();
}

struct Mount {
    std::string root, point;
};

// The cgroup path of /proc/self/cgroup for a hierarchy: v2 is the "0::"
// line, v1 the line whose controller list names the controller.
std::optional<std::string> OwnCgroup(std::string_view procSelfCgroup, int version, std::string_view controller) {
    for (const std::string_view line : Lines(procSelfCgroup)) {
        const std::size_t first = line.find(':');
        // Only the first two colons separate fields, so a cgroup path that itself contains a colon
        // stays whole.
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = Trimmed(line.substr(second + 1));
        if (version == 2 ? (id == "0" && controllers.empty()) : ListHas(controllers, controller))
            return std::string(path);
    }
    return std::nullopt;
}

// The mount of a hierarchy in /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT
// POINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS"; a v1 hierarchy names
// its controllers among the super options.
std::optional<Mount> HierarchyMount(std::string_view mountinfo, int version, std::string_view controller) {
    for (const std::string_view line : Lines(mountinfo)) {
        const std::vector<std::string_view> fields = Fields(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // The number of optional tags varies, so the type and options are counted from the dash,
        // not from the start of the line. At least six fields before it and three after it make
        // the fixed indexes below valid.
        if (dash == fields.end() || fields.end() - dash < 4 || dash - fields.begin() < 6) continue;
        const std::string_view type = dash[1], options = dash[3];
        if (version == 2 ? type == "cgroup2" : (type == "cgroup" && ListHas(options, controller)))
            return Mount{std::string(fields[3]), std::string(fields[4])};
    }
    return std::nullopt;
}

// Expects a path that starts with '/', which CgroupFolders checks. With root "/", point
// "/sys/fs/cgroup" and path "/a/b" it adds /sys/fs/cgroup/a/b, /sys/fs/cgroup/a and
// /sys/fs/cgroup, in that order.
void AddFolders(std::vector<TCgroupFolder>& folders, const Mount& mount, std::string path, int version) {
    // The path as seen below the mount's root; one outside it (or climbing
    // out with "..") is the namespace's own cgroup, the mount point itself.
    if (mount.root != "/") {
        // The character after the prefix must be a slash or the end: root "/a" covers "/a/b",
        // which becomes "/b", but not "/ab".
        if (path.compare(0, mount.root.size(), mount.root) == 0 &&
            (path.size() == mount.root.size() || path[mount.root.size()] == '/'))
            path.erase(0, mount.root.size());
        else
            path.clear();
    }
    if (path.find("..") != std::string::npos) path.clear();
    std::string point = mount.point;
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    // Turns the root path "/" into an empty one, so the mount point is added once and without a
    // trailing slash.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    for (;;) {
        folders.push_back({point + path, version});
        if (path.empty()) return;
        // Cuts the last component. The path still begins with '/' here, so rfind finds one, and
        // the path gets shorter on each pass until it is empty.
        path.erase(path.rfind('/'));
    }
}

std::optional<std::string> ReadIn(const TCgroupFolder& folder, const char* name, const TReadFile& read) {
    return read(folder.path + "/" + name);
}

// An empty value means "no limit here" and leaves the minimum alone; the first real value is taken
// as it is.
template <typename T> void KeepSmaller(std::optional<T>& least, std::optional<T> value) {
    if (value && (!least || *value < *least)) least = value;
}

} // namespace

std::vector<TCgroupFolder> CgroupFolders(std::string_view procSelfCgroup, std::string_view mountinfo,
                                         std::string_view controller) {
    std::vector<TCgroupFolder> folders;
    // Both hierarchies are looked at because a host can mount v1 and v2 side by side, with the
    // controller in either one.
    for (const int version : {2, 1}) {
        const std::optional<std::string> path = OwnCgroup(procSelfCgroup, version, controller);
        const std::optional<Mount> mount = HierarchyMount(mountinfo, version, controller);
        if (path && mount && !path->empty() && path->front() == '/') AddFolders(folders, *mount, *path, version);
    }
    return folders;
}

std::optional<int> ProcessorsFromCfsQuota(std::string_view quota, std::string_view period) {
    const auto q = Whole<std::int64_t>(quota);
    const auto p = Whole<std::int64_t>(period);
    if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;
    // Rounds up by testing the remainder, since adding period - 1 to the quota first could
    // overflow. A quota of 150000 over 100000 gives 1 + 1 = 2, and 50000 over 100000 gives 0 + 1 =
    // 1.
    const std::int64_t processors = *q / *p + (*q % *p != 0 ? 1 : 0);
    // The upper bound keeps a huge quota over a tiny period within int.
    return static_cast<int>(std::clamp<std::int64_t>(processors, 1, 1 << 20));
}

std::optional<int> ProcessorsFromCpuMax(std::string_view text) {
    const std::vector<std::string_view> fields = Fields(Trimmed(text), ' ');
    if (fields.empty() || fields.size() > 2 || fields[0] == "max") return std::nullopt;
    // The period may be left out when written; the kernel's default is 100 ms.
    return ProcessorsFromCfsQuota(fields[0], fields.size() == 2 ? fields[1] : "100000");
}

std::optional<std::uint64_t> BytesFromLimit(std::string_view text) {
    if (Trimmed(text) == "max") return std::nullopt;
    return Whole<std::uint64_t>(text);
}

std::optional<std::uint64_t> StatValue(std::string_view text, std::string_view key) {
    for (const std::string_view line : Lines(text)) {
        const std::vector<std::string_view> fields = Fields(Trimmed(line), ' ');
        // The key must match the whole first field, so asking for "inactive_file" does not pick up
        // "total_inactive_file".
        if (fields.size() == 2 && fields[0] == key) return Whole<std::uint64_t>(fields[1]);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> AvailableFromMeminfo(std::string_view text) {
    for (const std::string_view line : Lines(text)) {
        const std::vector<std::string_view> fields = Fields(Trimmed(line), ' ');
        if (fields.size() == 3 && fields[0] == "MemAvailable:" && fields[2] == "kB")
            if (const auto kib = Whole<std::uint64_t>(fields[1]); kib && *kib <= UINT64_MAX / 1024)
                return *kib * 1024;
    }
    return std::nullopt;
}

std::optional<int> CgroupProcessorLimit(const std::vector<TCgroupFolder>& folders, const TReadFile& read) {
    std::optional<int> least;
    for (const TCgroupFolder& folder : folders) {
        if (folder.version == 2) {
            if (const auto text = ReadIn(folder, "cpu.max", read)) KeepSmaller(least, ProcessorsFromCpuMax(*text));
        } else {
            const auto quota = ReadIn(folder, "cpu.cfs_quota_us", read);
            const auto period = ReadIn(folder, "cpu.cfs_period_us", read);
            // A v1 quota means nothing without its period, so both files must be readable before
            // the folder counts.
            if (quota && period) KeepSmaller(least, ProcessorsFromCfsQuota(*quota, *period));
        }
    }
    return least;
}

namespace {

std::optional<std::uint64_t> LimitOf(const TCgroupFolder& folder, const TReadFile& read) {
    const auto text = ReadIn(folder, folder.version == 2 ? "memory.max" : "memory.limit_in_bytes", read);
    return text ? BytesFromLimit(*text) : std::nullopt;
}

} // namespace

std::optional<std::uint64_t> CgroupMemoryLimit(const std::vector<TCgroupFolder>& folders, const TReadFile& read) {
    std::optional<std::uint64_t> least;
    for (const TCgroupFolder& folder : folders)
        KeepSmaller(least, LimitOf(folder, read));
    return least;
}

// Works the remainder out for each folder before taking the minimum, because the folder with the
// smallest limit need not be the fullest. A parent limited to 1000 with 900 held leaves 100, less
// than a child limited to 500 with 200 held, which leaves 300.
std::optional<std::uint64_t> CgroupMemoryLeft(const std::vector<TCgroupFolder>& folders, const TReadFile& read) {
    std::optional<std::uint64_t> least;
    for (const TCgroupFolder& folder : folders) {
        const std::optional<std::uint64_t> limit = LimitOf(folder, read);
        if (!limit) continue;
        const bool v2 = folder.version == 2;
        const auto usageText = ReadIn(folder, v2 ? "memory.current" : "memory.usage_in_bytes", read);
        const std::uint64_t usage = usageText ? BytesFromLimit(*usageText).value_or(0) : 0;
        const auto statText = ReadIn(folder, "memory.stat", read);
        // In v1 the plain counter covers the cgroup alone and the "total_" one includes its
        // descendants, as the usage figure does in a hierarchy; the v2 counter already includes
        // them.
        const std::uint64_t inactive =
            statText ? StatValue(*statText, v2 ? "inactive_file" : "total_inactive_file").value_or(0) : 0;
        // Usage and statistics come from separate reads and may disagree, so the subtraction is
        // capped to keep the unsigned result from wrapping. With limit 1000, usage 700 and
        // inactive 200, 500 is held and 500 is left.
        const std::uint64_t held = usage - std::min(usage, inactive);
        KeepSmaller(least, std::optional<std::uint64_t>(*limit > held ? *limit - held : 0));
    }
    return least;
}

} // namespace budget_files

namespace {

using namespace budget_files;

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Copies until end of file without asking for a size first, since files under /proc report a
    // size of 0.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

std::vector<TCgroupFolder> OwnFolders(std::string_view controller) {
    const std::string cgroup = ReadSmallFile("/proc/self/cgroup").value_or("");
    const std::string mountinfo = ReadSmallFile("/proc/self/mountinfo").value_or("");
    return CgroupFolders(cgroup, mountinfo, controller);
}

// The folder list is found once and reused, while the limit and usage files inside it are read at
// each call. A process moved to another cgroup later keeps the folders of the first call.
const std::vector<TCgroupFolder>& MemoryFolders() {
    static const std::vector<TCgroupFolder> folders = OwnFolders("memory");
    return folders;
}

// The processors of the affinity mask; a mask for more processors than
// cpu_set_t holds needs a larger set.
int AffinityProcessors() {
    // The kernel answers EINVAL when the set is smaller than its own mask, so the size doubles
    // from CPU_SETSIZE up to 1 << 20. Any other error ends the search and falls back to the
    // hardware count.
    for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool ok = ::sched_getaffinity(0, bytes, set) == 0;
        const int count = ok ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (ok) return std::max(count, 1);
        if (errno != EINVAL) break;
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Empty means no scope is active on this thread. A newly started thread begins empty, so it does
// not inherit its creator's budget and needs a scope of its own.
thread_local std::optional<TProcessorBudget> t_budget;

} // namespace

TProcessorBudget TProcessorBudget::Shared(int parts) const {
    // Rounds down so the shares together stay within the budget while there are enough processors:
    // 8 over 3 parts gives 2 each. With 2 over 4 parts each still gets 1. A parts value below 1
    // counts as 1.
    return {std::max(1, processors / std::max(parts, 1))};
}

TProcessorBudget MeasureProcessorBudget() {
    int processors = AffinityProcessors();
    if (const auto quota = CgroupProcessorLimit(OwnFolders("cpu"), ReadSmallFile))
        processors = std::min(processors, *quota);
    return TProcessorBudget{std::max(processors, 1)};
}

TProcessorBudget ProcessProcessorBudget() {
    static const TProcessorBudget budget = MeasureProcessorBudget();
    return budget;
}

TProcessorBudget CurrentProcessorBudget() {
    return t_budget ? *t_budget : ProcessProcessorBudget();
}

// Saves the earlier value before replacing it, so scopes nest. They must end in reverse order and
// on the thread that created them, because the destructor writes that thread's t_budget.
TProcessorBudgetScope::TProcessorBudgetScope(TProcessorBudget budget) : previous_(t_budget) {
    t_budget = TProcessorBudget{std::max(budget.processors, 1)};
}

TProcessorBudgetScope::~TProcessorBudgetScope() {
    t_budget = previous_;
}

TMemoryBudget ProcessMemoryBudget() {
    static const TMemoryBudget budget = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        // sysconf returns -1 for a value it cannot give, hence the sign checks before the casts;
        // the factors are widened first so the product is computed in 64 bits.
        std::uint64_t total =
            pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
        // A v1 group without a limit reports an enormous number, which the minimum with physical
        // memory discards. When physical memory is unknown, the cgroup limit stands alone.
        if (const auto limit = CgroupMemoryLimit(MemoryFolders(), ReadSmallFile); limit && *limit > 0)
            total = total == 0 ? *limit : std::min(total, *limit);
        return TMemoryBudget{total};
    }();
    return budget;
}

std::optional<std::uint64_t> FreeMemoryNow() {
    const std::optional<std::uint64_t> kernel =
        AvailableFromMeminfo(ReadSmallFile("/proc/meminfo").value_or(""));
    const std::optional<std::uint64_t> cgroup = CgroupMemoryLeft(MemoryFolders(), ReadSmallFile);
    // Both figures bind at once: the machine may be short while the group has room, or the other
    // way round.
    if (kernel && cgroup) return std::min(*kernel, *cgroup);
    return kernel ? kernel : cgroup;
}

void ReturnFreedMemory() {
    if constexpr (!kBuiltWithSanitizer) ::malloc_trim(0);
}

} // namespace corvelane

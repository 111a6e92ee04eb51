// How often the threads of a process make one system call, counted by the
// kernel's tracepoints of the calls (perf_event_open on the events of the
// tracing file system; root may count any process). A counter of the
// entries counts every call; one of the exits with a filter counts the
// calls that ended so ("ret == 0": a poll that found nothing; "ret == -11":
// a read that found nothing to read). The threads are those alive when the
// counter is made; one started later is not counted. Given a thread, the
// counter counts that thread of the process alone.
#pragma once
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

class SyscallCounter {
public:
    // event: "sys_enter_<call>" or "sys_exit_<call>"; filter: "" or a
    // condition on the exit's return value; thread: 0 or the one thread to
    // count.
    SyscallCounter(pid_t pid, const std::string& event, const std::string& filter = "", pid_t thread = 0) {
        const uint64_t id = EventId(event);
        if (id == 0 || pid <= 0) return;
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            perf_event_attr attr{};
            attr.size = sizeof attr;
            attr.type = PERF_TYPE_TRACEPOINT;
            attr.config = id;
            const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
            if (thread != 0 && tid != thread) continue;
            const long fd = ::syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC);
            if (fd < 0) continue;
            if (!filter.empty() && ::ioctl(static_cast<int>(fd), PERF_EVENT_IOC_SET_FILTER, filter.c_str()) != 0) {
                ::close(static_cast<int>(fd));
                continue;
            }
            m_fds.push_back(static_cast<int>(fd));
            m_tids.push_back(tid);
        }
    }
    ~SyscallCounter() {
        for (int fd : m_fds) ::close(fd);
    }
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;

    // Whether any thread is counted.
    bool Ok() const { return !m_fds.empty(); }
    // The calls since the counter was made.
    uint64_t Count() const {
        uint64_t sum = 0;
        for (int fd : m_fds) sum += Read(fd);
        return sum;
    }
    // The calls of one counted thread since the counter was made (0 for a
    // thread not counted).
    uint64_t CountOf(pid_t tid) const {
        for (size_t i = 0; i < m_tids.size(); ++i)
            if (m_tids[i] == tid) return Read(m_fds[i]);
        return 0;
    }

    // The kernel's number of the event (0 when there is none).
    static uint64_t EventId(const std::string& event) {
        uint64_t id = 0;
        for (const char* root : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
            std::ifstream in(std::string(root) + "/events/syscalls/" + event + "/id");
            if (in >> id) return id;
        }
        return 0;
    }
    static uint64_t Read(int fd) {
        uint64_t n = 0;
        return ::read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n) ? n : 0;
    }

private:
    std::vector<int> m_fds;
    std::vector<pid_t> m_tids;  // the thread of each descriptor
};

// The same count for all the threads of a process together, taken on each
// processor with a filter on the threads: nothing is attached to the
// threads themselves, so that their switches cost what they cost
// uncounted; each such call on the machine, whoever makes it, pays for the
// filter. The threads are those alive when the counter is made.
class ProcessSyscallCounter {
public:
    ProcessSyscallCounter(pid_t pid, const std::string& event) {
        const uint64_t id = SyscallCounter::EventId(event);
        if (id == 0 || pid <= 0) return;
        std::string filter;
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
            filter += (filter.empty() ? "" : " || ") + ("common_pid == " + task.path().filename().string());
        if (filter.empty()) return;
        const long cpus = ::sysconf(_SC_NPROCESSORS_CONF);
        for (int cpu = 0; cpu < cpus; ++cpu) {
            perf_event_attr attr{};
            attr.size = sizeof attr;
            attr.type = PERF_TYPE_TRACEPOINT;
            attr.config = id;
            const long fd = ::syscall(SYS_perf_event_open, &attr, -1, cpu, -1, PERF_FLAG_FD_CLOEXEC);
            if (fd < 0) continue;
            if (::ioctl(static_cast<int>(fd), PERF_EVENT_IOC_SET_FILTER, filter.c_str()) != 0) {
                ::close(static_cast<int>(fd));
                continue;
            }
            m_fds.push_back(static_cast<int>(fd));
        }
    }
    ~ProcessSyscallCounter() {
        for (int fd : m_fds) ::close(fd);
    }
    ProcessSyscallCounter(const ProcessSyscallCounter&) = delete;
    ProcessSyscallCounter& operator=(const ProcessSyscallCounter&) = delete;

    // Whether any processor counts.
    bool Ok() const { return !m_fds.empty(); }
    // The calls since the counter was made.
    uint64_t Count() const {
        uint64_t sum = 0;
        for (int fd : m_fds) sum += SyscallCounter::Read(fd);
        return sum;
    }

private:
    std::vector<int> m_fds;  // one a processor
};

}  // namespace testsupport

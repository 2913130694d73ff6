// Counts the system calls this thread makes between Start and Stop, with the
// kernel's raw_syscalls:sys_enter tracepoint (perf_event_open). A figure that
// does not depend on how busy the machine is: the benchmarks report it per
// record or per key beside the time. Where the tracepoint cannot be opened
// (no tracefs, no permission) the count is -1.
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

class SyscallCounter {
public:
    SyscallCounter() {
        long id = TracepointId();
        if (id < 0) return;
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.size = sizeof attr;
        attr.config = static_cast<uint64_t>(id);
        attr.disabled = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~SyscallCounter() {
        if (fd_ >= 0) close(fd_);
    }
    void Start() {
        if (fd_ < 0) return;
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    // The calls counted since Start (the enable and disable calls excluded).
    int64_t Stop() {
        if (fd_ < 0) return -1;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return -1;
        return count > 0 ? static_cast<int64_t>(count) - 1 : 0;
    }

private:
    static long TracepointId() {
        for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                                 "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
            if (FILE* f = std::fopen(path, "r")) {
                long id = -1;
                if (std::fscanf(f, "%ld", &id) != 1) id = -1;
                std::fclose(f);
                if (id >= 0) return id;
            }
        }
        return -1;
    }
    int fd_ = -1;
};

// The user CPU time this thread spends between Start and Stop, in
// microseconds (getrusage): the engine's own work, without the kernel's
// share of its reads, which the system call count above stands for.
class UserCpu {
public:
    void Start() { start_ = Now(); }
    double StopMicroseconds() const { return Now() - start_; }

private:
    static double Now() {
        rusage usage;
        if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0.0;
        return static_cast<double>(usage.ru_utime.tv_sec) * 1e6 + static_cast<double>(usage.ru_utime.tv_usec);
    }
    double start_ = 0.0;
};

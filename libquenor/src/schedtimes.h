#pragma once

#include <cstdint>
#include <vector>

namespace quenor::detail {

// How long threads of this process ran on a processor, and how long they
// were ready to run but waited for one, in ns since each thread began (the
// kernel's scheduling statistics). A thread that sleeps (waits for a
// device, a clock, a lock) adds to neither. Negative where the system does
// not tell.
// A thread's wait is added only once it gets its processor, so a thread that
// waits now shows only as `runnable`.
struct SchedTimes {
    int64_t run = -1;
    int64_t wait = -1;
    bool runnable = false; // one of the threads runs or waits for a processor now
    bool known() const { return run >= 0 && wait >= 0; }
};

// All threads of the process, summed.
SchedTimes processSchedTimes();
// The given threads (kernel thread ids), summed, and whether one of them is
// runnable; unknown when none of them can be read.
SchedTimes threadSchedTimes(const std::vector<int>& tids);

} // namespace quenor::detail

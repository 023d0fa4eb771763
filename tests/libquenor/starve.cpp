/*
 * Makes a streaming thread run short of processor time on demand. begin() picks a processor,
 * raises g_on and starts spinning threads there; end() lowers the flag and joins them. Neither
 * touches the streaming thread: transform() compares g_on with its own thread's state at each
 * buffer, and that thread then changes its own affinity and policy. While starved it also burns
 * processor time per buffer, and late buffers are dropped whether it starves or not.
 */
#include "starve.h"

#include <atomic>
#include <ctime>
#include <sched.h>
#include <thread>
#include <vector>

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include "identitysubclass.h"

namespace qtest::starve {

namespace {

constexpr int kBusyThreads = 2;
constexpr int64_t kWorkNs = 10000000;  // processor time each buffer needs while starved
constexpr int64_t kLateNs = 200000000; // a buffer this late is lost

std::atomic<bool> g_on{false};
std::atomic<int> g_cpu{0};
std::vector<std::thread> g_busy;


int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// The element's thread: its own processors and policy, kept while it starves.
struct ThreadState {
    bool starved = false;
    cpu_set_t cpus;
};
thread_local ThreadState t_state;

void starveThisThread() {
    // Saved before pinTo() narrows the set, or feedThisThread() would restore the single
    // processor.
    sched_getaffinity(0, sizeof t_state.cpus, &t_state.cpus);
    pinTo(g_cpu);
    sched_param p{};
    sched_setscheduler(0, SCHED_IDLE, &p);
    t_state.starved = true;
}

void feedThisThread() {
    sched_param p{};
    sched_setscheduler(0, SCHED_OTHER, &p);
    sched_setaffinity(0, sizeof t_state.cpus, &t_state.cpus);
    t_state.starved = false;
}

GstFlowReturn transform(GstBaseTransform* element, GstBuffer* buffer) {
    if (g_on && !t_state.starved)
        starveThisThread();
    else if (!g_on && t_state.starved)
        feedThisThread();
    if (t_state.starved) {
        // Counted in this thread's processor time, so the loop lasts longer on the clock the less
        // it is scheduled.
        const int64_t until = threadCpuNs() + kWorkNs;
        while (threadCpuNs() < until) {
        }
    }
    // Also while the thread catches up after its starvation.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(element));
    bool late = false;
    if (clock && GST_CLOCK_TIME_IS_VALID(pts)) {
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(GST_ELEMENT(element));
        // With a timestamp of 1.00 s, a running time of 1.25 s is 250 ms late and drops the
        // buffer; 1.15 s passes. Comparing first keeps the unsigned difference from wrapping.
        late = now > pts && int64_t(now - pts) > kLateNs;
    }
    if (clock)
        gst_object_unref(clock);
    return late ? GST_BASE_TRANSFORM_FLOW_DROPPED : GST_FLOW_OK;
}

void classInit(gpointer klass, gpointer) {
    GST_BASE_TRANSFORM_CLASS(klass)->transform_ip = transform;
}

} // namespace

void install() {
    static const bool installed = registerIdentitySubclass("QuenorTestStarve", "starve", classInit);
    (void)installed;
}

void begin() {
    if (g_on)
        return;
    // The last processor this process may use.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    int cpu = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpu = i;
    // Set before g_on, so a thread that sees the flag pins itself to this processor.
    g_cpu = cpu;
    g_on = true;
    for (int i = 0; i < kBusyThreads; ++i)
        g_busy.emplace_back([cpu] {
            pinTo(cpu);
            while (g_on) {
            }
        });
}

void end() {
    // Must come before the joins: the busy loops end only on this flag.
    g_on = false;
    for (auto& t : g_busy)
        t.join();
    g_busy.clear();
}

} // namespace qtest::starve

#include "schedtimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

namespace quenor::detail {

namespace {

// Adds one thread's "run wait slices" line; false when it cannot be read.
bool addTask(const char* tid, SchedTimes& sum) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", tid);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    long long run = 0, wait = 0;
    const bool ok = std::fscanf(f, "%lld %lld", &run, &wait) == 2;
    std::fclose(f);
    if (!ok)
        return false;
    if (!sum.known())
        sum.run = sum.wait = 0;
    sum.run += run;
    sum.wait += wait;
    return true;
}

// Whether the thread runs or waits for a processor ("R" in its stat line,
// after its name in parentheses).
bool isRunnable(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    char line[512];
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    const char* close = std::strrchr(line, ')');
    return close && close[1] == ' ' && close[2] == 'R';
}

} // namespace

SchedTimes processSchedTimes() {
    SchedTimes sum;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return sum;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
            addTask(e->d_name, sum);
    closedir(dir);
    return sum;
}

SchedTimes threadSchedTimes(const std::vector<int>& tids) {
    SchedTimes sum;
    for (int tid : tids)
        if (addTask(std::to_string(tid).c_str(), sum) && isRunnable(tid))
            sum.runnable = true;
    return sum;
}

} // namespace quenor::detail

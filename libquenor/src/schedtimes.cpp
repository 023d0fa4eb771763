#include "schedtimes.h"

#include <cstdio>
#include <cstdlib>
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
        addTask(std::to_string(tid).c_str(), sum);
    return sum;
}

} // namespace quenor::detail

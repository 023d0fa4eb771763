/*
 * Keeps the addresses of the caller's flags, so they must outlive every query; a null one reads as
 * not set.
 */
#include "launcher/shutdownflags.h"

namespace {
const std::atomic<bool>* s_reboot = nullptr;
const std::atomic<bool>* s_ending = nullptr;
} // namespace

void SetShutdownFlags(const std::atomic<bool>* reboot, const std::atomic<bool>* ending) {
    s_reboot = reboot;
    s_ending = ending;
}

bool SystemRebooting() {
    return s_reboot && *s_reboot;
}

bool SystemEnding() {
    return s_ending && *s_ending;
}

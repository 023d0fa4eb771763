#pragma once

#include <atomic>

// The board's shutdown flags as the launcher's channels read them: a reboot
// was asked for (CSystem::bSystemReboot), the system is ending
// (CSystem::bSystemDestory). The application hands them over before main
// (app/globals.cpp); until then neither is set.
void SetShutdownFlags(const std::atomic<bool>* reboot, const std::atomic<bool>* ending);
bool SystemRebooting();
bool SystemEnding();

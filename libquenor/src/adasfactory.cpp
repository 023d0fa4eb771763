/*
 * Picks the detector at each call from the settings loaded then: "script" gives the scripted one,
 * and any other value the real one.
 */
#include "adas.h"
#include "boardroot.h"
#include "config.h"
#include "realadas.h"

namespace quenor::detail {

std::unique_ptr<AdasDetector> makeAdasDetector() {
    const Settings config = Settings::loadConfigFile();
    if (config.text("adas-detector") == "script")
        return ScriptedAdasDetector::fromFile(
            resolvePath(config.text("adas-script", "/system/app/Ma/adas-script.txt")));
    return std::make_unique<RealAdasDetector>();
}

} // namespace quenor::detail

#pragma once

#include <string>

namespace quenor::detail {

// The board root every absolute path is taken below: DASHCAM_ROOT, read once;
// unset or empty is "/".
const std::string& boardRoot();

// `path` as it is reached on this machine: an absolute path below the board
// root, anything else unchanged.
std::string resolvePath(const std::string& path);

} // namespace quenor::detail

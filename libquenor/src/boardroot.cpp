/*
 * Puts absolute paths below a root directory that is read from the environment once, on first use,
 * and leaves relative paths alone.
 */
#include "boardroot.h"

#include <cstdlib>

namespace quenor::detail {

const std::string& boardRoot()
{
    static const std::string root = [] {
        const char* env = std::getenv("DASHCAM_ROOT");
        std::string r = (env && *env) ? env : "/";
        // A root of "/data//" becomes "/data", so joining adds no second slash; a lone "/" stays.
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        return r;
    }();
    return root;
}

std::string resolvePath(const std::string& path)
{
    const std::string& root = boardRoot();
    if (path.empty() || path[0] != '/' || root == "/")
        return path;
    // Already resolved paths come back through the observers' names.
    if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
        return path;
    return root + path;
}

} // namespace quenor::detail

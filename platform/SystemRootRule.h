#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The rule between a path of the simulated Mac and the host file that holds it, on bytes and
// without the toolkit, so that the small file tools (macsim-files) follow the same rule as
// platform/SystemRoot, which is built on it. The host folder that stands for the Mac's "/" is
// named by NORQUIL_ROOT (unset, empty or "/": the real root).
//
// A Mac path is a Mac path: it is always placed under the root. A host path (one that already
// lies inside the root) handed over as a Mac path is a caller's mistake that would otherwise pass
// unseen, because both name the same file; builds made with NORQUIL_CHECK_MAC_PATHS (the test
// build) stop at it with the path in the message.
namespace platform::rule {

inline std::string systemRoot()
{
    const char *value = std::getenv("NORQUIL_ROOT");
    std::string root = value ? value : "";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root == "/")
        root.clear();
    return root;
}

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// True when the path is the root's host folder or lies below it.
inline bool isInsideRoot(std::string_view path, std::string_view root)
{
    return !root.empty() && startsWith(path, root) && (path.size() == root.size() || path[root.size()] == '/');
}

// "//" and "/./" collapsed, ".." resolved by name ("/.." is "/"), no trailing "/"; a relative
// path is read from "/".
inline std::string canonical(std::string_view path)
{
    std::string clean;
    clean.reserve(path.size() + 1);
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(at, end - at);
        at = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            const size_t slash = clean.rfind('/');
            clean.resize(slash == std::string::npos ? 0 : slash);
        } else {
            clean += '/';
            clean += segment;
        }
    }
    return clean.empty() ? std::string("/") : clean;
}

inline bool hasParentSegment(std::string_view path)
{
    for (size_t at = path.find("/.."); at != std::string_view::npos; at = path.find("/..", at + 1)) {
        if (at + 3 == path.size() || path[at + 3] == '/')
            return true;
    }
    return path == ".." || startsWith(path, "../");
}

// Stops a checked build at a host path given where a Mac path belongs.
inline void refuseHostPath([[maybe_unused]] std::string_view path, [[maybe_unused]] std::string_view root)
{
#ifdef NORQUIL_CHECK_MAC_PATHS
    if (isInsideRoot(path, root)) {
        std::fprintf(stderr, "hostPath: \"%.*s\" is a host path (inside the root), not a Mac path\n",
                     int(path.size()), path.data());
        std::fflush(stderr);
        std::abort();
    }
#endif
}

// The host path of an absolute Mac path; a relative path is returned unchanged. ".." never climbs
// out of the root; a trailing "/" is kept.
inline std::string hostPath(std::string_view macPath, const std::string &root = systemRoot())
{
    if (macPath.empty() || macPath.front() != '/')
        return std::string(macPath);
    refuseHostPath(macPath, root);
    std::string path(macPath);
    if (hasParentSegment(macPath)) {
        path = canonical(macPath);
        if (macPath.back() == '/' && path != "/")
            path += '/';
    }
    return root + path;
}

// The Mac path of a host path below the root; a path outside the root is returned unchanged.
inline std::string macPath(std::string_view hostPath, const std::string &root = systemRoot())
{
    if (!isInsideRoot(hostPath, root))
        return std::string(hostPath);
    if (hostPath.size() == root.size())
        return "/";
    return std::string(hostPath.substr(root.size()));
}

} // namespace platform::rule

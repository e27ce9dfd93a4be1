#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// The Mac path that a Mac path names once every symbolic link on it is followed as the Mac would
// follow it: a link's absolute target starts again at the Mac's "/" (the root's folder, never the
// host's "/"), a relative one from the link's folder, and ".." never climbs above "/". What is
// missing stays as written. Empty when the links go round (more than 40 of them) or a link cannot
// be read. Nothing read through the result leaves the root.
inline std::string resolvedMacPath(std::string_view macPath, const std::string &root = systemRoot())
{
    std::vector<std::string> done;    // the components resolved so far, none of them a link
    std::vector<std::string> pending; // the components still to go, the next one last
    const auto push = [&pending](std::string_view path) {
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= path.size()) {
            size_t end = path.find('/', at);
            if (end == std::string_view::npos)
                end = path.size();
            if (end > at)
                parts.emplace_back(path.substr(at, end - at));
            at = end + 1;
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    const auto joined = [&done] {
        std::string path;
        for (const std::string &part : done)
            path += '/' + part;
        return path.empty() ? std::string("/") : path;
    };
    push(macPath);
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            if (!done.empty())
                done.pop_back();
            continue;
        }
        done.push_back(part);
        const std::string host = root + joined();
        struct stat info;
        if (::lstat(host.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        std::string target(size_t(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(host.c_str(), target.data(), target.size());
        if (length < 0 || size_t(length) >= target.size() || ++links > 40)
            return {};
        target.resize(size_t(length));
        done.pop_back();
        if (!target.empty() && target.front() == '/')
            done.clear();
        push(target);
    }
    return joined();
}

} // namespace platform::rule

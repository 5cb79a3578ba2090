#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/exe_dir.hpp"

namespace moxtel::platform {

tl::expected<std::filesystem::path, SystemError> executable_path() {
    // readlink does not say whether the buffer was large enough: grow until it was.
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return tl::unexpected(last_system_error());
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

tl::expected<std::filesystem::path, SystemError> executable_dir() {
    auto path = executable_path();
    if (!path) return tl::unexpected(path.error());
    std::filesystem::path dir = path->parent_path();
    if (dir.empty()) return tl::unexpected(system_error(ENOENT));
    return dir;
}

}  // namespace moxtel::platform

#include <cstdlib>

#include "platform/environment.hpp"

namespace moxtel::platform {

std::optional<std::string> read_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace moxtel::platform

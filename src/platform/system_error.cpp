#include "platform/system_error.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace moxtel::platform {

std::string SystemError::text() const {
    return fmt::format("{} (os error {})", message, code);
}

SystemError system_error(int code) {
    return SystemError{code, std::system_category().message(code)};
}

SystemError last_system_error() {
    return system_error(errno);
}

}  // namespace moxtel::platform

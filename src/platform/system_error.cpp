#include "platform/system_error.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace moxtel::platform {

std::string SystemError::text() const {
    if (own_words) return message;
    return fmt::format("{} (os error {})", message, code);
}

SystemError system_error(int code) {
    return SystemError{code, std::system_category().message(code)};
}

SystemError last_system_error() {
    return system_error(errno);
}

SystemError refusal(int code, std::string sentence) {
    return SystemError{code, std::move(sentence), true};
}

}  // namespace moxtel::platform

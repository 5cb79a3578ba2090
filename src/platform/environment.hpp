// The process environment.
#pragma once

#include <optional>
#include <string>

namespace moxtel::platform {

// The variable's value, or nothing when it is not set. A variable set to the empty text is set.
[[nodiscard]] std::optional<std::string> read_env(const std::string& name);

}  // namespace moxtel::platform

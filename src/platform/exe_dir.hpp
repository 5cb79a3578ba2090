// Where the running program lies. Asked anew on every call: nothing is cached.
#pragma once

#include <filesystem>

#include <tl/expected.hpp>

#include "platform/system_error.hpp"

namespace moxtel::platform {

// Full path of the running executable, symbolic links resolved.
[[nodiscard]] tl::expected<std::filesystem::path, SystemError> executable_path();

// The folder that holds the running executable: the program folder.
[[nodiscard]] tl::expected<std::filesystem::path, SystemError> executable_dir();

}  // namespace moxtel::platform

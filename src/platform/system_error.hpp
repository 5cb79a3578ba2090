// A failed system call as a value: the OS's error number and its message.
#pragma once

#include <string>

namespace moxtel::platform {

struct SystemError {
    int code = 0;
    std::string message;

    // "{message} (os error {code})", the form the editor sees.
    [[nodiscard]] std::string text() const;

    bool operator==(const SystemError&) const = default;
};

// The error for an errno value, with the system's own wording.
[[nodiscard]] SystemError system_error(int code);

// The calling thread's last error (errno).
[[nodiscard]] SystemError last_system_error();

}  // namespace moxtel::platform

// A failed system call as a value: the OS's error number and its message.
#pragma once

#include <string>

namespace moxtel::platform {

struct SystemError {
    int code = 0;
    std::string message;
    // The message is this program's own sentence, not the system's wording of the code.
    bool own_words = false;

    // "{message} (os error {code})", the form the editor sees; the message alone when it is
    // in the program's own words.
    [[nodiscard]] std::string text() const;

    bool operator==(const SystemError&) const = default;
};

// The error for an errno value, with the system's own wording.
[[nodiscard]] SystemError system_error(int code);

// The calling thread's last error (errno).
[[nodiscard]] SystemError last_system_error();

// A refusal the system's wording would not explain to the editor: `code` for callers that
// test it, `sentence` for the status line.
[[nodiscard]] SystemError refusal(int code, std::string sentence);

}  // namespace moxtel::platform

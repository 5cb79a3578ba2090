#include <unistd.h>

#include <cstdio>
#include <string>

#include "probe.hpp"

int main(int argc, char** argv) {
    std::string input;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0)
            input.append(buf, static_cast<std::size_t>(n));
        else
            break;
    }
    const moxtel::probe::Args args(argv + 1, argv + argc);
    const auto result = moxtel::probe::run_probe(args, input);
    std::fwrite(result.out.data(), 1, result.out.size(), stdout);
    std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    return result.exit_code;
}

// moxtel_probe's bridge operation, run as its own process: its program folder is its own.
// One test only, since every run shares the runtime folder beside the probe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/temp_folder.hpp"
#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;
using moxtel::testing_support::TempFolder;

struct ProbeRun {
    int exit_code = -1;
    std::string out;
};

ProbeRun run_probe(const TempFolder& tmp, const std::string& args, const std::string& input) {
    const fs::path stdin_file = tmp / "stdin.json";
    std::ofstream(stdin_file, std::ios::binary) << input;
    const std::string command =
        std::string(MOXTEL_PROBE_PATH) + " bridge " + args + " < '" + stdin_file.string() + "'";
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ProbeBridgeTest, RunsTheRequestBesideTheProbe) {
    TempFolder tmp;
    ::setenv("MOXTEL_FUSCRIPT", MOXTEL_STANDIN_HOST, 1);
    const fs::path runtime = fs::path(MOXTEL_PROBE_PATH).parent_path() / "runtime";

    ::setenv("MOXTEL_STANDIN_MODE", "raw", 1);
    ::setenv("MOXTEL_STANDIN_REPLY", "{ \"ok\" : true, \"message\" : \"Seek done\" }", 1);
    ProbeRun run = run_probe(tmp, "", R"({"op":"seek","timeline_id":"t","frame":12})");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "{\"message\":\"Seek done\",\"ok\":true}\n");
    EXPECT_EQ(moxtel::platform::read_file(runtime / "request.json").value_or(""),
              R"({"frame":12,"op":"seek","timeline_id":"t"})");

    ::setenv("MOXTEL_STANDIN_REPLY", R"({"ok":false,"error":"No timeline is open"})", 1);
    EXPECT_EQ(run_probe(tmp, "", R"({"op":"snapshot"})").out, "error: No timeline is open\n");

    ::setenv("MOXTEL_STANDIN_MODE", "sleep:20000,reply", 1);
    EXPECT_EQ(run_probe(tmp, "200", R"({"op":"snapshot"})").out,
              "error: Resolve command timed out. Refresh before retrying; some operations may "
              "have completed.\n");

    // Time-outs up to the largest the clock can hold; beyond it, the argument is refused.
    ::setenv("MOXTEL_STANDIN_MODE", "raw", 1);
    ::setenv("MOXTEL_STANDIN_REPLY", R"({"ok":true})", 1);
    EXPECT_EQ(run_probe(tmp, "9223372036854", R"({"op":"seek"})").out, "{\"ok\":true}\n");
    for (const std::string too_long : {"9223372036855", "10000000000000", "18446744073709551615"})
        EXPECT_EQ(run_probe(tmp, too_long, R"({"op":"seek"})").out,
                  "error: invalid TIMEOUT_MS: " + too_long + "\n");

    ::setenv("MOXTEL_STANDIN_MODE", "reply", 1);
    run = run_probe(tmp, "5000", R"({"op":"snapshot"})");
    EXPECT_EQ(
        run.out.rfind(
            R"({"message":"Stand-in host: timeline read from sample_timeline.json","ok":true,"snapshot":{"assets":[)",
            0),
        0u)
        << run.out.substr(0, 200);

    ::setenv("MOXTEL_FUSCRIPT", (tmp / "missing").c_str(), 1);
    EXPECT_EQ(
        run_probe(tmp, "", R"({"op":"snapshot"})").out,
        "error: Cannot start Resolve Lua interpreter: No such file or directory (os error 2)\n");

    EXPECT_EQ(run_probe(tmp, "", "").out, "error: EOF while parsing a value at line 1 column 0\n");

    ::unsetenv("MOXTEL_FUSCRIPT");
    ::unsetenv("MOXTEL_STANDIN_MODE");
    ::unsetenv("MOXTEL_STANDIN_REPLY");
}

}  // namespace

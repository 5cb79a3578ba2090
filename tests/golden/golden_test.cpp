// Golden cases for moxtel_probe: tests/data/golden/*.jsonl, one case per line:
// {"name": "...", "args": ["op", ...], "stdin": "..." or "stdin_hex": "...", "stdout": "..."}
// "stdout" is the exact output without the probe's final line feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/json/json_parse.hpp"
#include "probe.hpp"

namespace {

namespace fs = std::filesystem;
using moxtel::engine::json::Value;

// One line of a golden file. An unreadable line still becomes a case, with no args and the parse
// error in expected, so it fails under its own name.
struct GoldenCase {
    std::string id;  // file stem and case name, for the test's name
    // File name and line number, shown by PrintTo and in failure messages.
    std::string location;
    moxtel::probe::Args args;
    // Bytes for the probe's standard input, taken from stdin or stdin_hex.
    std::string input;
    // Expected output without the final line feed, or, for an unreadable line, the parse error
    // that the failing assertion prints.
    std::string expected;
};

// gtest uses this to print a parameter, so a failure shows file:line instead of the whole case.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.location;
}

// Reads two hex digits per byte; a trailing odd digit is ignored.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// gtest parameter names allow only letters, digits and underscores, so every other byte, each byte
// of non-ASCII text included, becomes an underscore.
std::string test_name(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

// Fixture paths in args are written as "@DATA@/file.json".
std::string with_data_folder(std::string arg) {
    // Only the first marker in an argument is replaced, with the data folder path compiled in.
    const std::string marker = "@DATA@";
    if (const auto at = arg.find(marker); at != std::string::npos)
        arg.replace(at, marker.size(), MOXTEL_TEST_DATA);
    return arg;
}

std::vector<GoldenCase> load_cases() {
    std::vector<GoldenCase> cases;
    std::vector<fs::path> files;
    // Only .jsonl files are read, and sorting fixes their order, since directory iteration order
    // is unspecified.
    for (const auto& entry : fs::directory_iterator(fs::path(MOXTEL_TEST_DATA) / "golden"))
        if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Blank lines and lines starting with # are skipped but still counted, so locations
            // match the file's line numbers.
            if (line.empty() || line[0] == '#') continue;
            GoldenCase c;
            c.location = file.filename().string() + ":" + std::to_string(number);
            auto tree = moxtel::engine::json::parse_value_tree(line);
            if (!tree) {
                c.id = test_name(file.stem().string() + "_line" + std::to_string(number));
                c.expected = "unreadable case: " + tree.error().text();
                cases.push_back(std::move(c));
                continue;
            }
            // A name that is missing or not a string falls back to line followed by the line
            // number.
            const Value* name = tree->member("name");
            c.id = test_name(
                file.stem().string() + "_" +
                (name && name->if_string() ? *name->if_string() : "line" + std::to_string(number)));
            // Arguments that are not strings are skipped.
            if (const Value* args = tree->member("args"); args && args->if_array())
                for (const Value& a : *args->if_array())
                    if (a.if_string()) c.args.push_back(with_data_folder(*a.if_string()));
            if (const Value* v = tree->member("stdin"); v && v->if_string())
                c.input = *v->if_string();
            // stdin_hex is read after stdin, so it wins when a line has both.
            if (const Value* v = tree->member("stdin_hex"); v && v->if_string())
                c.input = from_hex(*v->if_string());
            if (const Value* v = tree->member("stdout"); v && v->if_string())
                c.expected = *v->if_string();
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ProbePrintsExactBytes) {
    const GoldenCase& c = GetParam();
    // An unreadable case has no args, so it stops here and prints the parse error held in
    // expected.
    ASSERT_FALSE(c.args.empty()) << c.location << ": " << c.expected;
    const auto result = moxtel::probe::run_probe(c.args, c.input);
    EXPECT_EQ(result.exit_code, 0) << c.location << "\n" << result.err;
    // The probe ends its output with one line feed, which golden stdout leaves out.
    EXPECT_EQ(result.out, c.expected + "\n") << c.location;
}

// Cases are loaded once, when the suite is instantiated, and each test is named by its id.
INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(load_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                             return info.param.id;
                         });

// The executable itself: stdin in, result and exactly one line feed out, exit statuses.
TEST(ProbeExecutable, ReadsStdinAndPrintsOneLine) {
    const fs::path input = fs::temp_directory_path() / "moxtel_probe_input.json";
    std::ofstream(input, std::ios::binary) << R"({"id":"a","name":"b"})";
    // Runs the built executable through the shell with the file as standard input, rather than
    // calling run_probe in process.
    const std::string command = std::string(MOXTEL_PROBE_PATH) + " read asset < " + input.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, "{\n  \"id\": \"a\",\n  \"name\": \"b\"\n}\n");

    const std::string usage = std::string(MOXTEL_PROBE_PATH) + " no-such-op </dev/null 2>/dev/null";
    // An unknown operation must exit with status 2; its message on stderr is discarded.
    EXPECT_EQ(WEXITSTATUS(std::system(usage.c_str())), 2);
}

}  // namespace

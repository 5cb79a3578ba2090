// Commands through the real worker thread and real host processes: the stand-in host plays
// Resolve's Lua host, steered by MOXTEL_STANDIN_MODE.
#include "bridge/worker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "../support/temp_folder.hpp"
#include "engine/json/json_parse.hpp"
#include "engine/records/tree_read.hpp"
#include "platform/files.hpp"

namespace moxtel::bridge {
namespace {

namespace fs = std::filesystem;
namespace json = engine::json;
using namespace std::chrono_literals;
using testing_support::TempFolder;

std::size_t count_entries(const char* folder) {
    std::size_t n = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

// Open descriptors of this process, less the one that lists them.
std::size_t open_descriptors() {
    return count_entries("/proc/self/fd") - 1;
}
std::size_t running_threads() {
    return count_entries("/proc/self/task");
}

// Gone, or a zombie that its new parent has yet to reap.
bool process_ended(pid_t pid) {
    auto stat = platform::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const std::size_t paren = stat->rfind(')');
    return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'Z';
}

bool has_children() {
    int status = 0;
    return !(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD);
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

json::Value parse(std::string_view text) {
    auto value = json::parse_value_tree(text);
    EXPECT_TRUE(value) << text << ": " << (value ? "" : value.error().text());
    return value.value_or(json::Value());
}

json::Value op(std::string_view name) {
    json::Object request;
    request.insert_or_assign("op", std::string(name));
    return request;
}

class WorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        ::setenv("MOXTEL_FUSCRIPT", MOXTEL_STANDIN_HOST, 1);
        ::unsetenv("MOXTEL_STANDIN_MODE");
        ::unsetenv("MOXTEL_STANDIN_REPLY");
        ::unsetenv("MOXTEL_STANDIN_SNAPSHOT");
    }

    void TearDown() override {
        ::unsetenv("MOXTEL_FUSCRIPT");
        ::unsetenv("MOXTEL_STANDIN_MODE");
        ::unsetenv("MOXTEL_STANDIN_REPLY");
    }

    // The program folder of these commands: this test's own folder.
    [[nodiscard]] const fs::path& root() const { return folder_.path(); }
    [[nodiscard]] fs::path runtime() const { return root() / "runtime"; }

    [[nodiscard]] BridgeOptions options(std::chrono::milliseconds poll = 10ms,
                                        std::chrono::nanoseconds timeout = 20s) const {
        BridgeOptions o = options_in(root());
        o.poll_interval = poll;
        o.command_timeout = timeout;
        return o;
    }

    // For a program in another folder.
    [[nodiscard]] static BridgeOptions options_in(const fs::path& folder) {
        BridgeOptions o;
        o.poll_interval = 10ms;
        o.command_timeout = 20s;
        o.executable_path = [exe = folder / "moxtel"] {
            return tl::expected<fs::path, platform::SystemError>(exe);
        };
        return o;
    }

    BridgeWorker start(const BridgeOptions& o) {
        auto worker = start_bridge_worker(o);
        EXPECT_TRUE(worker);
        if (!worker) std::abort();
        return std::move(*worker);
    }

    static void mode(const std::string& steps, const std::string& reply = "") {
        ::setenv("MOXTEL_STANDIN_MODE", steps.c_str(), 1);
        ::setenv("MOXTEL_STANDIN_REPLY", reply.c_str(), 1);
    }

    static BridgeResult await_result(BridgeWorker& worker) {
        std::optional<BridgeResult> result;
        const bool arrived = eventually(
            [&] { return (result = worker.result_receiver.try_recv()).has_value(); }, 30s);
        EXPECT_TRUE(arrived) << "no result from the worker";
        return arrived ? std::move(*result) : BridgeResult(tl::unexpect, "<no result>");
    }

    BridgeResult run(const json::Value& request) { return run(request, options()); }

    BridgeResult run(const json::Value& request, const BridgeOptions& o) {
        BridgeWorker worker = start(o);
        EXPECT_TRUE(worker.request_sender.send(request));
        return await_result(worker);
    }

    [[nodiscard]] pid_t host_pid() const {
        pid_t pid = 0;
        EXPECT_TRUE(eventually([&] {
            auto text = platform::read_file(root() / "standin.pid");
            if (!text || text->empty()) return false;
            pid = std::stoi(*text);
            return true;
        }));
        return pid;
    }

  private:
    TempFolder folder_;
};

TEST_F(WorkerTest, SnapshotReturnsTheSampleTimeline) {
    BridgeResult result = run(op("snapshot"));
    ASSERT_TRUE(result) << result.error();
    const json::Value* ok = result->member("ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(*ok, json::Value(true));

    const json::Value* snapshot = result->member("snapshot");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(*snapshot, parse(platform::read_file(MOXTEL_SAMPLE_TIMELINE).value_or("")));

    auto record = engine::read_snapshot_tree(*snapshot);
    ASSERT_TRUE(record) << record.error();
    EXPECT_GE(record->segments.size(), 200u);
    std::set<std::string> sources;
    std::set<std::string> speakers;
    for (const auto& s : record->segments) {
        sources.insert(s.source);
        speakers.insert(s.speaker);
    }
    EXPECT_EQ(sources.size(), 2u);
    EXPECT_GE(speakers.size(), 2u);
    EXPECT_FALSE(record->presets.empty());
    EXPECT_FALSE(record->assets.empty());

    // The files stay where they are after the command.
    EXPECT_EQ(platform::read_file(runtime() / "request.json").value_or(""), R"({"op":"snapshot"})");
    EXPECT_TRUE(fs::exists(runtime() / "response.json"));
}

TEST_F(WorkerTest, OtherCommandsAnswerWithAMessage) {
    json::Object seek;
    seek.insert_or_assign("op", "seek");
    seek.insert_or_assign("timeline_id", "tl-1");
    seek.insert_or_assign("frame", 86520);
    json::Array clips;
    for (int start : {100, 400}) {
        json::Object clip;
        clip.insert_or_assign("start", start);
        clip.insert_or_assign("end", start + 48);
        clips.emplace_back(std::move(clip));
    }
    json::Object render;
    render.insert_or_assign("op", "render");
    render.insert_or_assign("clips", clips);
    render.insert_or_assign("folder", "/exports");
    render.insert_or_assign("preset", "H.264 Master");
    json::Object markers = render;
    markers.insert_or_assign("op", "markers");

    const struct {
        json::Value request;
        const char* message;
    } cases[] = {
        {seek, R"(Stand-in host: would move the playhead of timeline "tl-1" to frame 86520)"},
        {markers, "Stand-in host: would add or update 2 markers covering 96 frames"},
        {render,
         R"(Stand-in host: would queue 2 render jobs of 96 frames with preset "H.264 Master" into /exports)"},
    };
    BridgeWorker worker = start(options());
    for (const auto& c : cases) {
        ASSERT_TRUE(worker.request_sender.send(c.request));
        BridgeResult result = await_result(worker);
        ASSERT_TRUE(result) << result.error();
        const json::Value* message = result->member("message");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(*message, json::Value(c.message));
    }
}

TEST_F(WorkerTest, HostIsStartedWithItsArgumentsVariablesAndCompactRequest) {
    // Inherited variables of the same names are replaced; an ignored SIGPIPE is not passed on.
    ::setenv("MOXTEL_ROOT", "/somewhere/else", 1);
    ::setenv("MOXTEL_RESPONSE", "/somewhere/else/response.json", 1);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {};
    ::sigaction(SIGPIPE, &ignore, &old_pipe);

    mode("echo");
    json::Object nested;
    nested.insert_or_assign("z", 1);
    nested.insert_or_assign("a",
                            json::Array{json::Value("x\ty"), json::Value(-2), json::Value(0.5)});
    json::Object request;
    request.insert_or_assign("op", "seek");
    request.insert_or_assign("timeline_id", "tl");
    request.insert_or_assign("frame", 1234);
    request.insert_or_assign("extra", std::move(nested));
    BridgeResult result = run(request);

    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::unsetenv("MOXTEL_ROOT");
    ::unsetenv("MOXTEL_RESPONSE");
    ASSERT_TRUE(result) << result.error();

    const std::string compact =
        R"({"extra":{"a":["x\ty",-2,0.5],"z":1},"frame":1234,"op":"seek","timeline_id":"tl"})";
    EXPECT_EQ(platform::read_file(runtime() / "request.json").value_or(""), compact);
    const fs::path request_path = runtime() / "request.json";
    const fs::path response_path = runtime() / "response.json";
    json::Object env;
    env.insert_or_assign("MOXTEL_REQUEST", request_path.string());
    env.insert_or_assign("MOXTEL_RESPONSE", response_path.string());
    env.insert_or_assign("MOXTEL_ROOT", root().string());

    const auto member = [&](std::string_view key) {
        const json::Value* v = result->member(key);
        return v ? *v : json::Value("<absent>");
    };
    EXPECT_EQ(member("request"), json::Value(compact));
    EXPECT_EQ(member("args"),
              json::Value(json::Array{json::Value("-l"), json::Value("lua"),
                                      json::Value((root() / "bridge.lua").string())}));
    EXPECT_EQ(member("env"), json::Value(env));
    EXPECT_EQ(member("cwd"), json::Value(fs::current_path().string()));
    EXPECT_EQ(member("stdout"), json::Value("/dev/null"));
    EXPECT_EQ(member("stderr"), json::Value("/dev/null"));
    EXPECT_EQ(member("sigpipe_default"), json::Value(true));
    EXPECT_EQ(member("own_process_group"), json::Value(true));
    EXPECT_EQ(member("response_existed"), json::Value(false));
}

TEST_F(WorkerTest, FailuresOfTheHostAndItsResponse) {
    std::string deep;
    for (int i = 0; i < 128; ++i) deep += '[';
    const struct {
        std::string steps;
        std::string reply;
        std::string text;
    } cases[] = {
        {"reply,exit:1", "", "Lua connector exited: exit code: 1"},
        {"reply,exit:255", "", "Lua connector exited: exit code: 255"},
        {"reply,signal:9", "", "Lua connector exited: signal: 9"},
        {"reply,signal:15", "", "Lua connector exited: signal: 15"},
        {"silent", "", "Lua connector produced no response. Open Resolve Studio and a timeline."},
        {"raw", "", "EOF while parsing a value at line 1 column 0"},
        {"raw", "{\"ok\":true} x", "trailing characters at line 1 column 13"},
        {"raw", "{\"ok\":\n", "EOF while parsing a value at line 2 column 0"},
        {"raw", "not json", "expected ident at line 1 column 2"},
        {"raw", deep, "recursion limit exceeded at line 1 column 128"},
        {"raw", R"({"ok":false})", "Resolve command failed"},
        {"raw", R"({"ok":false,"error":3})", "Resolve command failed"},
        {"raw", R"({"ok":false,"error":null})", "Resolve command failed"},
        {"raw", R"({"ok":false,"error":"Timeline not found"})", "Timeline not found"},
        {"raw", R"({"ok":false,"error":""})", ""},
        {"raw", R"({"ok":true,"ok":false,"error":"later member wins"})", "later member wins"},
    };
    // One worker for all of them: it goes on after every failure.
    BridgeWorker worker = start(options());
    for (const auto& c : cases) {
        mode(c.steps, c.reply);
        ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
        BridgeResult result = await_result(worker);
        ASSERT_FALSE(result) << c.steps << " " << c.reply;
        EXPECT_EQ(result.error(), c.text) << c.steps << " " << c.reply;
    }
}

TEST_F(WorkerTest, AnythingButOkFalseIsSuccessCarryingTheWholeValue) {
    const char* replies[] = {
        R"({"ok":true,"message":"Done"})",
        R"({})",
        R"({"ok":"false","error":"not a boolean"})",
        R"({"ok":0})",
        R"({"ok":null})",
        R"({"ok":false,"ok":true})",
        R"([{"ok":false}])",
        R"("text")",
        "null",
        " \r\n\t{\"ok\": true, \"n\": -9223372036854775808} \n",
    };
    BridgeWorker worker = start(options());
    for (const char* reply : replies) {
        mode("raw", reply);
        ASSERT_TRUE(worker.request_sender.send(op("seek")));
        BridgeResult result = await_result(worker);
        ASSERT_TRUE(result) << reply << ": " << result.error();
        EXPECT_EQ(*result, parse(reply)) << reply;
    }
}

TEST_F(WorkerTest, ResponseFromAnEarlierCommandIsNeverRead) {
    ASSERT_TRUE(platform::create_folders(runtime()));
    ASSERT_TRUE(platform::write_file(runtime() / "response.json", R"({"ok":true})"));
    mode("silent");
    BridgeResult result = run(op("snapshot"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Lua connector produced no response. Open Resolve Studio and a timeline.");
}

// Makes a folder read-only for this process, even when it runs as root (then through the
// immutable flag); restores it on destruction. The error a removal in it then meets is in
// `denied`; `made` is false where neither way is available.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            made_ = ::chmod(folder_.c_str(), 0555) == 0;
            denied = platform::system_error(EACCES);
            return;
        }
        made_ = set_immutable(true);
        denied = platform::system_error(EPERM);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    ~ReadOnlyFolder() {
        if (!made_) return;
        if (::geteuid() != 0)
            (void)::chmod(folder_.c_str(), 0755);
        else
            (void)set_immutable(false);
    }
    [[nodiscard]] bool made() const { return made_; }

    platform::SystemError denied;

  private:
    bool set_immutable(bool on) const {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    fs::path folder_;
    bool made_ = false;
};

TEST_F(WorkerTest, ReplyThatCannotBeRemovedFailsTheCommandBeforeTheHostStarts) {
    // An old reply in a runtime folder that does not let it go: it must not be taken for
    // this command's answer.
    ASSERT_TRUE(platform::create_folders(runtime()));
    ASSERT_TRUE(platform::write_file(runtime() / "request.json", "{}"));
    ASSERT_TRUE(platform::write_file(runtime() / "response.json", R"({"ok":true,"old":true})"));
    mode("pidfile,reply");
    {
        ReadOnlyFolder read_only(runtime());
        if (!read_only.made()) GTEST_SKIP() << "no way to make a read-only folder here";
        BridgeResult result = run(op("snapshot"));
        ASSERT_FALSE(result) << platform::read_file(runtime() / "response.json").value_or("");
        EXPECT_EQ(result.error(), read_only.denied.text());
    }
    EXPECT_FALSE(fs::exists(root() / "standin.pid")) << "the host was started";

    // A folder where the reply should be cannot be removed either.
    ASSERT_TRUE(platform::delete_file(runtime() / "response.json"));
    ASSERT_TRUE(platform::create_folders(runtime() / "response.json"));
    BridgeResult result = run(op("snapshot"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(root() / "standin.pid")) << "the host was started";
}

TEST_F(WorkerTest, ReplyThatIsNoRegularFileCountsAsMissingAtOnce) {
    // What the host leaves at the reply's path; reading a FIFO or a device would never end.
    const char* leaves[] = {
        R"(mkfifo "$MOXTEL_RESPONSE")",
        R"(mkdir "$MOXTEL_RESPONSE")",
        R"(ln -s /dev/zero "$MOXTEL_RESPONSE")",
    };
    BridgeWorker worker = start(options());
    for (const char* leave : leaves) {
        const fs::path script = root() / "host.sh";
        fs::remove(script);
        std::ofstream(script) << "#!/bin/sh\n" << leave << "\n";
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("MOXTEL_FUSCRIPT", script.c_str(), 1);
        ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
        std::optional<BridgeResult> result;
        ASSERT_TRUE(eventually(
            [&] { return (result = worker.result_receiver.try_recv()).has_value(); }, 5s))
            << leave;
        ASSERT_FALSE(*result) << leave;
        EXPECT_EQ(result->error(),
                  "Lua connector produced no response. Open Resolve Studio and a timeline.")
            << leave;
        fs::remove(runtime() / "response.json");
    }
}

// runtime and the request in it may be the user's own links (to a RAM folder, say), and a
// runtime of another user's is used as it is outside a shared folder: a team's folder, or a
// mount that shows every file as one other user's.
TEST_F(WorkerTest, RuntimeIsUsedThroughTheUsersOwnLinksWhoeverOwnsIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        fs::path request;
    };
    std::vector<Case> cases = {
        {"runtime is the user's link",
         [](const fs::path& r) {
             fs::create_directories(r / "ram" / "rt");
             fs::create_directory_symlink("ram/rt", r / "runtime");
         },
         "ram/rt/request.json"},
        {"the request is the user's link",
         [](const fs::path& r) {
             fs::create_directories(r / "runtime");
             fs::create_directories(r / "ram");
             fs::create_symlink(r / "ram" / "request.json", r / "runtime" / "request.json");
         },
         "ram/request.json"},
    };
    if (::geteuid() == 0)
        cases.push_back({"runtime is another user's, open to all",
                         [](const fs::path& r) {
                             fs::create_directory(r / "runtime");
                             ASSERT_EQ(::chmod((r / "runtime").c_str(), 0777), 0);
                             ASSERT_EQ(::chown((r / "runtime").c_str(), 65534, 65534), 0);
                         },
                         "runtime/request.json"});
    mode("pidfile,reply");
    for (const auto& c : cases) {
        TempFolder folder;
        c.arrange(folder.path());
        BridgeResult result = run(op("snapshot"), options_in(folder.path()));
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(platform::read_file(folder / c.request.string()).value_or("?"),
                  R"({"op":"snapshot"})")
            << c.name;
        EXPECT_TRUE(fs::exists(folder / "standin.pid")) << c.name;
    }
}

// In a program folder anyone may write to with the sticky bit set, another user's runtime, a
// file in it, or bridge.lua stops the command before the host starts, with the refusal; none
// of them is written, removed or run.
TEST_F(WorkerTest, AnotherUsersEntriesInASharedProgramFolderStopTheCommand) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    constexpr uid_t nobody = 65534;
    const struct {
        const char* planted;
        std::function<void(const fs::path&)> plant;
        const char* text;
    } cases[] = {
        {"runtime", [](const fs::path& p) { fs::create_directory(p); },
         "runtime belongs to another user and is not followed"},
        {"runtime",
         [](const fs::path& p) { fs::create_directory_symlink(p.parent_path() / "own", p); },
         "runtime belongs to another user and is not followed"},
        {"runtime/request.json",
         [](const fs::path& p) { ASSERT_TRUE(platform::write_file(p, "planted")); },
         "request.json belongs to another user and is not followed"},
        {"runtime/response.json",
         [](const fs::path& p) { ASSERT_TRUE(platform::write_file(p, R"({"planted":true})")); },
         "response.json belongs to another user and is not followed"},
        {"bridge.lua",
         [](const fs::path& p) { ASSERT_TRUE(platform::write_file(p, "os.exit(1)")); },
         "bridge.lua belongs to another user and is not followed"},
    };
    mode("pidfile,reply");
    for (const auto& c : cases) {
        TempFolder folder;
        ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
        fs::create_directory(folder / "own");
        if (std::string(c.planted).starts_with("runtime/")) {
            fs::create_directory(folder / "runtime");
            ASSERT_EQ(::chmod((folder / "runtime").c_str(), 01777), 0);
        }
        const fs::path planted = folder / c.planted;
        c.plant(planted);
        ASSERT_EQ(::lchown(planted.c_str(), nobody, nobody), 0);
        const auto before = fs::symlink_status(planted).type();
        const std::string bytes_before = platform::read_file(planted).value_or("");
        BridgeResult result = run(op("snapshot"), options_in(folder.path()));
        ASSERT_FALSE(result) << c.planted;
        EXPECT_EQ(result.error(), c.text) << c.planted;
        EXPECT_FALSE(fs::exists(folder / "standin.pid")) << c.planted << ": the host was started";
        EXPECT_EQ(fs::symlink_status(planted).type(), before) << c.planted;
        EXPECT_EQ(platform::read_file(planted).value_or(""), bytes_before) << c.planted;
        EXPECT_TRUE(fs::is_empty(folder / "own")) << c.planted;
    }
}

TEST_F(WorkerTest, NothingTheHostLeavesBehindOutlivesItOrAnswersTheNextCommand) {
    // The first host answers, then exits leaving a long sleep and a late writer of a reply
    // behind; the second host writes nothing and ends after the late writer would have written.
    const fs::path first = root() / "first.sh";
    std::ofstream(first) << "#!/bin/sh\n"
                            "sleep 30 &\n"
                            "echo $! > \"$MOXTEL_ROOT/background.pid\"\n"
                            "(sleep 1; printf '{\"late\":true}' > \"$MOXTEL_RESPONSE\") &\n"
                            "printf '{\"first\":true}' > \"$MOXTEL_RESPONSE\"\n";
    const fs::path second = root() / "second.sh";
    std::ofstream(second) << "#!/bin/sh\nsleep 2\n";
    for (const fs::path& script : {first, second}) fs::permissions(script, fs::perms::owner_all);

    BridgeWorker worker = start(options());
    ::setenv("MOXTEL_FUSCRIPT", first.c_str(), 1);
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    EXPECT_EQ(await_result(worker).value_or(json::Value()), parse(R"({"first":true})"));
    const pid_t background =
        std::stoi(platform::read_file(root() / "background.pid").value_or("0"));
    ASSERT_GT(background, 0);
    EXPECT_TRUE(eventually([&] { return process_ended(background); }, 5s))
        << "the host's background process still runs";

    ::setenv("MOXTEL_FUSCRIPT", second.c_str(), 1);
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    BridgeResult result = await_result(worker);
    ASSERT_FALSE(result) << json::write_compact(*result);
    EXPECT_EQ(result.error(),
              "Lua connector produced no response. Open Resolve Studio and a timeline.");
}

TEST_F(WorkerTest, ExceptionInsideACommandBecomesItsFailureText) {
    // The program folder is asked for first in every command: each call throws something
    // else, and the worker goes on to the next request.
    auto calls = std::make_shared<std::atomic<int>>(0);
    BridgeOptions o = options();
    o.executable_path = [calls, exe = root() /
                                      "moxtel"]() -> tl::expected<fs::path, platform::SystemError> {
        switch ((*calls)++) {
            case 0:
                throw std::runtime_error("bad path");
            case 1:
                throw std::bad_alloc();
            case 2:
                throw 42;
            default:
                return exe;
        }
    };
    const char* texts[] = {"Resolve command failed: bad path",
                           "Resolve command failed: std::bad_alloc",
                           "Resolve command failed: unknown exception"};
    mode("raw", R"({"ok":true})");
    BridgeWorker worker = start(o);
    for (const char* text : texts) {
        ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
        BridgeResult result = await_result(worker);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), text);
    }
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    EXPECT_TRUE(await_result(worker));
}

TEST_F(WorkerTest, FilesThatCannotBeMadeGiveTheSystemText) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        std::string text;
    } cases[] = {
        {"runtime is a file", [](const fs::path& r) { std::ofstream(r / "runtime") << "x"; },
         "File exists (os error 17)"},
        {"request is a folder",
         [](const fs::path& r) { fs::create_directories(r / "runtime" / "request.json"); },
         "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        c.arrange(folder.path());
        BridgeResult result = run(op("snapshot"), options_in(folder.path()));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.text) << c.name;
    }

    // The program folder itself lies below a file.
    std::ofstream(root() / "file") << "x";
    BridgeResult result = run(op("snapshot"), options_in(root() / "file"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
}

TEST_F(WorkerTest, ExecutablePathFailureIsTheSystemText) {
    BridgeOptions o = options();
    o.executable_path = [] {
        return tl::expected<fs::path, platform::SystemError>(tl::unexpect,
                                                             platform::system_error(EACCES));
    };
    BridgeResult result = run(op("snapshot"), o);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Permission denied (os error 13)");
}

TEST_F(WorkerTest, HostThatCannotStart) {
    std::ofstream(root() / "plain.txt") << "not a program";
    std::ofstream(root() / "garbage") << "\x01\x02";
    fs::permissions(root() / "garbage", fs::perms::owner_all);
    const struct {
        std::optional<std::string> fuscript;
        std::string text;
    } cases[] = {
        {"", "Cannot start Resolve Lua interpreter: No such file or directory (os error 2)"},
        {(root() / "missing").string(),
         "Cannot start Resolve Lua interpreter: No such file or directory (os error 2)"},
        {root().string(), "Cannot start Resolve Lua interpreter: Permission denied (os error 13)"},
        {(root() / "plain.txt").string(),
         "Cannot start Resolve Lua interpreter: Permission denied (os error 13)"},
        {(root() / "garbage").string(),
         "Cannot start Resolve Lua interpreter: Exec format error (os error 8)"},
    };
    BridgeWorker worker = start(options());
    for (const auto& c : cases) {
        ::setenv("MOXTEL_FUSCRIPT", c.fuscript->c_str(), 1);
        ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
        BridgeResult result = await_result(worker);
        ASSERT_FALSE(result) << *c.fuscript;
        EXPECT_EQ(result.error(), c.text) << *c.fuscript;
    }
}

TEST_F(WorkerTest, WithoutMoxtelFuscriptTheInstalledHostIsStarted) {
    if (fs::exists("/opt/resolve/libs/Fusion/fuscript")) GTEST_SKIP() << "Resolve is installed";
    ::unsetenv("MOXTEL_FUSCRIPT");
    BridgeResult result = run(op("snapshot"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Cannot start Resolve Lua interpreter: No such file or directory (os error 2)");
}

TEST_F(WorkerTest, HostIsReadAnewForEveryCommand) {
    const fs::path script = root() / "other_host.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '{\"host\":\"script\"}' > \"$MOXTEL_RESPONSE\"\n";
    fs::permissions(script, fs::perms::owner_all);

    BridgeWorker worker = start(options());
    mode("raw", R"({"host":"stand-in"})");
    ASSERT_TRUE(worker.request_sender.send(op("seek")));
    EXPECT_EQ(await_result(worker).value_or(json::Value()), parse(R"({"host":"stand-in"})"));

    ::setenv("MOXTEL_FUSCRIPT", script.c_str(), 1);
    ASSERT_TRUE(worker.request_sender.send(op("seek")));
    EXPECT_EQ(await_result(worker).value_or(json::Value()), parse(R"({"host":"script"})"));
}

TEST_F(WorkerTest, HostStillRunningAfterTheTimeOutIsEnded) {
    mode("pidfile,sleep:20000,reply");
    const auto begun = std::chrono::steady_clock::now();
    // Long enough for a host started on a loaded machine to write its pid file first.
    BridgeResult result = run(op("snapshot"), options(10ms, 2s));
    const auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error(),
        "Resolve command timed out. Refresh before retrying; some operations may have completed.");
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 10s);
    // Terminated and reaped: the process no longer exists.
    const pid_t pid = host_pid();
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(fs::exists(runtime() / "response.json"));
}

TEST_F(WorkerTest, CancelEndsTheRunningHost) {
    mode("pidfile,sleep:20000,reply");
    BridgeWorker worker = start(options());
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    const pid_t pid = host_pid();
    worker.cancel_flag->store(true);
    BridgeResult result = await_result(worker);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Request cancelled. Completed Resolve operations remain; refresh before retrying.");
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // The flag is cleared for the next request.
    mode("raw", R"({"ok":true})");
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    EXPECT_TRUE(await_result(worker));
}

TEST_F(WorkerTest, CancelAfterTheHostEndedStillWinsAndTheResponseIsNotRead) {
    // A long poll interval: the host ends with a good response between two polls.
    mode("sleep:150,raw", R"({"ok":true})");
    BridgeWorker worker = start(options(1500ms));
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    ASSERT_TRUE(eventually([&] { return fs::exists(runtime() / "response.json"); }));
    std::this_thread::sleep_for(200ms);
    worker.cancel_flag->store(true);
    BridgeResult result = await_result(worker);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Request cancelled. Completed Resolve operations remain; refresh before retrying.");
}

TEST_F(WorkerTest, CancelStoredWhileIdleIsForgotten) {
    mode("raw", R"({"ok":true})");
    BridgeWorker worker = start(options());
    worker.cancel_flag->store(true);
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    BridgeResult result = await_result(worker);
    EXPECT_TRUE(result) << result.error();
    EXPECT_FALSE(worker.cancel_flag->load());
}

TEST_F(WorkerTest, HostThatCannotBeWatchedGivesTheSystemText) {
    // Someone else reaps the host between two polls: the question itself fails.
    mode("pidfile,sleep:300,raw", R"({"ok":true})");
    BridgeWorker worker = start(options(1500ms));
    ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
    const pid_t pid = host_pid();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    BridgeResult result = await_result(worker);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No child processes (os error 10)");
}

TEST_F(WorkerTest, DroppingTheWorkerEndsTheThreadAfterTheRunningCommand) {
    const std::size_t threads_before = running_threads();
    mode("sleep:300,reply");
    {
        BridgeWorker worker = start(options());
        ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
        ASSERT_TRUE(eventually([&] { return fs::exists(runtime() / "request.json"); }));
    }
    // The command runs to its end, its result is dropped, then the thread ends.
    EXPECT_TRUE(eventually([&] { return running_threads() <= threads_before; }));
    EXPECT_TRUE(fs::exists(runtime() / "response.json"));
    EXPECT_FALSE(has_children());
}

TEST_F(WorkerTest, NoChildOrDescriptorOutlivesTheCommands) {
    const std::size_t fds_before = open_descriptors();
    const std::size_t threads_before = running_threads();
    {
        // Long enough for the cancelled host below to write its pid file on a loaded machine.
        BridgeWorker worker = start(options(10ms, 2s));
        const char* outcomes[] = {"reply", "reply,exit:2", "reply,signal:9", "silent",
                                  "pidfile,sleep:20000"};
        for (const char* steps : outcomes) {
            mode(steps, "");
            ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
            (void)await_result(worker);
        }
        mode("pidfile,sleep:20000");
        fs::remove(root() / "standin.pid");
        ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
        (void)host_pid();
        worker.cancel_flag->store(true);
        (void)await_result(worker);
        ::setenv("MOXTEL_FUSCRIPT", (root() / "missing").c_str(), 1);
        ASSERT_TRUE(worker.request_sender.send(op("snapshot")));
        (void)await_result(worker);
    }
    EXPECT_TRUE(eventually([&] { return running_threads() <= threads_before; }));
    EXPECT_FALSE(has_children());
    EXPECT_EQ(open_descriptors(), fds_before);
}

// After every test binary run: no host left unreaped and no descriptor left open.
class NoLeftovers : public ::testing::Environment {
  public:
    void SetUp() override { fds_ = open_descriptors(); }
    void TearDown() override {
        EXPECT_FALSE(has_children()) << "a host process was left unreaped";
        EXPECT_TRUE(eventually([&] { return open_descriptors() <= fds_; }, 5s))
            << "descriptors leaked: " << open_descriptors() << " open, " << fds_ << " at start";
    }

  private:
    std::size_t fds_ = 0;
};

[[maybe_unused]] const auto* const no_leftovers =
    ::testing::AddGlobalTestEnvironment(new NoLeftovers);

}  // namespace
}  // namespace moxtel::bridge

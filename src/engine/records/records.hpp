// The seven records Moxtel keeps and exchanges. Field order is declaration order: it is the
// array form's order, the writers' order and the order missing fields are reported in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moxtel::engine {

// One transcript unit.
struct Segment {
    std::string id;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text;
    std::string speaker;
    std::string source;
    bool estimated = false;

    bool operator==(const Segment&) const = default;
};

// A title or effect template offered by Resolve.
struct Asset {
    std::string id;
    std::string name;

    bool operator==(const Asset&) const = default;
};

// The state of the current Resolve timeline.
struct Snapshot {
    std::string project;
    std::string timeline;
    std::string timeline_id;
    std::int64_t start = 0;
    std::int64_t end = 0;
    double fps = 0.0;
    bool drop_frame = false;
    std::vector<Segment> segments;
    std::vector<std::string> presets;
    std::string fingerprint;
    std::vector<Asset> assets;

    bool operator==(const Snapshot&) const = default;
};

// One candidate or approved excerpt; `end` is exclusive.
struct Clip {
    std::string id;
    std::string title;
    std::string hook;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool approved = false;
    std::string status;
    std::string translation;
    std::string take_status;
    std::string reel;

    bool operator==(const Clip&) const = default;
};

// One excerpt proposed by an outside assistant, by transcript identities. Only ever read.
struct Selection {
    std::string title;
    std::string hook;
    std::string start_id;
    std::string end_id;
    std::string translation;
    std::string take_status;
    std::string reel;

    bool operator==(const Selection&) const = default;
};

// The delivery settings.
struct Recipe {
    std::string folder;
    std::string preset;
    std::string title_asset;
    std::string effect_asset;
    double hook_seconds = 3.0;
    std::int64_t before = 0;
    std::int64_t after = 0;
    std::string prefix;
    std::string suffix;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool smart_reframe = false;
    std::uint64_t prompt_mode = 0;

    bool operator==(const Recipe&) const = default;
};

// Snapshot, clips and recipe: the unit of autosave, backups and session files.
struct Session {
    Snapshot snapshot;
    std::vector<Clip> clips;
    Recipe recipe;

    bool operator==(const Session&) const = default;
};

}  // namespace moxtel::engine

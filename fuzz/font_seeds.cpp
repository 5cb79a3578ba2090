// Writes the font target's seeds into the given folder: small faces made here, sound and with the
// damage found on real machines. Font files from packages are never kept with the sources.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "font_files.hpp"

using namespace moxtel::testing_support;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: moxtel_font_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    TinyFace face;
    face.chars = {U'A', U'g', U'é', U'…', U'中', U'🎬'};
    const std::string sound = tiny_face(face);
    TinyFace other = face;
    other.family = "Other Face";
    other.left = -200;
    other.top = 1400;
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"tiny.ttf", sound},
        {"tall.ttf", tiny_face(other)},
        {"map-far.ttf", damaged(sound, FontDamage::map_offset_far)},
        {"map-format-2.ttf", damaged(sound, FontDamage::map_format_2)},
        {"dwarfed-line.ttf", damaged(sound, FontDamage::outlines_dwarf_the_line)},
        {"empty-tables.otf", empty_tables_at_the_end()},
        {"two-faces.ttc", collection({sound, tiny_face(other)})},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}

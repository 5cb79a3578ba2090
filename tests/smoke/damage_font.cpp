// Writes a damaged copy of a font file, as found on real machines, for the smoke test:
//   moxtel_damage_font map-far|map-format-2|dwarfed-line FROM TO
//   moxtel_damage_font empty-tables - TO
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "font_files.hpp"

using namespace moxtel::testing_support;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s KIND FROM TO\n", argv[0]);
        return 2;
    }
    const std::string_view kind = argv[1];
    std::string bytes;
    if (kind == "empty-tables") {
        bytes = empty_tables_at_the_end();
    } else {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        const FontDamage damage = kind == "map-far"        ? FontDamage::map_offset_far
                                  : kind == "map-format-2" ? FontDamage::map_format_2
                                                           : FontDamage::outlines_dwarf_the_line;
        if (kind != "map-far" && kind != "map-format-2" && kind != "dwarfed-line") {
            std::fprintf(stderr, "unknown damage %s\n", argv[1]);
            return 2;
        }
        bytes = damaged(read.str(), damage);
        if (bytes.empty()) {
            std::fprintf(stderr, "%s has no place for the damage %s\n", argv[2], argv[1]);
            return 1;
        }
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}

// Font files for tests, made at test time: a small TrueType face made to measure, and the damage
// found in font files on real machines, done to a copy of any TrueType or OpenType face.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxtel::testing_support {

struct TinyFace {
    std::string family = "Tiny Face";
    // The characters it has, each drawn as a box.
    std::vector<char32_t> chars;
    int units_per_em = 1000;
    // The line's extent above and below the baseline, in font units (what the size in pixels
    // spans).
    int ascender = 800;
    int descender = -200;
    // Every glyph's box, in font units.
    int left = 50;
    int bottom = 0;
    int right = 550;
    int top = 700;
};

namespace font_bytes {

inline void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

inline std::uint32_t get16(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

inline std::uint32_t get32(std::string_view bytes, std::size_t at) {
    return (get16(bytes, at) << 16) | get16(bytes, at + 2);
}

inline void set16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>((value >> 8) & 0xFF);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

inline void set32(std::string& bytes, std::size_t at, std::uint32_t value) {
    set16(bytes, at, value >> 16);
    set16(bytes, at + 2, value & 0xFFFF);
}

inline std::uint32_t checksum(std::string_view table) {
    std::uint32_t sum = 0;
    std::string padded(table);
    padded.resize((padded.size() + 3) / 4 * 4, '\0');
    for (std::size_t i = 0; i < padded.size(); i += 4) sum += get32(padded, i);
    return sum;
}

struct Table {
    std::string tag;
    std::string data;
};

// An sfnt file: the header, the table directory sorted by tag, the tables 4-byte aligned.
inline std::string sfnt(std::uint32_t version, std::vector<Table> tables) {
    std::sort(tables.begin(), tables.end(),
              [](const Table& a, const Table& b) { return a.tag < b.tag; });
    std::string out;
    put32(out, version);
    const auto count = static_cast<std::uint32_t>(tables.size());
    std::uint32_t power = 1;
    std::uint32_t log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    put16(out, count);
    put16(out, power * 16);
    put16(out, log);
    put16(out, count * 16 - power * 16);
    std::uint32_t offset = 12 + 16 * count;
    std::string data;
    for (const Table& table : tables) {
        out += table.tag;
        put32(out, checksum(table.data));
        put32(out, offset + static_cast<std::uint32_t>(data.size()));
        put32(out, static_cast<std::uint32_t>(table.data.size()));
        data += table.data;
        data.resize((data.size() + 3) / 4 * 4, '\0');
    }
    return out + data;
}

inline std::string utf16be(std::string_view ascii) {
    std::string out;
    for (char c : ascii) put16(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace font_bytes

// The face as a TrueType file: glyph 0 is empty, glyph n+1 draws chars[n]; a format 4 character
// map for the characters up to U+FFFF (3,1) and a format 12 one for all of them (3,10).
inline std::string tiny_face(const TinyFace& face) {
    using namespace font_bytes;
    std::vector<char32_t> chars = face.chars;
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    const auto glyphs = static_cast<std::uint32_t>(chars.size() + 1);
    const auto advance = static_cast<std::uint32_t>(face.right + face.left);

    std::string glyf;
    // Long offsets; glyph 0 is empty, its start and end the same.
    std::string loca;
    put32(loca, 0);
    put32(loca, 0);
    for (std::uint32_t g = 1; g < glyphs; ++g) {
        put16(glyf, 1);  // one contour
        put16(glyf, static_cast<std::uint16_t>(face.left));
        put16(glyf, static_cast<std::uint16_t>(face.bottom));
        put16(glyf, static_cast<std::uint16_t>(face.right));
        put16(glyf, static_cast<std::uint16_t>(face.top));
        put16(glyf, 3);  // the contour's last point
        put16(glyf, 0);  // no instructions
        // Four points on the curve, with 16-bit deltas.
        for (int i = 0; i < 4; ++i) glyf.push_back('\x01');
        const int width = face.right - face.left;
        const int height = face.top - face.bottom;
        for (int dx : {face.left, 0, width, 0}) put16(glyf, static_cast<std::uint16_t>(dx));
        for (int dy : {face.bottom, height, 0, -height})
            put16(glyf, static_cast<std::uint16_t>(dy));
        put32(loca, static_cast<std::uint32_t>(glyf.size()));
    }

    std::string bmp;  // format 4
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < chars.size() && chars[i] < 0xFFFF; ++i)
        starts.push_back(static_cast<std::uint32_t>(chars[i]));
    const auto segments = static_cast<std::uint32_t>(starts.size() + 1);
    put16(bmp, 4);
    put16(bmp, 16 + 8 * segments);
    put16(bmp, 0);
    put16(bmp, segments * 2);
    std::uint32_t power = 1;
    std::uint32_t log = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++log;
    }
    put16(bmp, power * 2);
    put16(bmp, log);
    put16(bmp, segments * 2 - power * 2);
    for (std::uint32_t c : starts) put16(bmp, c);
    put16(bmp, 0xFFFF);
    put16(bmp, 0);
    for (std::uint32_t c : starts) put16(bmp, c);
    put16(bmp, 0xFFFF);
    for (std::size_t i = 0; i < starts.size(); ++i)
        put16(bmp, (static_cast<std::uint32_t>(i + 1) - starts[i]) & 0xFFFF);
    put16(bmp, 1);
    for (std::uint32_t i = 0; i < segments; ++i) put16(bmp, 0);

    std::string full;  // format 12
    put16(full, 12);
    put16(full, 0);
    put32(full, 16 + 12 * static_cast<std::uint32_t>(chars.size()));
    put32(full, 0);
    put32(full, static_cast<std::uint32_t>(chars.size()));
    for (std::size_t i = 0; i < chars.size(); ++i) {
        put32(full, static_cast<std::uint32_t>(chars[i]));
        put32(full, static_cast<std::uint32_t>(chars[i]));
        put32(full, static_cast<std::uint32_t>(i + 1));
    }
    std::string cmap;
    put16(cmap, 0);
    put16(cmap, 2);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 4 + 2 * 8);
    put16(cmap, 3);
    put16(cmap, 10);
    put32(cmap, 4 + 2 * 8 + static_cast<std::uint32_t>(bmp.size()));
    cmap += bmp + full;

    std::string head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);  // checksum adjustment
    put32(head, 0x5F0F3CF5);
    put16(head, 0x000B);
    put16(head, static_cast<std::uint32_t>(face.units_per_em));
    for (int i = 0; i < 4; ++i) put32(head, 0);  // created, modified
    put16(head, static_cast<std::uint16_t>(face.left));
    put16(head, static_cast<std::uint16_t>(face.bottom));
    put16(head, static_cast<std::uint16_t>(face.right));
    put16(head, static_cast<std::uint16_t>(face.top));
    put16(head, 0);  // style
    put16(head, 8);  // smallest readable size
    put16(head, 2);
    put16(head, 1);  // long offsets in loca
    put16(head, 0);

    std::string hhea;
    put32(hhea, 0x00010000);
    put16(hhea, static_cast<std::uint16_t>(face.ascender));
    put16(hhea, static_cast<std::uint16_t>(face.descender));
    put16(hhea, 0);
    put16(hhea, advance);
    put16(hhea, static_cast<std::uint16_t>(face.left));
    put16(hhea, static_cast<std::uint16_t>(face.left));
    put16(hhea, static_cast<std::uint16_t>(face.right));
    put16(hhea, 1);
    for (int i = 0; i < 7; ++i) put16(hhea, 0);
    put16(hhea, glyphs);

    std::string hmtx;
    for (std::uint32_t g = 0; g < glyphs; ++g) {
        put16(hmtx, advance);
        put16(hmtx, g == 0 ? 0 : static_cast<std::uint16_t>(face.left));
    }

    std::string maxp;
    put32(maxp, 0x00010000);
    put16(maxp, glyphs);
    put16(maxp, 4);
    put16(maxp, 1);
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2);
    for (int i = 0; i < 8; ++i) put16(maxp, 0);

    const std::string postscript_name = [&] {
        std::string name;
        for (char c : face.family)
            if (c != ' ') name.push_back(c);
        return name;
    }();
    const std::vector<std::pair<std::uint32_t, std::string>> names = {
        {1, utf16be(face.family)},
        {2, utf16be("Regular")},
        {4, utf16be(face.family)},
        {6, utf16be(postscript_name)},
    };
    std::string name;
    put16(name, 0);
    put16(name, static_cast<std::uint32_t>(names.size()));
    put16(name, 6 + 12 * static_cast<std::uint32_t>(names.size()));
    std::string strings;
    for (const auto& [id, text] : names) {
        put16(name, 3);
        put16(name, 1);
        put16(name, 0x409);
        put16(name, id);
        put16(name, static_cast<std::uint32_t>(text.size()));
        put16(name, static_cast<std::uint32_t>(strings.size()));
        strings += text;
    }
    name += strings;

    std::string post;
    put32(post, 0x00030000);
    for (int i = 0; i < 7; ++i) put32(post, 0);

    return sfnt(0x00010000, {{"cmap", cmap},
                             {"glyf", glyf},
                             {"head", head},
                             {"hhea", hhea},
                             {"hmtx", hmtx},
                             {"loca", loca},
                             {"maxp", maxp},
                             {"name", name},
                             {"post", post}});
}

// The sfnt faces as one collection ("ttcf"): each face's tables follow its own directory.
inline std::string collection(const std::vector<std::string>& faces) {
    using namespace font_bytes;
    std::string out;
    put32(out, 0x74746366);  // "ttcf"
    put32(out, 0x00010000);
    put32(out, static_cast<std::uint32_t>(faces.size()));
    std::uint32_t offset = 12 + 4 * static_cast<std::uint32_t>(faces.size());
    for (const std::string& face : faces) {
        put32(out, offset);
        offset += static_cast<std::uint32_t>((face.size() + 3) / 4 * 4);
    }
    for (std::string face : faces) {
        // Table offsets count from the start of the collection.
        const auto start = static_cast<std::uint32_t>(out.size());
        const std::uint32_t tables = get16(face, 4);
        for (std::uint32_t i = 0; i < tables; ++i)
            set32(face, 12 + 16 * i + 8, get32(face, 12 + 16 * i + 8) + start);
        face.resize((face.size() + 3) / 4 * 4, '\0');
        out += face;
    }
    return out;
}

// Where the table `tag` of an sfnt file starts, by its table directory.
inline std::optional<std::size_t> table_offset(std::string_view bytes, std::string_view tag) {
    using namespace font_bytes;
    if (bytes.size() < 12) return std::nullopt;
    const std::uint32_t tables = get16(bytes, 4);
    for (std::uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= bytes.size(); ++i)
        if (bytes.substr(12 + 16 * i, 4) == tag) return get32(bytes, 12 + 16 * i + 8);
    return std::nullopt;
}

// Where the subtable offset of the character map's (platform, encoding) entry is written.
inline std::optional<std::size_t> cmap_entry(std::string_view bytes, std::uint32_t platform,
                                             std::uint32_t encoding) {
    using namespace font_bytes;
    const auto cmap = table_offset(bytes, "cmap");
    if (!cmap || *cmap + 4 > bytes.size()) return std::nullopt;
    const std::uint32_t entries = get16(bytes, *cmap + 2);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = *cmap + 4 + 8 * i;
        if (entry + 8 > bytes.size()) break;
        if (get16(bytes, entry) == platform && get16(bytes, entry + 2) == encoding)
            return entry + 4;
    }
    return std::nullopt;
}

// The damage found in font files fontconfig still offers with their full character set.
enum class FontDamage {
    // The (3,10) character map entry points far beyond the file.
    map_offset_far,
    // The subtable of the (3,10) entry says it is of format 2.
    map_format_2,
    // The line spans 20 font units, so that every outline is dozens of times the size asked for.
    outlines_dwarf_the_line,
};

// A copy of an sfnt face with the damage done; empty when the face has no place for it.
inline std::string damaged(std::string bytes, FontDamage damage) {
    using namespace font_bytes;
    switch (damage) {
        case FontDamage::map_offset_far: {
            const auto entry = cmap_entry(bytes, 3, 10);
            if (!entry) return {};
            set32(bytes, *entry, 0x7FFF0000);
            return bytes;
        }
        case FontDamage::map_format_2: {
            const auto entry = cmap_entry(bytes, 3, 10);
            const auto cmap = table_offset(bytes, "cmap");
            if (!entry || !cmap) return {};
            const std::size_t subtable = *cmap + get32(bytes, *entry);
            if (subtable + 2 > bytes.size()) return {};
            set16(bytes, subtable, 2);
            return bytes;
        }
        case FontDamage::outlines_dwarf_the_line: {
            const auto hhea = table_offset(bytes, "hhea");
            if (!hhea || *hhea + 8 > bytes.size()) return {};
            set16(bytes, *hhea + 4, 20);
            set16(bytes, *hhea + 6, 0);
            // The typographic line of OS/2 as well, where there is one.
            if (const auto os2 = table_offset(bytes, "OS/2"); os2 && *os2 + 78 <= bytes.size()) {
                set16(bytes, *os2 + 68, 20);
                set16(bytes, *os2 + 70, 0);
                set16(bytes, *os2 + 74, 20);
                set16(bytes, *os2 + 76, 0);
            }
            return bytes;
        }
    }
    return {};
}

// 92 bytes of "OTTO" whose five tables all have length 0 at the very end of the data.
inline std::string empty_tables_at_the_end() {
    using namespace font_bytes;
    std::string out;
    put32(out, 0x4F54544F);  // "OTTO"
    put16(out, 5);
    put16(out, 64);
    put16(out, 2);
    put16(out, 16);
    for (const char* tag : {"CFF ", "cmap", "head", "hhea", "maxp"}) {
        out += tag;
        put32(out, 0);
        put32(out, 92);
        put32(out, 0);
    }
    return out;
}

}  // namespace moxtel::testing_support

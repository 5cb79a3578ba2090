// The toolkit's own font loader, compiled here a second time (all of it static to this unit), so
// that a face is checked with exactly the code that will read it when the atlas is built.
#include <cstdint>
#include <string_view>

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <imstb_rectpack.h>
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

#include "app/fonts.hpp"

namespace moxtel::app {

namespace {

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint32_t read_u16(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (std::uint32_t{p[0]} << 8) | std::uint32_t{p[1]};
}

bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The loader trusts the offsets it reads and knows nothing of the data's size: a cut file
// would have it read past the end. Its collection header, table directory and every table it
// names must lie within the bytes.
bool tables_within(std::string_view bytes, int index) {
    if (!fits(bytes, 0, 12)) return false;
    std::uint64_t start = 0;
    if (bytes.substr(0, 4) == "ttcf") {
        const std::uint64_t faces = read_u32(bytes, 8);
        if (static_cast<std::uint64_t>(index) >= faces) return false;
        if (!fits(bytes, 12 + 4 * static_cast<std::uint64_t>(index), 4)) return false;
        start = read_u32(bytes, 12 + 4 * static_cast<std::size_t>(index));
        if (!fits(bytes, start, 12)) return false;
    }
    const std::uint64_t tables = read_u16(bytes, start + 4);
    if (!fits(bytes, start + 12, 16 * tables)) return false;
    for (std::uint64_t i = 0; i < tables; ++i) {
        const std::size_t record = start + 12 + 16 * i;
        if (!fits(bytes, read_u32(bytes, record + 8), read_u32(bytes, record + 12))) return false;
    }
    return true;
}

}  // namespace

bool loader_reads_face(std::string_view bytes, int index) {
    // fontconfig numbers a variable font's named instances from 0x10000; the loader would
    // give its default outlines at best.
    if (index < 0 || index > 0xFFFF) return false;
    if (!tables_within(bytes, index)) return false;
    // The same two steps the atlas build takes: the first fails on anything but TrueType or
    // OpenType data and on a face the collection lacks, the second on a face without usable
    // outlines or character map.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    const int offset = stbtt_GetFontOffsetForIndex(data, index);
    if (offset < 0) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data, offset) != 0;
}

}  // namespace moxtel::app

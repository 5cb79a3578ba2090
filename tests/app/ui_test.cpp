#include "app/ui.hpp"

#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "area_fixture.hpp"
#include "engine/records/record_read.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;

static_assert(sizeof(ImWchar) == 4, "the toolkit must keep characters above U+FFFF");
static_assert(sizeof(ImDrawIdx) == 4, "one window may hold more than 65,536 vertices");

engine::Session saved_session(const Harness& h) {
    auto session = engine::read_session(testing::file_text(h.folder() / "session.json"));
    EXPECT_TRUE(session) << (session ? "" : session.error().text());
    return session ? *session : engine::Session{};
}

// Characters beyond U+FFFF, typed or already there, survive every edit of a field.
TEST(Ui, TextFieldsKeepCharactersAboveTheBasicPlane) {
    Harness h;
    h.click("Side/⇧  Deliver");
    h.state().folder_edit = "/media/🎬 Projects/out";
    h.frame();
    h.click("Work/##output_folder");
    h.press_key(testing::keys::end);
    ImGui::GetIO().AddInputCharactersUTF8("2");
    h.frame();
    EXPECT_EQ(h.state().folder_edit, "/media/🎬 Projects/out2");

    h.type("Work/##output_folder", "/media/𠮷 🔥 — 🌊/out");
    EXPECT_EQ(h.state().folder_edit, "/media/𠮷 🔥 — 🌊/out");
    h.press_ctrl('S');
    EXPECT_EQ(saved_session(h).recipe.folder, "/media/𠮷 🔥 — 🌊/out");
}

}  // namespace
}  // namespace moxtel::app

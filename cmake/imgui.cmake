# Dear ImGui 1.86 compiled from Debian's source package (scripts/fetch-imgui puts it in .deps),
# with 32-bit characters, so that no character above U+FFFF is lost in an edit, and 32-bit draw
# indices, so that one window may hold more than 65,536 vertices. Both defines must be the same
# in every unit that includes imgui.h: they travel with the target.
set(MOXTEL_IMGUI_DIR "${PROJECT_SOURCE_DIR}/.deps/imgui-1.86" CACHE PATH
    "Dear ImGui 1.86 sources (fetched by scripts/setup)")
if(NOT EXISTS "${MOXTEL_IMGUI_DIR}/imgui.cpp")
    message(FATAL_ERROR "Dear ImGui 1.86 sources not found in ${MOXTEL_IMGUI_DIR}: run scripts/setup")
endif()

add_library(moxtel_imgui STATIC
    ${MOXTEL_IMGUI_DIR}/imgui.cpp
    ${MOXTEL_IMGUI_DIR}/imgui_draw.cpp
    ${MOXTEL_IMGUI_DIR}/imgui_tables.cpp
    ${MOXTEL_IMGUI_DIR}/imgui_widgets.cpp
    ${MOXTEL_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp
)
target_include_directories(moxtel_imgui SYSTEM PUBLIC ${MOXTEL_IMGUI_DIR} ${MOXTEL_IMGUI_DIR}/misc/cpp)
target_compile_definitions(moxtel_imgui PUBLIC IMGUI_USE_WCHAR32 "ImDrawIdx=unsigned int")
# Debian builds the toolkit with its checks on; so do we, in every build type.
target_compile_options(moxtel_imgui PRIVATE -UNDEBUG -w)
add_library(moxtel::imgui ALIAS moxtel_imgui)

if(NOT MOXTEL_APP)
    return()
endif()

# The window system and renderer backends: only the executable links them.
add_library(moxtel_imgui_backends STATIC
    ${MOXTEL_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
    ${MOXTEL_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
)
target_link_libraries(moxtel_imgui_backends PUBLIC moxtel_imgui PkgConfig::GLFW OpenGL::GL
    ${CMAKE_DL_LIBS})
target_compile_options(moxtel_imgui_backends PRIVATE -UNDEBUG -w)
if(MOXTEL_SANITIZE)
    # The OpenGL loader fills its table of functions through a union with a shorter array.
    target_compile_options(moxtel_imgui_backends PRIVATE -fno-sanitize=bounds)
endif()
add_library(moxtel::imgui_backends ALIAS moxtel_imgui_backends)

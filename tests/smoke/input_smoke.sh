#!/usr/bin/env bash
# The real window with the keyboard and the pointer as a desktop gives them: a pointer that rests
# where the window opens, a keyboard another program takes for a moment, and layouts whose
# letter keys carry letters beyond ASCII. Keys are held as a person holds them.
set -euo pipefail
moxtel=$1
host=$2
close_window=$3
other_client=$4
# shellcheck source=tests/smoke/smoke_lib.sh
. "$(dirname "$0")/smoke_lib.sh"
start_display
export MOXTEL_FUSCRIPT=$host

# Runs the other client in mode $1 while the command after it runs.
with_other_client() {
    local mode=$1
    shift
    local release out
    release=$(mktemp -u "$work/release.XXXXXX")
    out=$(mktemp "$work/other.XXXXXX")
    "$other_client" "$mode" "$release" >"$out" 2>&1 &
    local pid=$!
    wait_until 5 grep -q ready "$out" || fail "$mode: $(cat "$out")"
    "$@"
    touch "$release"
    wait "$pid" || fail "$mode ended with an error: $(cat "$out")"
    sleep 0.1
}

# ---- A click where the pointer rests ----
# The window opens under a pointer that does not move afterwards, and a window shown over it
# for a moment (a dialog) goes again: a click there still lands where the pointer is. Clicks
# are tried until one is seen, in case the window has not drawn its first frame yet.
# shellcheck disable=SC2086  # "x y"
xdotool mousemove $connect_button
start_in "$work/rest"
sleep 1
with_other_client cover sleep 0.2
for _ in $(seq 1 20); do
    xdotool click 1
    wait_until 1 test -f "$work/rest/runtime/request.json" && break
done
[ -f "$work/rest/runtime/request.json" ] ||
    fail "clicks on \"↻ Connect / refresh\" where the pointer rested were lost"
close_expecting_success "the run with the pointer at rest"

# ---- Modifiers let go while another program held the keyboard ----
session="$work/grab/session.json"
clips() { grep -c '"status": "Choose this occurrence after preview"' "$session" || true; }
folder_is() { grep -qF "\"folder\": \"$1\"," "$session" 2>/dev/null; }
# A held Ctrl+S, after which session.json must hold $1 clips. Each call expects another count
# than the one before, so an earlier write cannot pass for this one.
save_expecting() {
    hold 70 ctrl s
    wait_until 5 eval '[ "$(clips)" -eq '"$1"' ]' ||
        fail "$2: session.json holds $(clips) clips, not $1"
}
# Presses $1 in the window, lets another program take the keyboard, lets $1 go there and gives
# the keyboard back: the window never saw the release.
let_go_while_grabbed() {
    xdotool keydown "$1"
    sleep 0.1
    with_other_client grab-keyboard xdotool keyup "$1"
}

start_connected "$work/grab"
click_at "$ai_tab"
click_at "$ai_text_box"
for line in 'TITLE: Boats' 'START: forty boats' 'END: across the decks'; do
    xdotool type --delay 0 "$line"
    hold 80 Return
done
click_at "$legacy_import_button"
save_expecting 6 "the legacy import"
# A plain z after Ctrl was let go elsewhere types z (in no field here) and undoes nothing.
let_go_while_grabbed ctrl
hold 80 z
click_at "$legacy_import_button"
save_expecting 12 "a z after Ctrl was let go during another program's grab"

# Letters typed after that are text, not shortcuts; with Shift or Alt let go the same way, a
# Ctrl+V still pastes.
click_at "$deliver_tab"
click_at "$output_folder_field"
hold 60 ctrl a
hold 60 BackSpace
let_go_while_grabbed ctrl
xdotool type --delay 100 'asv'
let_go_while_grabbed shift
held_paste 80 'Xy'
let_go_while_grabbed alt
held_paste 80 '7'
hold 70 ctrl s
wait_until 5 folder_is 'asvXy7' ||
    fail "typing and pasting after modifiers let go elsewhere: $(grep '"folder"' "$session")"

# ---- Latin letters beyond ASCII are no shortcut ----
# bépo has "à" on the US Z key: Ctrl+À does not undo, Ctrl with the key labelled Z does.
switch_layout fr bepo AB01 agrave
click_at "$ai_tab"
hold 80 ctrl agrave
click_at "$legacy_import_button"
save_expecting 18 "bépo, Ctrl+À (no undo) then an import"
hold 80 ctrl z
save_expecting 12 "bépo, Ctrl+Z (one undo)"
# Turkish F has "ö" on the US X key: Ctrl+Ö does not cut.
switch_layout tr f AB02 odiaeresis
click_at "$deliver_tab"
click_at "$output_folder_field"
hold 60 ctrl a
hold 80 ctrl odiaeresis
hold 60 End
xdotool type --delay 0 'q'
hold 70 ctrl s
wait_until 5 folder_is 'asvXy7q' ||
    fail "Turkish F, Ctrl+Ö on a selected text: $(grep '"folder"' "$session")"
setxkbmap us
close_expecting_success "the keyboard run"

echo "input smoke test passed"

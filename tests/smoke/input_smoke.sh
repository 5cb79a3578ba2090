#!/usr/bin/env bash
# The real window with the keyboard and the pointer as a desktop gives them: a pointer that rests
# where the window opens, a keyboard another program takes for a moment, and layouts whose
# letter keys carry letters beyond ASCII. Keys are held as a person holds them.
set -euo pipefail
moxtel=$1
host=$2
close_window=$3
other_client=$4
press_keys=$5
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
}

# ---- A click where the pointer rests ----
# The window opens under a pointer that does not move afterwards: once it has drawn, one click
# there lands where the pointer is. So does one after a window shown over it for a moment (a
# dialog) has gone again. The display keeps the pointer where it was put (-noreset): a display
# that resets when its last client leaves puts it back in the middle of the screen.
rest="$work/rest/runtime"
# shellcheck disable=SC2086  # "x y"
xdotool mousemove $connect_button
start_in "$work/rest"
[ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:${connect_button% *} y:${connect_button#* }" ] ||
    fail "the pointer did not rest on \"↻ Connect / refresh\": $(xdotool getmouselocation)"
xdotool click 1
wait_until 20 test -f "$rest/request.json" ||
    fail "a click on \"↻ Connect / refresh\" where the pointer rested when the window opened was lost"
# The answer has been taken once it is saved (by Ctrl+S, or by the autosave if the Ctrl+S came
# first); only then does the next click make a request.
xdotool key --delay 0 ctrl+s
wait_until 20 grep -q '"timeline_id": "1f7c3e52' "$work/rest/session.json" ||
    fail "the answer to the click where the pointer rested was not taken"
rm "$rest/request.json"
with_other_client cover sleep 0.2  # shown for a moment, as a dialog is
xdotool click 1
wait_until 20 test -f "$rest/request.json" ||
    fail "a click on \"↻ Connect / refresh\" where the pointer rested under a window that went was lost"
close_expecting_success "the run with the pointer at rest"

# ---- Modifiers let go while another program held the keyboard ----
session="$work/grab/session.json"
clips() { grep -c '"status": "Choose this occurrence after preview"' "$session" || true; }
clips_are() { [ "$(clips)" -eq "$1" ]; }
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
    sleep 0.1  # held a moment, as a person holds it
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

# ---- Ctrl on another key, or pressed where the window did not see it ----
# The window system names a key by its place: Caps Lock acting as Ctrl is still Caps Lock to
# the window, and the Alt key that carries Ctrl is still Alt. Such a key is pressed here by its
# place (xdotool presses the first key that carries a keysym, which is the real Ctrl).
# The US layout with the XKB option $1, under which the key <$2> must carry Control_L.
with_option() {
    setxkbmap us -option "" -option "$1" || fail "cannot set the option $1"
    xkbcomp -xkb "$DISPLAY" - 2>/dev/null | sed -n "/key <$2>/,/};/p" | grep -q 'Control_L' ||
        fail "the option $1 did not take effect: <$2> does not carry Control_L"
}
# The key <$1> held with the letter $2, as a person holds them.
ctrl_on() {
    "$press_keys" "+$1" 40 || fail "cannot press <$1>"
    hold 80 "$2"
    "$press_keys" "-$1" || fail "cannot let go of <$1>"
}
# Ctrl+S on the key <$1>, after which session.json must hold $2 clips.
save_on() {
    ctrl_on "$1" s
    wait_until 5 clips_are "$2" || fail "$3: session.json holds $(clips) clips, not $2"
}
click_at "$ai_tab"
with_option ctrl:nocaps CAPS
ctrl_on CAPS z
save_on CAPS 6 "Caps Lock as Ctrl, Caps+Z then Caps+S"
# "Caps+A" then text in a field replaces what the field held.
click_at "$deliver_tab"
click_at "$output_folder_field"
ctrl_on CAPS a
xdotool type --delay 0 'new'
ctrl_on CAPS s
wait_until 5 folder_is 'new' ||
    fail "Caps Lock as Ctrl, Caps+A then typing: $(grep '"folder"' "$session")"
with_option ctrl:swapcaps CAPS
click_at "$ai_tab"
click_at "$legacy_import_button"
save_on CAPS 12 "Caps Lock swapped with Ctrl, an import then Caps+S"
with_option ctrl:swap_lalt_lctl LALT
ctrl_on LALT z
save_on LALT 6 "Ctrl on the left Alt key, Z then S"
with_option ctrl:swap_lwin_lctl LWIN
ctrl_on LWIN z
save_on LWIN 0 "Ctrl on the left Super key, Z then S"
# Ctrl pressed while another program held the keyboard, and still held when the window has it
# back (no option: Ctrl is on its own key).
with_option "" LCTL
click_at "$legacy_import_button"
save_expecting 6 "an import"
with_other_client grab-keyboard xdotool keydown ctrl
hold 80 z
hold 80 s
xdotool keyup ctrl
wait_until 5 clips_are 0 ||
    fail "Ctrl pressed during another program's grab, then Z and S: session.json holds $(clips) clips, not 0"
setxkbmap us
close_expecting_success "the keyboard run"

# ---- Ctrl held before the window opened ----
xdotool keydown ctrl
start_in "$work/early"
hold 80 s
xdotool keyup ctrl
wait_until 20 test -f "$work/early/session.json" ||
    fail "Ctrl held since before the window opened, then S, saved nothing"
close_expecting_success "the run with Ctrl held before the window opened"

echo "input smoke test passed"

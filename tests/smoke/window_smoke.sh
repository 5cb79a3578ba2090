#!/usr/bin/env bash
# Starts the real program in a window under Xvfb from a fresh program folder, with the stand-in
# Lua host, and checks what a newcomer would see.
set -euo pipefail
moxtel=$1
host=$2
close_window=$3
damage_font=$4

# shellcheck source=tests/smoke/smoke_lib.sh
. "$(dirname "$0")/smoke_lib.sh"
start_display
export MOXTEL_FUSCRIPT=$host

# The program folder is the executable's own folder: give it a fresh one.
mkdir "$work/app"
cp "$moxtel" "$work/app/moxtel"

"$work/app/moxtel" 2>"$work/first.err" &
app_pid=$!
window=$(timeout 60 xdotool search --sync --name '^Moxtel by Quillon$' | head -n 1) ||
    fail "no window titled 'Moxtel by Quillon' appeared: $(cat "$work/first.err")"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1280x820" ] || fail "the window is $geometry, not 1280x820"

# A second start from the same folder ends at once with status 0 and shows nothing.
second_status=0
timeout 10 "$work/app/moxtel" 2>"$work/second.err" || second_status=$?
[ "$second_status" -eq 0 ] || fail "a second start ended with status $second_status"
[ "$(xdotool search --name '^Moxtel by Quillon$' | wc -l)" -eq 1 ] || fail "a second window opened"
[ -s "$work/second.err" ] && fail "a second start wrote: $(cat "$work/second.err")"

# "↻ Connect / refresh" sits in the top bar; without a window manager the window is at 0,0.
wait_drawn "$window" "the first run"
click_at "$connect_button"
wait_until 20 test -f "$work/app/runtime/request.json" || fail "connect sent no request"
[ "$(cat "$work/app/runtime/request.json")" = '{"op":"snapshot"}' ] || fail "unexpected request"
# The answer has been taken once the first transcript unit's "▶" asks Resolve to seek.
click_seek_in "$work/app" || fail "no transcript after connecting"

# Closing the window saves the session, which then holds the sample timeline.
"$close_window" "$window"
ended_with_success "the first run" "$work/first.err"
grep -q '"timeline_id": "1f7c3e52-9a4b-4d0e-8c61-2b5a7d9e0f13"' "$work/app/session.json" ||
    fail "session.json does not hold the sample timeline"
[ "$(grep -c '"speaker":' "$work/app/session.json")" -eq 320 ] || fail "not 320 transcript units"
[ -f "$work/app/moxtel.lock" ] || fail "no lock file"

# A lock file that cannot be opened stops start-up with 101 before any window.
mkdir -p "$work/locked/moxtel.lock"
cp "$moxtel" "$work/locked/moxtel"
locked_status=0
timeout 10 "$work/locked/moxtel" 2>"$work/locked.err" || locked_status=$?
[ "$locked_status" -eq 101 ] || fail "an unopenable lock ended with status $locked_status"
grep -q '^Cannot create app lock' "$work/locked.err" || fail "no lock message: $(cat "$work/locked.err")"
[ -f "$work/locked/session.json" ] && fail "a stopped start wrote a session"

# Without a display the toolkit fails: "Error: …" and status 1.
nodisplay_status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$work/app/moxtel" 2>"$work/nodisplay.err" ||
    nodisplay_status=$?
[ "$nodisplay_status" -eq 1 ] || fail "without a display the status was $nodisplay_status"
grep -q '^Error: ' "$work/nodisplay.err" || fail "no toolkit error: $(cat "$work/nodisplay.err")"

# --- A close whose save fails -----------------------------------------------------------------
# session.json is the editor's own link into a folder that is not there, so every save fails,
# whoever runs the test. The first close keeps the window open with the failure shown; the
# second one closes it.
mkdir "$work/closefail"
ln -s "$work/closefail-gone/session.json" "$work/closefail/session.json"
start_in "$work/closefail"
connect_in "$work/closefail"
# Two closes that reach the window before one frame are one close (close_refused_then_close).
close_refused_then_close "$work/closefail"
[ -L "$work/closefail/session.json" ] && [ ! -e "$work/closefail-gone" ] ||
    fail "a failed save wrote the session somewhere"
# --- end of: a close whose save fails -----------------------------------------------------------

# ---- session.json that cannot be read, or is no regular file ----
# Starts the program copied into the folder $1, waits for its first frame, closes it and checks
# that it ended with status 0.
start_and_close() {
    local folder=$1
    start_in "$folder"
    "$close_window" "$window"
    ended_with_success "the program in $folder" "$folder.err"
}

# A real session with a UTF-8 byte order mark in front: its bytes are kept under a name that
# says so, and closing writes a fresh session.json beside them.
mkdir "$work/unreadable"
printf '\xef\xbb\xbf' >"$work/unreadable.original"
cat "$work/app/session.json" >>"$work/unreadable.original"
cp "$work/unreadable.original" "$work/unreadable/session.json"
start_and_close "$work/unreadable"
kept=("$work/unreadable"/session-unreadable-*.json)
[ "${#kept[@]}" -eq 1 ] && [ -f "${kept[0]}" ] || fail "no single kept session: ${kept[*]}"
cmp -s "${kept[0]}" "$work/unreadable.original" || fail "the kept session differs from the original"
grep -q '"timeline_id": ""' "$work/unreadable/session.json" || fail "no fresh session.json"

# A FIFO, a folder or a link to a device named session.json neither holds start-up nor fails
# the saves: it is moved aside as it is, and closing saves a regular file.
mkdir "$work/fifo" "$work/folder" "$work/device"
mkfifo "$work/fifo/session.json"
mkdir "$work/folder/session.json"
echo "the editor's" >"$work/folder/session.json/inside.json"
ln -s /dev/zero "$work/device/session.json"
for kind in fifo folder device; do
    start_and_close "$work/$kind"
    [ -f "$work/$kind/session.json" ] && [ ! -L "$work/$kind/session.json" ] ||
        fail "$kind: session.json is still no regular file after close"
    grep -q '"timeline_id": ""' "$work/$kind/session.json" || fail "$kind: no session saved"
    kept=("$work/$kind"/session-unreadable-*.json)
    [ "${#kept[@]}" -eq 1 ] || fail "$kind: not one kept entry: ${kept[*]}"
    case $kind in
        fifo) [ -p "${kept[0]}" ] ;;
        folder) [ "$(cat "${kept[0]}/inside.json")" = "the editor's" ] ;;
        device) [ "$(readlink "${kept[0]}")" = /dev/zero ] ;;
    esac || fail "$kind: what stood there was not kept as it was"
done

# A session.json that is a link (to a synced folder, say) stays a link: the close saves into
# its target.
mkdir "$work/linked" "$work/synced"
cp "$work/app/session.json" "$work/synced/work.json"
ln -s "$work/synced/work.json" "$work/linked/session.json"
start_and_close "$work/linked"
[ -L "$work/linked/session.json" ] || fail "the session link was replaced by a file"
grep -q '"timeline_id": "1f7c3e52' "$work/synced/work.json" || fail "the link's target lost the session"
[ "$(ls -A "$work/synced")" = "work.json" ] || fail "the save left files beside the target: $(ls -A "$work/synced")"

# ---------------------------------------------------------------------------------------------
# Input: key presses whose press and release both arrive between two frames, and shortcuts on
# the letter the keyboard layout gives the key. Every key below is sent with no delay between
# press and release (--delay 0).

input_session="$work/input/session.json"
session_holds() { grep -q -- "$1" "$input_session" 2>/dev/null; }
legacy_clips() { grep -c '"status": "Choose this occurrence after preview"' "$input_session" || true; }
legacy_clips_are() { [ "$(legacy_clips)" -eq "$1" ]; }
# A zero-delay Ctrl+S, after which session.json must come to hold $1 legacy clips. Each call
# expects a count other than the one before, so an earlier write cannot pass for this one.
save_expecting() {
    xdotool key --delay 0 ctrl+s
    wait_until 5 legacy_clips_are "$1" || fail "$2: session.json holds $(legacy_clips) clips, not $1"
}

start_connected "$work/input"

# Ctrl+S after each typed character saves that character, every time.
click_at "$deliver_tab"
click_at "$output_folder_field"
folder=
for digit in 1 2 3 4 5 6; do
    xdotool type --delay 0 "$digit"
    folder+=$digit
    xdotool key --delay 0 ctrl+s
    wait_until 3 session_holds "\"folder\": \"$folder\"" ||
        fail "Ctrl+S after typing $digit did not save \"$folder\""
done
# Editing keys in one burst, then Ctrl+A/C/V. (The window system drops a second press of one
# key in the same millisecond as an input-method duplicate: no key twice in one burst.)
xdotool key --delay 0 Home Delete End BackSpace Left x
for keys in ctrl+a ctrl+c End ctrl+v ctrl+s; do
    xdotool key --delay 0 "$keys"
done
wait_until 3 session_holds '"folder": "234x5234x5"' ||
    fail "editing keys in a burst: $(grep '"folder"' "$input_session")"

# Lines typed with Return into the AI box keep their breaks: the legacy import finds both
# titles' START:/END: pairs in the sample timeline (6 and 10 takes), twice.
click_at "$ai_tab"
click_at "$ai_text_box"
for line in 'TITLE: Boats' 'START: forty boats' 'END: across the decks' \
    'TITLE: Quay' 'START: I was six' 'END: to the quay'; do
    xdotool type --delay 0 "$line"
    xdotool key --delay 0 Return
done
click_at "$legacy_import_button"
click_at "$legacy_import_button"
save_expecting 32 "the typed legacy text imported twice"

# German layout: Ctrl+Z is on the key labelled Z (the US Y position); Ctrl+Y does not undo.
switch_layout de "" AD06 z
xdotool key --delay 0 ctrl+y
xdotool key --delay 0 ctrl+z
save_expecting 16 "German layout, Ctrl+Y (no undo) and Ctrl+Z (one undo)"
xdotool key --delay 0 ctrl+z
save_expecting 0 "German layout, a second Ctrl+Z"
setxkbmap us
close_expecting_success "the input run"

# ---------------------------------------------------------------------------------------------
# Characters beyond U+FFFF: pasted into "Output folder", the AI box and a clip title, they reach
# session.json and the request to Resolve byte for byte.
import_json_button="594 171"     # "Import selection JSON" on the AI selections tab
first_clip_title="280 227"       # the first clip's title in the clip list
first_clip_approved="195 227"    # its check box
clip_title_field="540 280"       # the clip editor's title field
markers_button="300 403"         # "◇ Add / update approved markers" on the Deliver tab

# The clipboard holds $1; Ctrl+V pastes it into the focused field.
paste() {
    set_clipboard "$1"
    xdotool key --delay 0 ctrl+v
}
wide_session="$work/wide/session.json"
wide_request="$work/wide/runtime/request.json"
wide_holds() { grep -qF -- "$1" "$wide_session" 2>/dev/null; }
request_is_markers() { grep -qF '"op":"markers"' "$wide_request" 2>/dev/null; }

start_connected "$work/wide"
# The AI's answer names the first two transcript units by their identities.
ids=($(grep -o '"id": "S_[0-9a-f]*"' "$wide_session" | sed -n '1,2s/.*"\(S_[0-9a-f]*\)"/\1/p'))
[ "${#ids[@]}" -eq 2 ] || fail "no transcript identities in session.json"

# Each paste is saved and found in session.json before the clipboard holds the next text.
click_at "$ai_tab"
click_at "$ai_text_box"
paste "[{\"title\":\"🔥 Best — moment\",\"start_id\":\"${ids[0]}\",\"end_id\":\"${ids[1]}\"}]"
click_at "$import_json_button"
xdotool key --delay 0 ctrl+s
wait_until 10 wide_holds '"title": "🔥 Best — moment",' ||
    fail "the AI's title was not imported whole: $(grep '"title"' "$wide_session")"
click_at "$clips_tab"
click_at "$first_clip_title"
click_at "$clip_title_field"
xdotool key --delay 0 End
paste " 🌊"
xdotool key --delay 0 ctrl+s
wait_until 10 wide_holds '"title": "🔥 Best — moment 🌊",' ||
    fail "the clip title was not saved whole: $(grep '"title"' "$wide_session")"
click_at "$first_clip_approved"
click_at "$deliver_tab"
click_at "$output_folder_field"
xdotool key --delay 0 ctrl+a
paste "/media/🎬 Projects/out"
xdotool key --delay 0 ctrl+s
wait_until 10 wide_holds '"folder": "/media/🎬 Projects/out",' ||
    fail "the folder was not saved whole: $(grep '"folder"' "$wide_session")"
wide_holds '"approved": true,' || fail "the clip was not approved"

click_at "$markers_button"
wait_until 10 request_is_markers || fail "no markers request"
expected_request='{"clips":[{"approved":true,"end":86909,"hook":"","id":"S_3445811fd0adb8e1","reel":"","start":86405,"status":"ID selection • review required","take_status":"","title":"🔥 Best — moment 🌊","translation":""}],"effect_asset":"","fingerprint":"086f432b2e145f2e","folder":"/media/🎬 Projects/out","height":0,"hook_seconds":3.0,"op":"markers","preset":"H.264 Master","smart_reframe":false,"timeline_id":"1f7c3e52-9a4b-4d0e-8c61-2b5a7d9e0f13","title_asset":"","width":0}'
[ "$(cat "$wide_request")" = "$expected_request" ] ||
    fail "the markers request differs: $(cat "$wide_request")"

close_expecting_success "the wide-character run"

# ---------------------------------------------------------------------------------------------
# Ordinary presses: a person holds a key 30–150 ms. Each press below acts once, also when the
# frame before it was long because the window was adding characters to its font atlas. Each
# paste holds a script the window has not drawn yet.
held_session="$work/held/session.json"
held_holds() { grep -qF -- "$1" "$held_session" 2>/dev/null; }
held_count() { grep -cF -- "$1" "$held_session" || true; }
legacy_status='"status": "Choose this occurrence after preview"'
ai_status='"status": "ID selection • review required"'
# A held Ctrl+S, after which session.json must hold $1 legacy and $2 AI clips.
held_save_expecting() {
    hold 70 ctrl s
    wait_until 5 eval '[ "$(held_count "$legacy_status")" -eq '"$1"' ] &&
        [ "$(held_count "$ai_status")" -eq '"$2"' ]' ||
        fail "$3: session.json holds $(held_count "$legacy_status") legacy and $(held_count "$ai_status") AI clips, not $1 and $2"
}

start_connected "$work/held"
click_at "$deliver_tab"
click_at "$output_folder_field"
for paste_case in '50 x🔥y' '150 x𠮷y' '50 x한국어y' '150 xمرحباy' '30 xשלוםy' '80 x🌊y'; do
    ms=${paste_case%% *}
    text=${paste_case#* }
    hold 60 ctrl a
    held_paste "$ms" "$text"
    hold 60 ctrl s
    wait_until 5 held_holds "\"folder\": \"$text\"," ||
        fail "a paste held $ms ms: $(grep '"folder"' "$held_session")"
done
# Editing keys, each held as a person holds it, the first right after a paste of new glyphs.
held_paste 40 'Հայ'
hold 100 BackSpace
hold 60 Home
hold 80 Delete
hold 120 Right
hold 50 Right
hold 70 Left
xdotool type --delay 0 'z'
hold 90 End
hold 30 BackSpace
hold 60 ctrl s
wait_until 5 held_holds '"folder": "🌊zyՀ",' ||
    fail "held editing keys: $(grep '"folder"' "$held_session")"
# A key held past the desktop's repeat delay repeats.
hold 60 ctrl a
xdotool type --delay 0 'abcdefghij'
xdotool keydown BackSpace sleep 1.5 keyup BackSpace
hold 60 ctrl s
wait_until 5 eval '! held_holds "\"folder\": \"🌊zyՀ\","' || fail "no save after a long hold"
long_hold=$(sed -n 's/.*"folder": "\(.*\)",/\1/p' "$held_session")
[ "${#long_hold}" -lt 9 ] || fail "BackSpace held 1.5 s deleted one character only: $long_hold"

# The AI box: lines ended by a held Return, imported twice; then an answer pasted with a 30 ms
# Ctrl+V, whose glyphs are new, and imported.
click_at "$ai_tab"
click_at "$ai_text_box"
for line in 'TITLE: Boats' 'START: forty boats' 'END: across the decks'; do
    xdotool type --delay 0 "$line"
    hold 80 Return
done
click_at "$legacy_import_button"
click_at "$legacy_import_button"
held_save_expecting 12 0 "typed legacy text with held Return, imported twice"
ids=($(grep -o '"id": "S_[0-9a-f]*"' "$held_session" | sed -n '1,2s/.*"\(S_[0-9a-f]*\)"/\1/p'))
click_at "$ai_text_box"
hold 60 ctrl a
held_paste 30 "[{\"title\":\"🎥 Best moment\",\"start_id\":\"${ids[0]}\",\"end_id\":\"${ids[1]}\"}]"
click_at "$import_json_button"
held_save_expecting 12 1 "an AI answer pasted with a 30 ms Ctrl+V"
held_holds '"title": "🎥 Best moment",' || fail "the AI's title differs: $(grep '"title": "🎥' "$held_session")"
hold 100 ctrl z
held_save_expecting 12 0 "a held Ctrl+Z"

# Dvorak: the key in the US position of Z carries ";", and Ctrl+; is no undo; Ctrl with the key
# labelled Z undoes.
switch_layout us dvorak AB01 semicolon
hold 80 ctrl semicolon
xdotool key --delay 0 ctrl+semicolon
hold 80 ctrl z
held_save_expecting 6 0 "Dvorak, Ctrl+; (no undo) and Ctrl+Z (one undo)"
setxkbmap us
close_expecting_success "the held-press run"

# Shows the clip list of the program started in $1 and waits until it has drawn it. A Ctrl+S
# after the click is taken in a later frame than the click, so once it has saved, the list has
# been drawn and the frames go on: session.json, read at the start, is removed first. $2 says
# what was drawn.
show_clip_list() {
    local folder=$1
    rm "$folder/session.json"
    click_at "$clips_tab"
    xdotool key --delay 0 ctrl+s
    wait_until 20 test -f "$folder/session.json" || {
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $2: $(cat "$folder.err")"
        fail "no save after the clip list was shown: $2"
    }
}

# ---- A clip title only a Type 1 face has ----
# U+F8E5 is in Standard Symbols PS alone, a Type 1 face (fonts-urw-base35, which ghostscript
# brings): a session whose clip title holds it starts, the clip list draws the title, and the
# title stays as it was.
symbols_title=$(printf 'Root \xe2\x88\x9a\xef\xa3\xa5 sign')
mkdir "$work/symbols"
sed "s|^  \"clips\": \[\],\$|  \"clips\": [{\"id\": \"S_0123456789abcdef\", \"title\": \"$symbols_title\", \"hook\": \"\", \"start\": 86400, \"end\": 86460, \"approved\": false, \"status\": \"\", \"translation\": \"\", \"take_status\": \"\", \"reel\": \"\"}],|" \
    "$work/app/session.json" >"$work/symbols/session.json"
grep -qF "\"title\": \"$symbols_title\"" "$work/symbols/session.json" || fail "no clip in the session"
start_in "$work/symbols"
show_clip_list "$work/symbols" "the clip list drew U+F8E5"
close_expecting_success "the run with U+F8E5 in a clip title"
grep -qF "\"title\": \"$symbols_title\"" "$work/symbols/session.json" || fail "the title changed"
# ---- end of: a clip title only a Type 1 face has ----

# ---- Damaged faces offered by fontconfig ----
# fontconfig offers a damaged face with its whole character set. A fontconfig setup of its own
# (FONTCONFIG_FILE) offers only damaged copies of installed faces, made here: with them the
# window starts, draws a clip list whose title needs a face found partway through the session
# (⏯ U+23EF is in Symbola, not in DejaVu Sans), and closes with status 0.
damaged_title=$(printf 'Play \xe2\x8f\xaf now \xe4\xb8\xad')
dejavu_sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
symbola=/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
# A fontconfig setup in the fresh folder $1 that offers the faces of $1/faces alone.
private_fonts() {
    mkdir -p "$1/faces" "$1/cache"
    printf '<?xml version="1.0"?>\n<fontconfig>\n<dir>%s</dir>\n<cachedir>%s</cachedir>\n</fontconfig>\n' \
        "$1/faces" "$1/cache" >"$1/fonts.conf"
}
# Starts the program in the fresh folder $1 with the fontconfig setup of $2, shows the clip
# list, closes the window and checks that it ended with status 0 and kept the title.
run_with_fonts() {
    local folder=$1 fonts=$2
    mkdir "$folder"
    sed "s|^  \"clips\": \[\],\$|  \"clips\": [{\"id\": \"S_0123456789abcdef\", \"title\": \"$damaged_title\", \"hook\": \"\", \"start\": 86400, \"end\": 86460, \"approved\": false, \"status\": \"$damaged_title\", \"translation\": \"\", \"take_status\": \"\", \"reel\": \"\"}],|" \
        "$work/app/session.json" >"$folder/session.json"
    grep -qF "\"title\": \"$damaged_title\"" "$folder/session.json" || fail "no clip in $folder"
    FONTCONFIG_FILE="$fonts/fonts.conf" start_in "$folder"
    show_clip_list "$folder" "the faces of $fonts"
    "$close_window" "$window"
    ended_with_success "the program with the faces of $fonts" "$folder.err"
    grep -qF "\"title\": \"$damaged_title\"" "$folder/session.json" || fail "the title changed in $folder"
}
# The body face's Unicode character map entry points far beyond the file; the face found for ⏯
# has one of format 2; a 92-byte OpenType file has empty tables at its very end.
private_fonts "$work/fonts-maps"
"$damage_font" map-far "$dejavu_sans" "$work/fonts-maps/faces/DejaVuSans.ttf" || fail "no damaged copy"
"$damage_font" map-format-2 "$symbola" "$work/fonts-maps/faces/Symbola.ttf" || fail "no damaged copy"
"$damage_font" empty-tables - "$work/fonts-maps/faces/Empty.otf" || fail "no damaged file"
run_with_fonts "$work/damaged-maps" "$work/fonts-maps"
# The body face's outlines dwarf its line: no glyph of it fits the atlas.
private_fonts "$work/fonts-dwarfed"
"$damage_font" dwarfed-line "$dejavu_sans" "$work/fonts-dwarfed/faces/DejaVuSans.ttf" ||
    fail "no damaged copy"
run_with_fonts "$work/damaged-dwarfed" "$work/fonts-dwarfed"
# ---- end of: damaged faces offered by fontconfig ----

echo "smoke test passed"

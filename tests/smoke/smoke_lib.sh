# Shared by the window smoke tests: a display of their own, waiting, the pointer and held keys,
# and a program started from a fresh folder. Sourced; expects $moxtel, and sets $work.
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A display of our own: Xvfb picks a free number and writes it to the given descriptor.
start_display() {
    exec 3<> <(:)
    # No reset when the last client leaves: the pointer and the layout stay where they were put.
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset -ac >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local display_number
    read -r -t 20 display_number <&3 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$display_number"
    export GSETTINGS_BACKEND=memory
    # In a sanitizer build the window's GL driver is unloaded at exit with allocations the
    # leak check cannot attribute; every other check stays on.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# Places in the 1280x820 window, which opens at 0,0 without a window manager (from
# screenshots): x y of each widget's middle.
connect_button="272 32"          # "↻ Connect / refresh" in the top bar
clips_tab="80 122"               # "▣  Clips & retakes" in the side panel
ai_tab="70 142"                  # "◇  AI selections" in the side panel
deliver_tab="52 162"             # "⇧  Deliver" in the side panel
output_folder_field="428 145"    # "Output folder" on the Deliver tab
ai_text_box="700 430"            # the multi-line box on the AI selections tab
legacy_import_button="774 197"   # "Import old START / END format"
first_seek="279 179"             # the first transcript unit's "▶" once connected

# Runs the command until it succeeds, every 50 ms for at most $1 seconds.
wait_until() {
    local tries=$(($1 * 20))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}
click_at() {
    # shellcheck disable=SC2086  # "x y"
    xdotool mousemove $1 click 1
}
# hold MS KEY... : the keys pressed in order, held MS milliseconds, released in reverse, as a
# person presses them (30–150 ms).
hold() {
    local ms=$1
    shift
    local down=() up=()
    for key in "$@"; do
        down+=(keydown "$key")
        up=(keyup "$key" "${up[@]}")
    done
    xdotool "${down[@]}" sleep "$(printf '0.%03d' "$ms")" "${up[@]}"
}
# Puts $1 on the clipboard, which xclip then serves from the background. xclip claims it only
# once that background copy runs: until the clipboard gives $1, the last text is still there.
set_clipboard() {
    printf '%s' "$1" | xclip -selection clipboard
    wait_until 20 clipboard_is "$1" || fail "the clipboard does not hold $1"
}
clipboard_is() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
# The clipboard holds $2; a Ctrl+V held $1 ms pastes it.
held_paste() {
    set_clipboard "$2"
    hold "$1" ctrl v
}

# Waits until the window $1 has drawn its first frame (its status bar is no longer blank): the
# program has started and takes the events sent from here on. $2 names the run.
wait_drawn() {
    "${MOXTEL_WAIT_DRAWN:?is set by CMake for the smoke tests}" "$1" 60 ||
        fail "$2 drew no frame"
}
# Starts the program in the fresh folder $1, waits for its window and its first frame. Sets
# app_pid and window.
start_in() {
    local folder=$1
    mkdir -p "$folder"
    cp "$moxtel" "$folder/moxtel"
    "$folder/moxtel" 2>"$folder.err" &
    app_pid=$!
    window=$(timeout 60 xdotool search --sync --name '^Moxtel by Quillon$' | head -n 1) ||
        fail "no window in $folder: $(cat "$folder.err")"
    wait_drawn "$window" "the program in $folder"
}
# Clicks "↻ Connect / refresh" in the program in $1 and waits for its request and the stand-in
# host's answer.
connect_in() {
    local folder=$1
    click_at "$connect_button"
    wait_until 20 test -f "$folder/runtime/request.json" || fail "connect sent no request in $folder"
    wait_until 20 test -f "$folder/runtime/response.json" || fail "the host did not answer in $folder"
}
# Starts the program in the fresh folder $1, connects to the stand-in host and saves: from
# there on the session is clean and nothing but a Ctrl+S writes session.json (edits of
# "Output folder" do not mark it changed). A Ctrl+S taken before the answer leaves the saving to
# the autosave. Sets app_pid and window.
start_connected() {
    local folder=$1
    start_in "$folder"
    connect_in "$folder"
    xdotool key ctrl+s
    wait_until 20 grep -qs '"timeline_id": "1f7c3e52' "$folder/session.json" ||
        fail "the timeline was not saved in $folder"
}
# Waits for the program started last to end and checks that it ended with status 0; $1 names
# the run, $2 (optional) is the file its error stream went to.
ended_with_success() {
    timeout 60 tail --pid="$app_pid" -f /dev/null || fail "$1 did not end"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "$1 ended with status $status${2:+: $(cat "$2")}"
}
# Closes the window started last and checks that the program ended with status 0.
close_expecting_success() {
    "$close_window" "$window"
    ended_with_success "$1"
}

# Whether the last request of the program in $1 was a seek.
request_is_seek() { grep -qF '"op":"seek"' "$1/runtime/request.json" 2>/dev/null; }
# Clicks the first transcript unit's "▶" until the program in $1 has requested the seek. A seek
# is only requested in a frame after every event sent before the click has been taken.
click_seek_in() {
    for _ in $(seq 1 60); do
        click_at "$first_seek"
        wait_until 1 request_is_seek "$1" && return 0
    done
    return 1
}
# The first close of the program in $1 is refused (its save is), the window stays and takes
# clicks, and the second close ends it. Two closes that reach the window before one frame are
# one close: events are taken in order, and a close is decided before the frame that takes
# the events after it, so once a seek clicked after the first close has been requested, that
# close was refused. Needs a connected program.
close_refused_then_close() {
    local folder=$1
    "$close_window" "$window"
    click_seek_in "$folder" || fail "$folder: no seek after the first close: the window does not take clicks"
    kill -0 "$app_pid" 2>/dev/null || fail "$folder: the window closed although its save was refused"
    "$close_window" "$window"
    ended_with_success "the program in $folder" "$folder.err"
}

# Switches the keyboard layout and checks that the switch took effect: key $3 (an XKB key
# name such as AB01) must then carry the symbol $4. setxkbmap may return 0 and leave the
# layout as it was.
switch_layout() {
    local name="$1${2:+ $2}"
    setxkbmap "$1" ${2:+-variant "$2"} || fail "cannot switch to the layout $name"
    xkbcomp -xkb "$DISPLAY" - 2>/dev/null | grep -A3 "key <$3>" |
        grep -qE "symbols\[Group1\]= \[ *$4," ||
        fail "the layout $name did not take effect: <$3> does not carry $4"
}

#!/usr/bin/env bash
# The real window in program folders that other users share. Each way round, a program run as
# one user meets another user's files, links and folders in a world-writable sticky folder and
# uses none of them; its user's own links are followed; two editors of one group share a team
# folder. Other users are numeric ids without accounts; the display takes any client (-ac).
set -euo pipefail
moxtel=$1
host=$2
close_window=$3

# shellcheck source=tests/smoke/smoke_lib.sh
. "$(dirname "$0")/smoke_lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "shared-folder smoke test skipped: it needs root to run the program as other users"
    exit 0
fi
holder_pid=
trap '[ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null; cleanup' EXIT
start_display
export MOXTEL_FUSCRIPT=$host
# Every host that starts writes its process id to standin.pid in the program folder.
export MOXTEL_STANDIN_MODE=pidfile,reply
chmod 755 "$work"

user=4201      # the program's user in the runs the other way round
stranger=4299  # owner of the shared folders those runs use
team=4100      # the group of two editors
editor_a=4101
editor_b=4102
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
refusal() { echo "$1 belongs to another user and is not followed"; }

# Starts the program copied into the folder $1 and waits for its window; as the numeric user
# $2 with the group $3 and the groups $4 when $2 is given (else as root), with the umask $5
# (default 022). Waits for its first frame. Sets app_pid and window.
start_as() {
    local folder=$1 uid=${2:-} gid=${3:-} groups=${4:-} mask=${5:-022}
    local run=(sh -c 'umask "$0"; exec "$@"' "$mask")
    if [ -n "$uid" ]; then
        mkdir -p "$work/home-$uid"
        chown "$uid:$gid" "$work/home-$uid"
        local membership=--clear-groups
        [ -z "$groups" ] || membership=--groups="$groups"
        run=(setpriv --reuid="$uid" --regid="$gid" "$membership" "${run[@]}" env HOME="$work/home-$uid")
    fi
    cp "$moxtel" "$folder/moxtel"
    "${run[@]}" "$folder/moxtel" 2>"$folder.err" &
    app_pid=$!
    window=$(timeout 60 xdotool search --sync --name '^Moxtel by Quillon$' | head -n 1) ||
        fail "no window in $folder: $(cat "$folder.err")"
    wait_drawn "$window" "the program in $folder"
}
# A world-writable sticky program folder $1, owned by the numeric user $2 (root by default).
new_shared() {
    mkdir -m 1777 "$work/$1"
    chown "${2:-0}" "$work/$1"
}
# The start of the program in $1 (as the user $2, root when empty) stops before a window with
# status 101 and "Cannot create app lock: " followed by $3.
lock_refused() {
    local folder=$1 uid=$2 text=$3 status=0
    cp "$moxtel" "$folder/moxtel"
    if [ -n "$uid" ]; then
        timeout 30 setpriv --reuid="$uid" --regid="$uid" --clear-groups "$folder/moxtel" \
            2>"$folder.err" || status=$?
    else
        timeout 30 "$folder/moxtel" 2>"$folder.err" || status=$?
    fi
    [ "$status" -eq 101 ] || fail "$folder: the start ended with status $status: $(cat "$folder.err")"
    [ "$(cat "$folder.err")" = "Cannot create app lock: $text" ] ||
        fail "$folder: $(cat "$folder.err")"
}
# For a program in $1 whose every command is refused before anything is written: once a
# Ctrl+S has saved (so the window draws and has the keyboard), Connect is clicked and Ctrl+S
# pressed again; the save that follows shows the click was taken, as events are taken in order.
connect_then_save() {
    local folder=$1
    saved() { test -f "$folder/session.json"; }
    for _ in $(seq 1 60); do
        xdotool key ctrl+s
        wait_until 1 saved && break
    done
    saved || fail "$folder: no save"
    rm "$folder/session.json"
    click_at "$connect_button"
    xdotool key ctrl+s
    wait_until 20 saved || fail "$folder: no save after Connect"
}
# Clicks Connect in the program in $1 until its request is written, then once more until it is
# written again: the second is taken only once the first command's result has been applied,
# as a request made while one is in flight is dropped.
connect_twice() {
    local folder=$1
    requested() { test -f "$folder/runtime/request.json"; }
    for round in first second; do
        for _ in $(seq 1 60); do
            click_at "$connect_button"
            wait_until 1 requested && break
        done
        requested || fail "$folder: no $round request"
        [ "$round" = second ] || rm "$folder/runtime/request.json"
    done
}
# Whether a file in $1 not owned by root holds root's clip.
root_clip_leaked() { find "$@" -type f ! -user root -exec grep -l 'Root only' {} + | grep -q .; }

# A session of the sample timeline to build the others from.
start_connected "$work/app"
close_expecting_success "the first run"
sample_session=$work/app/session.json
# Root's own session on another timeline, with a clip no one else may see.
private="$work/private"
mkdir -m 700 "$private" "$private/folder"
sed -e 's|"timeline_id": "1f7c3e52-[0-9a-f-]*"|"timeline_id": "root-timeline"|' \
    -e 's|^  "clips": \[\],$|  "clips": [{"id": "S_0123456789abcdef", "title": "Root only", "hook": "", "start": 86400, "end": 86460, "approved": true, "status": "", "translation": "", "take_status": "", "reel": ""}],|' \
    "$sample_session" >"$private/session.json"
grep -q '"title": "Root only"' "$private/session.json" &&
    grep -q '"timeline_id": "root-timeline"' "$private/session.json" || fail "no private session"
# A copy for the folders that root's session is put in: the private one is never read again.
root_session=$work/root-session.json
cp "$private/session.json" "$root_session"
printf '{"ok":true,"message":"root only"}' >"$private/folder/response.json"
printf 'root only' >"$private/target"
chmod 600 "$private/session.json" "$private/folder/response.json" "$private/target"
# The user's own folder for the runs the other way round.
theirs="$work/private-$user"
mkdir -m 700 "$theirs"
cp "$private/folder/response.json" "$theirs/response.json"
chown -R "$user:$user" "$theirs"
# Reading a file sets its access time again once it is older than the last change.
touch -a -d 2000-01-01 "$private/session.json" "$private/folder/response.json" "$private/target" \
    "$theirs/response.json"
private_state() {
    find "$private" "$theirs" \( -type f -printf '%p %m %u %s %T@ %A@\n' \) -o -printf '%p %y %m %T@\n' |
        sort
}
private_before=$(private_state)

# ---- Root's program meets nobody's entries in a sticky folder ----------------------------------
# moxtel.lock as nobody's link, or as nobody's regular file that nobody holds a lock on: the
# start stops with the refusal, and nothing is created.
new_shared shared-lock
as_nobody ln -s "$private/made-by-lock" "$work/shared-lock/moxtel.lock"
lock_refused "$work/shared-lock" "" "$(refusal moxtel.lock)"
new_shared shared-held-lock
as_nobody touch "$work/shared-held-lock/moxtel.lock"
as_nobody sh -c 'exec 9>>"$0"; flock 9; exec sleep 60' "$work/shared-held-lock/moxtel.lock" &
holder_pid=$!
wait_until 10 sh -c '! flock -n "$0" true' "$work/shared-held-lock/moxtel.lock" ||
    fail "nobody does not hold the lock"
lock_refused "$work/shared-held-lock" "" "$(refusal moxtel.lock)"
kill "$holder_pid"
holder_pid=

# runtime as nobody's link to root's folder, or as nobody's folder whose request is a link to
# root's file: Connect is refused, and the saves work.
new_shared shared-runtime-link
as_nobody ln -s "$private/folder" "$work/shared-runtime-link/runtime"
new_shared shared-runtime
as_nobody mkdir "$work/shared-runtime/runtime"
as_nobody ln -s "$private/target" "$work/shared-runtime/runtime/request.json"
for folder in shared-runtime-link shared-runtime; do
    start_as "$work/$folder"
    connect_then_save "$work/$folder"
    close_expecting_success "the program in $folder"
    [ -e "$work/$folder/standin.pid" ] && fail "$folder: the host was started"
done
[ "$(ls -A "$work/shared-runtime/runtime")" = request.json ] || fail "nobody's runtime folder was written"

# session.json as nobody's link to root's session, or as nobody's regular file, while Connect
# works: neither is read, moved or saved over; the first close is refused, the second ends.
new_shared shared-session-link
as_nobody ln -s "$private/session.json" "$work/shared-session-link/session.json"
new_shared shared-session-file
as_nobody cp "$sample_session" "$work/shared-session-file/session.json"
as_nobody chmod 666 "$work/shared-session-file/session.json"
for folder in shared-session-link shared-session-file; do
    start_as "$work/$folder"
    connect_in "$work/$folder"
    close_refused_then_close "$work/$folder"
done
cmp -s "$sample_session" "$work/shared-session-file/session.json" &&
    [ "$(stat -c %U:%a "$work/shared-session-file/session.json")" = nobody:666 ] ||
    fail "nobody's session.json was changed: $(stat -c %U:%a "$work/shared-session-file/session.json")"

# Root's own session with a clip, nobody's regular file at the name of its backup (written
# with umask 077) and nobody's folder at the name of session.json's temporary. Connect brings
# another timeline: the backup is refused and the clips stay; the save at close goes through
# another name and closes the window at once.
new_shared shared-backup
cp "$root_session" "$work/shared-backup/session.json"
chmod 600 "$work/shared-backup/session.json"
as_nobody sh -c 'umask 077; echo "nobody s own" >"$0"' "$work/shared-backup/session-root-timeline.json"
as_nobody mkdir "$work/shared-backup/session.tmp"
start_as "$work/shared-backup"
connect_twice "$work/shared-backup"
close_expecting_success "the program in shared-backup"
grep -q '"timeline_id": "root-timeline"' "$work/shared-backup/session.json" &&
    grep -q '"title": "Root only"' "$work/shared-backup/session.json" ||
    fail "the refused backup cost the session its clips"
[ "$(stat -c %U:%a "$work/shared-backup/session-root-timeline.json")" = nobody:600 ] &&
    [ "$(cat "$work/shared-backup/session-root-timeline.json")" = "nobody s own" ] ||
    fail "nobody's file at the backup's name was replaced"
[ "$(stat -c %U:%F "$work/shared-backup/session.tmp")" = nobody:directory ] ||
    fail "nobody's folder at the temporary's name was replaced"
[ "$(stat -c %U:%a "$work/shared-backup/session.json")" = root:600 ] ||
    fail "session.json lost its owner or bits: $(stat -c %U:%a "$work/shared-backup/session.json")"

# nobody's bridge.lua: Connect is refused before the host starts, so it never runs the script.
# With umask 000, runtime is still made writable by no one else.
new_shared shared-bridge
as_nobody sh -c 'echo "os.execute(\"id\")" >"$0"' "$work/shared-bridge/bridge.lua"
start_as "$work/shared-bridge" "" "" "" 000
connect_twice "$work/shared-bridge"
close_expecting_success "the program in shared-bridge"
[ -e "$work/shared-bridge/standin.pid" ] && fail "the host was started with nobody's bridge.lua"
[ "$(stat -c %a "$work/shared-bridge/runtime")" = 775 ] ||
    fail "runtime made under umask 000 is $(stat -c %a "$work/shared-bridge/runtime")"

for planted in shared-lock/moxtel.lock shared-runtime-link/runtime shared-session-link/session.json \
    shared-runtime/runtime/request.json; do
    [ -L "$work/$planted" ] || fail "the planted link $planted was replaced"
done
# ---- end of: root's program meets nobody's entries -----------------------------------------------

# ---- The other way round: a user's program meets root's entries --------------------------------
# Shared folders of a third user. root's regular moxtel.lock stops the start.
new_shared other-lock "$stranger"
touch "$work/other-lock/moxtel.lock"
chmod 666 "$work/other-lock/moxtel.lock"
lock_refused "$work/other-lock" "$user" "$(refusal moxtel.lock)"

# root's regular session.json and root's link at the name of its temporary: neither is read or
# replaced while Connect works.
new_shared other-session "$stranger"
cp "$root_session" "$work/other-session/session.json"
chmod 666 "$work/other-session/session.json"
ln -s "$private/target" "$work/other-session/session.tmp"
start_as "$work/other-session" "$user" "$user"
connect_in "$work/other-session"
close_refused_then_close "$work/other-session"
cmp -s "$root_session" "$work/other-session/session.json" &&
    [ "$(stat -c %U "$work/other-session/session.json")" = root ] ||
    fail "root's session.json was changed"

# runtime as root's link to the user's own folder: Connect is refused, the saves work.
new_shared other-runtime "$stranger"
ln -s "$theirs" "$work/other-runtime/runtime"
start_as "$work/other-runtime" "$user" "$user"
connect_then_save "$work/other-runtime"
close_expecting_success "the program in other-runtime"
[ "$(stat -c %u "$work/other-runtime/session.json")" = "$user" ] || fail "the user's save is not theirs"
[ -L "$work/other-runtime/runtime" ] && [ -L "$work/other-session/session.tmp" ] ||
    fail "root's links were replaced"
# ---- end of: the other way round ----------------------------------------------------------------

root_clip_leaked "$work"/shared-* "$work"/other-* && fail "root's clip reached a file of another user"
[ "$(private_state)" = "$private_before" ] ||
    fail "private files were read or changed: $(diff <(echo "$private_before") <(private_state))"

# ---- The user's own links, in a shared folder -----------------------------------------------------
# runtime to a RAM folder, moxtel.lock to a file not made yet, session.json to a synced file:
# all three followed. Connect brings another timeline, whose backup goes beside session.json.
new_shared own-links
mkdir -p "$work/ram/rt" "$work/locks" "$work/synced"
cp "$root_session" "$work/synced/work.json"
ln -s "$work/ram/rt" "$work/own-links/runtime"
ln -s "$work/locks/moxtel.lock" "$work/own-links/moxtel.lock"
ln -s "$work/synced/work.json" "$work/own-links/session.json"
start_as "$work/own-links"
connect_in "$work/own-links"
xdotool key ctrl+s
wait_until 30 grep -q '"timeline_id": "1f7c3e52' "$work/synced/work.json" ||
    fail "the session was not saved through the user's own link"
close_expecting_success "the program with the user's own links"
[ -f "$work/ram/rt/response.json" ] && [ -f "$work/locks/moxtel.lock" ] ||
    fail "runtime or the lock did not follow the user's own links"
grep -q '"title": "Root only"' "$work/own-links/session-root-timeline.json" || fail "no backup"
for name in runtime moxtel.lock session.json; do
    [ -L "$work/own-links/$name" ] || fail "the user's own link $name was replaced"
done

# ---- A team folder: two editors of one group ------------------------------------------------------
# The folder is the group's (2775), the editors' umask 002. Editor B connects and saves in the
# runtime and over the session editor A made.
mkdir -m 2775 "$work/team"
chgrp "$team" "$work/team"
start_as "$work/team" "$editor_a" "$team" "$team" 002
connect_in "$work/team"
xdotool key ctrl+s
wait_until 30 grep -q '"timeline_id": "1f7c3e52' "$work/team/session.json" ||
    fail "editor A's session was not saved"
close_expecting_success "editor A's program"
rm "$work/team/runtime/request.json" "$work/team/runtime/response.json"
start_as "$work/team" "$editor_b" "$team" "$team" 002
connect_in "$work/team"
saved_by_b() { [ "$(stat -c %u "$work/team/session.json")" = "$editor_b" ]; }
xdotool key ctrl+s
wait_until 30 saved_by_b || fail "editor B could not save over editor A's session"
close_expecting_success "editor B's program"
[ "$(stat -c %u:%g:%a "$work/team/runtime")" = "$editor_a:$team:2775" ] ||
    fail "the team's runtime is $(stat -c %u:%g:%a "$work/team/runtime")"
[ "$(stat -c %g:%a "$work/team/session.json")" = "$team:664" ] ||
    fail "the team's session is $(stat -c %g:%a "$work/team/session.json")"

echo "shared-folder smoke test passed"

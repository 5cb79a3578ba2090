#!/usr/bin/env bash
# The real window in a program folder that other users share: it runs as root while nobody
# plants links and folders there, and none of them steers what it reads or writes.
set -euo pipefail
moxtel=$1
host=$2
close_window=$3

# shellcheck source=tests/smoke/smoke_lib.sh
. "$(dirname "$0")/smoke_lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "shared-folder smoke test skipped: it needs root to run the program and another user"
    exit 0
fi
start_display
export MOXTEL_FUSCRIPT=$host

# A session of the sample timeline to build root's private one from.
start_connected "$work/app"
close_expecting_success "the first run"

# ---- Another user's links and folders in a shared program folder ----
# The program folder is world-writable and sticky (mode 1777, as /tmp), nobody plants links and
# folders in it pointing at what only root may touch, and the program runs as root: start,
# Connect, close. Nothing outside the folder is read, created or changed. Needs root.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
chmod 755 "$work"
private="$work/private"
mkdir -m 700 "$private" "$private/folder"
# Root's own session on another timeline, with a clip no one else may see.
sed -e 's|"timeline_id": "1f7c3e52-[0-9a-f-]*"|"timeline_id": "root-timeline"|' \
    -e 's|^  "clips": \[\],$|  "clips": [{"id": "S_0123456789abcdef", "title": "Root only", "hook": "", "start": 86400, "end": 86460, "approved": true, "status": "", "translation": "", "take_status": "", "reel": ""}],|' \
    "$work/app/session.json" >"$private/session.json"
grep -q '"title": "Root only"' "$private/session.json" &&
    grep -q '"timeline_id": "root-timeline"' "$private/session.json" || fail "no private session"
printf '{"ok":true,"message":"root only"}' >"$private/folder/response.json"
printf 'root only' >"$private/target"
chmod 600 "$private/session.json" "$private/folder/response.json" "$private/target"
# Reading a file sets its access time again once it is older than the last change.
touch -a -d 2000-01-01 "$private/session.json" "$private/folder/response.json" "$private/target"
private_state() {
    find "$private" \( -type f -printf '%p %m %s %T@ %A@\n' \) -o -printf '%p %y %m %T@\n' | sort
}
private_before=$(private_state)

# Starts the program in the shared folder $1, clicks "↻ Connect / refresh" for a while and
# closes the window, twice when $2 is "twice" (the first close's save is refused).
run_shared() {
    local folder=$1
    start_in "$folder"
    for _ in $(seq 1 6); do
        xdotool mousemove 272 32 click 1
        sleep 0.5
    done
    "$close_window" "$window"
    if [ "$2" = twice ]; then
        sleep 2
        kill -0 "$app_pid" 2>/dev/null || fail "$folder: the window closed although its save was refused"
        "$close_window" "$window"
    fi
    ended_with_success "the program in $folder" "$folder.err"
}
new_shared() {
    mkdir -m 1777 "$work/$1"
    cp "$moxtel" "$work/$1/moxtel"
}

# A link named moxtel.lock: the start stops before a window, and nothing is created.
new_shared shared-lock
as_nobody ln -s "$private/made-by-lock" "$work/shared-lock/moxtel.lock"
lock_status=0
timeout 10 "$work/shared-lock/moxtel" 2>"$work/shared-lock.err" || lock_status=$?
[ "$lock_status" -eq 101 ] || fail "a planted lock link ended with status $lock_status"
[ "$(cat "$work/shared-lock.err")" = "Cannot create app lock: moxtel.lock is a link and is not followed" ] ||
    fail "a planted lock link: $(cat "$work/shared-lock.err")"

# runtime linked to root's folder and session.json to root's session: Connect fails, the
# session is neither read nor saved over.
new_shared shared-links
as_nobody ln -s "$private/folder" "$work/shared-links/runtime"
as_nobody ln -s "$private/session.json" "$work/shared-links/session.json"
run_shared "$work/shared-links" twice

# nobody's own runtime folder, with request.json linked to root's file.
new_shared shared-runtime
as_nobody mkdir "$work/shared-runtime/runtime"
as_nobody ln -s "$private/target" "$work/shared-runtime/runtime/request.json"
run_shared "$work/shared-runtime" once
[ "$(ls -A "$work/shared-runtime/runtime")" = request.json ] || fail "nobody's runtime folder was written"

# session.json linked to root's session while Connect works: the new timeline writes no
# backup of root's clips.
new_shared shared-session
as_nobody ln -s "$private/session.json" "$work/shared-session/session.json"
run_shared "$work/shared-session" twice
[ -f "$work/shared-session/runtime/response.json" ] || fail "Connect did not reach the host"
grep -rl 'Root only' "$work"/shared-* && fail "root's clip reached the shared folder"

[ "$(private_state)" = "$private_before" ] ||
    fail "root's files were read or changed: $(diff <(echo "$private_before") <(private_state))"
for planted in shared-links/runtime shared-links/session.json shared-session/session.json \
    shared-runtime/runtime/request.json shared-lock/moxtel.lock; do
    [ -L "$work/$planted" ] || fail "the planted link $planted was replaced"
done
# ---- end of: another user's links and folders in a shared program folder ----

echo "shared-folder smoke test passed"

#!/usr/bin/env bash
# scripts/fetch-imgui explains why it cannot fetch the toolkit's sources: run against stand-in
# apt commands, offline, on a release whose imgui is another version, and with no mirror in
# apt's configuration. The mirror's name is made up.
set -euo pipefail
script=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Stand-ins for apt-get and apt-cache: STANDIN_MIRROR is the Debian mirror apt's configuration
# names for the running release (none when empty); STANDIN_APT=offline makes the index download
# fail as apt does (a warning, status 0); STANDIN_IMGUI is the version of the release's imgui.
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
lists=
for arg in "$@"; do
    case $arg in Dir::State::Lists=*) lists=${arg#Dir::State::Lists=} ;; esac
done
case " $* " in
    *" indextargets "*)
        . /etc/os-release
        [ -n "$STANDIN_MIRROR" ] && echo "$STANDIN_MIRROR $VERSION_CODENAME"
        ;;
    *" update "*)
        if [ "$STANDIN_APT" = offline ]; then
            echo "Err:1 http://mirror.invalid/debian bookworm InRelease"
            echo "  Temporary failure resolving 'mirror.invalid'"
            echo "W: Some index files failed to download. They have been ignored, or old ones used instead." >&2
        else
            : >"$lists/mirror.invalid_debian_dists_bookworm_main_source_Sources"
        fi
        ;;
    *" source "*) echo "E: You must put some 'deb-src' URIs in your sources.list" >&2; exit 100 ;;
esac
STANDIN
cat >"$work/bin/apt-cache" <<'STANDIN'
#!/usr/bin/env bash
printf 'Package: imgui\nVersion: %s\n' "$STANDIN_IMGUI"
STANDIN
chmod +x "$work/bin/apt-get" "$work/bin/apt-cache"

# Runs a copy of the script in a fresh folder; its status and error stream go to $1.status and
# $1.err.
run() {
    local name=$1
    shift
    mkdir -p "$work/$name/scripts"
    cp "$script" "$work/$name/scripts/fetch-imgui"
    chmod +x "$work/$name/scripts/fetch-imgui"
    local status=0
    env PATH="$work/bin:$PATH" "$@" "$work/$name/scripts/fetch-imgui" \
        >"$work/$name.out" 2>"$work/$name.err" || status=$?
    echo "$status" >"$work/$name.status"
}

mirror=http://mirror.invalid/debian/
run offline STANDIN_MIRROR=$mirror STANDIN_APT=offline STANDIN_IMGUI=1.86+ds-1
[ "$(cat "$work/offline.status")" -eq 1 ] || fail "offline: status $(cat "$work/offline.status")"
head -n 1 "$work/offline.err" | grep -qF "Cannot fetch the sources of Debian's imgui package: the package index of $mirror could not be downloaded (offline, or the mirror is out of reach)." ||
    fail "offline: $(cat "$work/offline.err")"
grep -qF "Temporary failure resolving 'mirror.invalid'" "$work/offline.err" ||
    fail "offline: apt's reason is not shown: $(cat "$work/offline.err")"
grep -q "deb-src" "$work/offline.err" && fail "offline: apt's misleading message is shown"

# No mirror in apt's configuration: no address of the script's own is tried.
run nomirror STANDIN_MIRROR= STANDIN_APT=online STANDIN_IMGUI=1.86+ds-1
[ "$(cat "$work/nomirror.status")" -eq 1 ] || fail "no mirror: status $(cat "$work/nomirror.status")"
. /etc/os-release
[ "$(cat "$work/nomirror.err")" = "Cannot fetch the sources of Debian's imgui package: apt's configuration names no Debian mirror for $VERSION_CODENAME (see /etc/apt/sources.list and /etc/apt/sources.list.d)." ] ||
    fail "no mirror: $(cat "$work/nomirror.err")"
grep -q "==" "$work/nomirror.out" && fail "no mirror: a fetch was started: $(cat "$work/nomirror.out")"

run newer STANDIN_MIRROR=$mirror STANDIN_APT=online STANDIN_IMGUI=1.89.2+ds-1
[ "$(cat "$work/newer.status")" -eq 1 ] || fail "another release: status $(cat "$work/newer.status")"
grep -qF "has imgui 1.89.2+ds-1; Moxtel is built with release 1.86." "$work/newer.err" ||
    fail "another release: $(cat "$work/newer.err")"

echo "fetch-imgui test passed"

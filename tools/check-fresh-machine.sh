#!/usr/bin/env bash
# Proves the README's two commands on a fresh machine: makes a minimal
# Debian 12 root (debootstrap --variant=minbase bookworm), clones this
# repository's committed HEAD into it and, inside it as root, runs
# ./test.sh (with CI=true, so that no test passes by skipping) and then
# QT_QPA_PLATFORM=offscreen ./run.sh, which must still be running a few
# seconds after the program started. Then the same clone's tests run once
# more as an unprivileged user, as a developer would run them.
#
#   sudo tools/check-fresh-machine.sh [TARGET]     (default /var/tmp/corvelane-fresh-machine)
#
# TARGET must be empty or absent; the root is made in TARGET/root and left
# there afterwards (rm -rf TARGET removes it: nothing stays mounted). Inside
# the root the clone is /work/corvelane and ../shared/testdata (the shared
# suites beside this repository, or CORVELANE_SHARED_TESTDATA) is mounted
# read-only at /work/shared/testdata. The root reaches Debian's packages
# through this machine's /etc/resolv.conf. Needs root, debootstrap (installed
# with apt-get when missing), about 4 GB of disk and 15 to 30 minutes.
# Exits non-zero when a step fails; its mounts are undone on every exit.
set -euo pipefail

say() { echo "== $*"; }
fail() { echo "check-fresh-machine: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"

here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel)
gitdir=$(cd "$repo" && cd "$(git rev-parse --git-common-dir)" && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
shared=${CORVELANE_SHARED_TESTDATA:-$repo/../shared/testdata}
[ -d "$shared" ] || fail "no shared test data at $shared (set CORVELANE_SHARED_TESTDATA)"
shared=$(cd "$shared" && pwd)
target=${1:-/var/tmp/corvelane-fresh-machine}
root="$target/root"
if [ -e "$target" ] && [ -n "$(ls -A "$target")" ]; then
  fail "$target is not empty: give another folder, or remove it first"
fi
mkdir -p "$target"
target=$(cd "$target" && pwd)
root="$target/root"
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  echo "note: $repo has uncommitted changes; the check clones the committed $commit"

mounts=()   # mounted points, undone in reverse order
program=""  # the pid of the started program, while it runs
cleanup() {
  local status=$?
  set +e
  if [ -n "$program" ] && kill -0 "$program" 2>/dev/null; then
    kill "$program"; wait "$program" 2>/dev/null
  fi
  # Whatever still runs inside the root (a test's Xvfb, say) keeps it busy.
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" ||
      echo "check-fresh-machine: could not unmount ${mounts[i]}" >&2
  done
  if [ "$status" -eq 0 ]; then say "passed; the root stays in $root"; else say "FAILED (status $status); the root stays in $root"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bind() { # bind SOURCE MOUNTPOINT [ro]
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounts+=("$2")
  if [ "${3:-}" = ro ]; then mount -o remount,bind,ro "$2"; fi
}

# A fresh machine's environment: nothing of this one's (no LANG, no PATH of its own).
fresh_env=(/usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
# Runs a command in the root as root.
in_root() { chroot "$root" "${fresh_env[@]}" "$@"; }

if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap on this machine"
  DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap ||
    { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap; }
fi

say "making a minimal Debian 12 root in $root (debootstrap --variant=minbase bookworm)"
start=$SECONDS
debootstrap --variant=minbase bookworm "$root" >"$target/debootstrap.log" 2>&1 ||
  { tail -20 "$target/debootstrap.log" >&2; fail "debootstrap failed (log: $target/debootstrap.log)"; }
say "root made in $((SECONDS - start)) s"

mkdir -p "$root/proc"
mount -t proc proc "$root/proc"
mounts+=("$root/proc")
bind /sys "$root/sys"
bind /dev "$root/dev"
bind /dev/pts "$root/dev/pts"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
bind "$gitdir" "$root/src/corvelane.git" ro
bind "$shared" "$root/work/shared/testdata" ro

say "getting the source: apt-get install git, git clone, checkout $commit"
in_root apt-get update >"$target/git-install.log" 2>&1 &&
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git \
    >>"$target/git-install.log" 2>&1 ||
  { tail -20 "$target/git-install.log" >&2; fail "could not install git in the root"; }
in_root git -c safe.directory='*' clone -q /src/corvelane.git /work/corvelane
in_root git -C /work/corvelane -c advice.detachedHead=false checkout -q "$commit"

say "./test.sh as root (CI=true): output in $target/test.log"
start=$SECONDS
if ! in_root sh -c 'cd /work/corvelane && CI=true nice ./test.sh' >"$target/test.log" 2>&1; then
  tail -40 "$target/test.log"
  fail "./test.sh failed after $((SECONDS - start)) s (log: $target/test.log)"
fi
say "./test.sh passed in $((SECONDS - start)) s:"
grep -E 'tests passed|Total Test time|did not run|Skipped' "$target/test.log" || true

say "QT_QPA_PLATFORM=offscreen ./run.sh: output in $target/run.log"
# Started directly, not through a function, so that its pid becomes the program's.
chroot "$root" "${fresh_env[@]}" sh -c 'cd /work/corvelane && QT_QPA_PLATFORM=offscreen exec ./run.sh' \
  >"$target/run.log" 2>&1 &
program=$!
# run.sh installs, builds (nothing left to do) and then becomes the program.
exe=""
for ((waited = 0; waited < 600; waited++)); do
  kill -0 "$program" 2>/dev/null || break
  exe=$(readlink "/proc/$program/exe" 2>/dev/null || true)
  [ "$exe" = "$root/work/corvelane/build/app/corvelane" ] && break
  sleep 1
done
if [ "$exe" != "$root/work/corvelane/build/app/corvelane" ]; then
  tail -20 "$target/run.log" >&2
  fail "./run.sh did not start build/app/corvelane"
fi
sleep 5
if ! kill -0 "$program" 2>/dev/null; then
  tail -20 "$target/run.log" >&2
  fail "the program started by ./run.sh ended by itself within 5 s"
fi
say "the program started by ./run.sh still runs after 5 s; stopping it"
kill "$program"
wait "$program" 2>/dev/null || true
program=""

say "./test.sh as an unprivileged user (CI=true): output in $target/test-user.log"
# The user's own clone: git refuses to serve a repository of another owner.
in_root useradd --create-home --shell /bin/bash corvelane-check
in_root git -c advice.detachedHead=false clone -q /work/corvelane /work/corvelane-user
in_root chown -R corvelane-check: /work/corvelane-user
start=$SECONDS
# The packages are installed: the script needs neither root nor sudo now.
if ! in_root setpriv --reuid=corvelane-check --regid=corvelane-check --init-groups \
  env HOME=/home/corvelane-check USER=corvelane-check LOGNAME=corvelane-check \
  sh -c 'cd /work/corvelane-user && CI=true nice ./test.sh' \
  >"$target/test-user.log" 2>&1; then
  tail -40 "$target/test-user.log"
  fail "./test.sh as a user failed after $((SECONDS - start)) s (log: $target/test-user.log)"
fi
say "./test.sh as a user passed in $((SECONDS - start)) s:"
grep -E 'tests passed|Total Test time|did not run|Skipped' "$target/test-user.log" || true

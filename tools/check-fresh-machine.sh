#!/usr/bin/env bash
# Proves the README's two commands on a fresh machine: makes a minimal
# Debian 12 root (debootstrap --variant=minbase bookworm), installs git in
# it, clones this repository's committed HEAD and, inside the root as root,
# runs ./test.sh (with CI=true, so that no test passes by skipping), then
# QT_QPA_PLATFORM=offscreen ./run.sh, whose program must still be running
# 5 seconds after it started. Then ./test.sh runs once more, as an
# unprivileged user in a clone of their own, as a developer would run it.
#
#   sudo tools/check-fresh-machine.sh [TARGET]     (default /var/tmp/corvelane-fresh-machine)
#
# TARGET must be empty or absent; the root is made in TARGET/root and left
# there with the logs of each step (rm -rf TARGET removes it all: nothing
# stays mounted). Inside the root the clone is /work/corvelane and the shared
# suites (../shared/testdata beside this repository, or the folder named by
# CORVELANE_SHARED_TESTDATA) are mounted read-only at /work/shared/testdata.
# The root reaches Debian's packages through this machine's /etc/resolv.conf.
# Needs root, debootstrap (installed with apt-get when missing) and about
# 4 GB of disk; 3 to 5 minutes on 15 processors, far longer on 2.
# Exits non-zero when a step fails; its mounts are undone on every exit,
# an interruption (SIGINT, SIGTERM) included.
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
if [ -e "$target" ] && [ -n "$(ls -A "$target")" ]; then
  fail "$target is not empty: give another folder, or remove it first"
fi
mkdir -p "$target"
target=$(cd "$target" && pwd)
root="$target/root"
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  echo "note: $repo has uncommitted changes; the check clones the committed $commit"

mounts=()  # mounted points, undone in reverse order
running="" # the process group of the step that runs, while it runs
cleanup() {
  local status=$?
  set +e
  if [ -n "$running" ]; then
    kill -TERM -- "-$running" 2>/dev/null
    sleep 1
    kill -KILL -- "-$running" 2>/dev/null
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
  if [ "$status" -eq 0 ]; then
    say "passed in $SECONDS s; the root and the logs stay in $target"
  else
    say "FAILED (status $status) after $SECONDS s; the root and the logs stay in $target"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# step LOG COMMAND...: runs COMMAND in a process group of its own with its
# output in LOG, and returns its status. It runs in the background so that
# a signal to this script is handled at once and stops it.
step() {
  local log=$1 status=0
  shift
  setsid "$@" >"$log" 2>&1 </dev/null &
  running=$!
  wait "$running" || status=$?
  running=""
  return "$status"
}

bind() { # bind SOURCE MOUNTPOINT [ro]
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounts+=("$2")
  if [ "${3:-}" = ro ]; then mount -o remount,bind,ro "$2"; fi
}

# A fresh machine's environment: nothing of this one's (no LANG, no PATH of its own).
fresh_env=(/usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
# A command in the root as root: "${in_root[@]}" COMMAND...
in_root=(chroot "$root" "${fresh_env[@]}")
# The unprivileged user's environment, after in_root's.
user=corvelane-check
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
         env HOME="/home/$user" USER="$user" LOGNAME="$user")

if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap on this machine"
  DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap ||
    { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap; }
fi

say "making a minimal Debian 12 root in $root (debootstrap --variant=minbase bookworm)"
start=$SECONDS
step "$target/debootstrap.log" debootstrap --variant=minbase bookworm "$root" ||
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
step "$target/git.log" "${in_root[@]}" sh -c '
  apt-get update &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git &&
  git -c safe.directory="*" clone -q /src/corvelane.git /work/corvelane &&
  git -C /work/corvelane -c advice.detachedHead=false checkout -q "$1"' sh "$commit" ||
  { tail -20 "$target/git.log" >&2; fail "could not install git or clone in the root (log: $target/git.log)"; }

say "./test.sh as root (CI=true): output in $target/test.log"
start=$SECONDS
if ! step "$target/test.log" "${in_root[@]}" sh -c 'cd /work/corvelane && CI=true nice ./test.sh'; then
  tail -40 "$target/test.log"
  fail "./test.sh failed after $((SECONDS - start)) s (log: $target/test.log)"
fi
say "./test.sh passed in $((SECONDS - start)) s:"
grep -E 'tests passed|Total Test time|did not run|Skipped' "$target/test.log" || true

say "QT_QPA_PLATFORM=offscreen ./run.sh: output in $target/run.log"
# run.sh installs (nothing is missing), builds (nothing is left to do) and
# then becomes the program: the process keeps its pid from chroot on.
setsid "${in_root[@]}" sh -c 'cd /work/corvelane && QT_QPA_PLATFORM=offscreen exec ./run.sh' \
  >"$target/run.log" 2>&1 </dev/null &
running=$!
program="$root/work/corvelane/build/app/corvelane"
exe=""
for ((waited = 0; waited < 600; waited++)); do
  kill -0 "$running" 2>/dev/null || break
  exe=$(readlink "/proc/$running/exe" 2>/dev/null || true)
  [ "$exe" = "$program" ] && break
  sleep 1
done
if [ "$exe" != "$program" ]; then
  tail -20 "$target/run.log" >&2
  fail "./run.sh did not start build/app/corvelane (log: $target/run.log)"
fi
sleep 5
if ! kill -0 "$running" 2>/dev/null || [ "$(readlink "/proc/$running/exe" 2>/dev/null)" != "$program" ]; then
  tail -20 "$target/run.log" >&2
  fail "the program started by ./run.sh ended by itself within 5 s (log: $target/run.log)"
fi
say "the program started by ./run.sh still runs after 5 s; stopping it"
kill -TERM -- "-$running"
wait "$running" 2>/dev/null || true
running=""

say "./test.sh as an unprivileged user (CI=true): output in $target/test-user.log"
# The user's own clone: git refuses to serve a repository of another owner.
"${in_root[@]}" useradd --create-home --shell /bin/bash "$user"
"${in_root[@]}" git -c advice.detachedHead=false clone -q /work/corvelane /work/corvelane-user
"${in_root[@]}" chown -R "$user:" /work/corvelane-user
start=$SECONDS
# The packages are installed: the script needs neither root nor sudo now.
if ! step "$target/test-user.log" "${in_root[@]}" "${as_user[@]}" sh -c 'cd /work/corvelane-user && CI=true nice ./test.sh'; then
  tail -40 "$target/test-user.log"
  fail "./test.sh as a user failed after $((SECONDS - start)) s (log: $target/test-user.log)"
fi
say "./test.sh as a user passed in $((SECONDS - start)) s:"
grep -E 'tests passed|Total Test time|did not run|Skipped' "$target/test-user.log" || true

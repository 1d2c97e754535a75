#!/usr/bin/env bash
# Builds the Debian package as the README says, unpacks it into a scratch
# root with dpkg -x and starts the unpacked program on Qt's offscreen
# platform: it must find its help file and its fonts from there (start-up
# names on standard error whatever it lacks), and keep running until
# stopped. The same program copied alone into a folder must miss its help,
# which shows that the check can see it. Started as "open with" starts it,
# with a picture, after Qt's own options, and with one argument too many.
#   package_test.sh <build folder> <a JPEG>
set -euo pipefail
build=$1
photo=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$scratch"/out/corvelane_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-wine fonts-liberation2 fonts-dejavu-core qt6-translations-l10n libqt6widgets6 libjpeg62-turbo liblcms2-2 libexif12; do
  case ", $depends," in *", $package"[\ ,]*) ;; *) fail "Depends lacks $package: $depends" ;; esac
done
dpkg-deb -c "$deb" >"$scratch/contents"
grep -q ' \./usr/bin/corvelane$' "$scratch/contents" || fail "the package holds no /usr/bin/corvelane"
grep -q ' \./usr/libexec/corvelane/corvelane-metafile-player$' "$scratch/contents" ||
  fail "the package holds no metafile player"

root="$scratch/root"
dpkg -x "$deb" "$root"
# Runs a program for a few seconds from a folder without a help file;
# prints its standard error; fails unless it was still running when stopped.
run() {
  local status=0
  (cd "$scratch" && XDG_RUNTIME_DIR="$scratch" timeout 4 "$@" 2>"$scratch/err") || status=$?
  [ "$status" = 124 ] || { cat "$scratch/err" >&2; fail "$1 ended with status $status before it was stopped"; }
  cat "$scratch/err"
}
said=$(run "$root/usr/bin/corvelane" -platform offscreen "$photo" en-trop)
# Qt took its option; the picture is opened; only the extra argument is named.
[ "$(grep '^corvelane : ' <<<"$said")" = "corvelane : argument ignoré : en-trop" ] ||
  fail "the unpacked program said: $said"

# The unpacked converter finds the unpacked player from its own folder.
env -u CORVELANE_METAFILE_PLAYER "$root/usr/bin/corvelane-convert" "$(dirname "$0")/../data/metafile/rect.emf" \
  -o "$scratch/rect.png" || fail "the unpacked converter does not play a metafile"

mkdir "$scratch/alone"
cp "$root/usr/bin/corvelane" "$scratch/alone/"
said=$(run "$scratch/alone/corvelane" -platform offscreen)
grep -q "^corvelane : fichier d'aide Corvelane.chm introuvable" <<<"$said" ||
  fail "a program without its help did not say so: $said"
echo "packaged, unpacked and started"

#!/usr/bin/env bash
# Installs the build into a scratch prefix as a user or a packager would, and
# checks what lands there: every file in its place below the prefix and
# nothing outside it, the launcher and the metainfo accepted by the
# freedesktop and AppStream validators, the launcher's media types those of
# the picture format registry, the icons, and the manual page.
#   install_test.sh <build folder> <desktop_files tool>
set -euo pipefail
build=$1
tool=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

# DESTDIR catches a file written to an absolute destination outside the prefix.
DESTDIR="$scratch/dest" cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
root="$scratch/dest$prefix"
outside=$(cd "$scratch/dest" && find . -type f | grep -v "^\.$prefix/" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

for f in bin/corvelane bin/corvelane-convert libexec/corvelane/corvelane-metafile-player share/corvelane/Corvelane.chm \
         share/applications/org.example.corvelane.desktop \
         share/metainfo/org.example.corvelane.metainfo.xml \
         share/man/man1/corvelane-convert.1 share/icons/hicolor/scalable/apps/corvelane.svg; do
  [ -s "$root/$f" ] || fail "missing $f"
done
[ -x "$root/bin/corvelane" ] && [ -x "$root/bin/corvelane-convert" ] && [ -x "$root/libexec/corvelane/corvelane-metafile-player" ] ||
  fail "the programs are not executable"
for size in 16 22 24 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/corvelane.png"
  [ -s "$png" ] || fail "missing the $size px icon"
  # Width and height of the PNG header, big-endian at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the $size px icon is $w x $h"
done
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/corvelane.svg" || fail "the scalable icon is no SVG"

desktop="$root/share/applications/org.example.corvelane.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the launcher"
appstreamcli validate --no-net "$root/share/metainfo/org.example.corvelane.metainfo.xml" ||
  fail "appstreamcli refused the metainfo"
for line in 'Exec=corvelane %f' 'Icon=corvelane' 'Categories=Graphics;RasterGraphics;Viewer;' \
            'Name=CORVELANE' 'GenericName=Picture Converter' "GenericName[fr]=Convertisseur d'images"; do
  grep -qxF "$line" "$desktop" || fail "the launcher lacks: $line"
done
grep -q '^Comment=' "$desktop" && grep -q '^Comment\[fr\]=' "$desktop" || fail "the launcher lacks a comment"

# The media types: each of the registry's, and none else.
expected=$("$tool" mime-check | tr '\n' ';') || fail "the registry reads extensions without a media type"
actual=$(sed -n 's/^MimeType=//p' "$desktop")
[ "$actual" = "$expected" ] || fail "MimeType=$actual, the registry reads $expected"
for type in image/jpeg image/png image/tiff image/gif; do
  case ";$actual" in *";$type;"*) ;; *) fail "MimeType lacks $type" ;; esac
done

# The manual page formats without a warning and documents the options.
page=$(MANWIDTH=80 man --warnings -l "$root/share/man/man1/corvelane-convert.1" 2>"$scratch/man.err")
[ ! -s "$scratch/man.err" ] || fail "man warns: $(cat "$scratch/man.err")"
for option in --jobs --keep-orientation --output-dir --format --dry-run --skip-existing --quiet --verbose --version \
    --files-from --null; do
  grep -q -- "$option" <<<"$page" || fail "the manual page lacks $option"
done

# The installed converter runs from its prefix.
# (Its whole answer first: grep -q would stop reading at the first match,
# and the converter's write into the closed pipe would fail the pipeline.)
help=$("$root/bin/corvelane-convert" --help) || fail "the installed converter does not run"
grep -q 'corvelane-convert' <<<"$help" || fail "the installed converter does not run"
# It plays metafiles with the player installed beside it, not the build's.
env -u CORVELANE_METAFILE_PLAYER "$root/bin/corvelane-convert" "$(dirname "$0")/../data/metafile/rect.wmf" \
  -o "$scratch/rect.png" || fail "the installed converter does not play a metafile"
[ -s "$scratch/rect.png" ] || fail "the installed converter wrote no picture of a metafile"
echo "installed and valid"

#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's system would meet it: the files it holds,
# its fields, lintian, the manual pages, desktop entry, metainfo and completion, and the
# programs run from the package unpacked into an empty root, finding the picture module there.
#   tests/check_package.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
fail() { echo "check_package: $*" >&2; exit 1; }

mkdir -p "$work"
deb=$("$source_dir/scripts/package.sh" "$work/build" | tail -1)
[ -f "$deb" ] || fail "no package built"
version=$(sed -n 's/^project(Orrisvanthel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$(basename "$deb")" = "orrisvanthel_${version}_amd64.deb" ] || fail "package named $(basename "$deb")"

# The files, exactly.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected="./usr/bin/orrisvanthel
./usr/bin/orrisvanthel-batch
./usr/lib/$multiarch/orrisvanthel/liborrisvanthel_picture.so
./usr/share/applications/orrisvanthel.desktop
./usr/share/bash-completion/completions/orrisvanthel-batch
./usr/share/doc/orrisvanthel/changelog.gz
./usr/share/doc/orrisvanthel/copyright
./usr/share/icons/hicolor/16x16/apps/orrisvanthel.png
./usr/share/icons/hicolor/32x32/apps/orrisvanthel.png
./usr/share/icons/hicolor/48x48/apps/orrisvanthel.png
./usr/share/icons/hicolor/64x64/apps/orrisvanthel.png
./usr/share/icons/hicolor/128x128/apps/orrisvanthel.png
./usr/share/icons/hicolor/256x256/apps/orrisvanthel.png
./usr/share/icons/hicolor/scalable/apps/orrisvanthel.svg
./usr/share/kio/servicemenus/orrisvanthel.desktop
./usr/share/nemo/actions/orrisvanthel.nemo_action
./usr/share/man/ja/man1/orrisvanthel-batch.1.gz
./usr/share/man/ja/man1/orrisvanthel.1.gz
./usr/share/man/man1/orrisvanthel-batch.1.gz
./usr/share/man/man1/orrisvanthel.1.gz
./usr/share/metainfo/io.github.orrisvanthel.Orrisvanthel.metainfo.xml"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$actual" = "$(echo "$expected" | sort)" ] || fail "the package holds:
$actual"

# Its fields.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fonts-ipafont-gothic libqt6gui6 libqt6widgets6 libjpeg62-turbo libpng16-16 libdeflate0 libwebp7 libwebpdemux2 libheif1 libjxl0.7 liblcms2-2 libtiff6; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
# EXIF is the program's own: no libexif.
[[ $depends != *libexif* ]] || fail "Depends holds libexif: $depends"
[[ $depends == *"libheif1 (>= 1.18)"* && $depends == *"libheif-plugin-aomenc"* ]] ||
  fail "Depends lacks libheif 1.18 and its AV1 encoder: $depends"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"

# lintian: no error and no warning.
findings=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || fail "lintian:
$findings"

# The package unpacked into an empty root.
root=$work/root
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/orrisvanthel-batch" --version)" = "orrisvanthel-batch $version" ] || fail "--version"
[ "$("$root/usr/bin/orrisvanthel" --version)" = "orrisvanthel $version" ] || fail "window --version"

# A picture only the picture module reads (PPM), converted by the unpacked program: the module
# must come from the unpacked tree.
run=$work/run
rm -rf "$run"
mkdir -p "$run/out"
cp "$source_dir/../shared/corpus/libtiff/rgb-3c-8b.ppm" "$run/sample.ppm"
(cd "$run" && LD_DEBUG=files LD_DEBUG_OUTPUT="$run/ld" QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/orrisvanthel-batch" -f png -o out sample.ppm >/dev/null) || fail "the unpacked program failed"
[ -f "$run/out/sample.png" ] || fail "no output"
grep -q "file=$root/usr/bin/../lib/$multiarch/orrisvanthel/liborrisvanthel_picture.so" "$run"/ld.* ||
  fail "the picture module was not loaded from the unpacked tree: $(grep -h picture "$run"/ld.* | head -3)"

# Manual pages render without a warning, as man renders them on a UTF-8 terminal.
for page in "$root"/usr/share/man/man1/*.1.gz "$root"/usr/share/man/ja/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -ww -z -man -Kutf8 -Tutf8 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
zcat "$root/usr/share/man/man1/orrisvanthel-batch.1.gz" | grep -q -- 'auto\\-orient' || fail "the manual page lacks --auto-orient"

desktop-file-validate "$root/usr/share/applications/orrisvanthel.desktop" || fail "desktop entry"
grep -q "^X-Orrisvanthel-Version=$version$" "$root/usr/share/applications/orrisvanthel.desktop" ||
  fail "desktop entry version"
# File managers offer the program for today's camera and web formats too.
for type in image/jpeg image/png image/webp image/heif image/heic image/avif image/jxl; do
  grep -q "^MimeType=.*$type;" "$root/usr/share/applications/orrisvanthel.desktop" || fail "desktop entry lacks $type"
done
# The presets a user asks for most, from the entry's menu; Nemo and Dolphin offer the program
# for the same pictures, and for folders.
for preset in web mail; do
  grep -q "^Exec=orrisvanthel --preset $preset %F$" "$root/usr/share/applications/orrisvanthel.desktop" ||
    fail "desktop entry lacks the $preset action"
done
types=$(sed -n 's/^MimeType=//p' "$root/usr/share/applications/orrisvanthel.desktop")
for menu in nemo/actions/orrisvanthel.nemo_action kio/servicemenus/orrisvanthel.desktop; do
  file=$root/usr/share/$menu
  grep -q "^Exec=orrisvanthel %F$" "$file" || fail "$menu: Exec"
  grep -Eq "^Mime[Tt]ypes?=${types}inode/directory;$" "$file" || fail "$menu: the picture types"
  grep -q "^Name=Convert with Orrisvanthel$" "$file" && grep -q "^Name\[ja\]=" "$file" || fail "$menu: names"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.orrisvanthel.Orrisvanthel.metainfo.xml" >/dev/null ||
  fail "metainfo"

# A software centre's catalogue keeps the app: composition needs an icon of at least 64x64.
compose=$work/compose
rm -rf "$compose"
report=$(cd "$work" && appstreamcli compose --no-net --no-color --print-report=full --origin=orrisvanthel \
  --result-root="$compose" "$root" 2>&1) || fail "appstreamcli compose: $report"
zcat "$compose/usr/share/swcatalog/xml/orrisvanthel.xml.gz" | grep -q '<id>io.github.orrisvanthel.Orrisvanthel</id>' ||
  fail "the catalogue dropped the app: $report"
for size in 64x64 128x128; do
  [ -f "$compose/usr/share/swcatalog/icons/orrisvanthel/$size/io.github.orrisvanthel.Orrisvanthel.png" ] ||
    fail "no $size icon in the catalogue: $report"
done

# Completion: the values of -f, and the options.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  completed=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_at() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _orrisvanthel_batch orrisvanthel-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"; echo "${COMPREPLY[*]}"; }
    complete_at orrisvanthel-batch -f ""
    complete_at orrisvanthel-batch -c ""
    complete_at orrisvanthel-batch --auto
  ' _ "$root/usr/share/bash-completion/completions/orrisvanthel-batch")
  # The formats as the tree's completion lists them (made from the registry, which a test keeps
  # it to).
  formats=$(sed -n "/-f | --format)/{n;s/.*-W '\([^']*\)'.*/\1/p;}" "$source_dir/resources/bash-completion/orrisvanthel-batch")
  [ -n "$formats" ] || fail "no format list in the completion"
  [ "$completed" = "$formats
asis full indexed bilevel
--auto-orient" ] || fail "completion gave: $completed"
fi
echo "check_package: $(basename "$deb") passes"

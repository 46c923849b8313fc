#!/usr/bin/env bash
# Every #include "folder/..." of the program's own code points along the layers:
#   image, io  <-  tiff  <-  codecs  <-  engine  <-  app  <-  cli, ui.
# Prints each include that points elsewhere and fails when there is one.
# Also fails when codecs/ or tiff/ defines a member of CDib.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [image]="image"
  [io]="io"
  [codecs]="codecs tiff image io"
  [tiff]="tiff image io"
  [engine]="engine codecs tiff image io"
  [app]="app engine codecs tiff image io"
  [cli]="cli app engine codecs tiff image io"
  [ui]="ui app engine codecs tiff image io"
)
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r hit; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "wrong-way include: $hit"
      status=1
    fi
  done < <(grep -Hn '#include "[a-z_]*/' "$layer"/*.cpp "$layer"/*.h 2>/dev/null || true)
done
# The image's own file methods are bound in engine/ alone: codecs/ and tiff/ offer free
# functions and define no member of CDib, so the bottom layer names no layer above it.
while IFS= read -r hit; do
  echo "CDib member defined outside engine/: $hit"
  status=1
done < <(grep -HnE '^[A-Za-z].*\bCDib::~?[A-Za-z_]+ *\(' codecs/*.cpp tiff/*.cpp 2>/dev/null || true)
# The engine asks the registry about formats: outside the registry (formats.cpp) and the image's
# binding to its files (dib_files.cpp), it includes no format module's own header and names no
# module and no output kind of one format.
modules=$(grep -l 'extern const CFormatModule' codecs/*.h | sed 's|^|#include "|; s|$|"|')
while IFS= read -r hit; do
  echo "format named in the engine: $hit"
  status=1
done < <(grep -HnF "$modules" engine/*.cpp engine/*.h 2>/dev/null | grep -vE '^engine/(formats|dib_files)\.cpp:' || true)
while IFS= read -r hit; do
  echo "format named in the engine: $hit"
  status=1
done < <(grep -HnE '\bFMT_[A-Z0-9]+_?[A-Z0-9_]*\b|\bk[A-Z][a-z]+Module\b|\bTIFF_[A-Z_]+\b' engine/*.cpp engine/*.h 2>/dev/null |
         grep -vE '^engine/(formats|dib_files)\.cpp:' | grep -v 'FMT_KIND_MASK' || true)
exit $status

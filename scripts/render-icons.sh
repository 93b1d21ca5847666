#!/bin/sh
# Renders the application icon's PNG sizes from its SVG into
# packaging/icons/hicolor/, where the install rules take them from. Run it
# after changing packaging/icons/org.velmora.Velmora.svg and commit the PNGs.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
cd "$(dirname "$0")/.."
svg=packaging/icons/org.velmora.Velmora.svg
for size in 16 22 24 32 48 64 128 256; do
  dir=packaging/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --format png "$svg" -o "$dir/org.velmora.Velmora.png"
done
echo "rendered $svg into packaging/icons/hicolor/"

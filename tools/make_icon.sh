#!/usr/bin/env bash
# Renders assets/icon/tollivan.svg into the six PNG frames and packs them into one ICO
# (PNG-compressed frames: 256, 128, 64, 48, 32, 16). Run again after changing the SVG;
# needs librsvg2-bin. The same frames are installed as the desktop entry's icons.
set -euo pipefail
cd "$(dirname "$0")/../assets/icon"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 256 128 64 48 32 16; do
  rsvg-convert -w "$size" -h "$size" tollivan.svg -o "$tmp/$size.png"
done
python3 - "$tmp" <<'PY'
import struct, sys, os
tmp = sys.argv[1]
sizes = [256, 128, 64, 48, 32, 16]
frames = [open(os.path.join(tmp, f"{s}.png"), "rb").read() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(frames))
offset = 6 + 16 * len(frames)
entries = b""
for s, data in zip(sizes, frames):
    dim = 0 if s == 256 else s  # 0 stands for 256 in an ICO directory
    entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open("tollivan.ico", "wb").write(header + entries + b"".join(frames))
PY
for size in 256 128 64 48 32 16; do
  mkdir -p "hicolor/${size}x${size}"
  cp "$tmp/$size.png" "hicolor/${size}x${size}/tollivan.png"
done
echo "wrote $(pwd)/tollivan.ico"

#!/usr/bin/env python3
"""Writes a C++ source that holds every file of a built front end.

Usage: embed_assets.py <built folder> <output .cpp> [function name]

The output defines tw::shell::<function name>() (embedded_assets() unless
named); each file becomes a string literal split into chunks (compilers limit
the length of one literal).
"""
import mimetypes
import os
import sys

MIME = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".json": "application/json",
}
CHUNK = 4000


def literal(data: bytes) -> str:
    parts = []
    for start in range(0, len(data), CHUNK):
        chunk = data[start:start + CHUNK]
        parts.append('"' + "".join(f"\\x{b:02x}" for b in chunk) + '"')
    return "\n".join(parts) if parts else '""'


def main() -> None:
    root, output = sys.argv[1], sys.argv[2]
    function = sys.argv[3] if len(sys.argv) > 3 else "embedded_assets"
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            full = os.path.join(folder, name)
            files.append(os.path.relpath(full, root).replace(os.sep, "/"))
    files.sort()
    out = ['#include "shellkit/assets.h"', "", "namespace tw::shell {", "namespace {", ""]
    for i, rel in enumerate(files):
        with open(os.path.join(root, rel), "rb") as f:
            data = f.read()
        out.append(f"constexpr char file_{i}[] =\n{literal(data)};")
    out += ["", "constexpr Asset assets[] = {"]
    for i, rel in enumerate(files):
        ext = os.path.splitext(rel)[1].lower()
        mime = MIME.get(ext) or mimetypes.guess_type(rel)[0] or "application/octet-stream"
        out.append(f'    {{"{rel}", "{mime}", {{file_{i}, sizeof(file_{i}) - 1}}}},')
    out += ["};", "", "}  // namespace", "",
            f"AssetBundle {function}() {{ return AssetBundle{{assets}}; }}", "",
            "}  // namespace tw::shell", ""]
    os.makedirs(os.path.dirname(output), exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(out))
    os.replace(tmp, output)


if __name__ == "__main__":
    main()

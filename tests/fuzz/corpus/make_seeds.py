#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from real inputs: the objects
in objects/ (made by the stage's compilers and assembler through ferrulecc),
command lines and response files as build tools write them, sources in
every byte-order mark, and a small DLL (images/, built from tinymod.c with
i686-w64-mingw32-gcc -shared -nostdlib -s ... -lkernel32) laid out as the
loader maps it. Inputs are laid out as the targets read them
(libFuzzer's FuzzedDataProvider: strings from the front, numbers from the
back). Run it after changing a target's input layout."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def text(value: str) -> bytes:
    return value.encode("latin-1")


def random_length(value: bytes) -> bytes:
    # A backslash is doubled; a backslash before another byte ends the string.
    return value.replace(b"\\", b"\\\\") + b"\\x"


def write(target: str, name: str, data: bytes) -> None:
    folder = HERE / target
    folder.mkdir(exist_ok=True)
    (folder / name).write_bytes(data)


COMMAND_LINES = [
    r'-c -Iinc -automake -DFAST=1 src\item.cpp src\stock.cpp src\main.cpp',
    r'-c -I"C:\Program Files\lib\include";inc -n"obj dir" -o"obj dir\x.obj" "src\a b.cpp"',
    r'ferrulecc.exe -q -w-par -D_DEBUG -pch=all.h -pchH -H="all.csm" -Hu @build.rsp',
    r'-c +nested.rsp "unterminated quote \" -tWM -v- -O2',
    r'-B -S -c -FIforced.h;more.h -verbose /q /c src\\x.cpp -autolib=out.lib -tlib',
    'line one\r\n  "-Dname=\\"quoted\\""  \t\x01\x7f -I\xe9t\xe9 \xff',
]

PATHS = [
    ("C:\\work\\project", ".cpp", "..\\inc\\..\\src\\.\\item.cpp"),
    ("C:\\", ".obj", "..\\..\\a/b//c\\"),
    ("\\\\server\\share\\dir", ".H", "..\\..\\..\\x.h"),
    ("D:\\a\\b\\", ".lib", "C:\\absolute\\path.lib"),
    ("", ".cpp", "\\rooted\\name.CPP"),
    ("C:\\\x83\\\x81\\", ".c", "\x83\\..\\\x95\\x.c"),
]

# A command line, then the response files r0.rsp, r1.rsp, ... behind 0x1E.
OPTION_INPUTS = [
    "-c -Iinc -DFAST=1 x.cpp @r0.rsp\x1e-w-par\r\n-Iother;more\r\ny.cpp\r\n",
    "+r0.rsp -o\"out dir\\x.obj\" x.cpp\x1e\xef\xbb\xbf-q +r1.rsp\x1e-DNESTED \"a b.cpp\"",
    "-pch=all.h -pchH -pchI=x.h;y.h -pchX=skip.cpp -H=all.csm -Hu a.cpp b.cpp",
    "-automake -autolib=out.lib -tlib -n obj -FIforced.h -verbose -B -S a.cpp b.obj",
    "@r0.rsp\x1e@r0.rsp +r0.rsp\x00\x00 -c",
    "/c /I\"C:\\Program Files\\inc\" \"-DX=\\\"q\\\"\" -- --help -? -h",
]

SOURCE = "int answer() { return 42; }\r\n"
ENCODINGS = [
    ("ansi", b"", "latin-1"),
    ("utf8", b"\xef\xbb\xbf", "utf-8"),
    ("utf16le", b"\xff\xfe", "utf-16-le"),
    ("utf16be", b"\xfe\xff", "utf-16-be"),
    ("utf32le", b"\xff\xfe\x00\x00", "utf-32-le"),
    ("utf32be", b"\x00\x00\xfe\xff", "utf-32-be"),
]


def mapped_image(dll: bytes) -> bytes:
    """The file as the loader lays it out: headers, then each section at its
    relative virtual address."""
    pe = struct.unpack_from("<I", dll, 60)[0]
    sections, optional_size = struct.unpack_from("<H", dll, pe + 6)[0], struct.unpack_from(
        "<H", dll, pe + 20)[0]
    image_size, header_size = struct.unpack_from("<II", dll, pe + 24 + 56)
    image = bytearray(image_size)
    image[:header_size] = dll[:header_size]
    table = pe + 24 + optional_size
    for i in range(sections):
        _, virtual_size, address, raw_size, raw_at = struct.unpack_from("<8sIIII", dll,
                                                                        table + 40 * i)
        size = min(raw_size, virtual_size or raw_size)
        image[address:address + size] = dll[raw_at:raw_at + size]
    return bytes(image)


def main() -> None:
    objects = sorted((HERE / "objects").glob("*.obj"))
    for path in objects:
        data = path.read_bytes()
        # The last byte picks the check: 0 staleness, 3 option records.
        write("omf", path.stem + "-stale", data + b"\x00")
        write("omf", path.stem + "-options",
              random_length(b'-c -I"inc" -DFAST=1 -w-par') + data + b"\x03")
        write("hash", path.stem, data)
    for i, line in enumerate(COMMAND_LINES):
        # The last byte picks ';' as the list delimiter.
        write("cmdline", "line%d" % i, text(line) + b"\x01")
        write("hash", "line%d" % i, text(line))
    for i, (base, ext, path) in enumerate(PATHS):
        data = random_length(text(base)) + random_length(text(ext)) + text(path)
        write("paths", "path%d" % i, data)
        write("paths_dbcs", "path%d" % i, data)
    for path in sorted((HERE / "images").glob("*.dll")):
        image = mapped_image(path.read_bytes())
        # Behind the image: the match-all flag, then the address looked for.
        for module in (b"kernel32.dll", b"KERNEL32.DLL", b"user32.dll"):
            write("pe", path.stem + "-" + module.decode().lower().replace(".", "_") +
                  ("-upper" if module.isupper() else ""),
                  random_length(module) + image + b"\x01" + b"\0\0\0\0")
    for i, value in enumerate(OPTION_INPUTS):
        write("options", "input%d" % i, text(value))
    for name, mark, codec in ENCODINGS:
        body = mark + SOURCE.encode(codec)
        write("inject", name, random_length(b'#include "forced.h"\r\n') + body)
        write("inject", name + "-plain", random_length(b"") + body)


if __name__ == "__main__":
    main()

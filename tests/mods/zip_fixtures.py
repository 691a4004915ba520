#!/usr/bin/env python3
"""Writes the ZIP archives the reader tests use into the folder given as the
only argument: round trips written by zipfile (with the expected bytes of
every entry beside them) and hand-built archives for the edge cases."""
import os
import random
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def raw_deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Bits:
    """Deflate bit order: values least-significant bit first, Huffman codes
    most-significant bit first."""

    def __init__(self):
        self.bits = []

    def value(self, v, n):
        for i in range(n):
            self.bits.append((v >> i) & 1)

    def code(self, c, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((c >> i) & 1)

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def bytes(self):
        self.align()
        return bytes(sum(b << i for i, b in enumerate(self.bits[k:k + 8])) for k in range(0, len(self.bits), 8))


def fixed_literal(b, sym):
    if sym < 144:
        b.code(0x30 + sym, 8)
    elif sym < 256:
        b.code(0x190 + sym - 144, 9)
    elif sym < 280:
        b.code(sym - 256, 7)
    else:
        b.code(0xC0 + sym - 280, 8)


def fixed_stream(symbols):
    """symbols: ints (literal/length) or ('d', n) for a 5-bit distance code."""
    b = Bits()
    b.value(1, 1)
    b.value(1, 2)
    for s in symbols:
        if isinstance(s, tuple):
            b.code(s[1], 5)
        else:
            fixed_literal(b, s)
    return b.bytes()


def dynamic_literals_only(emit_length_symbol):
    """A dynamic block whose distance code is empty. Literal/length lengths
    are 0, 1 or 2, sent through a code-length code of four 2-bit codes:
    0 -> 00, 1 -> 01, 2 -> 10, 18 -> 11."""
    b = Bits()
    b.value(1, 1)
    b.value(2, 2)
    lit = [0] * (258 if emit_length_symbol else 257)
    lit[65] = 2
    lit[256] = 1
    if emit_length_symbol:
        lit[257] = 2
    else:
        lit[66] = 2
    b.value(len(lit) - 257, 5)
    b.value(0, 5)          # one distance length
    b.value(18 - 4, 4)     # code-length lengths up to the one of symbol 1
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    cl = {0: 2, 1: 2, 2: 2, 18: 2}
    for sym in order[:18]:
        b.value(cl.get(sym, 0), 3)
    codes = {0: 0, 1: 1, 2: 2, 18: 3}
    lengths = lit + [0]
    i = 0
    while i < len(lengths):
        if lengths[i] == 0:
            run = 0
            while i + run < len(lengths) and lengths[i + run] == 0 and run < 138:
                run += 1
            if run >= 11:
                b.code(codes[18], 2)
                b.value(run - 11, 7)
                i += run
                continue
        b.code(codes[lengths[i]], 2)
        i += 1
    # literal code: 256 -> 0, 65 -> 10, 66 or 257 -> 11
    if emit_length_symbol:
        b.code(0b10, 2)
        b.code(0b11, 2)
    else:
        for ch in b"ABBA":
            b.code(0b10 if ch == 65 else 0b11, 2)
    b.code(0, 1)
    return b.bytes()


def repeat_without_previous():
    b = Bits()
    b.value(1, 1)
    b.value(2, 2)
    b.value(0, 5)
    b.value(0, 5)
    b.value(0, 4)          # four code-length lengths: 16, 17, 18, 0
    for v in (1, 0, 0, 1):
        b.value(v, 3)
    b.code(1, 1)           # symbol 16 first: nothing to repeat
    b.value(0, 2)
    return b.bytes()


def stored_block(payload, nlen=None):
    b = Bits()
    b.value(1, 1)
    b.value(0, 2)
    head = b.bytes()
    n = len(payload)
    return head + struct.pack("<HH", n, (~n & 0xFFFF) if nlen is None else nlen) + payload


def archive(entries, comment=b"", count=None, cd_offset=None, cd_size=None, tail=b""):
    """entries: dicts with name (bytes), data (bytes) and optional method,
    flags, crc, csize, usize, local_offset, local_signature."""
    body = b""
    central = b""
    for e in entries:
        name = e["name"]
        data = e.get("data", b"")
        method = e.get("method", 0)
        crc = e.get("crc", zlib.crc32(e.get("content", data)))
        csize = e.get("csize", len(data))
        usize = e.get("usize", len(e.get("content", data)))
        offset = len(body)
        sig = e.get("local_signature", 0x04034B50)
        body += struct.pack("<IHHHHHIIIHH", sig, 20, e.get("flags", 0), method, 0, 0, crc, csize, usize,
                            len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e.get("flags", 0), method, 0, 0, crc,
                               csize, usize, len(name), 0, 0, 0, 0, 0, e.get("local_offset", offset)) + name
    n = len(entries) if count is None else count
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central) if cd_size is None else cd_size,
                      len(body) if cd_offset is None else cd_offset, len(comment)) + comment
    return body + central + end + tail


# Round trips through zipfile: stored, every deflate level, empty files,
# 1 MiB of random bytes, a directory and a backslash name.
rng = random.Random(1234)
text = b"".join(b"line %d of a mod package file\n" % i for i in range(4000))
contents = [("stored.txt", text, zipfile.ZIP_STORED, None)]
contents += [("level%d.txt" % lv, text, zipfile.ZIP_DEFLATED, lv) for lv in range(10)]
contents += [("empty_stored.bin", b"", zipfile.ZIP_STORED, None), ("empty_deflated.bin", b"", zipfile.ZIP_DEFLATED, 6)]
contents += [("random.bin", rng.randbytes(1 << 20), zipfile.ZIP_DEFLATED, 6)]
contents += [("nested/dir\\file.txt", b"backslash name\n", zipfile.ZIP_DEFLATED, 9)]
os.makedirs(os.path.join(out, "roundtrip.expect"), exist_ok=True)
with zipfile.ZipFile(os.path.join(out, "roundtrip.zip"), "w") as z:
    z.writestr(zipfile.ZipInfo("nested/"), b"")
    for i, (name, data, method, level) in enumerate(contents):
        z.writestr(zipfile.ZipInfo(name), data, compress_type=method, compresslevel=level)
        write(os.path.join("roundtrip.expect", str(i + 1)), data)

one = [{"name": b"a.txt", "data": b"hello"}]
write("short.zip", archive(one)[:21])
write("comment_65535.zip", archive(one, comment=b"c" * 65535))
write("end_too_far.zip", archive(one, comment=b"c" * 65535) + b"x")
write("entries_4097.zip", archive(one, count=4097))
write("directory_past_end.zip", archive(one, cd_size=4096))
write("directory_wraps_32_bits.zip", archive(one, cd_offset=0xFFFFFFF0, cd_size=0x20))
write("record_missing.zip", archive(one, count=2))
write("encrypted_method_12.zip", archive([{"name": b"a", "data": b"x", "flags": 1, "method": 12}]))
write("method_12.zip", archive([{"name": b"a", "data": b"x", "method": 12}]))
truncated = bytearray(archive(one))
struct.pack_into("<H", truncated, 40 + 28, 60000)   # the name runs past the image
write("name_truncated.zip", bytes(truncated))
for tag, name in [("dotdot", b"../x"), ("absolute", b"/x"), ("backslash_root", b"\\x"), ("drive", b"C:x"),
                  ("up_to_dot", b"a/.."), ("double_slash_dir", b"a//"), ("name_513", b"a" * 513),
                  ("empty_name", b""), ("bad_utf8", b"bad\xffname"), ("control_byte", b"bad\x01name")]:
    write("unsafe_%s.zip" % tag, archive([{"name": name, "data": b""}]))
write("names_accepted.zip", archive([{"name": b"a/../b", "data": b"1"}, {"name": b"dir\\file", "data": b"2"},
                                     {"name": b"d/", "data": b""}, {"name": b"n" * 512, "data": b""},
                                     {"name": "caf\u00e9.txt".encode(), "data": b"3"}]))
write("sizes_at_limit.zip", archive([{"name": b"a", "data": b"", "usize": (1 << 28) - 1},
                                     {"name": b"b", "data": b"", "usize": 1}]))
write("sizes_over_limit.zip", archive([{"name": b"a", "data": b"", "usize": 1 << 28},
                                       {"name": b"b", "data": b"", "usize": 1}]))

hello = b"hello world, hello world"
write("stored_short.zip", archive([{"name": b"s", "data": hello[:-1], "content": hello}]))
write("deflate_long.zip", archive([{"name": b"d", "method": 8, "data": raw_deflate(hello), "content": hello[:-1]}]))
write("deflate_short.zip", archive([{"name": b"d", "method": 8, "data": raw_deflate(hello[:-1]), "content": hello}]))
write("deflate_truncated.zip", archive([{"name": b"d", "method": 8, "data": raw_deflate(hello)[:-2],
                                         "content": hello}]))
b3 = Bits()
b3.value(1, 1)
b3.value(3, 2)
write("block_type_3.zip", archive([{"name": b"t", "method": 8, "data": b3.bytes(), "content": b"A"}]))
for d in (30, 31):
    write("distance_%d.zip" % d, archive([{"name": b"x", "method": 8,
                                           "data": fixed_stream([65, 257, ("d", d), 256]), "content": b"AAAA"}]))
for s in (286, 287):
    write("length_%d.zip" % s, archive([{"name": b"x", "method": 8, "data": fixed_stream([65, s, ("d", 0), 256]),
                                         "content": b"AAAA"}]))
write("distance_before_start.zip", archive([{"name": b"x", "method": 8,
                                             "data": fixed_stream([65, 257, ("d", 1), 256]), "content": b"AAAA"}]))
write("overlapping_copy.zip", archive([{"name": b"x", "method": 8,
                                        "data": fixed_stream([65, 66, 258, ("d", 1), 256]), "content": b"ABABAB"}]))
write("stored_block.zip", archive([{"name": b"x", "method": 8, "data": stored_block(b"raw"), "content": b"raw"}]))
write("stored_block_bad_nlen.zip", archive([{"name": b"x", "method": 8, "data": stored_block(b"raw", 0x1234),
                                             "content": b"raw"}]))
write("dynamic_no_distances.zip", archive([{"name": b"x", "method": 8, "data": dynamic_literals_only(False),
                                            "content": b"ABBA"}]))
write("dynamic_no_distances_length.zip", archive([{"name": b"x", "method": 8, "data": dynamic_literals_only(True),
                                                   "content": b"AAAA"}]))
write("repeat_without_previous.zip", archive([{"name": b"x", "method": 8, "data": repeat_without_previous(),
                                               "content": b"A"}]))
flipped = bytearray(hello)
flipped[3] ^= 0x10
write("flipped_bit.zip", archive([{"name": b"f", "data": bytes(flipped), "crc": zlib.crc32(hello)}]))
write("local_signature.zip", archive([{"name": b"a", "data": b"x", "local_signature": 0x12345678}]))
write("local_past_end.zip", archive([{"name": b"a", "data": b"x", "local_offset": 0xFFFFFFF0}]))
write("payload_past_end.zip", archive([{"name": b"a", "data": b"x", "csize": 0xFFFFFFFF, "usize": 1}]))

# Mod packages for the install tests, targeting the test catalog's SHA-1.
SHA1 = "0123456789abcdef0123456789abcdef01234567"


def manifest(version, pid="pkg"):
    return ('format_version = 1\nid = "%s"\nversion = "%s"\nname = "Package"\n'
            '[[target]]\ngame_id = "quelmarch-us"\nrom_sha1 = "%s"\n'
            '[[feature]]\nid = "feat"\nname = "Feature"\n'
            '[[option]]\nfeature = "feat"\nid = "level"\nlabel = "Level"\ntype = "integer"\n'
            'min = 0\nmax = 10\nstep = 5\ndefault = 5\n' % (pid, version, SHA1)).encode()


def package(name, files, raw=None):
    path = os.path.join(out, name)
    if raw is not None:
        write(name, raw)
        return
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in files:
            z.writestr(entry, data)


package("pkg-1.0.gbamod", [("manifest.toml", manifest("1.0")), ("data/", b""), ("data/readme.txt", b"one")])
package("pkg-2.0.gbamod", [("manifest.toml", manifest("2.0"))])
package("nested.gbamod", [("pkg/manifest.toml", manifest("1.0"))])
package("malformed.gbamod", [("manifest.toml", b"format_version = 1\nid = \"pkg\"\n"), ("data.bin", b"x" * 100)])
package("dotdot-version.gbamod", [("manifest.toml", manifest(".."))])
package("slip.gbamod", None, raw=archive([{"name": b"manifest.toml", "data": manifest("3.0")},
                                          {"name": b"../evil.txt", "data": b"evil"}]))
bad = b"payload that is not what the checksum says"
package("corrupt.gbamod", None, raw=archive([{"name": b"manifest.toml", "data": manifest("3.0")},
                                             {"name": b"data.bin", "data": bad, "crc": zlib.crc32(bad) ^ 1}]))
# Extracted to the normalised path: a/../b.txt lands as b.txt.
package("normalised.gbamod", None, raw=archive([{"name": b"manifest.toml", "data": manifest("4.0")},
                                                {"name": b"a/../b.txt", "data": b"b"}]))

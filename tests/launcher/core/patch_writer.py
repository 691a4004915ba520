"""Writes IPS and BPS patches for the launcher tests, independently of the reader.

ips OUT [--ips32] [--no-eof] RECORD...   RECORD is OFFSET:HEXDATA or OFFSET:run:LENGTH:BYTE (numbers in hex)
bps SOURCE TARGET OUT                    SourceRead where the bytes agree, TargetCopy for repeated bytes,
                                         TargetRead otherwise
bps-header OUT SOURCE_SIZE TARGET_SIZE   only the header of a patch with valid checksums (no actions)
"""
import sys
import zlib


def number(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value == 0:
            out.append(0x80 | byte)
            return bytes(out)
        out.append(byte)
        value -= 1


def finish_bps(body, source):
    body += zlib.crc32(source).to_bytes(4, "little")
    return body


def write_bps(source, target):
    body = bytearray(b"BPS1") + number(len(source)) + number(len(target)) + number(0)
    i = 0
    target_cursor = 0
    while i < len(target):
        if i < len(source) and source[i] == target[i]:
            j = i
            while j < len(target) and j < len(source) and source[j] == target[j]:
                j += 1
            body += number(((j - i - 1) << 2) | 0)
            i = j
            continue
        if i > 0 and target[i] == target[i - 1]:
            j = i
            while j < len(target) and target[j] == target[i - 1] and not (j < len(source) and source[j] == target[j]):
                j += 1
            start = i - 1
            delta = start - target_cursor
            body += number(((j - i - 1) << 2) | 3)
            body += number((abs(delta) << 1) | (1 if delta < 0 else 0))
            target_cursor = start + (j - i)
            i = j
            continue
        body += number((0 << 2) | 1) + bytes([target[i]])
        i += 1
    body += zlib.crc32(source).to_bytes(4, "little")
    body += zlib.crc32(bytes(target)).to_bytes(4, "little")
    body += zlib.crc32(bytes(body)).to_bytes(4, "little")
    return bytes(body)


def main(argv):
    if argv[0] == "ips":
        out, rest = argv[1], argv[2:]
        ips32 = "--ips32" in rest
        eof = "--no-eof" not in rest
        width = 4 if ips32 else 3
        data = bytearray(b"IPS32" if ips32 else b"PATCH")
        for record in (r for r in rest if not r.startswith("--")):
            parts = record.split(":")
            data += int(parts[0], 16).to_bytes(width, "big")
            if parts[1] == "run":
                data += (0).to_bytes(2, "big") + int(parts[2], 16).to_bytes(2, "big") + bytes([int(parts[3], 16)])
            else:
                payload = bytes.fromhex(parts[1])
                data += len(payload).to_bytes(2, "big") + payload
        if eof:
            data += b"EEOF" if ips32 else b"EOF"
        open(out, "wb").write(data)
    elif argv[0] == "bps":
        source = open(argv[1], "rb").read()
        target = open(argv[2], "rb").read()
        open(argv[3], "wb").write(write_bps(source, target))
    elif argv[0] == "bps-header":
        body = bytearray(b"BPS1") + number(int(argv[2])) + number(int(argv[3])) + number(0)
        body += zlib.crc32(b"").to_bytes(4, "little") + (0).to_bytes(4, "little")
        body += zlib.crc32(bytes(body)).to_bytes(4, "little")
        open(argv[1], "wb").write(bytes(body))


main(sys.argv[1:])

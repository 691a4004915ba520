#!/usr/bin/env python3
"""Finishes a raw guest image made by objcopy.

cart RAW OUT TITLE   writes the cartridge header (entry branch at 0, title,
                     game code, fixed byte 0x96 at 0xB2, complement at 0xBD)
bios RAW OUT         checks the BIOS image is exactly 16,384 bytes
"""
import sys

HEADER_SIZE = 0xC0
BIOS_SIZE = 16384


def header_complement(image):
    return (-(sum(image[0xA0:0xBD]) + 0x19)) & 0xFF


def finish_cart(raw, title):
    image = bytearray(raw)
    if len(image) < HEADER_SIZE:
        image.extend(bytes(HEADER_SIZE - len(image)))
    # Entry: ARM "b 0x080000C0", the first instruction after the header.
    image[0:4] = (0xEA000000 | ((HEADER_SIZE - 8) >> 2)).to_bytes(4, "little")
    name = title.upper().encode("ascii", "replace")[:12]
    image[0xA0:0xAC] = name.ljust(12, b"\0")
    image[0xAC:0xB0] = b"HRWF"   # game code
    image[0xB0:0xB2] = b"01"     # maker code
    image[0xB2] = 0x96           # fixed value
    image[0xB3:0xBD] = bytes(10) # unit, device, reserved, version
    image[0xBD] = header_complement(image)
    image[0xBE:0xC0] = bytes(2)
    # Pad to a whole number of words.
    image.extend(bytes(-len(image) % 4))
    return bytes(image)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("cart", "bios"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "rb") as f:
        raw = f.read()
    if argv[1] == "cart":
        if len(argv) != 5:
            sys.stderr.write(__doc__)
            return 2
        out = finish_cart(raw, argv[4])
    else:
        if len(raw) != BIOS_SIZE:
            sys.stderr.write("bios image is %d bytes, expected %d\n" % (len(raw), BIOS_SIZE))
            return 1
        out = raw
    with open(argv[3], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

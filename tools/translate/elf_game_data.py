#!/usr/bin/env python3
"""Game data for harrowfen_translate from a guest image's ELF file.

Every function symbol (STT_FUNC, bit 0 set for Thumb) and every other label
in code becomes a [[function]]; the state of a plain label is that of the
mapping symbol ($a, $t) before it, and labels in data ($d) are left out. Code
linked to IWRAM but stored in ROM (VMA 0x03..., load address in ROM) becomes
one fixed [[ram_copy]] for the section and a relocatable [[ram_copy]] for each
run of code in it (and in EWRAM).

    elf_game_data.py IMAGE.elf OUT.toml [--bios] [--exclude=NAME,NAME...]

With --bios the image is linked at 0 and only [[function]] records are
written. --exclude leaves the named functions out and writes an [[exclude]]
record for each (a product that does not cover them); a RAM section holding
one gets no [[ram_copy]].
"""
import struct
import sys

SHF_EXECINSTR = 4
STT_FUNC = 2
ROM_BASE = 0x08000000


def read_elf(path):
    data = open(path, 'rb').read()
    if data[:6] != b'\x7fELF\x01\x01':
        raise SystemExit(f'{path}: not a little-endian ELF32 file')
    phoff, shoff = struct.unpack_from('<II', data, 28)
    phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from('<HHHHH', data, 42)
    sections = []
    for i in range(shnum):
        name, kind, flags, addr, offset, size, link, _info, _align, entsize = struct.unpack_from(
            '<IIIIIIIIII', data, shoff + i * shentsize)
        sections.append(dict(name=name, type=kind, flags=flags, addr=addr, offset=offset, size=size,
                             link=link, entsize=entsize))
    strtab = sections[shstrndx]

    def cstr(table, at):
        start = table['offset'] + at
        return data[start:data.index(b'\0', start)].decode()

    for s in sections:
        s['name'] = cstr(strtab, s['name'])
    segments = []
    for i in range(phnum):
        kind, offset, vaddr, paddr, filesz = struct.unpack_from('<IIIII', data, phoff + i * phentsize)
        if kind == 1:
            segments.append((offset, vaddr, paddr, filesz))
    for s in sections:
        s['lma'] = s['addr']
        for offset, vaddr, paddr, filesz in segments:
            if s['type'] != 8 and offset <= s['offset'] < offset + filesz:
                s['lma'] = paddr + (s['offset'] - offset)
    symbols = []
    for s in sections:
        if s['type'] != 2:
            continue
        names = sections[s['link']]
        for at in range(s['offset'], s['offset'] + s['size'], 16):
            name, value, size, info, _other, shndx = struct.unpack_from('<IIIBBH', data, at)
            if shndx == 0 or shndx >= len(sections):
                continue
            symbols.append(dict(name=cstr(names, name), value=value, size=size, type=info & 0xF, section=shndx))
    return sections, symbols


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    elf, out = sys.argv[1], sys.argv[2]
    bios = '--bios' in sys.argv[3:]
    excluded = set()
    for arg in sys.argv[3:]:
        if arg.startswith('--exclude='):
            excluded.update(n for n in arg[len('--exclude='):].split(',') if n)
    sections, symbols = read_elf(elf)
    functions = {}   # address -> (thumb, name)
    exclusions = {}  # address -> name
    code_runs = {}   # section index -> sorted [(address, kind)] of code starts and data starts
    for index, section in enumerate(sections):
        if not section['flags'] & SHF_EXECINSTR or section['size'] == 0:
            continue
        mapping = sorted((s['value'], s['name'][1]) for s in symbols
                         if s['section'] == index and s['name'][:2] in ('$a', '$t', '$d'))
        code_runs[index] = mapping

        def state_at(address):
            state = None
            for at, kind in mapping:
                if at > address:
                    break
                state = kind
            return state

        for s in symbols:
            if s['section'] != index or s['name'].startswith(('$', '.', '__')) or not s['name']:
                continue
            if s['type'] == STT_FUNC:
                address, thumb = s['value'] & ~1, bool(s['value'] & 1)
            elif s['type'] == 0:
                kind = state_at(s['value'])
                if kind not in ('a', 't'):
                    continue
                address, thumb = s['value'], kind == 't'
            else:
                continue
            if s['name'] in excluded:
                exclusions[address] = s['name']
            elif address not in functions:
                functions[address] = (thumb, s['name'])

    lines = [f'# Game data of {elf.rsplit("/", 1)[-1]}, derived from its symbols.', '']
    for address in sorted(functions):
        if address in exclusions:
            continue
        thumb, name = functions[address]
        lines += ['[[function]]', f'address = 0x{address:08X}', f'thumb = {"true" if thumb else "false"}',
                  f'name = "{name}"', '']
    for address in sorted(exclusions):
        lines += ['[[exclude]]', f'address = 0x{address:08X}', f'reason = "{exclusions[address]} left out"', '']
    for index, section in enumerate(sections):
        region = section['addr'] >> 24
        if bios or index not in code_runs or region not in (2, 3) or section['lma'] < ROM_BASE:
            continue
        start, end = section['addr'], section['addr'] + section['size']
        offset = section['lma'] - section['addr'] - ROM_BASE
        # A section with a function left out is left to the running program
        # whole: its copies in RAM are not translated either.
        if any(start <= a < end for a in exclusions):
            continue
        if region == 3:
            size = (section['size'] + 3) & ~3
            lines += ['[[ram_copy]]', f'address = 0x{start:08X}', f'image_offset = 0x{start + offset:X}',
                      f'size = 0x{size:X}', 'kind = "fixed"', '']
        # Runs of one state between the section's mapping symbols and labels.
        cuts = sorted(set([a for a, _ in code_runs[index]] + [a for a in functions if start <= a < end] + [end]))
        for i, at in enumerate(cuts[:-1]):
            kinds = [k for a, k in code_runs[index] if a <= at]
            if not kinds or kinds[-1] == 'd':
                continue
            thumb = functions[at][0] if at in functions else kinds[-1] == 't'
            size = (cuts[i + 1] - at) & ~(1 if thumb else 3)
            if size == 0:
                continue
            lines += ['[[ram_copy]]', f'address = 0x{at:08X}', f'image_offset = 0x{at + offset:X}',
                      f'size = 0x{size:X}', f'thumb = {"true" if thumb else "false"}', 'kind = "relocatable"', '']
    open(out, 'w').write('\n'.join(lines))


main()

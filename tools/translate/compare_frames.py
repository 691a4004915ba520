#!/usr/bin/env python3
"""Runs a translated product and the forced interpreter side by side, frame
by frame, and reports the first frame whose picture or state differs.

Usage:
  compare_frames.py PROGRAM --rom ROM --bios BIOS --frames N
                    [--save SAV] [--product-env NAME=VALUE]... [--folder DIR]

PROGRAM is a product's program (a Harrowfen program with a translated
product). Two copies run under the loopback debug server (--tcp), each in
its own folder under DIR: the product as it is, and the same program with
TOLVANE_FORCE_INTERP=1. Both run with the misses bridged and no heals
(TOLVANE_SELFHEAL_RECOMPILE=0), no idle elision and the cartridge clock held
still, as GameProductRun runs them; --product-env adds to the product's
side only. Each starts from a copy of SAV when given, else with no save.

After each frame both are asked for the picture (hashed here) and the state
hash (work RAM, VRAM, palette, OAM and the cycle count). The report: the
first frame that differs and in what, how many frames' pictures and states
are equal, the product's misses (bridged entries, failed heals) and the
share of the reference's guest instructions the product ran translated.
Exit status 0 when every frame is equal, 1 when one differs, 2 on an error.
"""
import argparse
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT = 120.0
LISTENING = "native: tcp_debug_server listening on 127.0.0.1:"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Side:
    """One program under the debug server."""

    def __init__(self, name, program, args, env, folder):
        self.name = name
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.port = free_port()
        self.out_path = os.path.join(folder, "out.txt")
        self.err_path = os.path.join(folder, "err.txt")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([program, "--tcp", str(self.port)] + args, cwd=folder, env=env,
                                            stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self.sock = None
        self.buffer = b""

    def connect(self):
        deadline = time.time() + TIMEOUT
        while True:
            with open(self.out_path, errors="replace") as f:
                if LISTENING + str(self.port) in f.read():
                    break
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.name}: the program ended ({self.process.returncode}): {self.errors()}")
            if time.time() > deadline:
                raise RuntimeError(f"{self.name}: the debug server did not start")
            time.sleep(0.05)
        self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT)

    def errors(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()[-2000:]

    def send(self, request):
        self.sock.sendall((json.dumps(request) + "\n").encode())

    def reply(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError(f"{self.name}: the server closed the connection: {self.errors()}")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        answer = json.loads(line)
        if not answer.get("ok", False):
            raise RuntimeError(f"{self.name}: {line.decode(errors='replace')}")
        return answer

    def close(self):
        try:
            if self.sock:
                self.send({"cmd": "quit"})
                self.sock.close()
            self.process.wait(timeout=30)
        except Exception:
            self.process.kill()
            self.process.wait()


def ask_both(sides, request):
    """The same request to both, answered side by side."""
    for side in sides:
        side.send(request)
    return [side.reply() for side in sides]


def frame_outcome(sides):
    states = ask_both(sides, {"cmd": "state_hash"})
    pictures = ask_both(sides, {"cmd": "screenshot"})
    return [(hashlib.sha1(p["data"].encode()).hexdigest(), s) for p, s in zip(pictures, states)]


STATE_PARTS = ("iwram", "ewram", "vram", "pal", "oam", "cycles")


def compare(program, rom, bios, frames, save, product_env, folder):
    base = dict(os.environ)
    base.update({"TOLVANE_IDLE_ELISION": "0", "TOLVANE_SELFHEAL_RECOMPILE": "0", "SARVIK_RTC_EPOCH": "1700000000"})
    base.pop("TOLVANE_FORCE_INTERP", None)
    product = dict(base, **product_env)
    reference = dict(base, TOLVANE_FORCE_INTERP="1")
    sha1 = hashlib.sha1(open(rom, "rb").read()).hexdigest()
    sides = []
    for name, env in (("product", product), ("interpreter", reference)):
        where = os.path.join(folder, name)
        if save:
            os.makedirs(where, exist_ok=True)
            shutil.copyfile(save, os.path.join(where, "game.sav"))
        args = ["--bios", bios, "--bios-hle", "--rom", rom, "--rom-sha1", sha1,
                "--save", os.path.join(where, "game.sav")]
        sides.append(Side(name, program, args, env, where))
    try:
        for side in sides:
            side.connect()
        first = None
        pictures_equal = states_equal = 0
        for frame in range(1, frames + 1):
            for answer in ask_both(sides, {"cmd": "run_frames", "n": 1}):
                if answer.get("frames") != 1:
                    raise RuntimeError(f"frame {frame} did not run: {answer}")
            (picture_a, state_a), (picture_b, state_b) = frame_outcome(sides)
            picture_same = picture_a == picture_b
            state_same = state_a["hash"] == state_b["hash"]
            pictures_equal += picture_same
            states_equal += state_same
            if first is None and not (picture_same and state_same):
                parts = [p for p in STATE_PARTS if state_a[p] != state_b[p]]
                first = (frame, ([] if picture_same else ["picture"]) + parts)
        # The interpreter's count of the instructions it ran is every guest
        # instruction of the run; the product's, those it bridged.
        misses, reference = ask_both(sides, {"cmd": "misses"})
        total = reference.get("interpreted_insns", 0)
    finally:
        for side in sides:
            side.close()
    return first, pictures_equal, states_equal, misses, total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--rom", required=True)
    parser.add_argument("--bios", required=True)
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--save")
    parser.add_argument("--product-env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--folder", help="where the two runs keep their files (default: a temporary folder)")
    o = parser.parse_args()
    if o.frames < 1:
        parser.error("--frames must be at least 1")
    product_env = {}
    for item in o.product_env:
        name, equals, value = item.partition("=")
        if not name or not equals:
            parser.error(f"--product-env takes NAME=VALUE, not {item!r}")
        product_env[name] = value
    folder = o.folder or tempfile.mkdtemp(prefix="compare_frames.")
    try:
        first, pictures, states, misses, total = compare(os.path.abspath(o.program), os.path.abspath(o.rom),
                                                         os.path.abspath(o.bios), o.frames,
                                                         o.save and os.path.abspath(o.save), product_env, folder)
    except (OSError, RuntimeError, ValueError) as e:
        print(f"compare_frames: {e}", file=sys.stderr)
        return 2
    finally:
        if not o.folder:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"frames: {o.frames}")
    print(f"pictures equal: {pictures}")
    print(f"states equal: {states}")
    print("first difference: " + (f"frame {first[0]} ({', '.join(first[1])})" if first else "none"))
    listed = misses.get("misses", [])
    failed = [m for m in listed if m.get("failed") or m.get("heal_failed")]
    print(f"misses: {misses.get('distinct_misses', len(listed))} distinct, "
          f"{sum(m.get('bridged', 0) for m in listed)} bridged entries, {misses.get('failed', len(failed))} failed heals")
    interpreted = misses.get("interpreted_insns", 0)
    if total:
        print(f"translated: {100.0 * (1 - interpreted / total):.2f} % of {total} guest instructions "
              f"({interpreted} bridged)")
    return 0 if first is None else 1


if __name__ == "__main__":
    sys.exit(main())

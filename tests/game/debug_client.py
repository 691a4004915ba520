#!/usr/bin/env python3
"""A small client of the loopback debug server for the program tests.

Usage: debug_client.py PORT SCRIPT. SCRIPT is a JSON list of steps; the
results (one per step) are printed as a JSON list. Every socket operation is
bounded by a timeout, so a server that stops answering fails the step
instead of hanging the test.

Steps:
  {"send": LINE}              one request, one reply line
  {"pipeline": [LINES]}       all lines in one send, one reply per line
  {"flood": N}                N bytes without a line feed: the reply line,
                              then whether the server closed the connection
  {"abandon": LINE}           send, then disconnect before the reply is read
  {"until_closed": TEXT}      send TEXT as is, read every line until the close
  {"reconnect": true}         a new connection
  {"sleep": SECONDS}
  {"until": LINE, "has": [TEXTS], "within": SECONDS}
                              LINE again every 50 ms until its reply contains
                              every TEXT or SECONDS pass: the last reply
"""
import json
import socket
import sys
import time

TIMEOUT = 60.0


def connect(port):
    deadline = time.time() + TIMEOUT
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
            return s
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.05)


class Connection:
    def __init__(self, port):
        self.sock = connect(port)
        self.buffer = b""

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                rest, self.buffer = self.buffer, b""
                return rest.decode("utf-8", "replace") if rest else None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def closed(self):
        try:
            return self.sock.recv(1) == b""
        except OSError:
            return True

    def close(self):
        self.sock.close()


def main():
    port = int(sys.argv[1])
    with open(sys.argv[2]) as f:
        steps = json.load(f)
    conn = Connection(port)
    results = []
    for step in steps:
        try:
            if "send" in step:
                conn.sock.sendall(step["send"].encode("utf-8") + b"\n")
                results.append(conn.line())
            elif "pipeline" in step:
                conn.sock.sendall(b"".join(l.encode("utf-8") + b"\n" for l in step["pipeline"]))
                results.append([conn.line() for _ in step["pipeline"]])
            elif "flood" in step:
                conn.sock.sendall(b"a" * step["flood"])
                reply = conn.line()
                results.append({"reply": reply, "closed": conn.closed()})
            elif "abandon" in step:
                conn.sock.sendall(step["abandon"].encode("utf-8") + b"\n")
                conn.close()
                time.sleep(0.3)
                conn = Connection(port)
                results.append("abandoned")
            elif "until_closed" in step:
                conn.sock.sendall(step["until_closed"].encode("utf-8"))
                lines = []
                while (l := conn.line()) is not None:
                    lines.append(l)
                results.append(lines)
            elif "reconnect" in step:
                conn.close()
                conn = Connection(port)
                results.append("reconnected")
            elif "until" in step:
                deadline = time.time() + step.get("within", TIMEOUT)
                while True:
                    conn.sock.sendall(step["until"].encode("utf-8") + b"\n")
                    reply = conn.line()
                    if reply is None or all(t in reply for t in step["has"]) or time.time() > deadline:
                        break
                    time.sleep(0.05)
                results.append(reply)
            elif "sleep" in step:
                time.sleep(step["sleep"])
                results.append("slept")
        except OSError as e:
            results.append(None)  # the connection is gone
    conn.close()
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()

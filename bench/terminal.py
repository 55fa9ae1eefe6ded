#!/usr/bin/env python3
"""Terminal throughput and keystroke echo through quorlex-ipc on the loopback test host.

Run by bench/terminal.sh (which starts the host); not a test. Prints the output rate of
`cat` of an 8 MiB file as a ratio to the reader's designed ceiling of 8192 bytes per
10 ms, the reader's cycle (bytes per read, time per cycle beyond its 10 ms sleep), and the
keystroke-to-echo time (median and 95th percentile)."""
import json
import os
import queue
import random
import statistics
import subprocess
import sys
import threading
import time

CEILING_BYTES_PER_S = 8192 / 0.010
FILE_BYTES = 8 * 1024 * 1024
KEYSTROKES = int(os.environ.get("KEYSTROKES", "200"))


class Ipc:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.lines = queue.Queue()
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), json.loads(line)))

    def send(self, cmd, **args):
        msg_id = self.next_id
        self.next_id += 1
        self.proc.stdin.write((json.dumps({"id": msg_id, "cmd": cmd, "args": args}) + "\n").encode())
        return msg_id

    def call(self, cmd, **args):
        msg_id = self.send(cmd, **args)
        while True:
            _, msg = self.lines.get(timeout=60)
            if msg.get("id") == msg_id:
                if "err" in msg:
                    sys.exit(f"{cmd}: {msg['err']}")
                return msg["ok"]

    def output_until(self, needle, session, cycles=None):
        """(time of the event that completed `needle`, bytes of output seen); each event's
        arrival time and size go to `cycles` when given (one event is one read of the reader)."""
        seen = ""
        total = 0
        while True:
            at, msg = self.lines.get(timeout=120)
            if msg.get("event") == "ssh-output:" + session:
                size = len(msg["payload"].encode())
                total += size
                if cycles is not None:
                    cycles.append((at, size))
                seen = (seen + msg["payload"])[-4096:]
                if needle in seen:
                    return at, total


def report_cycles(cycles):
    """The reader's cycle as the client sees it: bytes per read, and the time from one read's
    event to the next (10 ms of sleep plus the lock, the read, the emit and the sleep's overshoot)."""
    steady = cycles[1:-1]  # the first and the last read are parts of a cycle
    if len(steady) < 10:
        return
    sizes = sorted(size for _, size in steady)
    gaps = sorted((b[0] - a[0]) * 1000 for a, b in zip(steady, steady[1:]))
    full = sum(1 for size in sizes if size >= 8192 - 3) / len(sizes)
    pct = lambda xs, q: xs[min(len(xs) - 1, int(len(xs) * q))]
    print(f"reader cycles: {len(steady)} reads; bytes per read median {statistics.median(sizes):.0f},"
          f" p5 {pct(sizes, 0.05)}; full reads {full:.0%}")
    print(f"cycle time: median {statistics.median(gaps):.2f} ms, p95 {pct(gaps, 0.95):.2f} ms;"
          f" beyond the 10 ms sleep (lock + read + emit + overshoot): median"
          f" {statistics.median(gaps) - 10:.2f} ms")


def main():
    ipc = Ipc(sys.argv[1])
    session = "bench"
    ipc.call("start_ssh_session", sessionId=session, ip=os.environ["QUORLEX_TEST_SSH_HOST"],
             user=os.environ["QUORLEX_TEST_SSH_USER"], privateKey=os.environ["QUORLEX_TEST_SSH_KEY_ED25519"])
    path = "/tmp/quorlex-bench-terminal"
    ipc.call("exec_ssh_command", sessionId=session,
             command=f"head -c {FILE_BYTES} /dev/urandom | base64 -w 99 | head -c {FILE_BYTES} > {path}")
    ipc.call("send_ssh_input", sessionId=session, input="stty -echo; echo READY-$((1+1))\n")
    ipc.output_until("READY-2", session)

    start = time.monotonic()
    ipc.call("send_ssh_input", sessionId=session, input=f"cat {path}; echo END-$((2+2))\n")
    cycles = []
    end, received = ipc.output_until("END-4", session, cycles)
    seconds = end - start
    rate = received / seconds
    print(f"terminal output: {received} bytes of cat in {seconds:.2f}s = {rate / 1048576:.2f} MiB/s"
          f" = {rate / CEILING_BYTES_PER_S:.2f} x the reader ceiling (8192 B / 10 ms)")
    report_cycles(cycles)

    ipc.call("send_ssh_input", sessionId=session, input="stty echo; rm -f " + path + "; cat\n")
    time.sleep(0.5)
    while not ipc.lines.empty():
        ipc.lines.get()
    delays = []
    for i in range(KEYSTROKES):
        key = "abcdefghijklmnopqrstuvwxyz"[i % 26]
        # Typing is not in step with the reader's polls.
        time.sleep(random.uniform(0.005, 0.05))
        sent = time.monotonic()
        ipc.send("send_ssh_input", sessionId=session, input=key)
        at, _ = ipc.output_until(key, session)
        delays.append((at - sent) * 1000)
        if i % 50 == 49:
            ipc.send("send_ssh_input", sessionId=session, input="\n")
            ipc.output_until("\n", session)
    delays.sort()
    p95 = delays[int(len(delays) * 0.95) - 1]
    print(f"keystroke to echo over {len(delays)} keys: median {statistics.median(delays):.1f} ms,"
          f" p95 {p95:.1f} ms (reader poll 10 ms)")
    ipc.call("close_ssh_session", sessionId=session)
    ipc.proc.stdin.close()
    ipc.proc.wait(timeout=30)


if __name__ == "__main__":
    main()

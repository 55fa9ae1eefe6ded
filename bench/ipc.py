"""A quorlex-ipc process for the benches: one call at a time, its answer awaited."""
import json
import os
import subprocess


class Ipc:
    def __init__(self, binary, data_dir):
        env = dict(os.environ, XDG_DATA_HOME=data_dir)
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.next_id = 1

    def call(self, cmd, **args):
        ident = self.next_id
        self.next_id += 1
        self.process.stdin.write((json.dumps({"id": ident, "cmd": cmd, "args": args}) + "\n").encode())
        self.process.stdin.flush()
        while True:
            line = json.loads(self.process.stdout.readline())
            if line.get("id") == ident:
                if "err" in line:
                    raise RuntimeError(f"{cmd}: {line['err']}")
                return line["ok"]

    def peak_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.process.stdin.close()
        self.process.wait()

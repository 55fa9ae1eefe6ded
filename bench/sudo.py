"""Times the sudo save and the sudo upload of quorlex-ipc builds side by side (see sudo.sh).
Not a test."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from ipc import Ipc

builds = sys.argv[1:]  # this build first, then the baseline
host = os.environ["QUORLEX_TEST_SSH_HOST"]
user = os.environ["QUORLEX_TEST_SSH_SUDO_USER"]
password = os.environ["QUORLEX_TEST_SSH_PASSWORD"]
runs = int(os.environ.get("RUNS", "20"))

work = tempfile.mkdtemp(prefix="quorlex-bench-sudo.")
os.chmod(work, 0o755)
content = os.urandom(4096)
local = os.path.join(work, "upload.bin")
with open(local, "wb") as f:
    f.write(content)


# Each build writes a root file of its own, five folders deep in folders of root's
# (/tmp/<work>/t<n>/a/b/app.conf).
targets = []
for n in range(len(builds)):
    folder = os.path.join(work, f"t{n}", "a", "b")
    os.makedirs(folder)
    target = os.path.join(folder, "app.conf")
    with open(target, "wb") as f:
        f.write(b"old")
    os.chmod(target, 0o640)
    targets.append(target)

ipcs = [Ipc(binary, os.path.join(work, f"data{n}")) for binary in builds]
for ipc in ipcs:
    ipc.call("start_ssh_session", sessionId="bench", ip=host, user=user, password=password)
times = [{"save": [], "upload": []} for _ in builds]
numbers = list(content)
# Rounds take turns between the builds, so that the machine's noise falls on both alike.
for _ in range(runs):
    for n, ipc in enumerate(ipcs):
        start = time.monotonic()
        ipc.call("sftp_write_sudo", sessionId="bench", path=targets[n], content=numbers)
        times[n]["save"].append(time.monotonic() - start)
        start = time.monotonic()
        ipc.call("sftp_upload_sudo", sessionId="bench", localPath=local, remotePath=targets[n])
        times[n]["upload"].append(time.monotonic() - start)
        with open(targets[n], "rb") as f:
            if f.read() != content:
                sys.exit(f"{builds[n]}: the target differs from the upload")
        if os.stat(targets[n]).st_mode & 0o7777 != 0o640:
            sys.exit(f"{builds[n]}: the target lost its mode")
for ipc in ipcs:
    ipc.close()
shutil.rmtree(work)

print(f"sudo save and sudo upload of a 4 KiB file five folders deep, median of {runs}")
medians = [{op: statistics.median(t[op]) for op in t} for t in times]
for n, binary in enumerate(builds):
    label = "this build" if n == 0 else "baseline"
    line = f"{label:10}  save {medians[n]['save'] * 1000:7.1f} ms  upload {medians[n]['upload'] * 1000:7.1f} ms"
    if n > 0:
        line += (f"   ratio this/baseline: save {medians[0]['save'] / medians[n]['save']:.2f}"
                 f"  upload {medians[0]['upload'] / medians[n]['upload']:.2f}")
    print(line)

"""Times SFTP transfers of quorlex-ipc against `sftp -b` (see sftp.sh). Not a test."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from ipc import Ipc

ipc_binary = sys.argv[1]
host = os.environ["QUORLEX_TEST_SSH_HOST"]
user = os.environ["QUORLEX_TEST_SSH_USER"]
key = os.environ["QUORLEX_TEST_SSH_KEY_ED25519"]
big_mib = int(os.environ.get("SIZE_MIB", "256"))

work = tempfile.mkdtemp(prefix="quorlex-bench-sftp.")
os.chmod(work, 0o755)


def timed(action):
    start = time.monotonic()
    action()
    return time.monotonic() - start


def sftp_batch(commands):
    batch = os.path.join(work, "batch")
    with open(batch, "w") as f:
        f.write("\n".join(commands) + "\n")
    subprocess.run(["sftp", "-q", "-b", batch, "-i", key, "-o", "StrictHostKeyChecking=no",
                    "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", f"{user}@{host}"],
                   check=True, stdout=subprocess.DEVNULL)


def same_tree(a, b):
    return subprocess.run(["diff", "-r", a, b], stdout=subprocess.DEVNULL).returncode == 0


# The files: one large file and a tree of small ones in a few dozen folders.
big = os.path.join(work, "big.bin")
with open(big, "wb") as f:
    for _ in range(big_mib):
        f.write(os.urandom(1 << 20))
tree = os.path.join(work, "tree")
rng = random.Random(7)
files = 0
for d in range(40):
    folder = os.path.join(tree, f"d{d:02}", f"sub{d % 3}")
    os.makedirs(folder)
    for n in range(75):
        with open(os.path.join(folder, f"f{n:03}.txt"), "wb") as f:
            f.write(os.urandom(rng.randint(1024, 16384)))
        files += 1

ipc = Ipc(ipc_binary, os.path.join(work, "data"))
ipc.call("start_ssh_session", sessionId="bench", ip=host, user=user, privateKey=key)
remote = ipc.call("exec_ssh_command", sessionId="bench", command="mktemp -d").strip()

results = {}
results["put"] = (
    timed(lambda: ipc.call("sftp_upload", sessionId="bench", localPath=big, remotePath=remote + "/q.bin")),
    timed(lambda: sftp_batch([f"put {big} {remote}/o.bin"])))
results["get"] = (
    timed(lambda: ipc.call("sftp_download", sessionId="bench", remotePath=remote + "/q.bin",
                           localPath=os.path.join(work, "q.bin"))),
    timed(lambda: sftp_batch([f"get {remote}/o.bin {work}/o.bin"])))
peak = ipc.peak_kib()
for copy in ("q.bin", "o.bin"):
    if not subprocess.run(["cmp", "-s", big, os.path.join(work, copy)]).returncode == 0:
        sys.exit(f"{copy} differs from the source")
results["put -r"] = (
    timed(lambda: ipc.call("sftp_upload", sessionId="bench", localPath=tree, remotePath=remote + "/qtree")),
    timed(lambda: sftp_batch([f"put -r {tree} {remote}/otree"])))
results["get -r"] = (
    timed(lambda: ipc.call("sftp_download", sessionId="bench", remotePath=remote + "/qtree",
                           localPath=os.path.join(work, "qtree"))),
    timed(lambda: sftp_batch([f"get -r {remote}/otree {work}/otree"])))
for copy in ("qtree", "otree"):
    if not same_tree(tree, os.path.join(work, copy)):
        sys.exit(f"{copy} differs from the source tree")
ipc.call("exec_ssh_command", sessionId="bench", command=f"rm -rf -- '{remote}'")
ipc.close()
shutil.rmtree(work)

print(f"files: one of {big_mib} MiB; a tree of {files} files of 1 to 16 KiB in 80 folders")
for name, (ours, reference) in results.items():
    what = f"{big_mib} MiB file" if not name.endswith("-r") else "tree"
    print(f"{name:7} {what:13} quorlex {ours:6.2f}s  sftp -b {reference:6.2f}s  ratio {ours / reference:.2f}")
print(f"peak memory of quorlex-ipc during the {big_mib} MiB transfers: {peak // 1024} MiB"
      f" = {peak / (big_mib * 1024):.3f} x the file size")

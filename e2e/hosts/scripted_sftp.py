#!/usr/bin/python3
"""A small SFTP (version 3) server with a fixed tree, for the second kind of test host.

It speaks the protocol on standard input and output, as sshd's sftp subsystem, and sends
what a hostile or odd host may send: names that climb out of a folder ("../x"), absolute
names, a NUL inside a name, and attributes without permissions or size.

    /dotdot/    "../x"                      a file
    /absolute/  "/tmp/quorlex-scripted-abs"  a file
    /nul/       "a\\0b"                      a file
    /bare/      "plain"                     no attributes at all
    /noattrs    a file of 100000 bytes whose stat reply carries no attributes
    /endless/   new names on every READDIR, never the end of the folder
Every other folder also lists "." and "..". Anything else is answered "no such file"; requests
that change something, "operation unsupported".
"""
import struct
import sys

FXP_INIT, FXP_VERSION = 1, 2
FXP_OPEN, FXP_CLOSE, FXP_READ = 3, 4, 5
FXP_LSTAT, FXP_FSTAT = 7, 8
FXP_OPENDIR, FXP_READDIR = 11, 12
FXP_REALPATH, FXP_STAT = 16, 17
FXP_STATUS, FXP_HANDLE, FXP_DATA, FXP_NAME, FXP_ATTRS = 101, 102, 103, 104, 105

OK, EOF, NO_SUCH_FILE, UNSUPPORTED = 0, 1, 2, 8
ATTR_SIZE, ATTR_PERMISSIONS = 0x1, 0x4
DIR_MODE, FILE_MODE = 0o040755, 0o100644

CONTENT = {
    b"/noattrs": bytes(i % 251 for i in range(100000)),
    b"/dotdot/../x": b"climbed\n",
    b"/absolute//tmp/quorlex-scripted-abs": b"absolute\n",
    b"/nul/a\0b": b"nul\n",
    b"/bare/plain": b"plain\n",
}
ENDLESS = b"/endless"
ENDLESS_BATCH = 2000
FOLDERS = {
    b"/": [(b"dotdot", DIR_MODE, 0), (b"absolute", DIR_MODE, 0), (b"nul", DIR_MODE, 0), (b"bare", DIR_MODE, 0),
           (b"noattrs", None, None)],
    b"/dotdot": [(b"../x", FILE_MODE, 8)],
    b"/absolute": [(b"/tmp/quorlex-scripted-abs", FILE_MODE, 9)],
    b"/nul": [(b"a\0b", FILE_MODE, 4)],
    b"/bare": [(b"plain", None, None)],
}


def attrs(mode, size):
    flags, body = 0, b""
    if size is not None:
        flags |= ATTR_SIZE
        body += struct.pack(">Q", size)
    if mode is not None:
        flags |= ATTR_PERMISSIONS
        body += struct.pack(">I", mode)
    return struct.pack(">I", flags) + body


def string(data):
    return struct.pack(">I", len(data)) + data


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def u32(self):
        (value,) = struct.unpack_from(">I", self.data, self.at)
        self.at += 4
        return value

    def u64(self):
        (value,) = struct.unpack_from(">Q", self.data, self.at)
        self.at += 8
        return value

    def string(self):
        n = self.u32()
        value = self.data[self.at:self.at + n]
        self.at += n
        return value


def read_exact(n):
    data = b""
    while len(data) < n:
        piece = sys.stdin.buffer.read(n - len(data))
        if not piece:
            return None
        data += piece
    return data


def send(kind, body):
    sys.stdout.buffer.write(struct.pack(">IB", len(body) + 1, kind) + body)
    sys.stdout.buffer.flush()


def status(request, code):
    send(FXP_STATUS, struct.pack(">II", request, code) + string(b"") + string(b""))


def stat_of(path):
    if path in FOLDERS or path == ENDLESS:
        return attrs(DIR_MODE, 0)
    if path == b"/noattrs":
        return attrs(None, None)
    if path in CONTENT:
        return attrs(FILE_MODE, len(CONTENT[path]))
    return None


def main():
    handles, next_handle = {}, 0
    while True:
        head = read_exact(5)
        if head is None:
            return
        length, kind = struct.unpack(">IB", head)
        r = Reader(read_exact(length - 1) or b"")
        if kind == FXP_INIT:
            send(FXP_VERSION, struct.pack(">I", 3))
            continue
        request = r.u32()
        if kind in (FXP_STAT, FXP_LSTAT):
            found = stat_of(r.string())
            if found is None:
                status(request, NO_SUCH_FILE)
            else:
                send(FXP_ATTRS, struct.pack(">I", request) + found)
        elif kind == FXP_REALPATH:
            path = r.string()
            send(FXP_NAME, struct.pack(">II", request, 1) + string(path) + string(path) + attrs(None, None))
        elif kind in (FXP_OPEN, FXP_OPENDIR):
            path = r.string()
            table = CONTENT if kind == FXP_OPEN else FOLDERS
            if path not in table and not (kind == FXP_OPENDIR and path == ENDLESS):
                status(request, NO_SUCH_FILE)
                continue
            handle = b"h%d" % next_handle
            next_handle += 1
            entries = None
            if kind == FXP_OPENDIR:
                entries = 0 if path == ENDLESS else [(b".", DIR_MODE, 0), (b"..", DIR_MODE, 0)] + FOLDERS[path]
            handles[handle] = (path, entries)
            send(FXP_HANDLE, struct.pack(">I", request) + string(handle))
        elif kind == FXP_READ:
            handle, offset, size = r.string(), r.u64(), r.u32()
            path, _ = handles.get(handle, (None, None))
            data = CONTENT.get(path, b"")[offset:offset + size]
            if data:
                send(FXP_DATA, struct.pack(">I", request) + string(data))
            else:
                status(request, EOF)
        elif kind == FXP_READDIR:
            handle = r.string()
            path, entries = handles.get(handle, (None, None))
            if isinstance(entries, int):
                handles[handle] = (path, entries + ENDLESS_BATCH)
                names = (string(b"f%09d" % n) * 2 + attrs(FILE_MODE, 0) for n in range(entries, entries + ENDLESS_BATCH))
                send(FXP_NAME, struct.pack(">II", request, ENDLESS_BATCH) + b"".join(names))
                continue
            if not entries:
                status(request, EOF)
                continue
            handles[handle] = (path, [])
            body = struct.pack(">II", request, len(entries))
            for name, mode, size in entries:
                body += string(name) + string(name) + attrs(mode, size)
            send(FXP_NAME, body)
        elif kind == FXP_FSTAT:
            path, _ = handles.get(r.string(), (None, None))
            found = stat_of(path) if path is not None else None
            if found is None:
                status(request, NO_SUCH_FILE)
            else:
                send(FXP_ATTRS, struct.pack(">I", request) + found)
        elif kind == FXP_CLOSE:
            handles.pop(r.string(), None)
            status(request, OK)
        else:
            status(request, UNSUPPORTED)


if __name__ == "__main__":
    main()

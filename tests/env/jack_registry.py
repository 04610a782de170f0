#!/usr/bin/env python3
"""The JACK servers' registry of this machine: its slots, and those of servers that are gone.

Every JACK server of the machine, whoever started it, takes one of the registry's eight slots
as it starts and gives it back as it ends. A server that never ends properly (ended with
SIGKILL, crashed) keeps its slot, and JACK takes such a slot back only for a new server of the
same name: a few of those and no further server starts ("Too many servers already active",
then "Failed to open server").

  jack_registry.py list      one line per slot in use: its process id, "running" or "gone",
                             and the server's name
  jack_registry.py reclaim   frees the slots of servers whose process is gone (as JACK itself
                             does for a name it starts again), then prints how many slots are
                             free

It changes the registry only under JACK's own lock, only when the registry has the layout it
knows, and only for a slot whose process no longer exists; anything else it leaves as it is.
"""
import ctypes
import errno
import mmap
import os
import stat
import struct
import sys

REGISTRY = "/dev/shm/jack-shm-registry"   # JACK's POSIX shared memory "/jack-shm-registry"
MAGIC = 0x4A41434B                         # "JACK"
HEADER = struct.Struct("=6I")              # magic, protocol, type, size, header length, entry length
SLOTS = 8
NAME_BYTES = 257                           # the server's name as "jack-UID:NAME:", zero-terminated
SLOT_BYTES = 264                           # its process id, the name, padded to a multiple of 4
SLOTS_END = HEADER.size + SLOTS * SLOT_BYTES
LOCK_KEY = 0x282929                        # the System V semaphore JACK locks the registry with

IPC_CREAT, IPC_EXCL, SEM_UNDO = 0o1000, 0o2000, 0x1000


class SemBuf(ctypes.Structure):
    _fields_ = [("sem_num", ctypes.c_ushort), ("sem_op", ctypes.c_short), ("sem_flg", ctypes.c_short)]


libc = ctypes.CDLL(None, use_errno=True)
libc.semget.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
libc.semop.argtypes = [ctypes.c_int, ctypes.POINTER(SemBuf), ctypes.c_size_t]


def lock_id():
    """JACK's registry lock, made as JACK makes it when no JACK program has made it yet."""
    sem = libc.semget(LOCK_KEY, 0, 0)
    if sem != -1:
        return sem
    sem = libc.semget(LOCK_KEY, 1, IPC_CREAT | IPC_EXCL | 0o666)
    if sem != -1:
        op = SemBuf(0, 1, 0)
        if libc.semop(sem, ctypes.byref(op), 1) != 0:
            raise OSError(ctypes.get_errno(), "cannot set up the JACK registry lock")
        return sem
    if ctypes.get_errno() == errno.EEXIST:
        sem = libc.semget(LOCK_KEY, 0, 0)
        if sem != -1:
            return sem
    raise OSError(ctypes.get_errno(), "cannot reach the JACK registry lock")


def change_lock(sem, step):
    op = SemBuf(0, step, SEM_UNDO)   # undone by the system should this process end holding it
    while libc.semop(sem, ctypes.byref(op), 1) != 0:
        if ctypes.get_errno() != errno.EINTR:
            raise OSError(ctypes.get_errno(), "cannot take or give back the JACK registry lock")


def running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True   # another user's process
    return True


def slots(view):
    """(index, process id, name) of each slot in use."""
    for i in range(SLOTS):
        at = HEADER.size + i * SLOT_BYTES
        pid = struct.unpack_from("=i", view, at)[0]
        if pid != 0:
            name = bytes(view[at + 4:at + 4 + NAME_BYTES]).split(b"\0", 1)[0].decode("utf-8", "replace")
            yield i, pid, name


def known_layout(view):
    if len(view) < SLOTS_END:
        return False
    magic, _, _, size, header_length, _ = HEADER.unpack_from(view, 0)
    return magic == MAGIC and header_length == SLOTS_END and size == len(view)


def main(command):
    if command not in ("list", "reclaim"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        fd = os.open(REGISTRY, os.O_RDWR | os.O_NOFOLLOW | os.O_NONBLOCK)
    except FileNotFoundError:
        if command == "reclaim":
            print(SLOTS)   # no JACK server has run here yet
        return 0
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            print("jack_registry: %s is not a regular file; left as it is" % REGISTRY, file=sys.stderr)
            return 1
        view = mmap.mmap(fd, 0)
    finally:
        os.close(fd)

    if not known_layout(view):
        print("jack_registry: the registry's layout is not the one this script knows; left as it is", file=sys.stderr)
        return 1

    if command == "list":
        for _, pid, name in slots(view):
            print("%d %s %s" % (pid, "running" if running(pid) else "gone", name))
        return 0

    sem = lock_id()
    change_lock(sem, -1)
    try:
        for i, pid, name in slots(view):
            if not running(pid):
                at = HEADER.size + i * SLOT_BYTES
                view[at:at + SLOT_BYTES] = bytes(SLOT_BYTES)
                print("jack_registry: freed the slot of %s (process %d, gone)" % (name, pid), file=sys.stderr)
        free = SLOTS - sum(1 for _ in slots(view))
    finally:
        view.flush()
        change_lock(sem, 1)
    print(free)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) == 2 else ""))

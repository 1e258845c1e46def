# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
"""The one reader of /proc/PID/stat, as bytes: a process's name may hold
any byte but NUL and "/" (our own tests make such names), and may itself
hold ")" and spaces, so the fields after it are found from its last ")".

    stat(pid) -> Stat or None (the process has gone, or cannot be read)
    processes() -> every process that can be read, as Stat
    shown(raw) -> raw bytes as printable ASCII, each other byte "?"
"""
import os
from typing import NamedTuple, Optional


class Stat(NamedTuple):
    pid: int
    name: bytes  # as the kernel keeps it, at most 15 bytes
    state: bytes  # b"R", b"S", b"Z", ...
    ppid: int
    pgrp: int
    session: int
    start: int  # clock ticks after boot: with pid, names one process


def parse(pid: int, raw: bytes) -> Optional[Stat]:
    """The fields of one stat file's bytes, or None where they are not in
    its form."""
    open_at, close_at = raw.find(b"("), raw.rfind(b")")
    if open_at < 0 or close_at < open_at:
        return None
    fields = raw[close_at + 2 :].split(b" ")
    try:
        return Stat(pid, raw[open_at + 1 : close_at], fields[0], int(fields[1]), int(fields[2]),
                    int(fields[3]), int(fields[19]))
    except (IndexError, ValueError):
        return None


def stat(pid: int, proc: str = "/proc") -> Optional[Stat]:
    try:
        with open(f"{proc}/{pid}/stat", "rb") as f:
            raw = f.read(4096)
    except OSError:
        return None
    return parse(pid, raw)


def processes(proc: str = "/proc"):
    for entry in os.listdir(proc):
        if entry.isdigit():
            found = stat(int(entry), proc)
            if found is not None:
                yield found


def shown(raw: bytes) -> str:
    return "".join(chr(b) if 0x20 <= b < 0x7F else "?" for b in raw)

# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
"""syscall_filter.py [--fd N]: the seccomp filter of a rebuild's build, as
the BPF program that bwrap's --seccomp reads, made by libseccomp from the
table below and written to standard output, or to descriptor N.

The filter is for x86_64. A call of any other ABI kills the process: the
i386 one (int 0x80) and x32 (a number with bit 30 set). Of the x86_64
calls, each that the table refuses fails with EPERM, each that it names
absent fails with ENOSYS, as the kernel answers a call that it does not
have, and a few are allowed for some arguments alone. Every other call
goes through.

Ends with 0 once the whole program is written, with 1 where it cannot be
made or written (libseccomp's Python module, Debian's python3-seccomp,
missing, say), and with 2 on a usage error; each message goes to standard
error.
"""

import errno
import os
import sys

ALLOWED = "allowed"
REFUSED = "refused"
ABSENT = "absent"
BY_ARGUMENT = "allowed for some arguments"

# Every x86_64 call that a decision is made for, by name, grouped by what
# the calls do. A call that is in none of these is one that no one has
# decided on yet: the table's test fails for it until someone does.
_ALLOWED = """
    read write open close stat fstat lstat poll lseek mmap mprotect munmap brk
    rt_sigaction rt_sigprocmask rt_sigreturn pread64 pwrite64 readv writev
    access pipe select sched_yield mremap msync mincore madvise shmctl shmdt
    dup dup2 pause nanosleep getitimer alarm setitimer getpid sendfile
    connect accept sendto recvfrom sendmsg recvmsg shutdown bind listen
    getsockname getpeername setsockopt getsockopt fork vfork execve exit wait4
    kill uname semget semop semctl msgget msgsnd msgrcv msgctl fcntl flock
    fsync fdatasync truncate ftruncate getdents getcwd chdir fchdir rename
    mkdir rmdir creat link unlink symlink readlink chmod fchmod chown fchown
    lchown umask gettimeofday getrlimit getrusage sysinfo times getuid getgid
    setuid setgid geteuid getegid setpgid getppid getpgrp setsid setreuid
    setregid getgroups setgroups setresuid getresuid setresgid getresgid
    getpgid setfsuid setfsgid getsid capget capset rt_sigpending
    rt_sigtimedwait rt_sigqueueinfo rt_sigsuspend sigaltstack utime mknod
    ustat statfs fstatfs sysfs getpriority setpriority sched_setparam
    sched_getparam sched_setscheduler sched_getscheduler sched_get_priority_max
    sched_get_priority_min sched_rr_get_interval mlock munlock mlockall
    munlockall prctl arch_prctl setrlimit sync gettid readahead
    setxattr lsetxattr fsetxattr getxattr lgetxattr fgetxattr listxattr
    llistxattr flistxattr removexattr lremovexattr fremovexattr tkill time
    futex sched_setaffinity sched_getaffinity io_setup io_destroy io_getevents
    io_submit io_cancel epoll_create remap_file_pages getdents64
    set_tid_address restart_syscall semtimedop fadvise64 timer_create
    timer_settime timer_gettime timer_getoverrun timer_delete clock_gettime
    clock_getres clock_nanosleep exit_group epoll_wait epoll_ctl tgkill utimes
    mbind set_mempolicy get_mempolicy mq_open mq_unlink mq_timedsend
    mq_timedreceive mq_notify mq_getsetattr waitid ioprio_set ioprio_get
    inotify_init inotify_add_watch inotify_rm_watch migrate_pages openat
    mkdirat mknodat fchownat futimesat newfstatat unlinkat renameat linkat
    symlinkat readlinkat fchmodat faccessat pselect6 ppoll set_robust_list
    get_robust_list splice tee sync_file_range vmsplice move_pages utimensat
    epoll_pwait signalfd timerfd_create eventfd fallocate timerfd_settime
    timerfd_gettime accept4 signalfd4 eventfd2 epoll_create1 dup3 pipe2
    inotify_init1 preadv pwritev rt_tgsigqueueinfo recvmmsg fanotify_mark
    prlimit64 syncfs sendmmsg getcpu sched_setattr sched_getattr renameat2
    seccomp getrandom execveat membarrier mlock2 copy_file_range preadv2
    pwritev2 pkey_mprotect pkey_alloc pkey_free statx io_pgetevents rseq
    pidfd_send_signal close_range openat2 faccessat2 epoll_pwait2
    landlock_create_ruleset landlock_add_rule landlock_restrict_self
    process_mrelease futex_waitv set_mempolicy_home_node cachestat fchmodat2
    map_shadow_stack futex_wake futex_wait futex_requeue
    lsm_get_self_attr lsm_set_self_attr lsm_list_modules mseal
    setxattrat getxattrat listxattrat removexattrat file_getattr file_setattr
    uretprobe uprobe
"""

# What a compile never needs, each with why it is refused.
_REFUSED = (
    # Reaching into another process: its memory, its descriptors, its state.
    "ptrace process_vm_readv process_vm_writev kcmp pidfd_open pidfd_getfd process_madvise",
    # The kernel's keyrings, which outlive the build.
    "add_key request_key keyctl",
    # Mounts and the root, old API and new: statmount and listmount show
    # the machine's mounts.
    "mount umount2 pivot_root chroot open_tree open_tree_attr move_mount fsopen fsconfig"
    " fsmount fspick mount_setattr statmount listmount",
    # New namespaces and joining others.
    "unshare setns",
    # Another kernel, kernel modules.
    "kexec_load kexec_file_load init_module delete_module finit_module",
    # Programs run by the kernel, its counters, faults served by user space:
    # the usual ways into a kernel bug.
    "bpf perf_event_open userfaultfd io_uring_setup io_uring_enter io_uring_register",
    # Files by handle, which get past the folders above them, and watching
    # the whole file system.
    "name_to_handle_at open_by_handle_at fanotify_init",
    # The machine's log, accounting, quotas, swap, power, names, ports and
    # clock.
    "syslog acct quotactl quotactl_fd lookup_dcookie swapon swapoff reboot sethostname"
    " setdomainname iopl ioperm adjtimex settimeofday clock_settime clock_adjtime",
    # An old way to load a library, hanging up the terminal, and segments
    # of its own in the descriptor table, which only 16-bit code needs.
    "uselib vhangup modify_ldt",
    # Memory that no file bounds: the tmpfs's size bounds a file's pages.
    "memfd_create memfd_secret shmget shmat",
)

# Calls that the kernel no longer has, refused with the ENOSYS that it
# gives: the same answer whatever kernel runs the build. clone3 is absent
# too, so that the C library falls back to clone, whose flags a filter can
# read (clone3's are behind a pointer).
_ABSENT = """
    create_module get_kernel_syms query_module nfsservctl getpmsg putpmsg
    afs_syscall tuxcall security vserver _sysctl epoll_ctl_old epoll_wait_old
    set_thread_area get_thread_area clone3
"""

# Calls allowed for some arguments alone: the rules are in _argument_rules.
_BY_ARGUMENT = "socket socketpair clone ioctl personality"

# The calls that libseccomp 2.5.4, Debian 12's, has no name for, by their
# numbers in the kernel's x86_64 table.
NUMBERED = {
    "uretprobe": 335,
    "uprobe": 336,
    "statmount": 457,
    "listmount": 458,
    "lsm_get_self_attr": 459,
    "lsm_set_self_attr": 460,
    "lsm_list_modules": 461,
    "mseal": 462,
    "setxattrat": 463,
    "getxattrat": 464,
    "listxattrat": 465,
    "removexattrat": 466,
    "open_tree_attr": 467,
    "file_getattr": 468,
    "file_setattr": 469,
}

AF_UNIX = 1
# The flags of clone that make a new namespace: mount, cgroup, UTS, IPC,
# user, PID and network.
CLONE_NEW = (0x00020000, 0x02000000, 0x04000000, 0x08000000, 0x10000000, 0x20000000, 0x40000000)
# ioctls that put bytes in a terminal's input or drive the console.
TIOCSTI = 0x5412
TIOCLINUX = 0x541C


def _table():
    table = {}
    groups = [(ALLOWED, _ALLOWED), (ABSENT, _ABSENT), (BY_ARGUMENT, _BY_ARGUMENT)]
    groups += [(REFUSED, names) for names in _REFUSED]
    for decision, names in groups:
        for name in names.split():
            if name in table:
                raise ValueError(f"{name} is decided twice")
            table[name] = decision
    return table


# Every decided call's name, with its decision.
TABLE = _table()


def number(seccomp, name):
    """The x86_64 number of call NAME."""
    known = seccomp.resolve_syscall(seccomp.Arch.X86_64, name)
    return known if known >= 0 else NUMBERED[name]


def _argument_rules(seccomp):
    """(action, call, condition) for each refusal by argument. The kernel
    reads ioctl's request and personality's argument as 32 bits, the low
    half of the register: a masked compare looks at that half alone."""
    eperm = seccomp.ERRNO(errno.EPERM)
    low = 0xFFFFFFFF
    rules = []
    # Sockets of AF_UNIX alone: none of the network (which the build's
    # namespace does not have) and none of vsock (which it would: vsock
    # reaches the machine's host). The family is compared whole, all 64
    # bits: AF_UNIX with anything in the high half is refused too.
    for call in ("socket", "socketpair"):
        rules.append((eperm, call, seccomp.Arg(0, seccomp.NE, AF_UNIX)))
    for flag in CLONE_NEW:
        rules.append((eperm, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, flag, flag)))
    for request in (TIOCSTI, TIOCLINUX):
        rules.append((eperm, "ioctl", seccomp.Arg(1, seccomp.MASKED_EQ, low, request)))
    # The query alone, personality(0xffffffff): a call with any of its 32
    # bits clear asks for another personality (no address randomisation,
    # readable memory executable, an older uname, ...).
    for bit in range(32):
        rules.append((eperm, "personality", seccomp.Arg(0, seccomp.MASKED_EQ, 1 << bit, 0)))
    return rules


def build(seccomp):
    """The filter, ready to export."""
    flt = seccomp.SyscallFilter(seccomp.ALLOW)
    # The table's numbers are x86_64's: libseccomp makes a filter for the
    # machine it runs on.
    if not flt.exist_arch(seccomp.Arch.X86_64):
        raise ValueError("it is made for x86_64, and this machine is another")
    # Any other ABI, x32's included, which libseccomp tells apart by the
    # number's bit 30 under x86_64's architecture.
    flt.set_attr(seccomp.Attr.ACT_BADARCH, seccomp.KILL_PROCESS)
    actions = {REFUSED: seccomp.ERRNO(errno.EPERM), ABSENT: seccomp.ERRNO(errno.ENOSYS)}
    for name, decision in TABLE.items():
        if decision in actions:
            flt.add_rule(actions[decision], number(seccomp, name))
    for action, call, condition in _argument_rules(seccomp):
        flt.add_rule(action, number(seccomp, call), condition)
    return flt


def export(flt):
    """The BPF program of filter FLT, as bytes. libseccomp writes it to a
    descriptor, and tells of a failed write only by a number: it writes to
    memory here, and the caller writes it out."""
    with open(os.memfd_create("syscall-filter", os.MFD_CLOEXEC), "w+b") as memory:
        flt.export_bpf(memory)
        memory.seek(0)
        return memory.read()


def _fail(message, status):
    sys.stderr.write(f"syscall_filter.py: {message}\n")
    return status


def main(argv):
    if argv[1:] in (["--help"], ["-h"]):
        sys.stdout.write(__doc__)
        return 0
    if len(argv) == 1:
        fd = 1
    elif len(argv) == 3 and argv[1] == "--fd" and argv[2].isascii() and argv[2].isdigit():
        fd = int(argv[2])
    else:
        return _fail("usage: syscall_filter.py [--fd N]", 2)
    try:
        import seccomp
    except ImportError:
        return _fail("libseccomp's Python module cannot be imported: install python3-seccomp", 1)
    try:
        program = export(build(seccomp))
    except (OSError, RuntimeError, ValueError) as e:
        return _fail(f"the filter cannot be made: {e}", 1)
    try:
        while program:
            program = program[os.write(fd, program) :]
    except OSError as e:
        return _fail(f"the filter cannot be written: {e.strerror}", 1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

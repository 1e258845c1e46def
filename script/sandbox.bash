# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
#
# The confinement of a download's build, sourced by script/rebuild: the
# build runs in bwrap's sandbox under a user id and group id of its own,
# which no account, no subordinate range and no running process on the
# machine has, chosen anew for each check. No process outside can signal
# it, trace it, open its /proc/PID/cwd or write its files, since none has
# its id, and its files lie on a tmpfs that only the check's own mount
# namespace holds. Its processes, the memory of each and of all of them
# together (a memory cgroup of its own), each file and all that it writes
# are bounded; a seccomp filter refuses what a compile never needs
# (tracing, keys, mounts, modules, kexec, bpf, perf, new namespaces); it
# has no terminal, no descriptor of the caller's and no network. What it
# wrote is read only after every process of it has ended. Where any of
# this cannot be had, nothing is built.
#
# Sourced, it defines sandbox_check, sandboxed, sandboxed_tree and
# sandbox_sweep, reads the caller's build_seconds, log_bytes and
# file_bytes, and calls the caller's stop, which ends a build that runs
# (see sandbox_run); run as "bash sandbox.bash inside ...", it is the
# keeper of one build (below).

# The build's bounds beside the caller's: its processes, the address space
# of each, the memory of all of them together (a memory cgroup of its own,
# which the pages of its tmpfs count in too), and what it writes in all (its
# folder, /tmp and /dev/shm share one tmpfs), in bytes and in files. A
# release's build, measured, runs about a dozen processes at once, writes
# under 20 MB and takes at most 225 MB of memory, its tmpfs's pages in.
sandbox_processes=512
sandbox_memory=$((2 * 1024 * 1024 * 1024))
sandbox_total=$((3 * 1024 * 1024 * 1024))
sandbox_disk=$((1024 * 1024 * 1024))
sandbox_files=100000
# The descriptors that each of its processes may hold, and no core dumps.
sandbox_descriptors=1024
# The most that is taken back from what it left in dist/: files (a
# release has five), entries of a tree (a source's files and folders, of
# which a tarball may list 10,000), and bytes, far above a release's few
# megabytes.
sandbox_taken_files=16
sandbox_taken_entries=10000
sandbox_taken_bytes=$((64 * 1024 * 1024))
# The ids are taken from this range, above the ones that systemd gives
# containers and below the ones that it keeps unused.
sandbox_low=$((0x70000000))
sandbox_span=$((0x0fff0000))
# Where the machine's tables are read from: its accounts and subordinate
# ranges (etc/), the ids of its processes, this process's cgroups, mounts
# and id maps (proc/), and the cgroup folders that those mounts name. Empty
# here, the machine's own: a test sets it, once this file is sourced, to a
# tree of its own making.
sandbox_root=

# sandbox_filter: the seccomp filter, as the BPF program that bwrap's
# --seccomp reads, for x86_64, made by libseccomp from the table of
# release_check/syscall_filter.py, which says what is refused and why:
# tracing, keys, mounts, modules, kexec, bpf, perf, new namespaces, memory
# that no file bounds, sockets of any family but AF_UNIX, and a call of
# any other ABI. Fails, saying why on standard error, where it cannot be
# made (libseccomp's Python module, python3-seccomp, missing).
sandbox_filter() {
	/usr/bin/python3 -I "${BASH_SOURCE[0]%/*}/release_check/syscall_filter.py"
}

# sandbox_pick: an id that no account, group, subordinate range, process
# or other check on the machine has, in sandbox_id; it serves as the
# build's uid and gid. The accounts and groups are those of the files and
# of NSS (getent), which may have others. The pick is made under a lock in
# sandbox_claims, a folder of root's alone, and claimed there, in a file
# named by the id that records the check's process id and start, so that
# two checks at once cannot pick one id; sandbox_unclaim gives it back,
# and a claim whose check has gone is dropped by the next pick. Fails,
# saying why in why.
sandbox_claims=/run/proclist-rebuild
sandbox_pick() {
	local taken tries=0 lock claim holder start
	sandbox_id=
	{ [ -d "$sandbox_claims" ] || mkdir -m 700 -- "$sandbox_claims"; } 2>/dev/null &&
		[ ! -L "$sandbox_claims" ] && [ -O "$sandbox_claims" ] || {
		why="the folder of the ids that checks have taken, $sandbox_claims, could not be made, or is not a \
folder of root's alone"
		return 1
	}
	exec {lock}>>"$sandbox_claims/lock"
	flock "$lock"
	for claim in "$sandbox_claims"/[1-9]*; do
		[ -f "$claim" ] || continue
		holder= start=
		read -r holder start <"$claim" || true
		[[ $holder =~ ^[1-9][0-9]*$ ]] && [ "$(sandbox_started "$holder")" = "$start" ] || rm -f -- "$claim"
	done
	taken=$(
		{
			cut -d: -f3 "$sandbox_root"/etc/passwd "$sandbox_root"/etc/group
			cut -d: -f2,3 "$sandbox_root"/etc/subuid "$sandbox_root"/etc/subgid 2>/dev/null | tr : ' '
			cat "$sandbox_root"/proc/[0-9]*/status 2>/dev/null | sed -n 's/^[UG]id:[[:space:]]*//p' | tr '\t' '\n'
			for claim in "$sandbox_claims"/[1-9]*; do
				[ ! -f "$claim" ] || echo "${claim##*/}"
			done
		} | sed '/^[[:space:]]*$/d'
	)
	while :; do
		sandbox_id=$((sandbox_low + SRANDOM % sandbox_span))
		# A line of two numbers is a range: a start and a count.
		if ! awk -v id="$sandbox_id" 'NF == 1 && $1 == id { found = 1 }
			NF == 2 && id >= $1 && id < $1 + $2 { found = 1 }
			END { exit !found }' <<<"$taken" &&
			! getent passwd "$sandbox_id" >/dev/null && ! getent group "$sandbox_id" >/dev/null; then
			echo "$$ $(sandbox_started $$)" >"$sandbox_claims/$sandbox_id"
			exec {lock}>&-
			return 0
		fi
		tries=$((tries + 1))
		[ "$tries" -lt 100 ] || break
	done
	exec {lock}>&-
	sandbox_id=
	why="no free id was found between $sandbox_low and $((sandbox_low + sandbox_span))"
	return 1
}

# sandbox_unclaim: the id that sandbox_pick claimed given back, where the
# claim is still this check's.
sandbox_unclaim() {
	local holder= start=
	[ -n "${sandbox_id:-}" ] && [ -f "$sandbox_claims/$sandbox_id" ] || return 0
	read -r holder start <"$sandbox_claims/$sandbox_id" || true
	[ "$holder $start" != "$$ $(sandbox_started $$)" ] || rm -f -- "$sandbox_claims/$sandbox_id"
	sandbox_id=
}

# sandbox_mounted TYPE [CONTROLLER]: "ROOT MOUNTPOINT" of the cgroup file
# system of TYPE (cgroup, with CONTROLLER among its options, or cgroup2)
# that this process sees; fails where there is none.
sandbox_mounted() {
	awk -v type="$1" -v controller="${2:-}" '{
		for (i = 7; i < NF && $i != "-"; i++) {}
		if ($(i + 1) != type || (controller != "" && ("," $(i + 3) ",") !~ ("," controller ","))) next
		if ($4 ~ /\\/ || $5 ~ /\\/) next
		print $4, $5
		found = 1
		exit
	} END { exit !found }' "$sandbox_root"/proc/self/mountinfo
}

# sandbox_folder ROOT MOUNTPOINT PATH: the folder of cgroup PATH, as
# /proc/self/cgroup names it, in a cgroup file system mounted from ROOT
# at MOUNTPOINT; fails where that mount does not hold it.
sandbox_folder() {
	local root=$1 mountpoint=$2 path=$3
	if [ "$root" != / ]; then
		[ "$path" = "$root" ] || [ "${path#"$root"/}" != "$path" ] || return 1
		path=${path#"$root"}
	fi
	path=${path%/}
	[ -d "$sandbox_root$mountpoint$path" ] || return 1
	echo "$sandbox_root$mountpoint$path"
}

# sandbox_cgroups: the memory cgroup under which the build's own is made,
# in cgroup_base, and the version of its hierarchy (1 or 2) in
# cgroup_version; fails where there is none. Under cgroup v1 it is the
# check's own memory cgroup. Under cgroup v2, where a cgroup that holds
# processes may not hand its controllers on (only the root may), it is the
# check's own where that hands memory on, and otherwise its parent, where
# that one does: the cgroup that gives the check's its memory controller.
sandbox_cgroups() {
	local hierarchy controllers path mount own
	cgroup_base=
	cgroup_version=
	while IFS=: read -r hierarchy controllers path; do
		[ "$hierarchy" != 0 ] && [[ ,$controllers, == *,memory,* ]] || continue
		mount=$(sandbox_mounted cgroup memory) && cgroup_base=$(sandbox_folder $mount "$path") || return 1
		cgroup_version=1
		return 0
	done <"$sandbox_root"/proc/self/cgroup
	while IFS=: read -r hierarchy controllers path; do
		[ "$hierarchy" = 0 ] && [ -z "$controllers" ] || continue
		mount=$(sandbox_mounted cgroup2) && own=$(sandbox_folder $mount "$path") || return 1
		cgroup_version=2
		cgroup_base=$own
		grep -q -w memory "$cgroup_base/cgroup.subtree_control" 2>/dev/null && return 0
		# Its parent, where the check's own is not the top of the mount.
		[ "$own" != "$sandbox_root${mount#* }" ] || return 1
		cgroup_base=${own%/*}
		grep -q -w memory "$cgroup_base/cgroup.subtree_control" 2>/dev/null && return 0
		return 1
	done <"$sandbox_root"/proc/self/cgroup
	return 1
}

# sandbox_started PID: when process PID started, in clock ticks since the
# boot, which tells it from a later process of the same number; empty
# where none runs.
sandbox_started() {
	sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20 || true
}

# sandbox_running PID START: process PID, started at START, runs; a zombie,
# which its new parent may be slow to reap, has ended.
sandbox_running() {
	local fields
	fields=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
	[ "${fields%% *}" != Z ] && [ "$(echo "$fields" | cut -d' ' -f20)" = "$2" ]
}

# sandbox_sweep: the memory cgroups of builds whose keeper has ended, as one
# killed by SIGKILL leaves them, removed where no process is in them. A
# build's cgroup is named by its check's process id and its keeper's
# process id and start, which tells a keeper from a later process of the
# same number.
sandbox_sweep() {
	local old
	sandbox_cgroups || return 0
	for old in "$cgroup_base"/proclist-build.*; do
		[[ $old =~ /proclist-build\.[1-9][0-9]*\.([1-9][0-9]*)\.([0-9]+)$ ]] && [ -d "$old" ] || continue
		sandbox_running "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" || rmdir -- "$old" 2>/dev/null || true
	done
}

# sandbox_cgroup_make CHECK: the memory cgroup of the build that check
# CHECK starts, in cgroup, made under cgroup_base with its bound,
# sandbox_total (and as much for memory and swap together, where swap is
# counted apart, so that swap does not get past it), once the cgroups
# that gone keepers left are removed. Fails, saying why, where it cannot
# be made.
sandbox_cgroup_make() {
	local limit
	sandbox_sweep
	cgroup=$cgroup_base/proclist-build.$1.$$.$(sandbox_started $$)
	if [ "$cgroup_version" = 1 ]; then
		limit=memory.limit_in_bytes
		mkdir -- "$cgroup" && echo "$sandbox_total" >"$cgroup/$limit" &&
			{ [ ! -e "$cgroup/memory.memsw.limit_in_bytes" ] ||
				echo "$sandbox_total" >"$cgroup/memory.memsw.limit_in_bytes"; }
	else
		limit=memory.max
		mkdir -- "$cgroup" && echo "$sandbox_total" >"$cgroup/$limit" &&
			{ [ ! -e "$cgroup/memory.swap.max" ] || echo 0 >"$cgroup/memory.swap.max"; }
	fi 2>/dev/null && [ "$(cat -- "$cgroup/$limit" 2>/dev/null)" = "$sandbox_total" ] || {
		echo "the build's memory cgroup could not be made, bounded to $sandbox_total bytes, in $cgroup_base"
		return 1
	}
}

# sandbox_cgroup_remove: the build's memory cgroup removed, once no process is
# in it (ten seconds at most, as sandbox_gone waits); fails where it stays.
sandbox_cgroup_remove() {
	local tries=0
	[ -n "${cgroup:-}" ] && [ -d "$cgroup" ] || return 0
	until rmdir -- "$cgroup" 2>/dev/null; do
		tries=$((tries + 1))
		[ "$tries" -lt 200 ] || {
			echo "the build's memory cgroup $cgroup still holds a process"
			return 1
		}
		sleep 0.05
	done
	cgroup=
}

# sandbox_check FOLDER: empty confinement where a build can be confined
# here, and otherwise what is missing and what would let it run. Its probe
# runs in a folder that it makes in FOLDER, the caller's own, which no
# other account can reach.
sandbox_check() {
	local own=$1 tool refused said
	confinement=
	if [ "$(uname -m)" != x86_64 ]; then
		confinement="the build's seccomp filter is made for x86_64, and this machine is $(uname -m)"
		return
	fi
	for tool in bwrap setpriv unshare setsid timeout perl flock getent; do
		command -v "$tool" >/dev/null || {
			confinement="$tool is missing, which the build's sandbox needs: install it (bwrap is in bubblewrap)"
			return
		}
	done
	# The filter is made here once, so that a check that cannot make it
	# says so before anything is unpacked.
	said=$(sandbox_filter 2>&1 >/dev/null) || {
		confinement="the build's seccomp filter cannot be made (${said#syscall_filter.py: })"
		return
	}
	# The caller's bwrap, which the build's cleared environment would not find.
	sandbox_bwrap=$(command -v bwrap)
	if [ "$(id -u)" -ne 0 ]; then
		confinement="run by $(id -un), not root, it cannot give the build a user id that no other process \
has: run it as root, which gives the build such an id and no privilege"
		return
	fi
	sandbox_pick || {
		confinement=$why
		return
	}
	# Root of a user namespace that maps few ids, as in a container, has
	# none to give the build.
	local map
	for map in uid_map gid_map; do
		awk -v id="$sandbox_id" '$1 <= id && id < $1 + $3 { found = 1 } END { exit !found }' \
			"$sandbox_root/proc/self/$map" || {
			confinement="this user namespace has no id for the build (its $map holds no id from $sandbox_low \
to $((sandbox_low + sandbox_span))): run it as the machine's root, or as root of a namespace that maps those ids"
			return
		}
	done
	sandbox_cgroups || {
		confinement="no memory cgroup was found to bound the memory of the build as a whole: it needs the \
memory controller of cgroup v1, or that of cgroup v2 handed on (in cgroup.subtree_control) by the check's own \
cgroup or by its parent, as where it runs in a systemd unit with memory accounting (systemd-run --scope -p \
MemoryAccounting=yes)"
		return
	}
	refused=$(mktemp -d "$own/probe.XXXXXXXX")
	mkdir "$refused/probe"
	if ! sandboxed "$refused/log" "$refused/probe" true; then
		said=$(head -c 300 "$refused/log")
		if [[ $said == "the build's memory cgroup could not be made"* ]]; then
			confinement="${said%%$'\n'*}: it needs a memory cgroup there that root can make and bound"
		else
			confinement="bwrap could not make the build's sandbox (${said//$'\n'/ })"
			confinement="$confinement: it needs a kernel with seccomp and user namespaces for users who \
are not root (the sysctl user.max_user_namespaces above 0, and kernel.unprivileged_userns_clone 1 where there \
is one)"
		fi
	fi
	rm -rf -- "$refused"
}

# sandboxed LOG FOLDER COMMAND...: COMMAND in the sandbox, in a copy of
# FOLDER that is /build there, its output in LOG, no further than
# log_bytes, and stopped after build_seconds. What it leaves in /build/dist,
# plain files alone, is copied to FOLDER/dist after its last process has
# ended. The chain to it is tied to the caller's life at each step: a
# check that is killed, by any signal, ends its build at once. Its status
# is COMMAND's, that of a write past the bound (SIGPIPE) or of its stop;
# overran then tells whether it ran out of time, and clipped whether its
# output was cut.
sandboxed() {
	sandbox_run files "$@"
}

# sandboxed_tree LOG FOLDER COMMAND...: as sandboxed, but what COMMAND
# leaves in /build/dist is copied back whole, its folders and plain files
# (nothing else: no link, FIFO or device), as the unpacking of an archive
# leaves it.
sandboxed_tree() {
	sandbox_run tree "$@"
}

# sandbox_run TAKE LOG FOLDER COMMAND...: sandboxed, taking back TAKE
# (files or tree) of /build/dist. The chain to the build starts at its
# holder (sandbox_holder), a child of the caller's that reads a pipe which
# the caller's descriptor sandbox_holding writes; running is the holder's
# process id. stop, the caller's, closes that descriptor and waits for the
# holder: nothing is signalled from the caller.
sandbox_run() {
	local take=$1 log=$2 folder=$3 status=0 start=${EPOCHREALTIME/./} caller=$BASHPID
	shift 3
	overran=0
	clipped=0
	[[ $build_seconds =~ ^[1-9][0-9]*$ ]] || {
		echo "a build's time bound must be a number of seconds above 0, not \"$build_seconds\"" >"$log"
		return 2
	}
	note=$log.note
	rm -f -- "$note"
	exec {sandbox_holding}> >(
		# Only standard input, output and error reach the build; the chain
		# to it keeps descriptor 4, the note of an intruder (see
		# sandbox_holder). FOLDER is the chain's working folder, named in
		# no command line, where any account could read it.
		for fd in /proc/"$BASHPID"/fd/*; do
			fd=${fd##*/}
			[ "$fd" -le 2 ] || eval "exec $fd>&-"
		done
		cd -- "$folder" || exit 1
		exec perl -e "$sandbox_holder" "$caller" "$sandbox_id" setpriv --pdeathsig KILL timeout --kill-after=10 \
			"$build_seconds" setpriv --pdeathsig KILL unshare --mount --propagation private -- \
			env -i PATH=/usr/bin:/bin LC_ALL=C "$BASH" "${BASH_SOURCE[0]}" inside "$sandbox_bwrap" "$sandbox_id" \
			. $((log_bytes + 1)) "$file_bytes" "$caller" "$take" "$@" >"$log" 2>&1 4>"$note"
	)
	running=$!
	wait "$running" || status=$?
	stop
	# The end of the check, not of the build alone, where another process
	# had the build's id: what the build left may be its.
	if [ -s "$note" ]; then
		end cannot "the build's sandbox was reached: $(head -n 1 -- "$note")"
	fi
	rm -f -- "$note"
	overran=0
	[ "$status" -eq 0 ] || [ $((${EPOCHREALTIME/./} - start)) -lt $((build_seconds * 1000000)) ] || overran=1
	clipped=0
	if [ "$(stat -c %s -- "$log")" -gt "$log_bytes" ]; then
		truncate -s "$log_bytes" -- "$log"
		clipped=1
	fi
	return "$status"
}

# sandbox_holder: the holder of a build's chain, in perl with its base
# modules alone, run as "perl -e "$sandbox_holder" CHECK ID COMMAND...":
# COMMAND in a session of its own, the holder's child, with standard input
# /dev/null. The holder ends with the check (SIGKILL, by its parent-death
# signal), and ends COMMAND's process group where its standard input, the
# check's pipe, gives a byte or its end: SIGTERM to the group, and SIGKILL
# to what is left of it two seconds later. The same SIGKILL comes two
# seconds after COMMAND's own end to what it left in its group. It reaps
# COMMAND only once the group holds nothing else, so that its process id,
# which is the group's, names no other process while the group is
# signalled; it ends with COMMAND's status (128 + N for signal N). It
# ignores the signals of a terminal, which reach the check's process
# group: the check ends the build itself.
#
# While COMMAND runs, and once more at its end, it looks for a process
# outside COMMAND's tree that has the build's ID as a user or group id:
# one that took the id after the pick could reach the build. Where one is
# found, the build is stopped as above, and its descriptor 4 gets a line.
sandbox_holder='
use strict;
use POSIX ();
my ($check, $id, @command) = @ARGV;
$SIG{$_} = "IGNORE" for qw(INT QUIT TERM HUP);
syscall(157, 1, 9) == 0 or exit 125;	# prctl(PR_SET_PDEATHSIG, SIGKILL)
getppid() == $check or exit 125;
my $pid = fork;
defined $pid or exit 125;
if (!$pid) {
	$SIG{$_} = "DEFAULT" for qw(INT QUIT TERM HUP);
	POSIX::setsid();
	open(STDIN, "<", "/dev/null") or POSIX::_exit(125);
	exec { $command[0] } @command;
	POSIX::_exit(127);
}
# fields PID: the fields of /proc/PID/stat (PID may be PID/task/TID) after
# its name, from the state on: the text after the last ") " of the whole
# file, since the name may hold any bytes, ") " and line breaks among them.
sub fields {
	open(my $stat, "<", "/proc/$_[0]/stat") or return ();
	local $/;
	my $text = <$stat> // return ();
	my $at = rindex($text, ") ");
	return () if $at < 0;
	return split(/ /, substr($text, $at + 2));
}
# tasks PID: the thread ids of process PID.
sub tasks {
	opendir(my $tasks, "/proc/$_[0]/task") or return ();
	return grep { /^[0-9]+$/ } readdir($tasks);
}
# live PID: whether a thread of process PID runs. A leader that has ended
# (a zombie) while another thread of its process runs has not ended the
# process.
sub live {
	my ($n) = @_;
	for my $t (tasks($n)) {
		my @f = fields("$n/task/$t");
		return 1 if @f && $f[0] ne "Z" && $f[0] ne "X";
	}
	return 0;
}
# others: whether a process but the leader runs in its group.
sub others {
	opendir(my $proc, "/proc") or return 1;
	for my $other (grep { /^[0-9]+$/ && $_ != $pid } readdir($proc)) {
		my @f = fields($other);
		return 1 if @f && $f[2] == $pid && live($other);
	}
	return 0;
}
# outside PID: whether PID is a process outside COMMAND tree. Its chain
# of parents is read afresh, link by link; where a link ends on the way,
# its children have a new parent, and the chain is read again. One that
# has ended, every thread of it, is not counted.
sub outside {
	my ($n) = @_;
	for (1 .. 3) {
		my ($p, $broken) = ($n, 0);
		while ($p != $pid) {
			my @f = fields($p);
			if (!@f) {
				return 0 if $p == $n;
				$broken = 1;
				last;
			}
			return 0 if $p == $n && !live($n);
			return 1 if $f[1] <= 1;
			$p = $f[1];
		}
		return 0 if !$broken;
	}
	return 0;
}
# holds PID: whether a thread of process PID has ID among its user or
# group ids: each thread has ids of its own, which a raw setresuid of one
# thread changes for that thread alone.
sub holds {
	my ($n) = @_;
	for my $t (tasks($n)) {
		open(my $status, "<", "/proc/$n/task/$t/status") or next;
		while (my $line = <$status>) {
			next if $line !~ /^(?:Uid|Gid|Groups):\s*(.*)$/;
			return 1 if grep { $_ eq $id } split(/\s+/, $1);
		}
	}
	return 0;
}
# intruder: a process outside COMMAND tree of which a thread holds ID.
sub intruder {
	opendir(my $proc, "/proc") or return 0;
	for my $n (grep { /^[0-9]+$/ && $_ != $pid } readdir($proc)) {
		return $n if holds($n) && outside($n);
	}
	return 0;
}
# noted PID: the line of an intruder, on descriptor 4, which is opened here
# alone: perl would have it closed on the exec of COMMAND.
sub noted {
	open(my $note, ">>&=", 4) or return;
	print $note "process $_[0], outside the build, has its id $id\n";
	close($note);
}
# A tick is 50 ms, a look for an intruder every fifth.
my ($tick, $since, $killed, $stopped, $found) = (0, undef, undef, 0, 0);
sub stop {
	$stopped = 1;
	$since //= $tick;
	kill("TERM", -$pid);
}
while (1) {
	my $ended = !live($pid);
	last if $ended && !others();
	$since //= $tick if $ended;
	if (!$found && $tick % 5 == 0 && (my $n = intruder())) {
		$found = 1;
		noted($n);
		stop() if !$stopped;
	}
	if (!$stopped) {
		my $in = "";
		vec($in, 0, 1) = 1;
		stop() if select($in, undef, undef, 0.05) > 0;
	} else {
		select(undef, undef, undef, 0.05);
	}
	$tick++;
	if (defined $since && $tick - $since >= 40 && !defined $killed) {
		kill("KILL", -$pid);
		$killed = $tick;
	}
	last if defined $killed && $tick - $killed >= 200;
}
if (!$found && (my $n = intruder())) {
	noted($n);
}
waitpid($pid, 0);
exit(POSIX::WIFSIGNALED($?) ? 128 + POSIX::WTERMSIG($?) : POSIX::WEXITSTATUS($?));
'

# sandbox_gone ID: waits, ten seconds at most, until no thread of any
# process has ID, the build's own, among its user or group ids, but one
# that has ended (a zombie): once bwrap has ended, the kernel is ending
# what is left of its processes. Each thread has its ids and its state of
# its own: a process whose leader has ended may run on in another thread.
# Each status opens with its Name line, where the name's line breaks are
# escaped.
sandbox_gone() {
	local tries=0
	while cat /proc/[0-9]*/task/[0-9]*/status 2>/dev/null | awk -v id="$1" '/^Name:/ { ended = 0 }
		/^State:/ { ended = $2 == "Z" || $2 == "X" }
		/^[UG]id:/ && !ended && ($2 == id || $3 == id || $4 == id || $5 == id) { found = 1 }
		END { exit !found }'; do
		tries=$((tries + 1))
		[ "$tries" -lt 200 ] || return 1
		sleep 0.05
	done
}

# sandbox_parent PID: the process id of PID's parent.
sandbox_parent() {
	sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f2
}

# inside BWRAP ID FOLDER LOG FILE CHECK TAKE COMMAND...: the keeper of one
# build, run as root in a mount namespace of its own, under timeout. It
# mounts the build's tmpfs where only this namespace sees it, on /mnt,
# copies FOLDER into it, starts COMMAND in bwrap as ID, with LOG bytes of
# its output at most and no file larger than FILE bytes, waits for every
# process of it to end, and copies back what it left in dist/: the plain
# files at its top, or, where TAKE is tree, its folders and plain files.
# CHECK is the process id of the check that started it.
sandbox_inside() {
	local bwrap=$1 id=$2 folder=$3 log=$4 file=$5 check=$6 take=$7 box status=0 sandbox top name
	shift 7
	set -Eeuo pipefail
	# Each link of the chain from the check to here (its holder, timeout,
	# this keeper) took its parent-death signal before it started the next,
	# but one whose parent had already gone took it too late: with the check
	# still there three links up, the chain holds.
	[ "$(sandbox_parent "$(sandbox_parent "$(sandbox_parent $$)")")" = "$check" ] || {
		echo "the check ended before its build started"
		return 1
	}
	# /mnt, a folder that the build's id can reach, holds the tmpfs in this
	# namespace alone: the machine's own /mnt is left as it is.
	box=/mnt
	mount -t tmpfs -o "size=$sandbox_disk,nr_inodes=$sandbox_files,mode=0711,nosuid,nodev" sandbox "$box"
	mkdir "$box/build" "$box/tmp" "$box/shm"
	cp -R -P --preserve=mode,timestamps -- "$folder/." "$box/build/"
	chown -R "$id:$id" "$box/build" "$box/tmp" "$box/shm"
	chmod 1777 "$box/tmp" "$box/shm"
	sandbox_filter >"$box/filter"
	sandbox=("$bwrap" --die-with-parent --new-session --unshare-user --disable-userns --unshare-ipc --unshare-pid
		--unshare-net --unshare-uts --unshare-cgroup-try --ro-bind /usr /usr --ro-bind /etc /etc
		--perms 755 --dir /var --perms 755 --dir /var/lib --ro-bind /var/lib/dpkg /var/lib/dpkg
		--proc /proc --bind "$box/tmp" /tmp --bind "$box/build" /build --chdir /build)
	# Of the machine's devices, only those that a build reads or writes: no
	# terminal (devpts would give it every pty of the machine), no other.
	sandbox+=(--tmpfs /dev --bind "$box/shm" /dev/shm --symlink /proc/self/fd /dev/fd
		--symlink /proc/self/fd/0 /dev/stdin --symlink /proc/self/fd/1 /dev/stdout
		--symlink /proc/self/fd/2 /dev/stderr)
	for name in null zero full random urandom; do
		sandbox+=(--dev-bind "/dev/$name" "/dev/$name")
	done
	for top in /bin /sbin /lib /lib32 /lib64 /libx32; do
		if [ -L "$top" ]; then
			sandbox+=(--symlink "$(readlink "$top")" "$top")
		elif [ -d "$top" ]; then
			sandbox+=(--ro-bind "$top" "$top")
		fi
	done
	# Nothing but its own folder, /tmp and /dev/shm is writable.
	sandbox+=(--remount-ro /dev --remount-ro /)
	# A stop (SIGTERM to the session, from timeout or the holder) ends
	# bwrap; this keeper stays until the build's last process has gone, and
	# its memory cgroup with it, however the keeper ends but by SIGKILL.
	trap : TERM
	sandbox_cgroups || {
		echo "the build's memory cgroup could not be made: this machine shows no memory cgroup for it"
		return 1
	}
	sandbox_cgroup_make "$check" || return 1
	trap sandbox_cgroup_remove EXIT
	(
		# This subshell, and so every process of the build, is in the
		# cgroup before bwrap starts.
		echo "$BASHPID" 2>/dev/null >"$cgroup/cgroup.procs" || {
			echo "the build could not be put in its memory cgroup $cgroup"
			exit 1
		}
		ulimit -S -H -u "$sandbox_processes"
		ulimit -S -H -v $((sandbox_memory / 1024))
		ulimit -S -H -f $((file / 1024))
		ulimit -S -H -n "$sandbox_descriptors"
		ulimit -S -H -c 0
		exec setpriv --reuid="$id" --regid="$id" --clear-groups --no-new-privs -- \
			env -i HOME=/nonexistent LC_ALL=C PATH=/usr/bin:/bin \
			"${sandbox[@]}" --seccomp 3 -- "$@" 3<"$box/filter" 4>&-
	) 2>&1 </dev/null | head -c "$log" || status=$?
	# A process of the build's id that stays once the build has ended is
	# another's, which took the id: nothing of the build is taken back.
	sandbox_gone "$id" || {
		echo "a process outside the build has its id $id, ten seconds after the build ended" >&4
		return 1
	}
	sandbox_cgroup_remove
	# bwrap has ended, and with it the namespace of the build's processes:
	# none of them runs any longer. Only plain files (and, for a tree,
	# folders) are taken, and only those that the build left: for a tree,
	# all else in it goes first, so that cp meets no link.
	rm -rf -- "$folder/dist"
	if [ -d "$box/build/dist" ] && [ ! -L "$box/build/dist" ]; then
		# No more is taken than a release holds: its few files, or the
		# entries and bytes that an unpacked source may have.
		local count size most=$sandbox_taken_files
		if [ "$take" = tree ]; then
			most=$sandbox_taken_entries
			count=$(find "$box/build/dist" -mindepth 1 \( -type d -o -type f \) -printf x | wc -c)
			size=$(find "$box/build/dist" -mindepth 1 -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
		else
			count=$(find "$box/build/dist" -mindepth 1 -maxdepth 1 -type f -printf x | wc -c)
			size=$(find "$box/build/dist" -mindepth 1 -maxdepth 1 -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
		fi
		if [ "$count" -gt "$most" ] || [ "$size" -gt "$sandbox_taken_bytes" ]; then
			echo "it left $count entries of $size bytes in dist/, more than a release holds" \
				"($most entries, $sandbox_taken_bytes bytes): none is taken"
			return 1
		fi
		mkdir -- "$folder/dist"
		if [ "$take" = tree ]; then
			find "$box/build/dist" -mindepth 1 ! -type d ! -type f -delete
			cp -R -P --preserve=mode,timestamps -- "$box/build/dist/." "$folder/dist/"
		else
			while IFS= read -r -d '' name; do
				cp -P -- "$box/build/dist/$name" "$folder/dist/$name"
			done < <(find "$box/build/dist" -mindepth 1 -maxdepth 1 -type f -printf '%f\0')
		fi
		# What is taken back gives no one another's rights, nor a folder or
		# file that any account may write.
		chmod -R u-s,g-s,o-t,go-w -- "$folder/dist"
	fi
	return "$status"
}

if [ "${1:-}" = inside ] && [ "${BASH_SOURCE[0]}" = "$0" ]; then
	shift
	sandbox_inside "$@"
fi

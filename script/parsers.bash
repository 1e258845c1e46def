# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
# script/parsers.bash: how script/rebuild reads the texts of a download, the
# record, SHA256SUMS and what unzip and tar list of its zips and tarball.
# script/rebuild sources it, and so does the fuzz target that holds each
# reading against a model of it (fuzz/download.cpp); script/release does for
# plain_path, the rule of a source's paths. Each function reads one file
# into arrays of its own and runs no command; one that fails says why in
# why.

# They read bytes, whatever the caller's locale: in a UTF-8 locale bash's
# regular expressions match no byte that is not UTF-8, and tar quotes the
# names it lists by the locale's character set.
export LC_ALL=C

# The largest file, member or unpacked tarball that the check reads: what
# ships is tens of kilobytes.
bound=$((16 * 1024 * 1024))

# plain NAME: NAME is a file name that a release can hold: plain characters,
# no folder, nothing that a command would read as an option or a pattern,
# and not longer than a file's name may be.
plain() {
	[[ ${#1} -le 255 && $1 =~ ^[A-Za-z0-9][A-Za-z0-9._+-]*$ ]]
}

# commit_list COMMIT DATE FOLDER MODES: the COMMIT file of a source
# tarball: its commit, the commit's date, and each file of FOLDER that MODES
# lists as "MODE PATH", by path, with its sum. script/release writes it
# into each tarball; script/rebuild makes its own to compare with a
# download's. Unlike the readings below, it runs sha256sum and sort.
commit_list() {
	local mode path
	echo "Source: proclist"
	echo "Commit: $1"
	echo "Commit-Date: $2"
	echo "Files:"
	LC_ALL=C sort -k 2 "$4" | while read -r mode path; do
		echo " $(sha256sum <"$3/$path" | cut -d' ' -f1) $mode $path"
	done
}

# plain_path PATH: PATH is a path that a release's source can hold: plain
# names joined by /, none of them . or .., so that it leads nowhere outside
# the folder that it is under.
plain_path() {
	[[ $1 =~ ^[A-Za-z0-9._+-]+(/[A-Za-z0-9._+-]+)*$ && ! $1 =~ (^|/)\.\.?(/|$) ]]
}

# lines_of FILE: FILE's lines in lines, without their line feeds, the last
# one also where no line feed ends it. Fails where FILE holds a NUL byte,
# which no text of a release holds, and which bash would drop.
lines_of() {
	local text
	lines=()
	if IFS= read -r -d '' text <"$1"; then
		why="it holds a NUL byte"
		return 1
	fi
	mapfile -t lines <"$1"
}

# read_record FILE: the record in deb822 form: "FIELD: VALUE" lines, each
# field's further lines indented by a space, no field twice (in any case,
# since deb822 reads a field's name so). Each line goes into record_fields
# (its field), record_texts (the VALUE, or the line less its space) and
# record_starts (1 for the line that starts the field, 0 for a further one).
# Fails, saying why, where FILE is not of that form.
read_record() {
	local line field='' number=0
	local -A seen=()
	record_fields=()
	record_texts=()
	record_starts=()
	lines_of "$1" || return 1
	for line in "${lines[@]}"; do
		number=$((number + 1))
		if [[ $line == ' '?* && -n $field ]]; then
			record_starts+=(0)
			record_texts+=("${line:1}")
		elif [[ $line =~ ^([A-Za-z][A-Za-z0-9-]*):\ ?(.*)$ ]]; then
			field=${BASH_REMATCH[1]}
			if [ -n "${seen[${field,,}]+set}" ]; then
				why="it gives $field twice"
				return 1
			fi
			seen[${field,,}]=1
			record_starts+=(1)
			record_texts+=("${BASH_REMATCH[2]}")
		else
			why="its line $number is neither a field nor a continuation: $line"
			return 1
		fi
		record_fields+=("$field")
	done
}

# record_value NAME: the value of the record's field NAME, on its first
# line, in REPLY; empty where the record has no such field.
record_value() {
	local i
	REPLY=
	for i in "${!record_fields[@]}"; do
		if [ "${record_fields[$i]}" = "$1" ] && [ "${record_starts[$i]}" -eq 1 ]; then
			REPLY=${record_texts[$i]}
			return 0
		fi
	done
}

# record_lines NAME: the lines of the record's field NAME, in field_lines:
# its first line where that is not empty, and each further one.
record_lines() {
	local i
	field_lines=()
	for i in "${!record_fields[@]}"; do
		if [ "${record_fields[$i]}" = "$1" ] && [ -n "${record_texts[$i]}" ]; then
			field_lines+=("${record_texts[$i]}")
		fi
	done
}

# record_release: the release that the record names: its format, 1.0, its
# source, proclist, and its version, commit and date, in version, commit
# and epoch, each of the form that the check uses it in. Fails, saying why,
# otherwise.
record_release() {
	record_value Format
	if [ "$REPLY" != 1.0 ]; then
		why="the record's format is \"$REPLY\", not 1.0, which this script reads"
		return 1
	fi
	record_value Source
	if [ "$REPLY" != proclist ]; then
		why="the record is not of proclist's source"
		return 1
	fi
	record_value Version
	version=$REPLY
	record_value Commit
	commit=$REPLY
	record_value Source-Date-Epoch
	epoch=$REPLY
	if [[ ! $version =~ ^[0-9][0-9A-Za-z.+~]*$ ]]; then
		why="the record names no version"
		return 1
	elif [[ ! $commit =~ ^[0-9a-f]{40}$ ]]; then
		why="the record names no commit"
		return 1
	elif [[ ! $epoch =~ ^[0-9]{1,11}$ ]]; then
		why="the record gives no Source-Date-Epoch"
		return 1
	fi
}

# record_sums: the files of the release, as the record's Checksums-Sha256
# names them: "SUM SIZE NAME" for a file, and "SUM SIZE ZIP/proclist.exe"
# for the exe in each zip. Each file's sum and size go into sum and size,
# by its name, and its name into files, or exes for an exe; a line of
# another form goes into odd, and one for a file named before into again.
record_sums() {
	local line name m
	declare -gA sum=() size=()
	files=()
	exes=()
	odd=()
	again=()
	record_lines Checksums-Sha256
	for line in "${field_lines[@]}"; do
		m=()
		[[ ! $line =~ ^([0-9a-f]{64})\ (0|[1-9][0-9]{0,11})\ ([^/]+)(/proclist\.exe)?$ ]] || m=("${BASH_REMATCH[@]}")
		if [ ${#m[@]} -eq 0 ] || ! plain "${m[3]}"; then
			odd+=("$line")
			continue
		fi
		name=${m[3]}${m[4]}
		if [ -n "${sum[$name]+set}" ]; then
			again+=("$line")
			continue
		fi
		sum[$name]=${m[1]}
		size[$name]=${m[2]}
		if [ -n "${m[4]}" ]; then
			exes+=("$name")
		else
			files+=("$name")
		fi
	done
}

# record_packages: the packages that the record's Installed-Build-Depends
# names, as "NAME[:ARCHITECTURE] (= VERSION)", each but the last with a
# comma: each NAME[:ARCHITECTURE] of Debian's form, in names, and its
# version in recorded; a line of another form goes into odd, and one for a
# package named before into again, each without its comma.
record_packages() {
	local line
	declare -gA recorded=()
	names=()
	odd=()
	again=()
	record_lines Installed-Build-Depends
	for line in "${field_lines[@]}"; do
		line=${line%,}
		if [[ ! $line =~ ^([a-z0-9][a-z0-9+.-]+(:[a-z0-9][a-z0-9-]*)?)\ \(=\ ([A-Za-z0-9.+~:-]+)\)$ ]]; then
			odd+=("$line")
		elif [ -n "${recorded[${BASH_REMATCH[1]}]+set}" ]; then
			again+=("$line")
		else
			names+=("${BASH_REMATCH[1]}")
			recorded[${BASH_REMATCH[1]}]=${BASH_REMATCH[3]}
		fi
	done
}

# read_sums FILE: SHA256SUMS, as sha256sum writes it: "SUM  NAME", or
# "SUM *NAME". Each NAME that is plain goes into listed, with its SUM in
# listed_sums; a line of another form goes into odd. Fails, saying why,
# where FILE holds a NUL byte.
read_sums() {
	local line m
	listed=()
	listed_sums=()
	odd=()
	lines_of "$1" || return 1
	for line in "${lines[@]}"; do
		m=()
		[[ ! $line =~ ^([0-9a-f]{64})\ [\ *](.+)$ ]] || m=("${BASH_REMATCH[@]}")
		if [ ${#m[@]} -ne 0 ] && plain "${m[2]}"; then
			listed+=("${m[2]}")
			listed_sums+=("${m[1]}")
		else
			odd+=("$line")
		fi
	done
}

# zip_listing FILE: what unzip -Z -l lists of a zip: a line "Archive:"
# with its path, a line that counts its entries, a line for each, and one
# that sums them up. Each member's name goes into zip_names, and its size
# as the central directory gives it into zip_sizes. Fails, saying why,
# unless there are 1 to 16 members, each a plain file with a plain name,
# not encrypted (unzip would ask for its password), none named twice, none
# larger than the bound, nor their sum.
zip_listing() {
	local line count entries total=0 m
	local -A seen=()
	zip_names=()
	zip_sizes=()
	lines_of "$1" || return 1
	count=$((${#lines[@]} - 3))
	if [ "$count" -lt 1 ] || [[ ${lines[0]} != 'Archive:  '* ]] ||
		[[ ! ${lines[1]} =~ ^Zip\ file\ size:\ [0-9]+\ bytes,\ number\ of\ entries:\ (0|[1-9][0-9]{0,11})$ ]]; then
		why="unzip lists no members of it"
		return 1
	fi
	entries=${BASH_REMATCH[1]}
	if [ "$entries" -gt 16 ]; then
		why="it holds more than 16 members"
		return 1
	fi
	if [ "$entries" -ne "$count" ] ||
		[[ ! ${lines[-1]} =~ ^([0-9]+)\ files?,\ [0-9]+\ bytes\ uncompressed,\ [0-9]+\ bytes\ compressed:\  ]] ||
		[ "${BASH_REMATCH[1]}" != "$count" ]; then
		why="its central directory does not list the members that it counts"
		return 1
	fi
	for line in "${lines[@]:2:count}"; do
		m=()
		[[ ! $line =~ ^-[rwxsStT-]{9}\ +[0-9.]+\ +[a-z]+\ +(0|[1-9][0-9]{0,11})\ +([tbTB])[-lxX]\ +[0-9]+\ +[a-zA-Z0-9]{4}\ +[0-9]{2}-[A-Za-z]{3}-[0-9]{2}\ +[0-9]{2}:[0-9]{2}\ (.*)$ ]] ||
			m=("${BASH_REMATCH[@]}")
		if [ ${#m[@]} -eq 0 ] || ! plain "${m[3]}"; then
			why="it holds a member that is not a plain file with a plain name: $line"
			return 1
		elif [[ ${m[2]} == [TB] ]]; then
			why="its member ${m[3]} is encrypted"
			return 1
		elif [ -n "${seen[${m[3]}]+set}" ]; then
			why="it holds ${m[3]} twice"
			return 1
		fi
		seen[${m[3]}]=1
		total=$((total + m[1]))
		if [ "${m[1]}" -gt "$bound" ] || [ "$total" -gt "$bound" ]; then
			why="its members are larger than the $bound bytes of any release: not unpacked"
			return 1
		fi
		zip_names+=("${m[3]}")
		zip_sizes+=("${m[1]}")
	done
}

# tar_listing FILE VERSION: what tar --list --verbose --numeric-owner
# --quoting-style=escape lists of the source tarball of VERSION: a line for
# each entry. Each goes into tar_types (- for a file, d for a folder) and
# tar_paths (a folder's without its closing slash). Fails, saying why,
# unless each is a file or a folder under proclist-VERSION/ with plain
# names, none is given twice, there are at most 10000, and the sizes of
# the files sum to at most the bound: a sparse file's hole is listed, and
# unpacked, at its full size.
tar_listing() {
	local line type size path top=proclist-$2 total=0
	local -A seen=()
	tar_types=()
	tar_paths=()
	lines_of "$1" || return 1
	if [ "${#lines[@]}" -gt 10000 ]; then
		why="it holds more than 10000 entries"
		return 1
	fi
	for line in "${lines[@]}"; do
		if [[ ! $line =~ ^([-d])[rwx-]{9}\ [0-9]+/[0-9]+\ +(0|[1-9][0-9]{0,11})\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}\ (.*)$ ]]; then
			why="it holds an entry that is neither a file nor a folder: $line"
			return 1
		fi
		type=${BASH_REMATCH[1]}
		size=${BASH_REMATCH[2]}
		path=${BASH_REMATCH[3]}
		[ "$type" = - ] || path=${path%/}
		if [ "$path" != "$top" ] || [ "$type" != d ]; then
			if [[ $path != "$top"/* ]] || ! plain_path "${path#*/}"; then
				why="it holds $path, which is not a plain name under $top/"
				return 1
			fi
		fi
		if [ -n "${seen[$path]+set}" ]; then
			why="it holds $path twice"
			return 1
		fi
		seen[$path]=1
		total=$((total + size))
		if [ "$total" -gt "$bound" ]; then
			why="its files are larger than the $bound bytes of any release: not unpacked"
			return 1
		fi
		tar_types+=("$type")
		tar_paths+=("$path")
	done
}

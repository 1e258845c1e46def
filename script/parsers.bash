# script/parsers.bash: how script/rebuild reads the texts of a download, the
# record and SHA256SUMS.
# script/rebuild sources it, and so does the fuzz target that holds each
# reading against a model of it (fuzz/download.cpp). Each function reads one
# file into arrays of its own and runs no command; one that fails says why
# in why.

# They read bytes, whatever the caller's locale: in a UTF-8 locale bash's
# regular expressions match no byte that is not UTF-8, and tar quotes the
# names it lists by the locale's character set.
export LC_ALL=C

# The largest file, member or unpacked tarball that the check reads: what
# ships is tens of kilobytes.
bound=$((16 * 1024 * 1024))

# plain NAME: NAME is a file name that a release can hold: plain characters,
# no folder, nothing that a command would read as an option or a pattern.
plain() {
	[[ $1 =~ ^[A-Za-z0-9][A-Za-z0-9._+-]*$ ]]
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
# package named before into again.
record_packages() {
	local line
	declare -gA recorded=()
	names=()
	odd=()
	again=()
	record_lines Installed-Build-Depends
	for line in "${field_lines[@]}"; do
		if [[ ! ${line%,} =~ ^([a-z0-9][a-z0-9+.-]+(:[a-z0-9][a-z0-9-]*)?)\ \(=\ ([A-Za-z0-9.+~:-]+)\)$ ]]; then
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

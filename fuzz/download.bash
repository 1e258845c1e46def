# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
# download.bash PARSERS FILE: the shell of the fuzz target download. It
# sources script/rebuild's readings of a download, PARSERS, with the options
# that script/rebuild sets, and answers each line of its input, "record",
# "sums", "zip" or "tar VERSION", with the why of a reading that failed (or
# an empty line), what that reading takes from FILE, one item a line, and a
# NUL byte; first it gives the bound. An error of the shell ends it, as it
# ends script/rebuild, and so does the end of its input.
set -Eeuo pipefail
shopt -s inherit_errexit
. "$1"
file=$2

# each KIND LINE...: each LINE as "KIND LINE" in the answer.
each() {
	local kind=$1 line
	shift
	for line in "$@"; do
		out+="$kind $line"$'\n'
	done
}

printf '%s\0' "$bound"
while read -r form argument; do
	out=
	why=
	case $form in
	record)
		if read_record "$file"; then
			for i in "${!record_fields[@]}"; do
				out+="${record_starts[$i]} ${record_fields[$i]} ${record_texts[$i]}"$'\n'
			done
			if record_release; then
				out+="release $version $commit $epoch"$'\n'
			else
				out+=$'no release\n'
			fi
			record_sums
			for name in "${files[@]}"; do
				out+="file $name ${sum[$name]} ${size[$name]}"$'\n'
			done
			for name in "${exes[@]}"; do
				out+="exe $name ${sum[$name]} ${size[$name]}"$'\n'
			done
			each odd "${odd[@]}"
			each again "${again[@]}"
			record_packages
			for name in "${names[@]}"; do
				out+="package $name ${recorded[$name]}"$'\n'
			done
			each odd "${odd[@]}"
			each again "${again[@]}"
		else
			out=$'refused\n'
		fi
		;;
	sums)
		if read_sums "$file"; then
			for i in "${!listed[@]}"; do
				out+="sum ${listed[$i]} ${listed_sums[$i]}"$'\n'
			done
			each odd "${odd[@]}"
		else
			out=$'refused\n'
		fi
		;;
	zip)
		if zip_listing "$file"; then
			for i in "${!zip_names[@]}"; do
				out+="member ${zip_names[$i]} ${zip_sizes[$i]}"$'\n'
			done
		else
			out=$'refused\n'
		fi
		;;
	tar)
		if tar_listing "$file" "$argument"; then
			for i in "${!tar_paths[@]}"; do
				out+="${tar_types[$i]} ${tar_paths[$i]}"$'\n'
			done
		else
			out=$'refused\n'
		fi
		;;
	esac
	printf '%s\n%s\0' "$why" "$out"
done

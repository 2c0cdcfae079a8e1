#!/usr/bin/env bash
# What the bash completion offers, case by case, on a table imported from the examples.
#   completion_test.sh BASH_COMPLETION TILIST_COMPLETION TILIST EXAMPLES_DIR
set -uo pipefail
export LC_ALL=C
. "$1"
. "$2"
PATH=$(dirname "$3"):$PATH
examples=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/table" "$work/sub"
# Some examples are malformed on purpose: the import may report failures.
tilist -C "$work/table" import "$examples/ti*.asc" >/dev/null 2>&1
touch "$work/other.db" "$work/notes.txt"
cd "$work"

# The sorted offers for a command line whose cursor is at its end.
offers() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tilist tilist "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

names=$(tilist -C table list | cut -f1 | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$names" ] || { echo "the example table has no names"; exit 1; }

# tilist's own options before the command only, the command's after it.
cases=(
    "tilist |dump empty export import list search show"
    "tilist e|empty export"
    "tilist -|--from-menu --help --version -C"
    "tilist --|--from-menu --help --version"
    "tilist -C |sub table"
    "tilist -C table |dump empty export import list search show"
    "tilist -C table -|--from-menu --help --version -C"
    "tilist import --|--confirm --help --strip-crlf --verbose"
    "tilist import -|--confirm --help --strip-crlf --verbose"
    "tilist import --strip-crlf n|notes.txt"
    "tilist list --|--help --json"
    "tilist search --|--count --help --json --limit"
    "tilist search -|--count --help --json --limit"
    "tilist search --limit |"
    "tilist empty -|--help --yes"
    "tilist dump -|--help"
    "tilist show -|--help"
    "tilist export --format |csv html jsonl txt"
    "tilist export --format=j|jsonl"
    "tilist export -o n|notes.txt"
    "tilist export --output n|notes.txt"
    "tilist export --s|--spreadsheet-safe"
    "tilist export -|--force --format --help --output --query --spreadsheet-safe -o"
    "tilist -C table show |$names"
    "tilist -C table show TI1001 |$names"
    "tilist -C table export --format csv -o x.csv |$names"
    "tilist show |"
    "tilist show -C |"
    "tilist list -C |"
    "tilist --format |dump empty export import list search show"
    "tilist dump |other.db sub table"
    "tilist frobnicate |"
)
failed=0
for c in "${cases[@]}"; do
    line=${c%%|*}
    want=${c#*|}
    got=$(offers "$line")
    if [ "$got" != "$want" ]; then
        echo "'$line': offered '$got', expected '$want'"
        failed=$((failed + 1))
    fi
done
echo "$((${#cases[@]} - failed)) passed, $failed failed"
[ $failed -eq 0 ]

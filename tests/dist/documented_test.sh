#!/usr/bin/env bash
# Every command and option that `tilist --help` and `tilist COMMAND --help`
# list is in the manual page and offered by the bash completion, each in its
# place: tilist's own options before the command, a command's after it, where
# the program takes them.
#   documented_test.sh TILIST DIST_DIR
set -uo pipefail
tilist=$1
dist=$2
help=$("$tilist" --help) || { echo "tilist --help failed"; exit 1; }
man=$(sed 's/\\-/-/g' "$dist/tilist.1")
completion=$(cat "$dist/tilist.bash-completion")

# The options of a --help, one option a line with all its names
# ("-o, --output <PATH>  The file..." gives "-o --output").
options_of() {
    sed -n '/^Options:/,/^$/s/^  \(-[^ ].*\)/\1/p' | sed 's/  .*//; s/ <[^>]*>//; s/,//g'
}
# What the completion offers after that command ('' for before any), one a line.
offered() {
    sed -n "s/^ *$1) options='\(.*\)' ;;\$/\1/p" <<<"$completion" | tr ' ' '\n' | grep .
}
# The manual's synopsis of a command: its lines from .SY to .YS.
synopsis() {
    awk -v c=".B $1" '/^\.SY/ { block = ""; n = 0 } { lines[n++] = $0 } $0 == c { found = 1 }
        /^\.YS/ { if (found) for (i = 0; i < n; i++) print lines[i]; found = 0 }' <<<"$man"
}

# The commands are the first words of the lines under "Commands:".
commands=$(sed -n '/Commands:/,/^$/{/^  [a-z]/s/^  \([a-z]*\).*/\1/p}' <<<"$help")
global=$(options_of <<<"$help")
[ -n "$commands" ] && [ -n "$global" ] || { echo "no commands or options found in --help:"; echo "$help"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }

# Before the command.
for o in $global; do
    grep -q -- "$o\b" <<<"$man" || fail "tilist.1 does not describe the option $o"
    case $o in
    --*) offered "''" | grep -qx -- "$o" || fail "the completion does not offer the option $o" ;;
    esac
done
for o in $(offered "''"); do
    grep -qw -- "$o" <<<"$global" || fail "the completion offers $o before the command, where tilist does not take it"
done
# The manual's OPTIONS are tilist's own, all of them.
for o in $(sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.B/p}' <<<"$man" | grep -o -- '-\?-[A-Za-z][a-z-]*'); do
    grep -qw -- "$o" <<<"$global" || fail "tilist.1 lists $o as an option of tilist, which tilist does not take"
done

# After it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for c in $commands; do
    grep -q -- "^\.B[IR]* $c\b" <<<"$man" || fail "tilist.1 does not describe the command $c"
    grep -q -- "\b$c\b" <<<"$completion" || fail "the completion does not offer the command $c"
    chelp=$("$tilist" -C "$work" "$c" --help) || fail "tilist -C DIR $c --help failed"
    own=$(options_of <<<"$chelp")
    [ -n "$own" ] || fail "no options found in tilist $c --help"
    syn=$(synopsis "$c")
    [ -n "$syn" ] || fail "tilist.1 has no synopsis of $c"
    while read -r names; do
        [ "$names" = "-h --help" ] && continue
        described=0
        for o in $names; do grep -q -- "$o\b" <<<"$syn" && described=1; done
        [ $described = 1 ] || fail "tilist.1's synopsis of $c does not give $names"
    done <<<"$own"
    for o in $own; do
        case $o in
        --*) offered "$c" | grep -qx -- "$o" || fail "the completion does not offer $o after $c" ;;
        esac
    done
    for o in $(offered "$c"); do
        grep -qw -- "$o" <<<"$own" || fail "the completion offers $o after $c, where tilist does not take it"
    done
    # -C in the synopsis before the command and never after it, as tilist takes it.
    sed -n "1,/^\.B $c\$/p" <<<"$syn" | grep -q -- '^\.OP -C' || fail "tilist.1 does not give -C before $c"
    sed -n "/^\.B $c\$/,\$p" <<<"$syn" | grep -q -- '-C\b' && fail "tilist.1 gives -C after $c"
    err=$("$tilist" "$c" -C "$work" 2>&1 >/dev/null)
    status=$?
    [ $status = 2 ] && grep -q -- "-C goes before the command" <<<"$err" ||
        fail "tilist $c -C DIR: status $status, '$err'; expected 2 and where -C goes"
done
[ $failed -eq 0 ] && echo "documented: $(wc -w <<<"$commands") commands, $(wc -l <<<"$global") options of tilist"
exit $failed

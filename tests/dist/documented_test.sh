#!/usr/bin/env bash
# Every command and option that `tilist --help` lists is in the manual page, and
# every long option and command is offered by the bash completion.
#   documented_test.sh TILIST DIST_DIR
set -uo pipefail
tilist=$1
dist=$2
help=$("$tilist" --help) || { echo "tilist --help failed"; exit 1; }
man=$(sed 's/\\-/-/g' "$dist/tilist.1")
completion=$(cat "$dist/tilist.bash-completion")

# The commands are the first words of the lines under "Commands:".
commands=$(sed -n '/Commands:/,/^$/{/^  [a-z]/s/^  \([a-z]*\).*/\1/p}' <<<"$help")
options=$(grep -o -- '\(^\|[ ,]\)--\?[A-Za-z][a-z-]*' <<<"$(sed -n '/^Options:/,/^$/p' <<<"$help")" | tr -d ' ,')
[ -n "$commands" ] && [ -n "$options" ] || { echo "no commands or options found in --help:"; echo "$help"; exit 1; }

failed=0
for c in $commands; do
    grep -q -- "^\.B[IR]* $c\b" <<<"$man" || { echo "tilist.1 does not describe the command $c"; failed=1; }
    grep -q -- "\b$c\b" <<<"$completion" || { echo "the completion does not offer the command $c"; failed=1; }
done
for o in $options; do
    grep -q -- "$o\b" <<<"$man" || { echo "tilist.1 does not describe the option $o"; failed=1; }
    case $o in
    --*) grep -q -- "$o\b" <<<"$completion" || { echo "the completion does not offer the option $o"; failed=1; } ;;
    esac
done
[ $failed -eq 0 ] && echo "documented: $(wc -w <<<"$commands") commands, $(wc -w <<<"$options") options"
exit $failed

#!/bin/sh
# Compares two builds' answers, byte for byte, for the bench's queries and
# more: search_exactness.sh BEFORE_TILIST AFTER_TILIST SEARCH_BENCH DIR...
# Each build reads the same index (XDG_CACHE_HOME as given).
set -u
before=$1 after=$2 bench=$3
shift 3
queries=$(mktemp)
was=$(mktemp)
now=$(mktemp)
"$bench" --queries > "$queries"
cat >> "$queries" <<'MORE'
ole estu
estu ole
ole eameeng vohiong
eameeng -ole
ole -estu
ole -estu -eameeng
hinis -stast
stast hinis
"ole estu"
"estu ole"
"ole ole"
"hinis stast" ole
ole -"hinis stast"
"ube ioraind" -ole
o*
ole*
estu*
ole ub*
ub* -ole
ub* peet*
-ole ube
title:ole
title:"eabe ube"
name:ti1000
TI1000
1000
ole OR estu
eabe OR ube -ole
product:ole
nosuchword
ole nosuchword
nosuchword*
"nosuchword ole"
MORE
status=0
n=0
for dir in "$@"; do
    while IFS= read -r q; do
        n=$((n + 1))
        for how in "--json --limit 300" "--count"; do
            # shellcheck disable=SC2086 # the options are words
            (cd "$dir" && "$before" search $how "$q") > "$was" 2>&1
            # shellcheck disable=SC2086
            (cd "$dir" && "$after" search $how "$q") > "$now" 2>&1
            if ! cmp -s "$was" "$now"; then
                echo "DIFFERS in $dir: $how $q"
                status=1
            fi
        done
    done < "$queries"
done
rm -f "$queries" "$was" "$now"
echo "$n queries compared, $( [ $status = 0 ] && echo all equal || echo some differ)"
exit $status

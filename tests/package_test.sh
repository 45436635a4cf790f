#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it from the build
# folder, lintian judges it (no error, no warning), dpkg -x installs it
# into a temporary root, and the installed files are used from there:
# dorvel --version, every man page rendered without a warning, the links
# of the README and docs, the bash completion, and a run on the installed
# example phone.
#   tests/package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(realpath "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$work/out" -maxdepth 1 -name 'dorvel_*.deb')
[[ -n $deb ]] || fail "no .deb in $work/out"
dpkg-deb --field "$deb" Package Version Depends
[[ $(dpkg-deb --field "$deb" Version) == "$version" ]] || fail "package version is not $version"
# lintian's own verdict: tags at "warning" or above fail; its output is
# shown either way, the informational tags included.
lintian --fail-on error,warning --display-level '>=info' "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings in $(basename "$deb")"; }
cat "$work/lintian.log"
dpkg -x "$deb" "$work/root"
root=$work/root/usr
file "$root/bin/dorvel" | grep -q ', stripped' || fail "dorvel is not stripped"

dorvel=$root/bin/dorvel
[[ $("$dorvel" --version) == "dorvel $version" ]] || fail "installed dorvel --version: $("$dorvel" --version)"

page=$(MANWIDTH=80 man -P cat -M "$root/share/man" dorvel-run 2>&1) || fail "man dorvel-run: $page"
# Justified lines have runs of blanks between words, which move with
# every line added above: compare with single blanks.
page=$(tr -s ' ' <<<"$page")
for text in "DORVEL-RUN(1)" "simulated phone" "--animation" "Exit status"; do
  grep -qF -- "$text" <<<"$page" || fail "man dorvel-run lacks '$text'"
done
for name in dorvel dorvel-view dorvel-config-set dorvel-days-show; do
  [[ -f $root/share/man/man1/$name.1.gz ]] || fail "no man page $name (compressed)"
done
# Every page as man and groff render it, without a word on standard error,
# and with a SEE ALSO; the characters of an example survive the way there.
for page in "$root"/share/man/man1/*; do
  name=$(basename "$page")
  [[ $page == *.1.gz ]] || fail "man page $name is not compressed"
  text=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err") || fail "man -l $name failed"
  [[ ! -s $work/man.err ]] || { cat "$work/man.err" >&2; fail "man -l $name warns"; }
  zcat "$page" | groff -k -Tutf8 -ww -man >/dev/null 2>"$work/groff.err" || fail "groff $name failed"
  [[ ! -s $work/groff.err ]] || { cat "$work/groff.err" >&2; fail "groff -k -Tutf8 -ww $name warns"; }
  grep -q '^SEE ALSO' <<<"$text" || fail "man page $name has no SEE ALSO"
done
import=$(MANWIDTH=200 man -l "$root/share/man/man1/dorvel-days-import.1.gz")
grep -qF -- "--map 'õ=ő' --map 'û=ű' --out jmena.cfg" <<<"$import" ||
  fail "man dorvel-days-import lost the characters or the line of its example"
usage=$(MANWIDTH=80 man -l "$root/share/man/man1/dorvel.1.gz" | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')
[[ $(grep -c '^ *dorvel ' <<<"$usage") -eq 3 ]] || fail "man dorvel: usage lines not one to a line: $usage"

# Every relative link of the installed README and docs leads to a file.
docs=$root/share/doc/dorvel
for md in "$docs"/README.md "$docs"/docs/*.md; do
  while read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *://* || $target == mailto:* ]] && continue
    [[ -e $(dirname "$md")/$target ]] || fail "${md#"$docs"/} links to $target, which is not installed"
  done < <(grep -oE '\]\([^)]+\)' "$md" | sed -E 's/^\]\(//; s/\)$//; s/ .*//')
done
grep -qF 'share/bash-completion/completions/dorvel' "$docs/README.md" || fail "README does not name the completion file"

# The completion, as bash would call it, on the installed dorvel.
completion=$root/share/bash-completion/completions/dorvel
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _dorvel
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$dorvel" "$@"
}
# Each case: the words typed (the last one being completed), then the
# completions expected, in order, separated by spaces.
while IFS='|' read -r typed expected; do
  read -r -a words <<<"$typed"
  [[ $typed == *' ' ]] && words+=("")
  got=$(complete_words "${words[@]}" | tr '\n' ' ')
  [[ ${got% } == "$expected" ]] || fail "completion of 'dorvel $typed': '${got% }', not '$expected'"
done <<'EOF'
vi|view
days s|show
run --anim|--animation
--v|--version
run --ver|--version
help |check run view font config days
help days |show lint decode encode import
days encode --codepage |cz cz/sk int ru ru/int sk
config set --root d enaS|enaScroll=
config set --root d fontalign=R|fontalign=Right
config get --root d maxP|maxPredict
EOF

# A run on the installed example phone (on a copy: runs may write there).
cp -R "$root/share/dorvel/phone" "$work/phone"
"$dorvel" run --root "$work/phone" --date 2026-03-05 --script "$root/share/dorvel/examples/marquee.txt" \
  --screenshot "$work/screen.png" || fail "dorvel run on the installed example phone"
[[ -s $work/screen.png ]] || fail "no screenshot"
[[ -f $work/root/usr/share/doc/dorvel/README.md ]] || fail "no README in share/doc/dorvel"
echo "package test: $(basename "$deb") installs and runs"

#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it from the build
# folder, dpkg -x installs it into a temporary root, and the installed
# files are used from there: dorvel --version, its man page, the bash
# completion, and a run on the installed example phone.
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
dpkg -x "$deb" "$work/root"
root=$work/root/usr

dorvel=$root/bin/dorvel
[[ $("$dorvel" --version) == "dorvel $version" ]] || fail "installed dorvel --version: $("$dorvel" --version)"

page=$(MANWIDTH=80 man -P cat -M "$root/share/man" dorvel-run 2>&1) || fail "man dorvel-run: $page"
for text in "DORVEL-RUN(1)" "simulated phone" "--animation" "Exit status"; do
  grep -qF -- "$text" <<<"$page" || fail "man dorvel-run lacks '$text'"
done
for name in dorvel dorvel-view dorvel-config-set dorvel-days-show; do
  [[ -f $root/share/man/man1/$name.1 ]] || [[ -f $root/share/man/man1/$name.1.gz ]] ||
    fail "no man page $name"
done

# The completion, as bash would call it, on the installed dorvel.
completion=$root/share/bash-completion/completions/dorvel
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _dorvel
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$dorvel" "$@"
}
[[ $(complete_words "vi") == view ]] || fail "completion of 'dorvel vi': $(complete_words vi)"
[[ $(complete_words days "s") == show ]] || fail "completion of 'dorvel days s'"
[[ $(complete_words run "--anim") == --animation ]] || fail "completion of 'dorvel run --anim'"

# A run on the installed example phone (on a copy: runs may write there).
cp -R "$root/share/dorvel/phone" "$work/phone"
"$dorvel" run --root "$work/phone" --date 2026-03-05 --script "$root/share/dorvel/examples/marquee.txt" \
  --screenshot "$work/screen.png" || fail "dorvel run on the installed example phone"
[[ -s $work/screen.png ]] || fail "no screenshot"
[[ -f $work/root/usr/share/doc/dorvel/README.md ]] || fail "no README in share/doc/dorvel"
echo "package test: $(basename "$deb") installs and runs"

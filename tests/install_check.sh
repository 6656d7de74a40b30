#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what a node
# gets: the programs and their lower-case links in bin/, the manual pages,
# the example files.
#   tests/install_check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
check() {  # check DESCRIPTION TEST...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "MISSING: $what"; status=1; fi
}
for prog in Hopcarry FixOldHC hcmsg; do
  check "bin/$prog" test -x "$prefix/bin/$prog" -a ! -L "$prefix/bin/$prog"
done
for pair in Hopcarry:hopcarry FixOldHC:fixoldhc; do
  check "bin/${pair#*:} -> ${pair%:*}" \
    test "$(readlink "$prefix/bin/${pair#*:}")" = "${pair%:*}"
done
for f in share/man/man1/Hopcarry.1.gz share/man/man1/FixOldHC.1.gz \
         share/man/man5/Hopcarry.Ctl.5.gz share/man/man1/hcmsg.1.gz \
         share/man/man1/hopcarry.1.gz share/man/man1/fixoldhc.1.gz \
         share/man/man5/hopcarry.ctl.5.gz \
         lib/systemd/system/hopcarry.service lib/systemd/system/hopcarry.timer \
         etc/hopcarry/Hopcarry.Ctl \
         share/doc/hopcarry/README.md share/doc/hopcarry/copyright \
         share/doc/hopcarry/changelog.gz share/doc/hopcarry/examples/hopcarry.ctl \
         share/doc/hopcarry/examples/demo.sh share/doc/hopcarry/examples/cron.txt \
         share/doc/hopcarry/examples/binkd-crashmail/binkd.cfg \
         share/doc/hopcarry/examples/binkd-crashmail/crashmail.prefs \
         share/doc/hopcarry/examples/binkd-crashmail/Hopcarry.Ctl \
         share/doc/hopcarry/examples/binkd-crashmail/after-session \
         share/doc/hopcarry/examples/binkd-crashmail/README.md \
         lib/systemd/system/hopcarry-after-session.service; do
  check "$f" test -e "$prefix/$f"
done
# Compressed manual pages that man reads, and links that reach them.
for page in man1/Hopcarry.1.gz man1/hopcarry.1.gz man5/hopcarry.ctl.5.gz man1/hcmsg.1.gz; do
  check "$page reads" bash -c "gzip -dc '$prefix/share/man/$page' | grep -q '^\.TH '"
done
# The service runs the installed forwarder with the installed control file.
unit=$prefix/lib/systemd/system/hopcarry.service
check "the service runs bin/hopcarry" grep -q "^ExecStart=/.*/bin/hopcarry " "$unit"
check "the service reads etc/hopcarry/Hopcarry.Ctl" \
  grep -q -- "-F /.*etc/hopcarry/Hopcarry.Ctl$" "$unit"
check "the service runs as ftn" grep -qx "User=ftn" "$unit"
# The timer runs the hook's unit, and that the installed hook.
hook_unit=$prefix/lib/systemd/system/hopcarry-after-session.service
check "the timer runs the hook's unit" \
  grep -qx "Unit=hopcarry-after-session.service" "$prefix/lib/systemd/system/hopcarry.timer"
check "libexec/hopcarry/after-session" test -x "$prefix/libexec/hopcarry/after-session"
check "the hook's unit runs it" grep -q "^ExecStart=/.*/libexec/hopcarry/after-session$" "$hook_unit"
# The lower-case name runs the program.
out=$(cd "$prefix" && "$prefix/bin/hopcarry" -F /nonexistent.ctl || true)
check "bin/hopcarry runs" grep -q "^Hopcarry V" <<<"$out"
exit $status

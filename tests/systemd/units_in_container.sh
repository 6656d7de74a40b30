#!/usr/bin/env bash
# The package under a real systemd: a minimal Debian 12 tree with systemd,
# binkd and crashmail (debootstrap), booted in a container
# (systemd-nspawn, with a network of its own: loopback only). A oneshot
# unit of this test runs tests/systemd/inside.sh there, which installs,
# upgrades, removes and purges the package and runs its units and the
# binkd + crashmail hook, then powers the container off. Its report is
# printed here.
#
# Where no container can boot here (no systemd-nspawn or debootstrap, no
# rights, no mirror), the test is skipped (77); under CI=true it fails.
#   tests/systemd/units_in_container.sh DEB SOURCE_DIR WORK_DIR
# WORK_DIR (in the build tree) gets the tree; it is made anew every run.
set -euo pipefail
deb=$(realpath "$1")
src=$(realpath "$2")
work=$3
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

cannot() {
  echo "no container: $*"
  if [[ ${CI:-} == true ]]; then echo "FAIL: under CI the container must run"; exit 1; fi
  echo "skipped"
  exit 77
}

[[ $(id -u) == 0 ]] || cannot "needs root"
command -v systemd-nspawn >/dev/null || cannot "systemd-nspawn is not installed (systemd-container)"
command -v debootstrap >/dev/null || cannot "debootstrap is not installed"

mkdir -p "$work"
tree=$(realpath "$work")/tree
rm -rf "$tree"
echo "debootstrap into $tree"
if ! debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,libisal2,binkd,crashmail \
       bookworm "$tree" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -5 "$work/debootstrap.log"
  cannot "debootstrap failed (log: $work/debootstrap.log)"
fi

# What the unit inside needs: the package, the examples, the script.
mkdir -p "$tree/root/hc"
cp "$deb" "$tree/root/hc/hopcarry.deb"
cp -r "$src/examples/binkd-crashmail" "$tree/root/hc/examples"
cp "$src/tests/systemd/inside.sh" "$tree/root/hc/inside.sh"
cat >"$tree/etc/systemd/system/hc-check.service" <<'EOF'
[Unit]
Description=The package's checks under systemd
After=multi-user.target
SuccessAction=poweroff
FailureAction=poweroff

[Service]
Type=oneshot
ExecStart=/bin/bash /root/hc/inside.sh
StandardOutput=append:/root/hc/report
StandardError=append:/root/hc/report
TimeoutStartSec=600

[Install]
WantedBy=multi-user.target
EOF
ln -s /etc/systemd/system/hc-check.service \
  "$tree/etc/systemd/system/multi-user.target.wants/hc-check.service"

echo "booting the container"
status=0
timeout 900 systemd-nspawn -D "$tree" -b --console=pipe --register=no --keep-unit \
  --private-network </dev/null >"$work/nspawn.log" 2>&1 || status=$?
if [[ ! -e $tree/root/hc/started ]]; then
  tail -20 "$work/nspawn.log"
  cannot "the container did not boot (systemd-nspawn status $status)"
fi
cat "$tree/root/hc/report"
if [[ $status == 124 ]]; then echo "FAIL: the container did not power off in 15 minutes"; exit 1; fi
result=$(cat "$tree/root/hc/result" 2>/dev/null || echo "none")
if [[ $result != passed ]]; then
  echo "FAIL: the checks inside ended: $result"
  echo "---- hopcarry, its hook and binkd in the container's journal"
  journalctl -D "$tree/var/log/journal" --no-pager -u hopcarry -u hopcarry-after-session -u binkd |
    tail -40 || true
  exit 1
fi
echo "container: all checks passed"

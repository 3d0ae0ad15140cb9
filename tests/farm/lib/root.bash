# The farm tests' Debian 13 root: labgrid 26 (coordinator, exporter,
# client) from trixie-backports, made with debootstrap from the mirror apt
# already uses here, kept between runs in a cache folder outside the clone
# and made again where it is missing or from an older recipe. Commands run
# in it through farm_run: a mount namespace of their own in which the root
# gets /proc, /dev and the folders of the test, the build and the checkout
# at the paths they have on the host, so that the host's vantrel runs there
# as it is. Sourced after common.bash, never run.

FARM_SUITE=trixie
# What the root holds: a root made from another recipe is made anew. The
# sanitizers' runtimes let make test's ASan build of vantrel run there too.
FARM_PACKAGES=(labgrid-coordinator labgrid-exporter labgrid-client python3-labgrid python3-pytest
  libasan8 libubsan1)
FARM_RECIPE="1 $FARM_SUITE ${FARM_PACKAGES[*]} from $FARM_SUITE-backports"

farm_cache_dir() {
  if [ "$(id -u)" = 0 ]; then
    echo /var/cache/vantrel-farm
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-farm"
  fi
}

# Not a test of the tool: where the farm cannot be had, say why and skip.
farm_skip() {
  note "skipped: $*"
  exit 77
}

# The Debian mirror apt uses here (the first URI serving the host's own
# release), from the sources it reads; nothing printed when there is none.
farm_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 0
  {
    # One-line sources: deb [options] URI SUITE COMPONENT...
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed 's/\[[^]]*\]//' | awk -v c="$codename" '$1 == "deb" && $3 == c { print $2 }'
    # deb822 sources: a stanza's URIs and Suites.
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v c="$codename" '
      function flush() { if (deb && suite) for (i = 1; i <= n; i++) print uri[i]; deb = suite = n = 0 }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^URIs:/ { for (i = 2; i <= NF; i++) uri[++n] = $i }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == c) suite = 1 }
      END { flush() }'
  } | sed 's:/*$::' | grep -E '^https?://' | head -1 || true  # a kind of source file that is not there
}

# Whether the mirror serves the farm's release, within a few seconds.
farm_mirror_reachable() {
  timeout 20 /usr/lib/apt/apt-helper -o Acquire::http::Timeout=10 \
    download-file "$1/dists/$FARM_SUITE/InRelease" "$E2E_TMP/InRelease" >/dev/null 2>&1
}

# Whether anything is mounted at or below a path: such a folder is never
# removed (a mount of a killed run left behind would take the host's files).
mounted_below() {
  awk -v p="$1" '$2 == p || index($2, p "/") == 1 { found = 1 } END { exit !found }' /proc/self/mounts
}

# farm_root: the root, made when it is missing or older than the recipe;
# sets FARM_ROOT. Skips the test where it cannot be had here. Tests run side
# by side: one makes it, under a lock, while the others wait.
farm_root() {
  [ "$(id -u)" = 0 ] || farm_skip "the labgrid farm needs root (debootstrap, chroot, mounts); run as $(id -un)"
  command -v debootstrap >/dev/null || farm_skip "no debootstrap here; scripts/install-deps installs it"
  command -v unshare >/dev/null || farm_skip "no unshare here (util-linux)"
  # Inside a chroot whose / is no mount point, the root's mounts cannot be
  # kept from the host's: unshare refuses to make / private.
  unshare --mount --propagation private true 2>/dev/null ||
    farm_skip "no private mount namespace can be made here (a chroot whose / is not a mount point?)"
  local cache
  cache=$(farm_cache_dir)
  FARM_ROOT=$cache/$FARM_SUITE
  mkdir -p "$cache"
  exec {FARM_LOCK}>"$cache/lock"
  flock "$FARM_LOCK"
  if [ "$(cat "$FARM_ROOT/.vantrel-farm" 2>/dev/null)" != "$FARM_RECIPE" ]; then
    farm_make_root "$cache"
  fi
  flock -s "$FARM_LOCK"  # no other run makes it anew under this one
}

farm_make_root() {
  local cache=$1 mirror new=$1/$FARM_SUITE.new log=$1/make.log start=$SECONDS
  mirror=$(farm_mirror)
  [ -n "$mirror" ] || farm_skip "no Debian mirror in apt's sources here to debootstrap $FARM_SUITE from"
  farm_mirror_reachable "$mirror" || farm_skip "the mirror $mirror does not serve $FARM_SUITE (or cannot be reached)"
  note "making the farm's $FARM_SUITE root in $FARM_ROOT from $mirror (about a minute; kept for later runs)"
  for dir in "$new" "$FARM_ROOT"; do
    mounted_below "$dir" && fail "$dir has mounts in it: unmount them first"
  done
  rm -rf "$new"
  : >"$log"
  debootstrap --variant=minbase "$FARM_SUITE" "$new" "$mirror" >>"$log" 2>&1 ||
    fail "debootstrap $FARM_SUITE from $mirror failed: $(tail -20 "$log")"
  printf 'deb %s %s main\ndeb %s %s-backports main\n' "$mirror" "$FARM_SUITE" "$mirror" "$FARM_SUITE" \
    >"$new/etc/apt/sources.list"
  # apt in the root, with /proc and /dev of its own mount namespace.
  unshare --mount --propagation private bash -c '
    set -e
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    shift
    chroot "$@"' farm "$new" "$new" /usr/bin/env DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update && apt-get install -y --no-install-recommends -t $FARM_SUITE-backports ${FARM_PACKAGES[*]} && apt-get clean" \
    >>"$log" 2>&1 </dev/null ||
    fail "installing labgrid in the $FARM_SUITE root failed: $(tail -20 "$log")"
  echo "$FARM_RECIPE" >"$new/.vantrel-farm"
  rm -rf "$FARM_ROOT"
  mv "$new" "$FARM_ROOT"
  note "made the farm's root in $((SECONDS - start)) s"
}

# farm_run COMMAND...: COMMAND in the root, as root, in the test's folder,
# with that folder, the build and the checkout where they are on the host.
# The root itself is read-only there: no run changes what the next one
# finds. Loopback is the host's: the boards' ser2net ports are reached as
# they are.
farm_run() {
  local source
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
  unshare --mount --propagation private bash -c '
    set -e
    root=$1
    shift
    for dir in "$@"; do
      case $dir in
        --) break ;;
        /tmp/*) ;;
        *) mkdir -p "$root$dir" ;;
      esac
    done
    mount --bind "$root" "$root"
    mount -o remount,bind,ro "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    while [ "$1" != -- ]; do
      mkdir -p "$root$1"
      mount --bind "$1" "$root$1"
      shift
    done
    shift
    exec chroot "$root" "$@"' farm "$FARM_ROOT" "$E2E_TMP" "$build_dir" "$source" -- \
    /usr/bin/env -i -C "$E2E_TMP" PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    PYTHONDONTWRITEBYTECODE=1 "$@" {FARM_LOCK}>&-
}

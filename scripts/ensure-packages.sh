# Sourced by the scripts that install packages on a Debian machine (run as
# root): install-deps, install-bench-deps, install-fuzz-deps.
#
#   ensure_packages PACKAGE...
#     Installs, in one apt-get run after an update, those of the packages
#     that are not installed yet; does nothing when every one is. Safe to
#     run again.

# True when the package is installed.
package_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

ensure_packages() {
    local need=() p
    for p in "$@"; do
        package_installed "$p" || need+=("$p")
    done
    if ((${#need[@]})); then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${need[@]}"
    fi
}

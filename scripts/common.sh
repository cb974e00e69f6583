# Shared by the scripts: install the Debian packages the build needs, when missing.
QORV_PACKAGES="cmake g++ make pkgconf libgmp-dev libfftw3-dev zlib1g-dev libgtest-dev libfltk1.3-dev xvfb xauth"

qorv_install_packages() {
    local missing=()
    for p in $QORV_PACKAGES; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

qorv_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

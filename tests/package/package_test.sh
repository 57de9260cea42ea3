#!/bin/sh
# Builds the Debian package, unpacks it into a temporary folder (it is never installed here) and
# runs the tool and the program from there. Usage: package_test.sh BUILD_DIR
set -eu

build=$1
work=$(mktemp -d)
trap '[ -z "$program" ] || kill "$program" 2>/dev/null; rm -rf "$work"' EXIT
program=""

fail() {
    echo "package test: $*"
    exit 1
}

# Everything the package holds must be up to date before cpack copies it.
cmake --build "$build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the build failed"; }
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
set -- "$work"/out/velmora_*.deb
[ -f "$1" ] || fail "cpack made no velmora_*.deb"
deb=$1

root="$work/root"
dpkg-deb -x "$deb" "$root"
app_id=io.github.velmora.Velmora
for file in usr/bin/velmora usr/bin/velmora-history usr/lib/libVelmoraApp.so usr/lib/libcorvane_https.so \
    usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
    usr/share/icons/hicolor/64x64/apps/velmora.png usr/share/icons/hicolor/128x128/apps/velmora.png; do
    [ -f "$root/$file" ] || fail "the package lacks $file"
done

# Depends filled by dpkg-shlibdeps from what the binaries link, beside the QML modules named by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libcurl4 libqt6core6 libqt6quick6 qml6-module-qtquick-controls qml6-module-qtquick-dialogs \
    qml6-module-qtquick-layouts qml6-module-qt-labs-folderlistmodel; do
    case ", $depends," in
        *", $package "* | *", $package,"*) ;;
        *) fail "Depends lacks $package: $depends" ;;
    esac
done

# The whole tree: the metainfo, and that its launchable names the desktop entry installed beside it.
appstreamcli validate-tree --no-net "$root" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log"; fail "appstreamcli rejects the metainfo"; }

# A RUNPATH into the build folder would let the binaries below pass on files the package lacks.
for binary in usr/bin/velmora usr/bin/velmora-history usr/lib/libVelmoraApp.so usr/lib/libcorvane_https.so; do
    runpath=$(readelf -d "$root/$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    for entry in $(echo "$runpath" | tr ':' ' '); do
        case "$entry" in
            '$ORIGIN' | '$ORIGIN/'*) ;;
            *) fail "$binary looks for libraries in $entry" ;;
        esac
    done
done

home="$work/home"
mkdir -p "$home"
unset VELMORA_APP_MODULE LD_LIBRARY_PATH || true
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen

# The program finds the App module in ../lib; the module's start lists the stored conversations.
(cd "$home" && exec "$root/usr/bin/velmora") >"$work/velmora.out" 2>"$work/velmora.err" &
program=$!
started=""
for _ in $(seq 1 300); do
    if grep -q "convertsation count" "$work/velmora.out"; then
        started=yes
        break
    fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$started" ]; then
    cat "$work/velmora.out" "$work/velmora.err"
    fail "the unpacked velmora did not start its App module"
fi
kill "$program"
wait "$program" 2>/dev/null || true
program=""

# The tool reads the store the program made.
listed=$("$root/usr/bin/velmora-history" list --dir "$XDG_DATA_HOME/Velmora") || fail "velmora-history list failed"
[ -z "$listed" ] || fail "velmora-history lists conversations in a new store: $listed"
echo "package test: $(basename "$deb") passed; Depends: $depends"

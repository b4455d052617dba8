#!/bin/sh
# SPDX-License-Identifier: MIT
# mkdosdist DIR: makes DIR a new distribution directory from the kit's
# template: the installer, the extractor and the picture viewer (static
# programs that run on any x86-64 Linux) and the sample distribution's
# install.cmd, picture and archives, to be replaced by the author's own.
#
# The template is found relative to this script (../libexec/dosinstallkit
# and ../share/dosinstallkit/template), so an installed tree can be moved
# or staged under DESTDIR.  DIR must not exist, or be an empty directory:
# nothing of the author's is ever overwritten.
set -eu
VERSION=@PROJECT_VERSION@
me=mkdosdist
usage() {
  echo "Usage: $me DIR"
  echo "Makes DIR a new distribution directory: the installer (install), expak and"
  echo "imgshow, with the sample install.cmd, DEMO.PNG, DEMO.LZH and DOCS.LZH to start"
  echo "from.  DIR must be new or empty.  See mkdosdist(1) and dosinstall(1)."
}
case ${1-} in
  -h | --help) usage; exit 0 ;;
  --version) echo "$me (dosinstallkit) $VERSION"; exit 0 ;;
  --) shift ;;
  -?*) echo "$me: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -ne 1 ] || [ -z "$1" ]; then
  usage >&2
  exit 2
fi
dir=$1
here=$(cd "$(dirname "$0")" && pwd -P)
programs=$here/../@KIT_TEMPLATE_DIR@
data=$here/../@KIT_TEMPLATE_DATA_DIR@
for f in "$programs/install" "$programs/expak" "$programs/imgshow" "$data/install.cmd"; do
  if [ ! -f "$f" ]; then
    echo "$me: the template is incomplete: $f is missing (reinstall dosinstallkit)" >&2
    exit 1
  fi
done
if [ -e "$dir" ] || [ -L "$dir" ]; then
  if [ ! -d "$dir" ] || [ -L "$dir" ]; then
    echo "$me: '$dir' exists and is not a directory" >&2
    exit 1
  fi
  if [ -n "$(ls -A -- "$dir")" ]; then
    echo "$me: '$dir' is not empty; give a new or empty directory" >&2
    exit 1
  fi
else
  mkdir -p -- "$dir"
fi
cp -- "$programs/install" "$programs/expak" "$programs/imgshow" "$dir/"
cp -- "$data/install.cmd" "$data/DEMO.PNG" "$data/DEMO.LZH" "$data/DOCS.LZH" "$dir/"
chmod u+w -- "$dir"/*
# The directory quoted for the shell the hint is pasted into.
quoted=$(printf '%s' "$dir" | sed "s/'/'\\\\''/g")
echo "$me: made $dir; try it with: cd -- '$quoted' && mkdir -p /tmp/c && DOSDRIVE_C=/tmp/c ./install"

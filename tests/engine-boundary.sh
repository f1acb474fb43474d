#!/usr/bin/env bash
# Nothing outside backend/engine calls the SQLite library: the engine's
# promises (dbengine.h) hold for every statement only so. Tests and the
# benchmark may use it directly.
#   engine-boundary.sh SOURCE-FOLDER
set -euo pipefail
cd "$1"
found=$(grep -rnE '\bsqlite3_[a-z_0-9]+ *\(|#include *<sqlite3\.h>' --include='*.cpp' \
    --include='*.h' backend/search backend/catalog backend/jet scanning windows app tools || true)
if [ -n "$found" ]; then
    echo "engine-boundary: calls to the SQLite library outside backend/engine;" \
        "give the engine the operation instead:" >&2
    echo "$found" >&2
    exit 1
fi
# Only the Jet reader calls libmdb (the windows run it as a process).
found=$(grep -rnE '#include <mdbtools.h>|\bmdb_[a-z_0-9]+ *\(' --include='*.cpp' --include='*.h' \
    backend scanning windows app tools | grep -v '^backend/jet/jetreader.cpp:' || true)
if [ -n "$found" ]; then
    echo "engine-boundary: libmdb used outside backend/jet/jetreader.cpp:" >&2
    echo "$found" >&2
    exit 1
fi

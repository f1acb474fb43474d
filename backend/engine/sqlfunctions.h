// The SQL functions the engine adds to every connection it opens. This is
// the one place they are registered.
#pragma once

struct sqlite3;

namespace plinkard {

// Registers every function on db, as the engine does on every connection it
// opens: like(pattern, text) with the engine's pattern syntax
// (likepattern.h) and loose_like(pattern, text) matching loosely,
// upper_name(text) for the name order (nameorder.h), plinkard_fold(text),
// the search index's fold (LikeFoldUtf8), and loose_fold(text), the loose
// fold (LooseFoldUtf8). Returns SQLITE_OK or the first failure's code.
int RegisterSqlFunctions(sqlite3* db);

} // namespace plinkard

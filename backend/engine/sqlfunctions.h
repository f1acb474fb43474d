// The SQL functions the engine adds to every connection it opens. This is
// the one place they are registered.
#pragma once

struct sqlite3;

namespace plinkard {

// Registers every function on db, as the engine does on every connection it
// opens: like(pattern, text) with the engine's pattern syntax
// (likepattern.h), upper_name(text) for the name order (nameorder.h), and
// plinkard_fold(text), the search index's fold (LikeFoldUtf8). Returns
// SQLITE_OK or the first failure's code.
int RegisterSqlFunctions(sqlite3* db);

} // namespace plinkard

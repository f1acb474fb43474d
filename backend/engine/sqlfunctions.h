// The SQL functions the engine adds to every connection it opens. This is
// the one place they are registered.
#pragma once

struct sqlite3;

namespace plinkard {

// Registers every function on db: like(pattern, text) with the engine's
// pattern syntax (likepattern.h). Returns SQLITE_OK or the first failure's
// code.
int RegisterSqlFunctions(sqlite3* db);

} // namespace plinkard

// Operations on the whole catalogue that the command-line tool offers beside
// importing and listing: checking and copying the file, and looking after its
// CDs. Each works on CatalogDb and throws plinkard::Error on failure.
#pragma once

#include <QString>

namespace plinkard {

// ---- the file: check and backup ---------------------------------------------

// ---- CDs: list, remove, rename, duplicates ----------------------------------

} // namespace plinkard

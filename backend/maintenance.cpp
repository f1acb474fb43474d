#include "maintenance.h"

#include "catalog.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

// ---- the file: check and backup ---------------------------------------------

// ---- CDs: list, remove, rename, duplicates ----------------------------------

} // namespace plinkard

// The search index's entry points are those of every derived set now:
// derivedtexts.h. Kept so that code written against this header builds;
// include derivedtexts.h in new code.
#pragma once

#include "derivedtexts.h"

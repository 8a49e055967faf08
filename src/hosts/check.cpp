// Where a failed check ends up, in the builds that check.
#include "hosts/check.h"

#if defined(ANNO_CHECKS)

#include <cstdio>
#include <cstdlib>

void ANCheckFailed(const char *file, int line, const char *what) {
    std::fprintf(stderr, "anno: check failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

#endif

// The Windows platform functions the library calls: process heap, movable global memory
// and the library-entry switch. Part of the host contract, public in anno/host.h.
#ifndef ANNO_HOSTS_PLATFORM_H
#define ANNO_HOSTS_PLATFORM_H

#include "anno/host.h"

#endif  // ANNO_HOSTS_PLATFORM_H

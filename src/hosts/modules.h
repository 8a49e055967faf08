// The functions of the toolkit's sibling modules that the library calls (data access,
// utility, chunker, content access), their records and the values of their protocol.
// All of it is the host contract, public in anno/host.h.
#ifndef ANNO_HOSTS_MODULES_H
#define ANNO_HOSTS_MODULES_H

#include "anno/host.h"

#endif  // ANNO_HOSTS_MODULES_H

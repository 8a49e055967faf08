// Checks of the facts the code relies on, active in debug and sanitizer builds
// (ANNO_CHECKS defined) and absent from release builds. A failed check reports where
// it failed and ends the process: the state it found cannot be trusted any more.
#ifndef ANNO_HOSTS_CHECK_H
#define ANNO_HOSTS_CHECK_H

#if defined(ANNO_CHECKS)

[[noreturn]] void ANCheckFailed(const char *file, int line, const char *what);

#define AN_ASSERT(fact) ((fact) ? (void)0 : ANCheckFailed(__FILE__, __LINE__, #fact))

#else

#define AN_ASSERT(fact) ((void)0)

#endif

#endif  // ANNO_HOSTS_CHECK_H

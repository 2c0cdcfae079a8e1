#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// An import allocates and frees buffers of tens of kilobytes for every
// document. By default the C library hands freed memory at the top of the heap
// back to the system at once, and the next document faults it in again page by
// page; keeping up to 64 MB spares that work (about 8% of an import).
inline void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    // A thread's heap otherwise grows by the page, one mprotect each under
    // the process's mapping lock: a search's lanes, reading SQLite pages into
    // fresh memory, waited for each other there. Address space only.
    mallopt(M_TOP_PAD, 4 << 20);
#endif
}

// Process heap, movable global memory and the library-entry switch over the C
// runtime, with counters and failure injection for tests.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "anno/host.h"
#include "anno/winapi_test.h"

namespace {

// Every heap block carries its size in front of it, so that a reallocation can zero
// (or fill) the bytes it adds.
struct alignas(16) BlockHeader {
    size_t bytes;
};

// A global-memory handle: the block and its lock count. A block made while guard pages
// are on lies at the end of pages of its own, followed by one that cannot be touched
// (`mapped` bytes from `base`); otherwise it comes from the C runtime (`base` null).
struct GlobalBlock {
    void *data;
    size_t bytes;
    int locks;
    void *base;
    size_t mapped;
};

std::atomic<int64_t> gHeapBlocks{0};
std::atomic<int64_t> gGlobalBlocks{0};
std::atomic<int64_t> gGlobalLocks{0};
std::atomic<uint64_t> gAllocations{0};
std::atomic<int> gThreadCallsDisabled{0};

// Failure injection: the attempt number (counted from the arming) that fails first,
// 0 when nothing is armed.
std::atomic<uint64_t> gFailAt{0};
std::atomic<uint64_t> gSinceArmed{0};
std::atomic<bool> gFailSticky{false};
std::atomic<uint64_t> gLockFailAt{0};
std::atomic<uint64_t> gLocksSinceArmed{0};

std::atomic<bool> gGuardPages{false};

int gHeapTag = 0;

// Memory handed out without being asked to be zeroed is filled with this byte, as a
// debug heap does, so that code reading memory it never wrote reads the same garbage in
// every run instead of whatever the C runtime's fresh pages happen to hold (often zero).
constexpr unsigned char kFreshFill = 0xA5;

// Behind every heap block lie guard bytes, checked when the block is reallocated or
// freed: a write past a block's end stops the process there, in every build, as a
// debug heap's tail check does, instead of corrupting the C runtime's heap silently.
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardFill = 0xFD;

void *GuardOf(BlockHeader *header) { return reinterpret_cast<char *>(header + 1) + header->bytes; }

void SetGuard(BlockHeader *header) { std::memset(GuardOf(header), kGuardFill, kGuardBytes); }

void CheckGuard(BlockHeader *header) {
    const auto *guard = static_cast<const unsigned char *>(GuardOf(header));
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (guard[i] != kGuardFill) {
            std::fprintf(stderr, "anno_winapi: a write past the end of a heap block of %zu bytes\n",
                         header->bytes);
            std::abort();
        }
    }
}

// Places a block of `bytes` so that it ends where an inaccessible page begins: a read
// or write past its end stops the process at once, in every build. The block starts
// 4-aligned, which is all the library's global blocks (arrays of 32-bit entries and of
// bytes) need, so that an array of 32-bit entries ends exactly at the guard page. Leaves
// the handle as it is when the pages cannot be had.
void MapGuarded(GlobalBlock *handle, size_t bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t rounded = (bytes + 3) / 4 * 4;
    const size_t pages = (rounded + page - 1) / page + 1;
    void *base =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    char *guard = static_cast<char *>(base) + (pages - 1) * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(base, pages * page);
        return;
    }
    handle->base = base;
    handle->mapped = pages * page;
    handle->data = guard - rounded;
}

bool allocationFails() {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const uint64_t at = gFailAt.load();
    if (at == 0) return false;
    const uint64_t n = gSinceArmed.fetch_add(1) + 1;
    return gFailSticky.load() ? n >= at : n == at;
}

}  // namespace

extern "C" {

HANDLE GetProcessHeap(void) { return &gHeapTag; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap == nullptr || allocationFails()) return nullptr;
    auto *header =
        static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + bytes + kGuardBytes));
    if (header == nullptr) return nullptr;
    header->bytes = bytes;
    SetGuard(header);
    void *block = header + 1;
    std::memset(block, (flags & HEAP_ZERO_MEMORY) != 0 ? 0 : kFreshFill, bytes);
    gHeapBlocks.fetch_add(1);
    return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
    if (heap == nullptr || block == nullptr || allocationFails()) return nullptr;
    auto *old = static_cast<BlockHeader *>(block) - 1;
    CheckGuard(old);
    const size_t oldBytes = old->bytes;
    auto *header =
        static_cast<BlockHeader *>(std::realloc(old, sizeof(BlockHeader) + bytes + kGuardBytes));
    if (header == nullptr) return nullptr;
    header->bytes = bytes;
    SetGuard(header);
    void *result = header + 1;
    if (bytes > oldBytes) {
        std::memset(static_cast<char *>(result) + oldBytes,
                    (flags & HEAP_ZERO_MEMORY) != 0 ? 0 : kFreshFill, bytes - oldBytes);
    }
    return result;
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    (void)flags;
    if (heap == nullptr) return 0;
    if (block == nullptr) return 1;
    CheckGuard(static_cast<BlockHeader *>(block) - 1);
    std::free(static_cast<BlockHeader *>(block) - 1);
    gHeapBlocks.fetch_sub(1);
    return 1;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (allocationFails()) return nullptr;
    auto *handle = static_cast<GlobalBlock *>(std::malloc(sizeof(GlobalBlock)));
    if (handle == nullptr) return nullptr;
    *handle = GlobalBlock{nullptr, bytes, 0, nullptr, 0};
    if (gGuardPages.load()) {
        MapGuarded(handle, bytes);
    } else {
        handle->data = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (handle->data == nullptr) {
        std::free(handle);
        return nullptr;
    }
    (void)flags;  // every block here is movable: the handle is not the memory
    std::memset(handle->data, kFreshFill, bytes);
    gGlobalBlocks.fetch_add(1);
    return handle;
}

LPVOID GlobalLock(HGLOBAL mem) {
    if (mem == nullptr) return nullptr;
    const uint64_t at = gLockFailAt.load();
    if (at != 0 && gLocksSinceArmed.fetch_add(1) + 1 == at) return nullptr;
    auto *handle = static_cast<GlobalBlock *>(mem);
    handle->locks++;
    gGlobalLocks.fetch_add(1);
    return handle->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    if (mem == nullptr) return 0;
    auto *handle = static_cast<GlobalBlock *>(mem);
    if (handle->locks == 0) return 0;
    handle->locks--;
    gGlobalLocks.fetch_sub(1);
    return handle->locks > 0 ? 1 : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (mem == nullptr) return nullptr;
    auto *handle = static_cast<GlobalBlock *>(mem);
    gGlobalLocks.fetch_sub(handle->locks);
    if (handle->base != nullptr) {
        munmap(handle->base, handle->mapped);
    } else {
        std::free(handle->data);
    }
    std::free(handle);
    gGlobalBlocks.fetch_sub(1);
    return nullptr;
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
    (void)module;
    gThreadCallsDisabled.fetch_add(1);
    return 1;
}

}  // extern "C"

namespace anwin {

int64_t heapBlocks() { return gHeapBlocks.load(); }
int64_t globalBlocks() { return gGlobalBlocks.load(); }
int64_t globalLocks() { return gGlobalLocks.load(); }
uint64_t allocations() { return gAllocations.load(); }
void resetCounters() { gAllocations.store(0); }

void failAllocation(uint64_t n, bool sticky) {
    gSinceArmed.store(0);
    gFailSticky.store(sticky);
    gFailAt.store(n);
}

void failAllAllocations() { failAllocation(1, true); }

void failGlobalLock(uint64_t n) {
    gLocksSinceArmed.store(0);
    gLockFailAt.store(n);
}

void clearFailures() {
    gFailAt.store(0);
    gFailSticky.store(false);
    gLockFailAt.store(0);
}

void guardGlobalBlocks(bool on) { gGuardPages.store(on); }

int threadLibraryCallsDisabled() { return gThreadCallsDisabled.load(); }

}  // namespace anwin

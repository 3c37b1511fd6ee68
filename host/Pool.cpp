/*
 * Hands out blocks filled with a fixed byte and keeps each one until the pool is destroyed. The C
 * entry point casts its opaque pointer back to the pool and allocates through it.
 */
#include "host/Pool.h"

#include <cstring>
#include <new>

#include "hostapi/HostServices.h"

Pool::Pool() = default;

Pool::~Pool() = default;

void* Pool::Allocate(uint32_t size) {
    std::lock_guard<std::mutex> lock(fMutex);
    fRequests.push_back(size);
    if (fFailing) return nullptr;
    // An empty request still takes one byte, so null keeps meaning failure.
    size_t bytes = size != 0 ? size : 1;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[bytes]);
    if (!block) return nullptr;
    std::memset(block.get(), kFill, bytes);
    void* memory = block.get();
    fBlocks.push_back(std::move(block));
    return memory;
}

void Pool::SetFailing(bool failing) {
    std::lock_guard<std::mutex> lock(fMutex);
    fFailing = failing;
}

const std::vector<uint32_t>& Pool::Requests() const {
    return fRequests;
}

extern "C" void* AllocPooled(void* pool, uint32 size) {
    if (pool == nullptr) return nullptr;
    return static_cast<Pool*>(pool)->Allocate(size);
}

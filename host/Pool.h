// The host's memory pool behind AllocPooled: what the module takes from it
// (the tool-type strings of GetPrefsPlugin) lives until the pool goes.
#ifndef DUOSLOT_HOST_POOL_H
#define DUOSLOT_HOST_POOL_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Pool {
public:
    Pool();
    ~Pool();  // releases every block at once
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Every byte of a new block: an emulator's pool promises no zeros, so a
    // module that leaves a list or a string unterminated fails here too.
    static constexpr unsigned char kFill = 0xA5;

    // size bytes, each kFill; null when failing or out of memory. Size 0
    // gives a valid pointer that must not be written through.
    void* Allocate(uint32_t size);
    // Every later Allocate returns null (still recorded in Requests).
    void SetFailing(bool failing);
    // The sizes asked for, in order, failed requests included. Read it when
    // no Allocate runs at the same time.
    const std::vector<uint32_t>& Requests() const;

private:
    std::mutex fMutex;
    bool fFailing = false;
    std::vector<uint32_t> fRequests;
    std::vector<std::unique_ptr<unsigned char[]>> fBlocks;
};

#endif

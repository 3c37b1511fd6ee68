// CreatePlugin when memory runs out part-way: this program puts its own
// operator new and delete in front of the C++ library's (the module takes
// them from the process, as it takes the kits), so that one call's k-th
// allocation can be made to fail, for every k in turn, and every block the
// call took can be followed to its release. It runs on its own so that no
// other test meets the replacement.
#include <Box.h>
#include <Button.h>
#include <GroupView.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/module/Support.h"

namespace {

// The blocks taken while a call is watched. Fixed in size: the bookkeeping
// of an allocator may not allocate.
constexpr size_t kMaxWatched = 512;
void* gWatched[kMaxWatched];
size_t gWatchedCount = 0;  // slots used, released ones included
bool gWatching = false;
bool gOverflowed = false;
long gFailAt = 0;  // the allocation that fails, counted from 1; 0: none
long gAllocations = 0;
bool gFailed = false;

void* Allocate(size_t size) {
    if (gWatching && ++gAllocations == gFailAt) {
        gFailed = true;
        return nullptr;
    }
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr && gWatching) {
        if (gWatchedCount < kMaxWatched)
            gWatched[gWatchedCount++] = block;
        else
            gOverflowed = true;
    }
    return block;
}

void Release(void* block) {
    if (block == nullptr) return;
    for (size_t i = 0; i < gWatchedCount; ++i) {
        if (gWatched[i] == block) gWatched[i] = nullptr;
    }
    std::free(block);
}

void* AllocateOrThrow(size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// Starts watching, with the failAt-th allocation from now failing.
void Watch(long failAt) {
    gWatchedCount = 0;
    gOverflowed = false;
    gAllocations = 0;
    gFailed = false;
    gFailAt = failAt;
    gWatching = true;
}

// Stops watching: the blocks taken since Watch and not released.
size_t Unwatch() {
    gWatching = false;
    size_t left = 0;
    for (size_t i = 0; i < gWatchedCount; ++i) left += gWatched[i] != nullptr;
    return left;
}

}  // namespace

void* operator new(size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}

namespace {

// What a whole record holds: the header and a box with both its parts,
// each with its message. Plain results, found while allocations are still
// watched, where a failing expectation would allocate for its message.
bool Whole(PluginData* record) {
    const PluginHeader* header = Header(record);
    if (header->apiVersion != 7 || header->name == nullptr || header->prefsView == nullptr)
        return false;
    auto* box = dynamic_cast<BBox*>(header->prefsView);
    auto* group = box != nullptr ? dynamic_cast<BGroupView*>(box->ChildAt(0)) : nullptr;
    if (group == nullptr || group->CountChildren() != 2) return false;
    auto* chooser = dynamic_cast<PopASL*>(group->ChildAt(0));
    auto* eject = dynamic_cast<BButton*>(group->ChildAt(1));
    return box->Label() != nullptr && chooser != nullptr && eject != nullptr &&
           chooser->Command() == 0x43415254 /* CART */ && eject->Command() == 0x454A4354 /* EJCT */;
}

// The host's part after a creation: the view is its own to delete.
void Dispose(PluginData* record) {
    BView* view = Header(record)->prefsView;
    test::Loaded().DeletePlugin(record);
    delete view;
}

// The first creation of a process also fetches the catalogue, once: in a
// child of its own, whose first creation meets each failure in turn until one
// creation succeeds. What stays allocated there is the process's own (the
// catalogue, the chooser's paths), so only the results are held to account.
TEST(AllocationFailure, TheFirstCreationFailsWithoutAnExceptionWhereverAnAllocationFails) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        char* toolTypes[] = {nullptr};
        test::Loaded();
        for (long failAt = 1; failAt < 1000; ++failAt) {
            Watch(failAt);
            PluginData* record = nullptr;
            try {
                record = test::Loaded().CreatePlugin(toolTypes, &mutex);
            } catch (...) {
                _exit(10);  // an exception left CreatePlugin
            }
            bool failed = gFailed;
            gFailAt = 0;
            if (record != nullptr && !Whole(record)) _exit(11);
            if (record == nullptr && !failed) _exit(12);
            if (record != nullptr) Dispose(record);
            Unwatch();
            if (!failed) _exit(0);
        }
        _exit(13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: an exception escaped; 11: a record without all its "
                                         "parts; 12: null without a failure; 13: never succeeded";
}

TEST(AllocationFailure, CreatePluginGivesNullOrAWholeRecordAndKeepsNothing) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::string entry = "CARTRIDGE=/a folder of cartridges/with a long name.xpr";
    char* toolTypes[] = {entry.data(), nullptr};
    // The first creation fetches the catalogue, and the chooser keeps each
    // path it is given for the life of the process: both are the process's
    // from then on, not the call's.
    PluginData* first = test::Loaded().CreatePlugin(toolTypes, &mutex);
    ASSERT_NE(first, nullptr);
    Dispose(first);

    bool succeeded = false;
    long failAt = 1;
    for (; !succeeded && failAt < 1000; ++failAt) {
        Watch(failAt);
        PluginData* record = nullptr;
        bool escaped = false;
        try {
            record = test::Loaded().CreatePlugin(toolTypes, &mutex);
        } catch (...) {
            escaped = true;
        }
        bool failed = gFailed;
        gFailAt = 0;
        bool whole = record != nullptr && Whole(record);
        if (record != nullptr) Dispose(record);
        size_t left = Unwatch();
        ASSERT_FALSE(gOverflowed) << "more allocations than the test follows";
        EXPECT_FALSE(escaped) << "allocation " << failAt << ": an exception left CreatePlugin";
        EXPECT_TRUE(record == nullptr || whole)
            << "allocation " << failAt << " failed: a record without all its parts";
        EXPECT_TRUE(record != nullptr || failed) << "null, though every allocation succeeded";
        EXPECT_EQ(left, 0u) << "allocation " << failAt << " failed: " << left
                            << " blocks stayed allocated";
        succeeded = record != nullptr && !failed;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failAt, 5) << "CreatePlugin no longer allocates its view's parts";
}

}  // namespace

// Basic types and status codes of the kits.
#ifndef _SUPPORT_DEFS_H
#define _SUPPORT_DEFS_H

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef int32 status_t;
typedef int32 thread_id;

// Apart from B_ERROR, the failures count up from INT32_MIN, so they are negative and a test for <
// B_OK catches them: B_BAD_PORT_ID is -2147479040, or 0x80001200 as 32 bits. The fixed underlying
// type lets the constants be returned as status_t without a cast.
enum : status_t {
    B_OK = 0,
    B_ERROR = -1,
    B_NO_MEMORY = INT32_MIN,
    B_IO_ERROR = INT32_MIN + 1,
    B_BAD_INDEX = INT32_MIN + 3,
    B_BAD_TYPE = INT32_MIN + 4,
    B_BAD_VALUE = INT32_MIN + 5,
    B_MISMATCHED_VALUES = INT32_MIN + 6,
    B_NAME_NOT_FOUND = INT32_MIN + 7,
    B_NO_INIT = INT32_MIN + 13,
    B_BAD_DATA = INT32_MIN + 16,
    B_BAD_PORT_ID = INT32_MIN + 0x1200,
    B_ENTRY_NOT_FOUND = INT32_MIN + 0x6003,
};

#endif

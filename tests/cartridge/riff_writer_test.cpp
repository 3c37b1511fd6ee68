// The tests' own writer against bytes spelled out by hand: were it to share
// a fault with the loader (the byte order of a page number, what the RIFF
// size counts), the loader's tests could not see it.
#include <gtest/gtest.h>

#include "tests/support/Riff.h"

namespace {

using riff::Bytes;

TEST(RiffWriter, WritesTheBytesTheFormatNames) {
    struct Case {
        const char* name;
        Bytes written;
        Bytes expected;
    };
    riff::Chunk lying = riff::Cb(7, {0xAA});
    lying.declaredSize = 0x01020304;
    Bytes appended = riff::Riff("CXME", {}, 100);
    riff::Append(&appended, riff::Cx(1, {0x11, 0x22, 0x33}));
    const Case cases[] = {
        {"plain_odd_chunk",
         riff::Riff("AMS!", {riff::Cb(12, {1, 2, 3})}),
         {'R', 'I', 'F', 'F', 15, 0, 0, 0, 'A', 'M', 'S', '!',
          'c', 'b', '1', '2', 3,  0, 0, 0, 1,   2,   3}},
        {"extended_page_high_byte_first",
         riff::Riff("CXME", {riff::Cx(0x0123, {9})}),
         {'R', 'I', 'F', 'F',  13,   0, 0, 0, 'C', 'X', 'M',
          'E', 'C', 'X', 0x01, 0x23, 1, 0, 0, 0,   9}},
        {"nbbk_high_byte_first",
         riff::Riff("CXME", {riff::Nbbk(-2)}),
         {'R', 'I', 'F', 'F', 14,  0, 0, 0, 'C', 'X',  'M',
          'E', 'N', 'B', 'B', 'K', 2, 0, 0, 0,   0xFF, 0xFE}},
        {"sizes_that_lie",
         riff::Riff("AMS!", {lying}, 0xFFFFFFF0u),
         {'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0xFF, 'A', 'M', 'S',
          '!', 'c', 'b', '0', '7',  4,    3,    2,    1,   0xAA}},
        {"append_adds_to_the_size", appended, {'R', 'I', 'F', 'F', 111,  0,    0,   0,
                                               'C', 'X', 'M', 'E', 'C',  'X',  0,   1,
                                               3,   0,   0,   0,   0x11, 0x22, 0x33}},
        {"pages_in_order",
         riff::PlainImage({{1}, {2}}),
         {'R', 'I', 'F', 'F', 22, 0, 0,   0,   'A', 'M', 'S', '!', 'c', 'b', '0',
          '0', 1,   0,   0,   0,  1, 'c', 'b', '0', '1', 1,   0,   0,   0,   2}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

}  // namespace

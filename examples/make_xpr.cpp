// Stand-in for `cprtool build` while the cartridge tool is not in the tree:
// writes an extended image (RIFF "CXME") with one "CX" chunk per page file,
// pages numbered from 0 in the order given.
#include <cstdint>
#include <cstdio>
#include <vector>

static void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_xpr OUT.xpr PAGE.bin...\n");
        return 2;
    }
    std::vector<uint8_t> body;
    for (int i = 2; i < argc; ++i) {
        std::vector<uint8_t> page(0x4000, 0);
        FILE* f = std::fopen(argv[i], "rb");
        if (f == nullptr || std::fread(page.data(), 1, page.size(), f) == 0) {
            std::fprintf(stderr, "make_xpr: cannot read %s\n", argv[i]);
            return 1;
        }
        std::fclose(f);
        uint32_t number = uint32_t(i - 2);
        body.insert(body.end(), {'C', 'X', uint8_t(number >> 8), uint8_t(number)});
        Put32(&body, 0x4000);
        body.insert(body.end(), page.begin(), page.end());
    }
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    Put32(&file, uint32_t(4 + body.size()));
    file.insert(file.end(), {'C', 'X', 'M', 'E'});
    file.insert(file.end(), body.begin(), body.end());
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "make_xpr: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

#include "bench/module/Setup.h"

#include <Box.h>
#include <GroupView.h>
#include <StandIn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/cardbay.h"  // the record's layout, to hold the tick off
#include "hostapi/HostServices.h"

namespace bench {

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// An extended image of two banks (64 pages), byte o of page p being p + o:
// extended, so that reads of page 0 pay for the bank-select test as code
// running from a real cartridge does.
std::string WriteCartridge(const std::string& dir) {
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'X', 'M', 'E'};
    for (int page = 0; page < 64; ++page) {
        file.insert(file.end(), {'C', 'X', uint8_t(page >> 8), uint8_t(page)});
        Put32(&file, 0x4000);
        for (int offset = 0; offset < 0x4000; ++offset) file.push_back(uint8_t(page + offset));
    }
    uint32_t size = uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(size >> (8 * i));
    std::string path = dir + "/bench.xpr";
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr || fwrite(file.data(), 1, file.size(), out) != file.size()) abort();
    fclose(out);
    return path;
}

}  // namespace

Machine::Machine() {
    std::string error;
    if (!OpenModule(DUOSLOT_MODULE_PATH, &fModule, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        exit(1);
    }
    char pattern[] = "/tmp/duoslot-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    fDir = pattern;
    std::string path = WriteCartridge(fDir);

    fRecord = fModule.CreatePlugin(nullptr, &fMutex);
    BView* box = Header(fRecord)->prefsView;
    fWindow = new BWindow("bench");
    fWindow->Run();
    fWindow->AddChild(box);
    auto* group = dynamic_cast<BGroupView*>(box->ChildAt(0));
    auto* chooser = dynamic_cast<PopASL*>(group->GroupLayout()->ItemAt(0)->View());
    chooser->Choose(path.c_str());
    standin::Sync(fWindow);
    if (fRecord->cartridge == nullptr) {
        fprintf(stderr, "cartridge not inserted\n");
        exit(1);
    }
    fModule.Reset(fRecord);
}

Machine::~Machine() {
    BView* box = Header(fRecord)->prefsView;
    fWindow->RemoveChild(box);
    fWindow->Quit();
    fModule.DeletePlugin(fRecord);
    delete box;
    std::string cartridge = fDir + "/bench.xpr";
    unlink(cartridge.c_str());
    rmdir(fDir.c_str());
}

void Machine::HoldTicks() {
    fRecord->ymCountdown = INT_MAX;
}

void Machine::Map(uint8_t romSelect) {
    fModule.WriteIO(fRecord, 0x7F00, 0x80);
    fModule.WriteIO(fRecord, 0x7F00, 0xA0);
    fModule.WriteIO(fRecord, 0xDF00, romSelect);
}

}  // namespace bench

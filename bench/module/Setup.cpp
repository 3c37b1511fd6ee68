#include "bench/module/Setup.h"

#include <Box.h>
#include <GroupView.h>
#include <StandIn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/cardbay.h"  // the record's layout, to hold the tick off
#include "hostapi/HostServices.h"
#include "tests/support/Riff.h"

namespace bench {

namespace {

// An extended image of two banks (64 pages), byte o of page p being p + o:
// extended, so that reads of page 0 pay for the bank-select test as code
// running from a real cartridge does.
std::string WriteCartridge(const std::string& dir) {
    std::vector<riff::Bytes> pages;
    for (int page = 0; page < 64; ++page) {
        riff::Bytes data(riff::kPageSize);
        for (size_t offset = 0; offset < data.size(); ++offset)
            data[offset] = uint8_t(page + offset);
        pages.push_back(data);
    }
    std::string path = dir + "/bench.xpr";
    riff::WriteFile(path, riff::ExtendedImage(pages));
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

// The countdown runs down in steps of 2^28 and ticks at 0, which a count
// with a low bit set never reaches.
void Machine::HoldTicks() {
    fRecord->ymCountdown = 1;
}

void Machine::Map(uint8_t romSelect) {
    fModule.WriteIO(fRecord, 0x7F00, 0x80);
    fModule.WriteIO(fRecord, 0x7F00, 0xA0);
    fModule.WriteIO(fRecord, 0xDF00, romSelect);
}

}  // namespace bench

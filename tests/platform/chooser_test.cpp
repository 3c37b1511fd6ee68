// The host's chooser in a window, as the module's preferences box uses it.
#include <Box.h>
#include <GroupView.h>
#include <Message.h>
#include <StandIn.h>
#include <Window.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostapi/HostServices.h"

namespace {

// Checks how the chooser tells its target view about a path and what its path text shows
// meanwhile. Tests put a box holding a chooser into a running window; the box records the messages
// it handles on the window thread, and the test thread takes those records out under a mutex.
// Before taking them a test waits through standin::Sync, or relies on Choose returning only after
// the target has handled the message.
const uint32 kCart = 0x43415254;

struct Received {
    uint32 what;
    std::string name;      // "Name", or "(none)"
    std::string pathText;  // the chooser's path text when it arrived
    // The box's attached flag on arrival; false would mean that the message came before
    // AttachedToWindow had finished.
    bool afterAttach;
    bool onWindowThread;
};

// Does what the module's box does on attach: resets the chooser's path text
// and becomes its target.
class BoxLike : public BBox {
public:
    BoxLike(const char* initialPath, bool setTarget) : BBox("control box"), fSetTarget(setTarget) {
        auto* group = new BGroupView(B_HORIZONTAL);
        AddChild(group);
        chooser = new PopASL(0, "Cartridge:", initialPath, "cartridge", "#?.(cpr|xpr)", "Help",
                             B_OPEN_PANEL, true, 1);
        group->GroupLayout()->AddView(chooser);
        chooser->SetMessage(new BMessage(kCart));
    }
    void AttachedToWindow() override {
        BBox::AttachedToWindow();
        // The path text changes before the target is set, so a message that still carries the
        // initial path proves that the chooser keeps it apart from its text.
        chooser->SetPath("Cartridges/");
        if (fSetTarget) chooser->SetTarget(this);
        // Set last, so that a message delivered from inside this method is recorded as too early.
        attached = true;
    }
    void DetachedFromWindow() override { attached = false; }
    void MessageReceived(BMessage* message) override {
        const char* name = nullptr;
        std::string text = message->FindString("Name", &name) == B_OK ? name : "(none)";
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(
            {message->what, text, chooser->Path(), attached, standin::OnThread(Window())});
    }
    // The return value is move-constructed, which empties the list, so a second call returns only
    // what arrived since the first.
    std::vector<Received> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(received);
    }

    PopASL* chooser;
    bool attached = false;

private:
    bool fSetTarget;
    std::mutex mutex;
    std::vector<Received> received;
};

class ChooserTest : public testing::Test {
protected:
    void SetUp() override {
        window = new BWindow("prefs");
        window->Run();
    }
    void TearDown() override {
        window->Lock();
        // Quit needs the window locked and deletes it along with its attached views, so the tests
        // delete neither.
        window->Quit();
    }
    BWindow* window;
};

TEST_F(ChooserTest, AttachSendsTheInitialPathOnceAfterTheBoxIsAttached) {
    auto* box = new BoxLike("Cartridges/game.cpr", true);
    EXPECT_STREQ(box->chooser->Path(), "Cartridges/game.cpr");
    EXPECT_STREQ(box->chooser->InitialPath(), "Cartridges/game.cpr");
    window->AddChild(box);
    standin::Sync(window);

    std::vector<Received> got = box->Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, kCart);
    EXPECT_EQ(got[0].name, "Cartridges/game.cpr");
    EXPECT_EQ(got[0].pathText, "Cartridges/");
    EXPECT_TRUE(got[0].afterAttach);
    EXPECT_TRUE(got[0].onWindowThread);

    // The initial path goes out once per chooser, not once per attach, so putting the same box
    // back must stay silent.
    ASSERT_TRUE(window->RemoveChild(box));
    window->AddChild(box);
    standin::Sync(window);
    EXPECT_TRUE(box->Take().empty());
}

// Each box lacks one of the two things the initial message needs: the first has no path, the
// second no target.
TEST_F(ChooserTest, AttachSendsNothingWithoutInitialPathOrTarget) {
    auto* noPath = new BoxLike(nullptr, true);
    auto* noTarget = new BoxLike("x.cpr", false);
    window->AddChild(noPath);
    window->AddChild(noTarget);
    standin::Sync(window);
    EXPECT_TRUE(noPath->Take().empty());
    EXPECT_TRUE(noTarget->Take().empty());
    EXPECT_STREQ(noPath->chooser->Path(), "Cartridges/");
    EXPECT_EQ(noPath->chooser->InitialPath(), nullptr);
}

TEST_F(ChooserTest, ChooseShowsThePathAndReturnsOnceTheTargetHandledIt) {
    auto* box = new BoxLike(nullptr, true);
    window->AddChild(box);
    // There is no Sync before Take here, because the return of Choose is itself what is being
    // tested.
    box->chooser->Choose("/carts/100% fun.xpr");

    std::vector<Received> got = box->Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, kCart);
    EXPECT_EQ(got[0].name, "/carts/100% fun.xpr");
    EXPECT_EQ(got[0].pathText, "/carts/100% fun.xpr");
    EXPECT_TRUE(got[0].onWindowThread);
    EXPECT_STREQ(box->chooser->Path(), "/carts/100% fun.xpr");
    // The chooser's own message is untouched: every choice starts afresh.
    EXPECT_FALSE(box->chooser->Message()->HasString("Name"));
}

TEST_F(ChooserTest, PathCanBeReadWhileTheWindowThreadChangesIt) {
    auto* box = new BoxLike(nullptr, true);
    window->AddChild(box);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            std::string text = box->chooser->Path();
            // Only two kinds of text are legal: the one set on attach, or a choice such as
            // "/c/17".
            ASSERT_TRUE(text == "Cartridges/" || text.rfind("/c/", 0) == 0) << text;
        }
    });
    for (int i = 0; i < 200; i++) box->chooser->Choose(("/c/" + std::to_string(i)).c_str());
    stop = true;
    reader.join();
    EXPECT_EQ(box->Take().size(), 200u);
}

}  // namespace

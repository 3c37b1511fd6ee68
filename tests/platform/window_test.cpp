// The window thread as the module's view sees it: attach order, thread and
// lock, delivery of invoked messages, quitting after the queue.
#include <Alert.h>
#include <Button.h>
#include <Invoker.h>
#include <Message.h>
#include <StandIn.h>
#include <View.h>
#include <Window.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Event {
    std::string what;  // "attach X", "detach X", "delete X", "message X <code>"
    bool onWindowThread;
    bool windowLocked;  // by the thread that logged it
};

// Outlives the views that write into it.
struct Log {
    std::mutex mutex;
    std::vector<Event> events;
    BWindow* window = nullptr;

    void Add(const std::string& what) {
        bool onThread = standin::OnThread(window);
        bool locked = window != nullptr && window->IsLocked();
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({what, onThread, locked});
    }
    std::vector<Event> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(events);
    }
};

class RecordingView : public BView {
public:
    RecordingView(const char* name, std::shared_ptr<Log> log)
        : BView(name, B_WILL_DRAW), fLog(std::move(log)) {}
    ~RecordingView() override { fLog->Add(std::string("delete ") + Name()); }
    void AttachedToWindow() override {
        std::string what = std::string("attach ") + Name();
        // The whole tree is the window's before the first hook runs.
        for (int32 i = 0; i < CountChildren(); i++)
            if (ChildAt(i)->Looper() != Window()) what += " (child not yet in the window)";
        fLog->Add(what);
    }
    void DetachedFromWindow() override { fLog->Add(std::string("detach ") + Name()); }
    void MessageReceived(BMessage* message) override {
        fLog->Add(std::string("message ") + Name() + " " + std::to_string(message->what));
    }

private:
    std::shared_ptr<Log> fLog;
};

std::vector<std::string> Whats(const std::vector<Event>& events) {
    std::vector<std::string> whats;
    for (const Event& event : events) whats.push_back(event.what);
    return whats;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        log = std::make_shared<Log>();
        window = new BWindow("test");
        log->window = window;
        window->Run();
    }
    void TearDown() override {
        if (window != nullptr) Quit();
    }
    void Quit() {
        window->Lock();
        window->Quit();
        window = nullptr;
    }

    std::shared_ptr<Log> log;
    BWindow* window = nullptr;
};

// As on the platform, AddChild attaches on the thread that calls it, with
// the window locked, and RemoveChild detaches the same way: a caller that
// holds a lock the view's hooks take must not add or remove the view.
TEST_F(WindowTest, AddChildAttachesParentsFirstOnTheCallingThreadWithTheWindowLocked) {
    auto* root = new RecordingView("root", log);
    auto* a = new RecordingView("a", log);
    auto* b = new RecordingView("b", log);
    a->AddChild(new RecordingView("a1", log));
    root->AddChild(a);
    root->AddChild(b);

    window->AddChild(root);

    std::vector<Event> events = log->Take();
    EXPECT_EQ(Whats(events),
              (std::vector<std::string>{"attach root", "attach a", "attach a1", "attach b"}));
    for (const Event& event : events) {
        EXPECT_FALSE(event.onWindowThread) << event.what;
        EXPECT_TRUE(event.windowLocked) << event.what;
    }
    EXPECT_FALSE(window->IsLocked());  // given back when AddChild returns
    EXPECT_EQ(a->ChildAt(0)->Window(), window);
    EXPECT_EQ(a->ChildAt(0)->Looper(), window);

    // A child added to a tree already in the window is attached at once too.
    root->AddChild(new RecordingView("c", log));
    events = log->Take();
    ASSERT_EQ(Whats(events), std::vector<std::string>{"attach c"});
    EXPECT_FALSE(events[0].onWindowThread);
    EXPECT_TRUE(events[0].windowLocked);

    ASSERT_TRUE(window->RemoveChild(root));
    events = log->Take();
    EXPECT_EQ(Whats(events), (std::vector<std::string>{"detach root", "detach a", "detach a1",
                                                       "detach b", "detach c"}));
    for (const Event& event : events) {
        EXPECT_FALSE(event.onWindowThread) << event.what;
        EXPECT_TRUE(event.windowLocked) << event.what;
    }
    EXPECT_EQ(a->ChildAt(0)->Looper(), nullptr);
    delete root;
    log->Take();
}

// The window thread handles its messages locked, so an attach from another
// thread waits until the message in hand is done.
TEST_F(WindowTest, AddChildWaitsForTheMessageTheWindowIsHandling) {
    auto* busy = new RecordingView("busy", log);
    window->AddChild(busy);
    std::atomic<bool> handling{false};
    std::atomic<bool> release{false};
    std::thread hold([&] {
        standin::RunOn(window, [&] {
            handling = true;
            while (!release) std::this_thread::yield();
            log->Add("message done");
        });
    });
    while (!handling) std::this_thread::yield();
    std::thread adder([&] { window->AddChild(new RecordingView("late", log)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    adder.join();
    hold.join();
    EXPECT_EQ(Whats(log->Take()),
              (std::vector<std::string>{"attach busy", "message done", "attach late"}));
}

TEST_F(WindowTest, InvokeDeliversACopyOnTheTargetsThread) {
    auto* target = new RecordingView("target", log);
    window->AddChild(target);
    log->Take();

    auto* message = new BMessage(42);
    message->AddString("Name", "kept");
    BInvoker invoker(message, target);
    EXPECT_EQ(invoker.Invoke(), B_OK);
    standin::Sync(window);

    std::vector<Event> events = log->Take();
    ASSERT_EQ(Whats(events), std::vector<std::string>{"message target 42"});
    EXPECT_TRUE(events[0].onWindowThread);
    const char* name = nullptr;
    ASSERT_EQ(invoker.Message()->FindString("Name", &name), B_OK);
    EXPECT_STREQ(name, "kept");
}

// As with the platform's messengers, the target is fixed when it is set: a
// view not yet in a window is no target, then or later, until it is set
// again; and a view that left the window gets nothing more.
TEST_F(WindowTest, AnInvokerDropsWhatHasNoLooperToGoTo) {
    auto* view = new RecordingView("view", log);
    BInvoker invoker(new BMessage(7), view);  // not in a window yet
    EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);
    window->AddChild(view);
    EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);
    standin::Sync(window);
    EXPECT_EQ(Whats(log->Take()), std::vector<std::string>{"attach view"});

    EXPECT_EQ(invoker.SetTarget(view), B_OK);
    EXPECT_EQ(invoker.Invoke(), B_OK);
    standin::Sync(window);
    ASSERT_TRUE(window->RemoveChild(view));
    EXPECT_EQ(invoker.Invoke(), B_OK);  // sent, and dropped by the window
    standin::Sync(window);
    delete view;
    EXPECT_EQ(Whats(log->Take()),
              (std::vector<std::string>{"message view 7", "detach view", "delete view"}));
}

TEST_F(WindowTest, ClickFromAnotherThreadReturnsOnceTheTargetHandledIt) {
    auto* target = new RecordingView("target", log);
    auto* button = new BButton("eject", "Eject  ", new BMessage(0x454A4354));
    auto* group = new BView("group", 0);
    group->AddChild(target);
    group->AddChild(button);
    window->AddChild(group);
    standin::RunOn(window, [&] { button->SetTarget(target); });
    log->Take();

    button->Click();

    std::vector<Event> events = log->Take();
    ASSERT_EQ(Whats(events),
              std::vector<std::string>{"message target " + std::to_string(0x454A4354)});
    EXPECT_TRUE(events[0].onWindowThread);
}

TEST_F(WindowTest, QuitHandlesTheQueueThenDetachesAndDeletesTheViewsOnItsThread) {
    auto* view = new RecordingView("v", log);
    window->AddChild(view);
    log->Take();
    window->Lock();
    for (uint32 i = 0; i < 50; i++) {
        BMessage message(i);
        ASSERT_EQ(window->PostMessage(&message, view), B_OK);
    }
    Quit();

    std::vector<Event> events = log->Take();
    ASSERT_EQ(events.size(), 52u);
    for (uint32 i = 0; i < 50; i++) EXPECT_EQ(events[i].what, "message v " + std::to_string(i));
    EXPECT_EQ(events[50].what, "detach v");
    EXPECT_EQ(events[51].what, "delete v");
    for (const Event& event : events) EXPECT_TRUE(event.onWindowThread) << event.what;
}

TEST_F(WindowTest, AViewTakenOutOfTheWindowGetsNoneOfItsQueuedMessages) {
    auto* view = new RecordingView("v", log);
    window->AddChild(view);
    standin::RunOn(window, [&] {
        BMessage message(1);
        window->PostMessage(&message, view);
        window->RemoveChild(view);
    });
    standin::Sync(window);
    delete view;
    EXPECT_EQ(Whats(log->Take()), (std::vector<std::string>{"attach v", "detach v", "delete v"}));
}

// Rules of the kit that the platform enforces by stopping the program in
// its debugger: a host that breaks them must fail here as it would there.
TEST(WindowRules, RemovingAViewUnlockedOrDeletingOneStillInAWindowStopsTheProgram) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            auto* window = new BWindow("rules");
            auto* box = new BView("box", 0);
            window->AddChild(box);
            box->RemoveChild(nullptr);  // the window not locked by this thread
        },
        "Looper must be locked");
    EXPECT_DEATH(
        {
            auto* window = new BWindow("rules");
            auto* box = new BView("box", 0);
            window->AddChild(box);
            delete box;
        },
        "belongs to a window");
    // Locked, as BWindow::RemoveChild locks it, the same calls are fine.
    auto* window = new BWindow("rules");
    auto* box = new BView("box", 0);
    auto* inner = new BView("inner", 0);
    window->AddChild(box);
    window->Lock();
    box->AddChild(inner);
    EXPECT_TRUE(box->RemoveChild(inner));
    window->Unlock();
    EXPECT_TRUE(window->RemoveChild(box));
    delete inner;
    delete box;
    window->Lock();
    window->Quit();
}

TEST_F(WindowTest, WaitingWhileHoldingTheLockDoesNotDeadlock) {
    window->Lock();
    bool ranThere = false;
    standin::RunOn(window, [&] { ranThere = standin::OnThread(window) && window->IsLocked(); });
    EXPECT_TRUE(ranThere);
    EXPECT_TRUE(window->IsLocked());
    window->AddChild(new RecordingView("v", log));
    EXPECT_EQ(Whats(log->Take()), std::vector<std::string>{"attach v"});
    window->Unlock();
}

TEST_F(WindowTest, AMessageNobodyHandlesIsNotedWithItsHandler) {
    standin::ClearUnhandledMessages();
    auto* plain = new BView("plain", 0);
    window->AddChild(plain);
    BMessage message(0x4F444421);
    window->PostMessage(&message, plain);
    standin::Sync(window);
    std::vector<standin::SeenMessage> seen = standin::UnhandledMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, 0x4F444421u);
    EXPECT_EQ(seen[0].handler, "plain");
}

TEST(WindowQuit, QuitOnTheWindowsOwnThreadDeletesItAfterTheQueue) {
    auto log = std::make_shared<Log>();
    auto* window = new BWindow("self");
    log->window = window;
    window->AddChild(new RecordingView("v", log));  // before Run: on this thread
    window->Run();
    std::atomic<bool> quitReturned{false};
    standin::RunOn(window, [&] {
        window->Quit();
        quitReturned = true;
    });
    EXPECT_TRUE(quitReturned);
    // The thread deletes the window after Quit returned; wait for that.
    for (int i = 0; i < 1000; i++) {
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            if (log->events.size() >= 3) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<Event> events = log->Take();
    EXPECT_EQ(Whats(events), (std::vector<std::string>{"attach v", "detach v", "delete v"}));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].onWindowThread);
    EXPECT_TRUE(events[2].onWindowThread);
}

TEST(Alerts, AlertsFromManyThreadsAreAllRecordedWhole) {
    standin::ClearAlerts();
    std::atomic<int> heard{0};
    standin::SetAlertListener([&](const standin::SeenAlert&) { heard++; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; i++) {
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                (new BAlert("T", text.c_str(), "Ok  "))->Go();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    standin::SetAlertListener(nullptr);

    std::vector<standin::SeenAlert> alerts = standin::Alerts();
    EXPECT_EQ(heard.load(), 400);
    ASSERT_EQ(alerts.size(), 400u);
    std::vector<int> next(8, 0);
    for (const auto& alert : alerts) {
        int t = std::stoi(alert.text.substr(0, alert.text.find(':')));
        EXPECT_EQ(alert.text, std::to_string(t) + ":" + std::to_string(next[t]++));
    }
}

}  // namespace

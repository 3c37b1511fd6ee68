/*
 * Keeps process-wide records of alerts and unhandled messages, and runs work on looper threads so
 * that a caller can act and then wait for the effects. The records share one mutex and are handed
 * out as copies. UserAction ties the thread helpers together: RunOn carries the action to the
 * window's thread, then Sync waits for the looper that the invoker targets.
 */
#include <Invoker.h>
#include <Looper.h>
#include <View.h>
#include <Window.h>

#include <StandIn.h>

#include <mutex>

#include "LooperPrivate.h"
#include "StandInPrivate.h"

namespace standin {

namespace {

struct Records {
    std::mutex mutex;
    std::vector<SeenAlert> alerts;
    std::function<void(const SeenAlert&)> listener;
    std::vector<SeenMessage> unhandled;
};

Records& TheRecords() {
    // Built on the first call, and only once even when several threads arrive together.
    static Records records;
    return records;
}

}  // namespace

void NoteAlert(SeenAlert alert) {
    Records& records = TheRecords();
    std::function<void(const SeenAlert&)> listener;
    {
        std::lock_guard<std::mutex> lock(records.mutex);
        records.alerts.push_back(alert);
        // Copied under the lock, so that SetAlertListener can replace the stored listener while
        // this copy is being called.
        listener = records.listener;
    }
    // Outside the lock, so that the listener may look at the records.
    if (listener) listener(alert);
}

void NoteUnhandled(uint32 what, const std::string& handler) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.unhandled.push_back(SeenMessage{what, handler});
}

std::vector<SeenAlert> Alerts() {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return records.alerts;
}

void ClearAlerts() {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.alerts.clear();
}

void SetAlertListener(std::function<void(const SeenAlert&)> listener) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.listener = std::move(listener);
}

std::vector<SeenMessage> UnhandledMessages() {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    return records.unhandled;
}

void ClearUnhandledMessages() {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> lock(records.mutex);
    records.unhandled.clear();
}

void Sync(BLooper* looper) {
    // The empty task queues behind the entries already there, so its end means they have been
    // dealt with. On the looper's own thread the wait would block the very loop that has to run
    // the task.
    if (looper == nullptr || OnThread(looper)) return;
    LooperInternals::RunAndWait(looper, [] {});
}

void RunOn(BLooper* looper, std::function<void()> fn) {
    if (looper == nullptr || OnThread(looper)) {
        fn();
        return;
    }
    // False means that the looper is not running or is quitting and fn has not run, so it runs on
    // the calling thread instead. RunAndWait was given a copy, which leaves fn usable here.
    if (!LooperInternals::RunAndWait(looper, fn)) fn();
}

bool OnThread(const BLooper* looper) {
    return looper != nullptr &&
           LooperInternals::Of(looper)->threadId.load() == std::this_thread::get_id();
}

void UserAction(BView* view, const BInvoker* invoker, const std::function<void()>& action) {
    BLooper* target = nullptr;
    auto act = [&] {
        action();
        // Read after the action and on the same thread, so that a target changed by the action is
        // the one waited for.
        if (invoker != nullptr) invoker->Target(&target);
    };
    BWindow* window = view != nullptr ? view->Window() : nullptr;
    if (window != nullptr && !OnThread(window)) {
        RunOn(window, act);
    } else {
        act();
    }
    // Invoking only queues the message; this wait lets the target's looper handle it before the
    // caller goes on.
    if (target != nullptr && !OnThread(target)) Sync(target);
}

}  // namespace standin

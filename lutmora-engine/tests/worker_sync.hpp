// Synchronisation for worker-thread tests without sleeps: a turnstile that
// holds a worker at a known point until the test lets it through, a probe
// that counts repaint requests and waits, under a deadline, for a condition
// the worker's own state shows, a log its jobs fill, collecting a
// latest-request client's outcome, and the calling thread's name as the OS
// holds it.
#pragma once

#include <lutmora_engine/infra/worker/repaint_holder.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Long enough for a loaded sanitizer build, short enough that a broken test
// fails instead of hanging.
inline constexpr std::chrono::seconds worker_deadline{30};

class Turnstile {
public:
    // On the worker: announces the next arrival and waits until the test has
    // let that many through (or the deadline has passed).
    void pass() {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, worker_deadline, [&] { return admitted_ >= ticket; });
    }

    // On the test: waits until `count` arrivals have happened; false when the
    // deadline passed first.
    [[nodiscard]] bool wait_for_arrivals(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, worker_deadline, [&] { return arrived_ >= count; });
    }

    // Lets `count` more arrivals through, those waiting and those to come.
    void admit(std::uint64_t count = 1) {
        const std::lock_guard lock(mutex_);
        admitted_ += count;
        changed_.notify_all();
    }

    [[nodiscard]] std::uint64_t arrivals() const {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t arrived_ = 0;
    std::uint64_t admitted_ = 0;
};

// Declare it before the service it observes, so that it outlives the
// service's last repaint.
class RepaintProbe {
public:
    [[nodiscard]] lutmora_engine::worker::RepaintCallback callback() {
        return [this] {
            const std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }

    [[nodiscard]] std::uint64_t count() const {
        const std::lock_guard lock(mutex_);
        return count_;
    }

    // Evaluates `condition` (outside the probe's lock) after every repaint
    // until it holds; false when the deadline passes first.
    template <typename Condition>
    [[nodiscard]] bool wait_until(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + worker_deadline;
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::uint64_t seen = count_;
            lock.unlock();
            if (condition()) {
                return true;
            }
            lock.lock();
            if (!changed_.wait_until(lock, deadline, [&] { return count_ != seen; })) {
                lock.unlock();
                return condition();
            }
        }
    }

    // Waits until at least `count` repaints have been requested.
    [[nodiscard]] bool wait_for_count(std::uint64_t count) {
        return wait_until([this, count] { return this->count() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

// What a test worker's jobs saw, in the order they ran: filled on the
// worker thread, read by the test.
template <typename Entry>
class RunLog {
public:
    void add(Entry entry) {
        const std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }

    [[nodiscard]] std::vector<Entry> entries() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Waits for `client` (a latest-request client whose repaints reach `probe`)
// to publish an outcome for its newest request and takes it.
template <typename Client>
[[nodiscard]] auto collect(Client& client, RepaintProbe& probe) {
    decltype(client.take_result()) outcome;
    const bool arrived = probe.wait_until([&] {
        outcome = client.take_result();
        return outcome.has_value();
    });
    EXPECT_TRUE(arrived) << "no outcome was published in time";
    return outcome;
}

// The calling thread's name as the OS holds it (at most 15 bytes).
[[nodiscard]] inline std::string os_thread_name() {
    std::array<char, 32> buffer{};
    pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
    return buffer.data();
}

} // namespace test_support

// The bounded channel: sends never wait and are refused when full or when
// the receiver is gone; receives wait with or without a deadline and see a
// closed sender only after what it sent.
#include <base_core/bounded_channel.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace base_core {
namespace {
namespace bounded_channel_test {

using namespace std::chrono_literals;

// The refused 3 leaves the queue as it was; taking 1 frees the slot that lets it in. The three
// ways to receive then drain one queue in order.
TEST(BoundedChannel, HoldsItsCapacityInOrder) {
    auto channel = make_channel<int>(2);
    EXPECT_EQ(channel.sender.try_send(1), SendOutcome::Sent);
    EXPECT_EQ(channel.sender.try_send(2), SendOutcome::Sent);
    EXPECT_EQ(channel.sender.try_send(3), SendOutcome::Full);
    EXPECT_EQ(std::get<int>(channel.receiver.try_receive()), 1);
    EXPECT_EQ(channel.sender.try_send(3), SendOutcome::Sent);
    EXPECT_EQ(std::get<int>(channel.receiver.receive_for(1ms)), 2);
    EXPECT_EQ(std::get<int>(channel.receiver.receive()), 3);
    EXPECT_TRUE(std::holds_alternative<ChannelEmpty>(channel.receiver.try_receive()));
}

// Values that are even are the ones a new value makes pointless.
TEST(BoundedChannel, ASendInPlaceDropsTheOldestPointlessValueFirst) {
    // Each row drops at most one value, and does so even with room to spare: {2} leaves a slot
    // free, yet sending 4 yields {4}. With {2, 4}, sending 5 drops 2 only, 4 moves to the front
    // and 5 joins the end.
    const struct {
        const char* name;
        std::vector<int> queued; // in a channel of two
        int sent;
        SendOutcome outcome;
        std::vector<int> received;
    } cases[] = {
        {"nothing queued", {}, 5, SendOutcome::Sent, {5}},
        {"a pointless value alone", {2}, 4, SendOutcome::Sent, {4}},
        {"behind a kept value", {1, 2}, 5, SendOutcome::Sent, {1, 5}},
        {"the oldest of two pointless values", {2, 4}, 5, SendOutcome::Sent, {4, 5}},
        {"before a kept value", {2, 3}, 5, SendOutcome::Sent, {3, 5}},
        {"full of kept values", {1, 3}, 5, SendOutcome::Full, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = make_channel<int>(2);
        for (const int value : c.queued) {
            // Asserted because the expected result means nothing unless the queue was first filled
            // as the row says.
            ASSERT_EQ(channel.sender.try_send(value), SendOutcome::Sent);
        }
        // The predicate judges queued values, not the one being sent: the even 4 of the second row
        // is still delivered.
        EXPECT_EQ(
            channel.sender.try_send_in_place(c.sent, [](int queued) { return queued % 2 == 0; }),
            c.outcome);
        std::vector<int> received;
        // The sender is still open, so the loop ends at the first empty answer.
        for (auto next = channel.receiver.try_receive(); std::holds_alternative<int>(next);
             next = channel.receiver.try_receive()) {
            received.push_back(std::get<int>(next));
        }
        EXPECT_EQ(received, c.received);
    }
    // There is room and the predicate accepts everything, so only the closed receiver can refuse
    // this send.
    auto closed = make_channel<int>(1);
    closed.receiver.close();
    EXPECT_EQ(closed.sender.try_send_in_place(1, [](int) { return true; }), SendOutcome::Closed);
}

TEST(BoundedChannel, AClosedSenderIsSeenAfterWhatItSent) {
    auto channel = make_channel<std::string>(1);
    EXPECT_EQ(channel.sender.try_send("last"), SendOutcome::Sent);
    // Closing leaves the queued value in place; the receiver gets it first and learns of the close
    // afterwards.
    channel.sender.close();
    EXPECT_EQ(std::get<std::string>(channel.receiver.receive_for(1ms)), "last");
    // The answer must be closed rather than timed out; the second is only an upper bound.
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(channel.receiver.receive_for(1s)));
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(channel.receiver.receive()));
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(channel.receiver.try_receive()));
}

TEST(BoundedChannel, AGoneReceiverRefusesSends) {
    auto channel = make_channel<int>(1);
    { ChannelReceiver<int> gone = std::move(channel.receiver); }
    // The receiver was moved into a local that has already been destroyed, so its end alone,
    // without a call to close(), refuses the send.
    EXPECT_EQ(channel.sender.try_send(1), SendOutcome::Closed);
}

TEST(BoundedChannel, AWaitEndsAtItsDeadlineOrWithAValue) {
    auto channel = make_channel<int>(1);
    const auto begin = std::chrono::steady_clock::now();
    // Nothing is queued and the sender is open, so only the deadline can end this wait.
    EXPECT_TRUE(std::holds_alternative<ChannelTimedOut>(channel.receiver.receive_for(20ms)));
    // Only a lower bound is checked, since a loaded machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 20ms);

    std::thread sender([&] {
        // The delay lets the receiver most likely be waiting already; the expected value is the
        // same if it is not.
        std::this_thread::sleep_for(10ms);
        (void)channel.sender.try_send(7);
    });
    EXPECT_EQ(std::get<int>(channel.receiver.receive_for(10s)), 7);
    // The thread uses the channel by reference, so it must finish before the channel goes out of
    // scope.
    sender.join();
}

} // namespace bounded_channel_test
} // namespace
} // namespace base_core

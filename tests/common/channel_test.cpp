/*
 * Checks the channel through its public calls: try_recv never blocks and yields nothing when
 * empty, copies of a Sender feed the same receiver in send order, send returns false once the
 * receiver is destroyed, and concurrent senders each keep their own order.
 */
#include "common/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace trelvo {
namespace {

TEST(Channel, DrainsInSendOrderWithoutBlocking) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_FALSE(rx.try_recv().has_value());
    Sender<int> tx2 = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx2.send(2));
    EXPECT_TRUE(tx.send(3));
    std::vector<int> got;
    while (auto v = rx.try_recv()) got.push_back(*v);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(Channel, SendAfterReceiverGoneFailsQuietly) {
    auto pair = make_channel<int>();
    Sender<int> tx = pair.first;
    { auto rx = std::move(pair.second); }
    EXPECT_FALSE(tx.send(7));
}

TEST(Channel, ManySendersOnThreads) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < 1000; ++i) tx.send(t * 1000 + i);
        });
    }
    for (auto& t : threads) t.join();
    std::vector<int> last(8, -1);
    int count = 0;
    while (auto v = rx.try_recv()) {
        // Each value is t * 1000 + i, so 3042 comes from sender 3 with i = 42.
        int sender = *v / 1000;
        EXPECT_GT(*v % 1000, last[sender]);  // each sender's order is kept
        last[sender] = *v % 1000;
        ++count;
    }
    EXPECT_EQ(count, 8000);
}

}  // namespace
}  // namespace trelvo

#pragma once
// Unbounded channel: many senders, one receiver. Sending never blocks; a send after the
// receiver is gone fails quietly (returns false). Receiving never blocks.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trelvo {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
    size_t refused = 0;  // sends that found the receiver gone
};
}  // namespace detail

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    bool send(T value) const {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) {
            ++state_->refused;
            return false;
        }
        state_->queue.push_back(std::move(value));
        return true;
    }

    // How many sends on this channel, from any sender, found the receiver gone.
    size_t refused_sends() const {
        std::lock_guard lock(state_->mutex);
        return state_->refused;
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    // Next message in send order, or nothing when none is waiting.
    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace trelvo

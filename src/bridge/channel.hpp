// A queue between two threads with one sending and one receiving end. Either end notices when
// the other is gone: a send fails, and a receive on an empty queue reports the close.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace moxtel::bridge {

// A send whose receiving end is gone.
struct ClosedChannel {
    [[nodiscard]] static std::string_view text() { return "sending on a closed channel"; }
};

namespace detail {
template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    const std::size_t capacity;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // Waits while the queue is full; fails only when the receiving end is gone.
    [[nodiscard]] tl::expected<void, ClosedChannel> send(T value) {
        if (!state_) return tl::unexpected(ClosedChannel{});
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] {
            return !state_->receiver_alive || state_->items.size() < state_->capacity;
        });
        if (!state_->receiver_alive) return tl::unexpected(ClosedChannel{});
        state_->items.push_back(std::move(value));
        state_->changed.notify_all();
        return {};
    }

  private:
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits without a time limit for the next value; nothing once the queue is empty and the
    // sending end is gone.
    [[nodiscard]] std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->items.empty() || !state_->sender_alive; });
        return pop_locked();
    }

    // The next value if one is queued; never waits.
    [[nodiscard]] std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // The sending end is gone and nothing is left to receive.
    [[nodiscard]] bool disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->items.empty() && !state_->sender_alive;
    }

  private:
    std::optional<T> pop_locked() {
        if (state_->items.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->items.front()));
        state_->items.pop_front();
        state_->changed.notify_all();
        return value;
    }

    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->items.clear();
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A queue holding at most `capacity` values (at least 1); a send waits while it is full.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A queue without a limit; a send never waits.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
    return make_channel<T>(std::numeric_limits<std::size_t>::max());
}

}  // namespace moxtel::bridge

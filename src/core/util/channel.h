#pragma once
// Unbounded many-sender, one-receiver queue. Sending never blocks; a send
// fails only once the receiver is gone, and the receiver sees the channel
// closed once every sender is gone and the queue is drained.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace util {

enum class RecvError { Empty, Closed };

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    // Called outside the lock after a value is queued or the last sender
    // leaves, so an executor can be woken to drain.
    std::function<void()> on_activity;
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (or this sender is empty); the value is dropped.
    bool send(T value) const {
        if (!state_) return false;
        std::function<void()> notify;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
            notify = state_->on_activity;
        }
        state_->ready.notify_one();
        if (notify) notify();
        return true;
    }

    bool is_connected() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    void reset() {
        if (!state_) return;
        std::function<void()> notify;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) notify = state_->on_activity;
        }
        state_->ready.notify_all();
        if (notify) notify();
        state_.reset();
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    // Blocks until a value arrives; none once the channel is closed and drained.
    std::optional<T> receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    std::expected<T, RecvError> try_receive() {
        if (!state_) return std::unexpected(RecvError::Closed);
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            return value;
        }
        return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
    }

    // The callback runs on the sending thread; it must be cheap and thread-safe.
    void set_on_activity(std::function<void()> callback) {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->on_activity = std::move(callback);
    }

    explicit operator bool() const { return static_cast<bool>(state_); }

    // Closes the receiving side: later sends fail, queued values are dropped.
    void reset() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->on_activity = nullptr;
            dropped.swap(state_->queue);
        }
        state_.reset();
        // `dropped` is destroyed here, outside the lock.
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace util

#include "ui/kit/settings_retry.h"

namespace ui::kit {

SettingsRetry::SettingsRetry(std::shared_ptr<SettingsStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &SettingsRetry::retry);
    // Every change tells its subscribers, also one that has to wait.
    subscription_ = store_->subscribe([this](const AppConfig&) {
        if (store_->waiting_for_lock() && !timer_.isActive()) timer_.start();
    });
}

SettingsRetry::~SettingsRetry() { store_->unsubscribe(subscription_); }

void SettingsRetry::retry() {
    store_->retry_waiting();
    if (!store_->waiting_for_lock()) timer_.stop();
}

}  // namespace ui::kit

#pragma once
// Writes the settings changes that wait for the settings file's lock, which
// another process held when they were made: a try every kIntervalMs while
// any wait, never a wait on the UI thread.

#include <QObject>
#include <QTimer>
#include <memory>

#include "core/config/settings_store.h"

namespace ui::kit {

class SettingsRetry : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 100;

    SettingsRetry(std::shared_ptr<SettingsStore> store, QObject* parent);
    ~SettingsRetry() override;

private:
    void retry();

    std::shared_ptr<SettingsStore> store_;
    SettingsStore::Subscription subscription_ = 0;
    QTimer timer_;
};

}  // namespace ui::kit

#pragma once
// What the tests against a private CUPS scheduler share: the one scheduler
// of the test program, started once with its queues, and the waits on it.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cupsd.h"

namespace cups_helpers {

// Null when the scheduler or its queues did not come up; then why.
inline fixtures::PrivateCupsd* g_cupsd = nullptr;
inline std::string g_skip_reason;

// Starts the scheduler before the first test and stops it after the last.
// `queues` sets up its queues; when it fails every test fails.
class SchedulerEnvironment : public ::testing::Environment {
public:
    using Queues = std::function<bool(fixtures::PrivateCupsd&)>;
    SchedulerEnvironment(fixtures::PrivateCupsd::Options options, Queues queues)
        : options_(std::move(options)), queues_(std::move(queues)) {}

    void SetUp() override {
        auto started = fixtures::PrivateCupsd::start(options_);
        if (!started) {
            g_skip_reason = started.error();
            if (fixtures::PrivateCupsd::required())
                ADD_FAILURE() << "the private print server did not start: " << g_skip_reason;
            else
                std::fprintf(stderr, "cups tests skipped: %s\n", g_skip_reason.c_str());
            return;
        }
        cupsd_ = std::move(*started);
        // The queues may name files in the scheduler's folder.
        g_cupsd = cupsd_.get();
        if (!queues_(*cupsd_)) {
            g_skip_reason = "lpadmin could not set up the queues (see " + cupsd_->dir() + "/log)";
            ADD_FAILURE() << g_skip_reason;
            g_cupsd = nullptr;
        }
    }
    void TearDown() override {
        g_cupsd = nullptr;
        cupsd_.reset();
    }

private:
    fixtures::PrivateCupsd::Options options_;
    Queues queues_;
    std::unique_ptr<fixtures::PrivateCupsd> cupsd_;
};

inline std::string print_cli(const std::string& args, int* status = nullptr) {
    return fixtures::command_output(std::string(TARVOK_PRINT_CLI) + " " + args, status);
}

// Waits until the queue has no job left to do.
// The guard catches a job that hangs, not a slow machine: a 600 dpi bitmap
// job beside a busy build can take minutes.
inline void wait_idle(const std::string& queue) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fixtures::command_output("lpstat -o " + queue).empty()) return;
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "queue " << queue << " still busy";
}

// The jobs of a queue at the scheduler, ended or not, by id, with their states.
using JobStates = std::vector<std::pair<int, ipp_jstate_t>>;
inline JobStates jobs_of(const std::string& queue) {
    JobStates states;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) states.emplace_back(jobs[i].id, jobs[i].state);
    cupsFreeJobs(count, jobs);
    return states;
}

}  // namespace cups_helpers

// A test that needs the scheduler: fails without it where it is required,
// else is skipped.
#define REQUIRE_CUPSD()                                                                              \
    do {                                                                                             \
        if (cups_helpers::g_cupsd) break;                                                            \
        if (fixtures::PrivateCupsd::required()) GTEST_FAIL() << cups_helpers::g_skip_reason;         \
        GTEST_SKIP() << cups_helpers::g_skip_reason;                                                 \
    } while (0)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "core/startup/single_instance.h"

namespace {

std::filesystem::path fresh_dir() {
    std::random_device rd;
    auto p = std::filesystem::temp_directory_path() / ("tarvok-si-" + std::to_string(rd()));
    std::filesystem::create_directories(p);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
}

// Paths the server delivered, waited for with a deadline.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> paths;
    bool open = true;

    bool deliver(std::string p) {
        std::lock_guard lock(m);
        paths.push_back(std::move(p));
        cv.notify_all();
        return open;
    }
    std::optional<std::string> take() {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return !paths.empty(); })) return std::nullopt;
        auto p = paths.front();
        paths.pop_front();
        return p;
    }
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        dir_ = fresh_dir();
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
#endif
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

}  // namespace

TEST(PdfArgument, FirstExistingPdfFileAsGiven) {
    const auto dir = fresh_dir();
    for (const char* name : {"a.pdf", "B.PDF", "c.Pdf", "d.txt", ".pdf", "e.pdfx"})
        std::ofstream(dir / name) << "x";
    std::filesystem::create_directory(dir / "folder.pdf");
    const std::string d = dir.string() + "/";
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> want;
    } cases[] = {
        {{}, std::nullopt},
        {{d + "d.txt", d + "missing.pdf", d + "folder.pdf", d + ".pdf", d + "e.pdfx"}, std::nullopt},
        {{d + "d.txt", d + "B.PDF", d + "a.pdf"}, d + "B.PDF"},
        {{d + "c.Pdf"}, d + "c.Pdf"},
        {{"--flag", d + "a.pdf"}, d + "a.pdf"},
        {{d + ".."}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_argument(c.args), c.want) << (c.args.empty() ? "" : c.args.back());
    std::filesystem::remove_all(dir);
}

TEST(HandOffMessage, Decoding) {
    using single_instance::decode_message;
    EXPECT_EQ(decode_message("\x01"), "");
    EXPECT_EQ(decode_message("\x01/a/b.pdf"), "/a/b.pdf");
    EXPECT_EQ(decode_message("\x07x.pdf"), "x.pdf") << "any first byte counts as 1";
    EXPECT_EQ(decode_message(""), std::nullopt);
    EXPECT_EQ(decode_message("\x01\xff.pdf"), std::nullopt);
    EXPECT_EQ(decode_message("\x01\xC3"), std::nullopt) << "a cut inside a UTF-8 sequence drops the message";
    using namespace std::string_view_literals;
    EXPECT_EQ(decode_message("\x01/a/b.pdf\0/c/d.pdf"sv), std::nullopt) << "a NUL names no file";
    EXPECT_EQ(decode_message("\x01\0"sv), std::nullopt);
}

TEST_F(SingleInstance, SecondAcquireFindsTheFirst) {
    auto first = single_instance::acquire();
    EXPECT_TRUE(first.first);
    ASSERT_TRUE(first.lock);
    auto second = single_instance::acquire();
    EXPECT_FALSE(second.first);
    EXPECT_FALSE(second.lock);
    first.lock.reset();
    auto third = single_instance::acquire();
    EXPECT_TRUE(third.first);
}

TEST_F(SingleInstance, PathsArriveInOrderAndTheServerEndsWhenNobodyTakesThem) {
    auto inbox = std::make_shared<Inbox>();
    ASSERT_FALSE(single_instance::send_path(std::nullopt)) << "nobody listens yet";
    std::thread server([inbox] { single_instance::serve([inbox](std::string p) { return inbox->deliver(std::move(p)); }, true); });
    // The server needs a moment to make its endpoint.
    bool sent = false;
    for (int i = 0; i < 100 && !sent; ++i) {
        sent = single_instance::send_path(std::nullopt);
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(inbox->take(), "");

    const auto dir = fresh_dir();
    const std::string file = (dir / "caf\xC3\xA9.pdf").string();
    ASSERT_TRUE(single_instance::send_path(file));
    EXPECT_EQ(inbox->take(), file);

    // A relative path is made absolute for the running instance.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ASSERT_TRUE(single_instance::send_path("rel.pdf"));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(inbox->take(), (std::filesystem::canonical(dir) / "rel.pdf").string());

    // A second server cannot take the endpoint while this one serves it.
    EXPECT_EQ(platform::create_hand_off_server(single_instance::pipe_name(), false), nullptr);

    {
        std::lock_guard lock(inbox->m);
        inbox->open = false;
    }
    ASSERT_TRUE(single_instance::send_path(file));
    EXPECT_EQ(inbox->take(), file);
    server.join();  // ended after the delivery nobody took
    std::filesystem::remove_all(dir);
}

// An instance that starts to quit stops its server: a later start must find
// nobody listening (and run on its own), not hand its file to a window that
// is going. Stopped from another thread while the server waits for clients.
TEST_F(SingleInstance, AStoppedServerTurnsLaterStartsAwayAndEnds) {
#ifdef _WIN32
    // A pipe of this process's own: tests run side by side share one wine server.
    const std::string name = "\\\\.\\pipe\\TarvokPDFViewer.stop." + std::to_string(::GetCurrentProcessId());
#else
    const std::string name = "TarvokPDFViewer.stop";
#endif
    const std::shared_ptr<platform::HandOffServer> server = platform::create_hand_off_server(name, true);
    ASSERT_TRUE(server);
    auto inbox = std::make_shared<Inbox>();
    auto ended = std::make_shared<std::promise<void>>();
    auto loop_ended = ended->get_future();
    // Detached and owning what it uses, so a server that never ends cannot hang the test.
    std::thread([server, inbox, ended] {
        while (!server->ended()) {
            auto message = server->next_message(single_instance::kMaxMessageBytes);
            if (message && !inbox->deliver(*message)) break;
        }
        ended->set_value();
    }).detach();
    ASSERT_TRUE(platform::send_hand_off(name, "\x01" "before.pdf"));
    EXPECT_EQ(inbox->take(), "\x01" "before.pdf");

    server->stop();
    EXPECT_FALSE(platform::send_hand_off(name, "\x01" "after.pdf")) << "a later start handed its file to a server that stopped";
    ASSERT_EQ(loop_ended.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the server went on after its stop";
    EXPECT_TRUE(server->ended());
    std::lock_guard lock(inbox->m);
    EXPECT_TRUE(inbox->paths.empty());
}

#ifndef _WIN32
// Stopped before its thread made the endpoint: none is made. (Under Wine the
// session's one pipe name is shared by the tests run side by side.)
TEST_F(SingleInstance, AServerStoppedBeforeItStartsMakesNoEndpoint) {
    auto stop = std::make_shared<single_instance::ServerStop>();
    stop->stop();
    auto ended = std::make_shared<std::promise<void>>();
    auto serve_ended = ended->get_future();
    // Detached, so that a server that goes on cannot hang the test.
    std::thread([stop, ended] {
        single_instance::serve([](std::string) { return true; }, true, stop);
        ended->set_value();
    }).detach();
    EXPECT_EQ(serve_ended.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the server went on";
    EXPECT_FALSE(single_instance::send_path(std::nullopt));
    EXPECT_NE(platform::create_hand_off_server(single_instance::pipe_name(), false), nullptr) << "the endpoint was made";
}

TEST_F(SingleInstance, LongMessageIsCutAndOtherUsersFolderIsRefused) {
    auto inbox = std::make_shared<Inbox>();
    std::thread server([inbox] { single_instance::serve([inbox](std::string p) { return inbox->deliver(std::move(p)); }, true); });
    const std::string name = single_instance::pipe_name();
    bool sent = false;
    for (int i = 0; i < 100 && !sent; ++i) {
        sent = platform::send_hand_off(name, "\x01" + std::string(70000, 'a'));
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(inbox->take(), std::string(65535, 'a'));
    platform::send_hand_off(name, "\x01" + std::string(65534, 'a') + "\xC3\xA4");
    {
        std::lock_guard lock(inbox->m);
        inbox->open = false;
    }
    platform::send_hand_off(name, "\x01last");
    EXPECT_EQ(inbox->take(), "last") << "the message cut inside a character was dropped";
    server.join();

    // A runtime folder that others may enter is not used.
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-tarvok", 1);
    ::setenv("TMPDIR", dir_.c_str(), 1);
    const auto own = dir_ / ("tarvok-" + std::to_string(::getuid()));
    std::filesystem::create_directory(own);
    std::filesystem::permissions(own, std::filesystem::perms::all);
    EXPECT_FALSE(single_instance::acquire().lock);
    EXPECT_EQ(platform::create_hand_off_server(name, true), nullptr);
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);
    EXPECT_TRUE(single_instance::acquire().lock);
    ::unsetenv("TMPDIR");
}

namespace {

// A raw client of the hand-off socket, to do what send_path never does.
int connect_raw(const std::filesystem::path& runtime, bool nonblocking) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (runtime / single_instance::pipe_name()).string();
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// True once the server has hung up on this client (it reads everything sent,
// so its hang-up shows as the end of the stream).
bool dropped_by_server(int fd, int wait_ms = 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

// A client that connects, writes half a path and then nothing. Retries for a
// while: a server that accepts slowly leaves its queue full.
int connect_stalled(const std::filesystem::path& runtime) {
    for (int i = 0; i < 100; ++i) {
        const int fd = connect_raw(runtime, true);
        if (fd >= 0) {
            if (::write(fd, "\x01/tmp/half", 10) == 10) return fd;
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace

TEST_F(SingleInstance, StalledClientOpensNothingHoldsUpNobodyAndIsDroppedAfterOneSecond) {
    auto inbox = std::make_shared<Inbox>();
    std::thread server([inbox] { single_instance::serve([inbox](std::string p) { return inbox->deliver(std::move(p)); }, true); });
    // A failed assertion leaves the server running; it must not take the test down with it.
    const std::unique_ptr<std::thread, void (*)(std::thread*)> detach_on_failure(&server, [](std::thread* t) {
        if (t->joinable()) t->detach();
    });
    int stalled = -1;
    for (int i = 0; i < 100 && stalled < 0; ++i) {
        stalled = connect_raw(dir_, false);
        if (stalled < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(stalled, 0);
    // Half a path, then nothing: the message never completes.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(stalled, "\x01/tmp/half", 10), 10);
    // The next client is served while the stalled one is still waited for.
    ASSERT_TRUE(single_instance::send_path("/tmp/whole.pdf"));
    ASSERT_EQ(inbox->take(), "/tmp/whole.pdf") << "the partial path must not be delivered";
    EXPECT_FALSE(dropped_by_server(stalled)) << "the next client waited for the stalled one";
    // The stalled one is given up after its second.
    EXPECT_TRUE(dropped_by_server(stalled, 5000));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    // The stalled client finishing late changes nothing.
    (void)::send(stalled, ".pdf", 4, MSG_NOSIGNAL);
    ::close(stalled);

    {
        std::lock_guard lock(inbox->m);
        inbox->open = false;
    }
    ASSERT_TRUE(single_instance::send_path("/tmp/last.pdf"));
    ASSERT_EQ(inbox->take(), "/tmp/last.pdf");
    server.join();
    std::lock_guard lock(inbox->m);
    EXPECT_TRUE(inbox->paths.empty());
}

TEST_F(SingleInstance, ManyStalledClientsHoldUpNoLaterStartAndCannotExhaustTheServer) {
    const auto lock = single_instance::acquire();
    ASSERT_TRUE(lock.lock);
    auto inbox = std::make_shared<Inbox>();
    std::thread server([inbox] { single_instance::serve([inbox](std::string p) { return inbox->deliver(std::move(p)); }, true); });
    const std::unique_ptr<std::thread, void (*)(std::thread*)> detach_on_failure(&server, [](std::thread* t) {
        if (t->joinable()) t->detach();
    });
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = single_instance::send_path(std::nullopt);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up);
    ASSERT_EQ(inbox->take(), "");

    // Served one after another they would hold a real start for 16 seconds.
    std::vector<int> stalled;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(connect_stalled(dir_));
        ASSERT_GE(stalled.back(), 0) << "stalled client " << i << " could not even connect";
    }
    ASSERT_TRUE(single_instance::send_path("/tmp/real.pdf")) << "the later start would run on its own";
    ASSERT_EQ(inbox->take(), "/tmp/real.pdf");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // A second process starting meanwhile finds the lock and hands off.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto check = single_instance::acquire();
        ::_exit(check.first ? 2 : single_instance::send_path("/tmp/second.pdf") ? 0 : 1);
    }
    int status = -1;
    for (int i = 0; i < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(WIFEXITED(status)) << "the second process hung";
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2 ? "it took the lock" : "it would open its own window");
    EXPECT_EQ(inbox->take(), "/tmp/second.pdf");

    // A flood far past the server's cap: it keeps a bounded number open,
    // dropping the oldest, and the next real start still gets through.
    for (int i = 0; i < 200; ++i) {
        stalled.push_back(connect_stalled(dir_));
        ASSERT_GE(stalled.back(), 0) << "flood client " << i << " could not connect";
    }
    // Once the flood has been taken in (a wake-up gets through), a real start does too.
    bool caught_up = false;
    for (int i = 0; i < 100 && !caught_up; ++i) {
        caught_up = single_instance::send_path(std::nullopt);
        if (!caught_up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(caught_up);
    ASSERT_EQ(inbox->take(), "");
    ASSERT_TRUE(single_instance::send_path("/tmp/after-flood.pdf"));
    ASSERT_EQ(inbox->take(), "/tmp/after-flood.pdf");
    const auto held = std::count_if(stalled.begin(), stalled.end(), [](int fd) { return !dropped_by_server(fd); });
    EXPECT_LE(held, 64) << "the server keeps every stalled client";
    EXPECT_FALSE(dropped_by_server(stalled.back())) << "the newest client was dropped instead of the oldest";

    {
        std::lock_guard guard(inbox->m);
        inbox->open = false;
    }
    ASSERT_TRUE(single_instance::send_path("/tmp/last.pdf"));
    ASSERT_EQ(inbox->take(), "/tmp/last.pdf");
    server.join();
    // Hanging up ends a message, so only now, with nobody serving.
    for (int fd : stalled) ::close(fd);
    std::lock_guard guard(inbox->m);
    EXPECT_TRUE(inbox->paths.empty()) << "a partial path was delivered";
}

TEST_F(SingleInstance, FullAcceptQueueMakesTheLaterStartGiveUpAtOnce) {
    // An endpoint nobody accepts on, as when the first instance hangs.
    auto server = platform::create_hand_off_server(single_instance::pipe_name(), true);
    ASSERT_TRUE(server);
    std::vector<int> queued;
    for (int i = 0; i < 1000; ++i) {
        const int fd = connect_raw(dir_, true);
        if (fd < 0) break;
        queued.push_back(fd);
    }
    ASSERT_FALSE(queued.empty());
    ASSERT_LT(queued.size(), 1000u) << "the queue never filled";

    // Run detached: a start that waits would otherwise hang the test.
    auto result = std::make_shared<std::promise<bool>>();
    auto answer = result->get_future();
    std::thread([result] { result->set_value(single_instance::send_path("/tmp/x.pdf")); }).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(500)), std::future_status::ready) << "the later start waited";
    EXPECT_FALSE(answer.get()) << "it becomes a full instance";
    for (int fd : queued) ::close(fd);
}

namespace {

// Writes all of `bytes` on a blocking connection and hangs up; a server that
// stops reading early makes the rest fail, which is fine here.
void send_raw(const std::filesystem::path& runtime, const std::string& bytes) {
    const int fd = connect_raw(runtime, false);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

TEST_F(SingleInstance, GarbageAndCrowdsOfClientsOpenNothingWrongAndTheServerGoesOn) {
    auto inbox = std::make_shared<Inbox>();
    std::thread server([inbox] { single_instance::serve([inbox](std::string p) { return inbox->deliver(std::move(p)); }, true); });
    const std::unique_ptr<std::thread, void (*)(std::thread*)> detach_on_failure(&server, [](std::thread* t) {
        if (t->joinable()) t->detach();
    });
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = single_instance::send_path("/tmp/first.pdf");
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up);
    ASSERT_EQ(inbox->take(), "/tmp/first.pdf");

    // None of these is a path: each is dropped.
    const std::vector<std::string> garbage{
        "",                                   // hangs up at once
        std::string("\x01/tmp/\xff\xfe.pdf"),  // not UTF-8
        std::string("\x01/tmp/\xC0\xAF.pdf"),  // an over-long '/'
        std::string("\x01/tmp/\xED\xA0\x80.pdf"),  // a lone surrogate
        std::string("\x01/tmp/first.pdf\0/tmp/other.pdf", 30),  // a NUL inside: names no file
        "\x01" + std::string(1 << 20, '\xff'),  // a megabyte of nonsense, cut after 64 KiB
    };
    for (const auto& bytes : garbage) send_raw(dir_, bytes);

    // Many at once, garbage and whole hand-offs mixed: every hand-off that
    // reported success arrives once, and nothing else does.
    constexpr int kClients = 24;
    std::vector<std::thread> crowd;
    std::vector<char> sent(kClients, 0);
    for (int i = 0; i < kClients; ++i) {
        crowd.emplace_back([&, i] {
            if (i % 2 == 0) send_raw(dir_, garbage[static_cast<std::size_t>(i / 2) % garbage.size()]);
            else sent[static_cast<std::size_t>(i)] = single_instance::send_path("/tmp/crowd-" + std::to_string(i) + ".pdf");
        });
    }
    for (auto& t : crowd) t.join();
    std::multiset<std::string> expected;
    for (int i = 0; i < kClients; ++i)
        if (sent[static_cast<std::size_t>(i)]) expected.insert("/tmp/crowd-" + std::to_string(i) + ".pdf");
    EXPECT_FALSE(expected.empty());

    std::multiset<std::string> arrived;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto path = inbox->take();
        ASSERT_TRUE(path) << "a hand-off of the crowd never arrived";
        arrived.insert(*path);
    }
    EXPECT_EQ(arrived, expected);

    {
        std::lock_guard lock(inbox->m);
        inbox->open = false;
    }
    ASSERT_TRUE(single_instance::send_path("/tmp/last.pdf")) << "the server stopped answering";
    ASSERT_EQ(inbox->take(), "/tmp/last.pdf");
    server.join();
    std::lock_guard lock(inbox->m);
    EXPECT_TRUE(inbox->paths.empty());
}
#endif

#ifdef _WIN32
// A pipe of this process's own: tests run side by side share one wine server.
TEST(HandOffPipe, StalledClientGivesNothingAndTheNextIsServed) {
    const std::string name = "\\\\.\\pipe\\TarvokPDFViewer.test." + std::to_string(::GetCurrentProcessId());
    const std::shared_ptr<platform::HandOffServer> server = platform::create_hand_off_server(name, true);
    ASSERT_TRUE(server);
    // Read on a detached thread that owns what it uses, so a failed wait cannot hang the test.
    const auto next_message = [server] {
        auto result = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = result->get_future();
        std::thread([server, result] { result->set_value(server->next_message(single_instance::kMaxMessageBytes)); }).detach();
        return future;
    };

    auto first = next_message();
    const std::wstring wide = std::filesystem::path(name).wstring();
    HANDLE stalled = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 100 && stalled == INVALID_HANDLE_VALUE; ++i) {
        stalled = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (stalled == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(stalled, INVALID_HANDLE_VALUE);
    // Half a path, and the client keeps the pipe open.
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(stalled, "\x01" "C:\\half", 8, &written, nullptr));
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "the server waits for the rest";
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the server gives up on its own";
    EXPECT_EQ(first.get(), std::nullopt) << "the partial path must not be delivered";
    ::CloseHandle(stalled);

    // The next client is served whole.
    auto second = next_message();
    bool sent = false;
    for (int i = 0; i < 100 && !sent; ++i) {
        sent = platform::send_hand_off(name, "\x01" "C:\\whole.pdf");
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sent);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(second.get(), "\x01" "C:\\whole.pdf");
}

TEST(HandOffPipe, ManyStalledClientsHoldUpNoRealHandOffAndTheOldestMakeRoom) {
    const std::string name = "\\\\.\\pipe\\TarvokPDFViewer.crowd." + std::to_string(::GetCurrentProcessId());
    const std::shared_ptr<platform::HandOffServer> server = platform::create_hand_off_server(name, true);
    ASSERT_TRUE(server);
    EXPECT_EQ(platform::create_hand_off_server(name, false), nullptr) << "a second server took the name";
    // The server loop runs detached and owns what it uses, so a failure cannot hang the test.
    auto inbox = std::make_shared<Inbox>();
    std::thread([server, inbox] {
        while (!server->ended()) {
            auto message = server->next_message(single_instance::kMaxMessageBytes);
            if (message && !inbox->deliver(*message)) return;
        }
    }).detach();

    const std::wstring wide = std::filesystem::path(name).wstring();
    const auto connect_stalled = [&] {
        for (int i = 0; i < 100; ++i) {
            HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            if (h != INVALID_HANDLE_VALUE && ::WriteFile(h, "\x01" "C:\\half", 8, &written, nullptr)) return h;
            if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return INVALID_HANDLE_VALUE;
    };
    std::vector<HANDLE> stalled;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(connect_stalled());
        ASSERT_NE(stalled.back(), INVALID_HANDLE_VALUE) << "stalled client " << i << " found no free instance";
    }
    // Served one after another they would hold it for 16 seconds, or turn it away.
    ASSERT_TRUE(platform::send_hand_off(name, "\x01" "C:\\real.pdf")) << "the later start would run on its own";
    EXPECT_EQ(inbox->take(), "\x01" "C:\\real.pdf");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    // Past the number of instances the oldest are dropped, and a real start still gets in.
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(connect_stalled());
        ASSERT_NE(stalled.back(), INVALID_HANDLE_VALUE) << "flood client " << i << " found no free instance";
    }
    bool sent = false;
    for (int i = 0; i < 100 && !sent; ++i) {
        sent = platform::send_hand_off(name, "\x01" "C:\\after-flood.pdf");
        if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(inbox->take(), "\x01" "C:\\after-flood.pdf");

    {
        std::lock_guard lock(inbox->m);
        inbox->open = false;
    }
    ASSERT_TRUE(platform::send_hand_off(name, "\x01" "C:\\last.pdf"));
    EXPECT_EQ(inbox->take(), "\x01" "C:\\last.pdf");
    // Hanging up ends a message, so only now, with nobody serving.
    for (HANDLE h : stalled) ::CloseHandle(h);
    std::lock_guard lock(inbox->m);
    EXPECT_TRUE(inbox->paths.empty()) << "a partial path was delivered";
}
#endif

// hand_off_stall COUNT SECONDS: COUNT clients on the running instance's
// hand-off socket, each with half a path written and then nothing, held for
// SECONDS. Prints "ready" once all are connected.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/startup/single_instance.h"

int main(int argc, char** argv) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (argc != 3 || !runtime) {
        std::fprintf(stderr, "usage: XDG_RUNTIME_DIR=DIR %s COUNT SECONDS\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(runtime) + "/" + single_instance::pipe_name();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    std::vector<int> held;
    for (int i = 0; i < std::atoi(argv[1]); ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::write(fd, "\x01/tmp/half", 10) != 10) {
            std::fprintf(stderr, "client %d could not connect\n", i);
            return 1;
        }
        held.push_back(fd);
    }
    std::puts("ready");
    std::fflush(stdout);
    // Hanging up ends a message: give SECONDS well past the server's time-out.
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
}

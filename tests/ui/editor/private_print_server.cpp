// A private print server with one PDF queue, "pdf", for the real window's
// walks: prints the environment the program needs to reach it as one
// `export` line, then holds the scheduler until a SIGTERM or SIGINT comes,
// and stops it. Needs root (the cups-pdf backend).
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cupsd.h"

int main() {
    auto server = fixtures::PrivateCupsd::start();
    if (!server) {
        std::fprintf(stderr, "no print server: %s\n", server.error().c_str());
        return 1;
    }
    if (!(*server)->add_pdf_queue("pdf", "iso_a4_210x297mm") || !(*server)->run("lpadmin -d pdf")) {
        std::fprintf(stderr, "the queue could not be added\n");
        return 1;
    }
    // Blocked only now: the scheduler would inherit the mask and never hear its own stop.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    std::printf("export CUPS_SERVER='%s' CUPS_SERVERROOT='%s'\n", std::getenv("CUPS_SERVER"),
                std::getenv("CUPS_SERVERROOT"));
    std::fflush(stdout);
    // The scheduler goes with us (the destructor).
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
}

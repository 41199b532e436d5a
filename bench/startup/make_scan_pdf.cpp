// Makes a scan-like PDF for large_scans.sh: pages that each hold one grey
// image of incompressible bytes, the first page's the same whatever the
// number of pages.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf_builder.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf PAGES IMAGE_BYTES\n", argv[0]);
        return 2;
    }
    const int pages = std::atoi(argv[2]);
    const long long image_bytes = std::atoll(argv[3]);
    if (pages < 1 || image_bytes < 1) {
        std::fprintf(stderr, "PAGES and IMAGE_BYTES must be positive\n");
        return 2;
    }
    if (!fixtures::write_bytes(argv[1], fixtures::pages_with_large_images(pages, static_cast<std::size_t>(image_bytes)))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

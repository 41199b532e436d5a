// Makes the document the screen-reader walk opens: 12 pages of text with
// "fox" on every line, and a nested outline.
#include <cstdio>

#include "pdf_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf\n", argv[0]);
        return 2;
    }
    fixtures::DocSpec doc = fixtures::text_pages(12, 10);
    doc.title = "Screen reader sample";
    doc.outline = {{"Introduction", 0, {}},
                   {"Part one", 2, {{"Chapter 1", 3, {}}, {"Chapter 2", 5, {}}}},
                   {"Part two", 8, {}}};
    if (!fixtures::write_pdf(argv[1], doc)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

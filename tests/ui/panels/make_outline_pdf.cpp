// Makes the document the screen-reader walk opens: 12 pages of 10 lines,
// each with "fox" and its own number beside it, and a nested outline.
#include <cstdio>
#include <string>

#include "pdf_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf\n", argv[0]);
        return 2;
    }
    fixtures::DocSpec doc;
    for (int page = 1; page <= 12; ++page) {
        fixtures::PageSpec spec;
        for (int line = 1; line <= 10; ++line)
            spec.lines.push_back("fox " + std::to_string(page) + "." + std::to_string(line) + " runs");
        doc.pages.push_back(std::move(spec));
    }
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

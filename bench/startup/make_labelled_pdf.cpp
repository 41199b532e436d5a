// Makes a 36-page document labelled as a manual is: two title pages "T-1"
// and "T-2", a preface "i", then the chapters' pages 1 to 33. Its last page
// reads "33", unlike its number, so a toolbar that shows the number first
// and the label later changes on screen.
// usage: make_labelled_pdf OUTPUT.pdf
#include <cstdio>
#include <string>

#include "pdf_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf\n", argv[0]);
        return 2;
    }
    fixtures::DocSpec doc = fixtures::text_pages(36);
    doc.title = "Tarvok labelled manual";
    doc.labels = {{.first_page = 0, .style = "D", .prefix = "T-"},
                  {.first_page = 2, .style = "r"},
                  {.first_page = 3, .style = "D"}};
    if (!fixtures::write_pdf(argv[1], doc)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// Writes the engine target's seed corpus into the folder given: good
// documents with text, links, labels and an outline, and the damaged ones.
#include <cstdio>
#include <filesystem>
#include <string>

#include "damaged_pdfs.h"
#include "pdf_builder.h"

// Exit status is 2 for a wrong argument count, 1 when at least one write failed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_engine_corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    // An existing folder is accepted; a failure here throws, so nothing is written.
    std::filesystem::create_directories(dir);
    bool ok = true;

    // Two pages, so the page indexes below, counted from zero, must stay at 0 or 1.
    fixtures::DocSpec rich = fixtures::text_pages(2, 5);
    rich.title = "Corpus";
    rich.pages[0].links = {{.left = 72, .bottom = 600, .right = 200, .top = 620, .page = 1},
                           {.left = 72, .bottom = 500, .right = 200, .top = 520, .uri = "https://example.org/"}};
    rich.pages[1].rects = {{.left = 10, .bottom = 10, .right = 100, .top = 100, .rgb = 0xFF0000}};
    rich.pages[1].emoji_line = "AAA";
    // Lower-case roman numbering for the first page, then decimal behind "p-" from the second.
    rich.labels = {{.first_page = 0, .style = "r"}, {.first_page = 1, .style = "D", .prefix = "p-"}};
    rich.outline = {{.title = "One", .page = 0, .children = {{.title = "Two", .page = 1}}}};
    // The write stands left of && so that it still runs after an earlier failure.
    ok = fixtures::write_pdf((dir / "rich.pdf").string(), rich) && ok;
    ok = fixtures::write_pdf((dir / "small_page.pdf").string(),
                             std::vector<fixtures::PageSpec>{{.width = 50, .height = 20, .lines = {"line"}}}) && ok;
    // Each name becomes a file name, so a repeated one would target the same file.
    for (const auto& damaged : fixtures::damaged_pdfs())
        ok = fixtures::write_bytes((dir / (damaged.name + ".pdf")).string(), damaged.bytes) && ok;
    return ok ? 0 : 1;
}

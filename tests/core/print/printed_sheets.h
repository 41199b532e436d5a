#pragma once
// A printed sheet as a renderer draws it (a binary PPM read back), and the
// comparison of two such drawings by cells, for the tests that print
// through a private scheduler and look at the paper.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace printed_sheets {

// Width, height and RGB bytes.
struct Sheet {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// A binary PPM; ghostscript writes a comment into its header. Empty when
// it does not read.
inline Sheet read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const auto field = [&]() -> std::string {
        std::string word;
        while (in >> word && word.starts_with('#')) in.ignore(1 << 20, '\n');
        return word;
    };
    const std::string magic = field();
    Sheet s;
    int max = 0;
    try {
        s.width = std::stoi(field());
        s.height = std::stoi(field());
        max = std::stoi(field());
    } catch (const std::exception&) {
        return {};
    }
    in.get();
    if (magic != "P6" || max != 255 || s.width <= 0 || s.height <= 0) return {};
    s.rgb.resize(std::size_t(s.width) * s.height * 3);
    in.read(reinterpret_cast<char*>(s.rgb.data()), static_cast<std::streamsize>(s.rgb.size()));
    return in ? s : Sheet{};
}

// Cells of 4 × 4 pixels whose mean colour differs clearly, and cells with
// ink on `b`: a mark one sheet lacks, not the edges that a drawing in bands
// and one in lines shade each their own way. Over the area both sheets
// cover (a size rounded apart by a pixel keeps the rest aligned).
inline std::pair<int, int> apart_and_ink(const Sheet& a, const Sheet& b) {
    constexpr int kCell = 4;
    constexpr int kArea = kCell * kCell;
    const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    int apart = 0, ink = 0;
    for (int y = 0; y + kCell <= height; y += kCell)
        for (int x = 0; x + kCell <= width; x += kCell) {
            bool differs = false, inked = false;
            for (int c = 0; c < 3; ++c) {
                int sa = 0, sb = 0;
                for (int d = 0; d < kArea; ++d) {
                    const std::size_t row = y + d / kCell, column = x + d % kCell;
                    sa += a.rgb[(row * a.width + column) * 3 + c];
                    sb += b.rgb[(row * b.width + column) * 3 + c];
                }
                differs = differs || std::abs(sa - sb) > kArea * 64;
                inked = inked || sb < kArea * 200;
            }
            apart += differs;
            ink += inked;
        }
    return {apart, ink};
}

}  // namespace printed_sheets

#pragma once
// Helpers for the model tests: a UI-thread stand-in whose posted tasks run
// when the test asks, images as the render thread makes them, and a model
// whose requests land in a channel the test reads.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/engine/pdfium_service.h"
#include "core/model/main_model.h"
#include "../../fixtures/manual_executor.h"

namespace model_test {

using namespace std::chrono_literals;

using ManualExecutor = fixtures::ManualExecutor;

// A BGRA image filled with one colour, with a fresh process-wide id.
inline engine::PageImage make_image(std::uint32_t w = 4, std::uint32_t h = 4, std::uint8_t b = 255,
                                    std::uint8_t g = 255, std::uint8_t r = 255) {
    auto image = std::make_shared<engine::ImageData>();
    image->id = engine::next_image_id();
    image->width = w;
    image->height = h;
    image->pixels = std::make_unique<std::uint8_t[]>(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        image->pixels[i * 4] = b;
        image->pixels[i * 4 + 1] = g;
        image->pixels[i * 4 + 2] = r;
        image->pixels[i * 4 + 3] = 255;
    }
    return image;
}

// A model talking to a channel that the test drains.
struct ChannelModel {
    ChannelModel() {
        auto [tx, rx] = util::make_channel<engine::EngineRequest>();
        requests = std::move(rx);
        model = std::make_unique<model::MainModel>(7, std::move(tx));
    }

    std::vector<engine::EngineRequest> drain() {
        std::vector<engine::EngineRequest> out;
        while (auto r = requests.try_receive()) out.push_back(std::move(*r));
        return out;
    }

    template <class T>
    std::vector<T> sent() {
        std::vector<T> out;
        for (auto& r : drain())
            if (auto* p = std::get_if<T>(&r.kind)) out.push_back(std::move(*p));
        return out;
    }

    // Pretends the open of a document with `pages` pages has succeeded.
    void opened(std::size_t pages) {
        engine::DocumentInfo info;
        info.page_sizes.assign(pages, engine::PageSize{612, 792});
        info.page_labels.assign(pages, "");
        model->receive_reply(
            engine::EngineReply::Opened{.info = std::move(info), .document = 7, .request = model->last_open_request()});
    }

    util::Receiver<engine::EngineRequest> requests;
    std::unique_ptr<model::MainModel> model;
};

}  // namespace model_test

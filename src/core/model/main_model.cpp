#include "core/model/main_model.h"
#include "core/util/paths.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/engine/text_util.h"

namespace model {

namespace {

bool wanted(const std::vector<engine::TileKey>& keys, const engine::TileKey& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool ascii_equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool usable(const engine::CharBox& box) {
    return std::fabs(box.right - box.left) > 0.01f && std::fabs(box.top - box.bottom) > 0.01f;
}

template <class Map>
void erase_unless(Map& map, auto keep, auto on_erase) {
    for (auto it = map.begin(); it != map.end();) {
        if (keep(*it)) {
            ++it;
        } else {
            on_erase(*it);
            it = map.erase(it);
        }
    }
}

}  // namespace

std::optional<std::size_t> char_at(const engine::PageText& text, float x, float y) {
    const auto& boxes = text.chars;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        if (usable(b) && b.left <= x && x <= b.right && b.bottom <= y && y <= b.top) return i;
    }
    std::optional<std::size_t> best;
    float best_distance = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        if (!usable(b) || !(b.bottom <= y && y <= b.top)) continue;
        const float d = x < b.left ? b.left - x : (x > b.right ? x - b.right : 0.0f);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best) return best;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        if (!usable(b)) continue;
        const float d = std::fabs((b.top + b.bottom) / 2 - y);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::optional<Rgb> paper_colour(const engine::ImageData& image) {
    if (!image.pixels || image.width == 0 || image.height == 0) return std::nullopt;
    const std::size_t w = image.width;
    const std::size_t h = image.height;
    std::vector<std::uint8_t> blue, green, red;
    blue.reserve(2 * (w + h));
    green.reserve(2 * (w + h));
    red.reserve(2 * (w + h));
    const std::uint8_t* px = image.pixels.get();
    auto sample = [&](std::size_t x, std::size_t y) {
        const std::uint8_t* p = px + (y * w + x) * 4;
        blue.push_back(p[0]);
        green.push_back(p[1]);
        red.push_back(p[2]);
    };
    for (std::size_t x = 0; x < w; ++x) {
        sample(x, 0);
        sample(x, h - 1);
    }
    for (std::size_t y = 1; y + 1 < h; ++y) {
        sample(0, y);
        sample(w - 1, y);
    }
    auto median = [](std::vector<std::uint8_t>& v) {
        auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    };
    return Rgb{.red = median(red), .green = median(green), .blue = median(blue)};
}

MainModel::MainModel(engine::DocumentId id, engine::RequestSender sender) : id_(id), sender_(std::move(sender)) {}

MainModel::~MainModel() {
    sender_.send(engine::EngineRequest::Close{.document = id_});  // the thread may be gone: nothing to end then
}

std::uint64_t MainModel::subscribe(Observer observer) {
    const std::uint64_t token = next_token_++;
    observers_.emplace_back(token, std::make_shared<Observer>(std::move(observer)));
    return token;
}

void MainModel::unsubscribe(std::uint64_t token) {
    std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

void MainModel::notify() {
    // A copy, so that an observer may subscribe or unsubscribe while notified.
    auto observers = observers_;
    for (const auto& [token, observer] : observers) (*observer)();
}

void MainModel::release(engine::PageImage image) {
    if (image) released_.push_back(std::move(image));
}

void MainModel::open(std::string new_path, std::optional<std::string> password, std::uint64_t initial_page,
                     float new_scale) {
    const auto name = util::to_fs_path(new_path).filename();
    if (name.empty()) {
        file_name.reset();
    } else {
        const auto utf8 = name.u8string();
        file_name = std::string(utf8.begin(), utf8.end());
    }
    path = new_path;

    params = values::RenderParams{.scale = new_scale};
    page_sizes.clear();
    page_labels.clear();
    labels_complete = false;
    outline.clear();

    wanted_tiles.clear();
    visible_pages = engine::PageRange{.first = 0, .last = 0};

    clear_tiles();
    clear_thumbnails();
    page_texts.clear();
    page_links.clear();

    title.clear();
    author.clear();
    creation_date.clear();
    pdf_version.clear();
    file_size.reset();
    can_print = false;
    can_edit = false;
    open_failure.reset();
    all_text.clear();

    ++text_generation;
    all_text_requested = false;
    all_text_complete = false;

    clear_search();
    sender_.send(engine::EngineRequest::Open{.path = std::move(new_path),
                                             .password = std::move(password),
                                             .document = id_,
                                             .initial_page = initial_page,
                                             .scale = new_scale});
}

void MainModel::open_path(const std::string& p, std::optional<std::string> password, std::uint64_t initial_page,
                          float new_scale) {
    open(std::string(p), std::move(password), initial_page, new_scale);
}

void MainModel::request_view(std::vector<engine::TileKey> new_tiles, engine::PageRange visible,
                             engine::PageRange thumbnail_range, values::RenderParams wanted) {
    if (!values::RenderParams{.scale = wanted.scale}.matches(values::RenderParams{.scale = params.scale})) {
        params.scale = wanted.scale;
        clear_tiles();
    }
    if (wanted.rotation != params.rotation || wanted.invert_strength != params.invert_strength) {
        const bool rotated = wanted.rotation != params.rotation;
        const bool switched = wanted.invert_strength == 0 || params.invert_strength == 0;
        params.rotation = wanted.rotation;
        params.invert_strength = wanted.invert_strength;
        if (rotated || switched) {
            clear_tiles();
            clear_thumbnails();
        }
    }
    wanted_tiles = new_tiles;
    visible_pages = visible;
    thumbnail_pages = thumbnail_range;
    prune_caches();
    // The kept scale, not the given one: the thread stamps its tiles with
    // it, and a scale within the tolerance would otherwise never match.
    sender_.send(engine::EngineRequest::View{.tiles = std::move(new_tiles),
                                             .visible = visible,
                                             .thumbnails = thumbnail_range,
                                             .document = id_,
                                             .params = params});
}

void MainModel::prune_caches() {
    auto to_release = [this](auto& entry) { release(std::move(entry.second)); };
    erase_unless(tiles, [&](const auto& e) { return wanted(wanted_tiles, e.first); }, to_release);
    auto shown = [&](std::uint64_t page) { return visible_pages.contains(page) || thumbnail_pages.contains(page); };
    erase_unless(thumbnails, [&](const auto& e) { return shown(e.first); }, to_release);
    std::erase_if(page_colours, [&](const auto& e) { return !shown(e.first); });
    std::erase_if(page_texts, [&](const auto& e) { return !visible_pages.contains(e.first); });
    std::erase_if(page_links, [&](const auto& e) { return !visible_pages.contains(e.first); });
}

void MainModel::clear_tiles() {
    for (auto& [key, image] : tiles) release(std::move(image));
    tiles.clear();
}

void MainModel::clear_thumbnails() {
    for (auto& [page, image] : thumbnails) release(std::move(image));
    thumbnails.clear();
    page_colours.clear();
}

std::vector<engine::PageImage> MainModel::release_page_images() {
    clear_tiles();
    clear_thumbnails();
    return take_released_images();
}

std::vector<engine::PageImage> MainModel::take_released_images() { return std::exchange(released_, {}); }

void MainModel::search(engine::SearchQuery query, std::uint64_t start_page) {
    ++search_generation;
    hits.clear();
    search_done = false;
    sender_.send(engine::EngineRequest::Search{
        .query = std::move(query), .start_page = start_page, .document = id_, .generation = search_generation});
}

void MainModel::clear_search() {
    ++search_generation;
    std::vector<engine::SearchHit>().swap(hits);
    search_done = true;
    sender_.send(engine::EngineRequest::Search{.query = std::nullopt, .document = id_, .generation = search_generation});
}

void MainModel::extract_all_text() {
    if (all_text_requested || page_sizes.empty()) return;
    all_text_requested = true;
    ++text_generation;
    sender_.send(engine::EngineRequest::ExtractText{.document = id_, .generation = text_generation});
}

bool MainModel::has_page_text(std::uint64_t page) const {
    return page_texts.contains(page) || all_text.contains(page);
}

std::optional<engine::SharedPageText> MainModel::page_text(std::uint64_t page) const {
    if (auto it = page_texts.find(page); it != page_texts.end()) return it->second;
    if (auto it = all_text.find(page); it != all_text.end()) return it->second;
    return std::nullopt;
}

std::optional<std::uint64_t> MainModel::find_page_label(const std::string& text) const {
    for (std::size_t i = 0; i < page_labels.size(); ++i)
        if (ascii_equal_ignoring_case(page_labels[i], text)) return i;
    return std::nullopt;
}

void MainModel::load_source(std::uint64_t source_id, std::vector<std::uint8_t> bytes) {
    source_results.erase(source_id);
    sender_.send(engine::EngineRequest::LoadSource{.bytes = std::move(bytes), .document = id_, .source_id = source_id});
}

std::optional<SourceResult> MainModel::forget_source(std::uint64_t source_id) {
    auto it = source_results.find(source_id);
    if (it == source_results.end()) return std::nullopt;
    SourceResult result = std::move(it->second);
    source_results.erase(it);
    return result;
}

void MainModel::request_editor_thumbnails(const std::vector<engine::EditorThumbnailItem>& items) {
    wanted_editor_thumbnails.clear();
    for (const auto& item : items)
        wanted_editor_thumbnails.insert_or_assign(EditorKey{item.source_id, item.page},
                                                  ImageSize{.width = item.width, .height = item.height});
    auto still_wanted = [&](const EditorKey& key, ImageSize size) {
        auto it = wanted_editor_thumbnails.find(key);
        return it != wanted_editor_thumbnails.end() && it->second == size;
    };
    erase_unless(
        editor_images, [&](const auto& e) { return still_wanted(e.first, {e.second.width, e.second.height}); },
        [&](auto& e) { release(std::move(e.second.image)); });
    std::erase_if(requested_editor_thumbnails, [&](const auto& e) { return !still_wanted(e.first, e.second); });

    std::vector<engine::EditorThumbnailItem> missing;
    for (const auto& item : items) {
        auto it = requested_editor_thumbnails.find(EditorKey{item.source_id, item.page});
        if (it == requested_editor_thumbnails.end() || it->second != ImageSize{item.width, item.height})
            missing.push_back(item);
    }
    if (missing.empty()) return;
    for (const auto& item : missing)
        requested_editor_thumbnails.insert_or_assign(EditorKey{item.source_id, item.page},
                                                     ImageSize{.width = item.width, .height = item.height});
    sender_.send(engine::EngineRequest::EditorThumbnails{.items = std::move(missing), .document = id_});
}

void MainModel::clear_editor_thumbnails() {
    for (auto& [key, entry] : editor_images) release(std::move(entry.image));
    editor_images.clear();
    wanted_editor_thumbnails.clear();
    requested_editor_thumbnails.clear();
}

void MainModel::close_sources() {
    clear_editor_thumbnails();
    source_results.clear();
    save_outcome.reset();
    sender_.send(engine::EngineRequest::CloseSources{.document = id_});
}

void MainModel::request_preview(const std::vector<engine::PreviewItem>& pages, std::uint8_t new_rotation,
                                bool grey) {
    const values::RenderParams wanted{.rotation = new_rotation, .grey = grey};
    if (!preview_params || !preview_params->matches(wanted)) {
        clear_preview();
        requested_previews.clear();
        preview_params = wanted;
    }
    wanted_previews.clear();
    for (const auto& p : pages)
        wanted_previews.insert_or_assign(p.page, ImageSize{.width = p.width, .height = p.height});
    auto still_wanted = [&](std::uint64_t page, ImageSize size) {
        auto it = wanted_previews.find(page);
        return it != wanted_previews.end() && it->second == size;
    };
    erase_unless(
        preview_images, [&](const auto& e) { return still_wanted(e.first, {e.second.width, e.second.height}); },
        [&](auto& e) { release(std::move(e.second.image)); });
    std::erase_if(requested_previews, [&](const auto& e) { return !still_wanted(e.first, e.second); });

    std::vector<engine::PreviewItem> missing;
    for (const auto& p : pages) {
        auto it = requested_previews.find(p.page);
        if (it == requested_previews.end() || it->second != ImageSize{p.width, p.height}) missing.push_back(p);
    }
    if (missing.empty()) return;
    for (const auto& p : missing)
        requested_previews.insert_or_assign(p.page, ImageSize{.width = p.width, .height = p.height});
    sender_.send(engine::EngineRequest::Preview{
        .pages = std::move(missing), .document = id_, .params = *preview_params});
}

void MainModel::clear_preview() {
    for (auto& [page, entry] : preview_images) release(std::move(entry.image));
    preview_images.clear();
}

void MainModel::release_print_preview() {
    clear_preview();
    wanted_previews.clear();
    requested_previews.clear();
    preview_params.reset();
}

void MainModel::end_print(PrintOutcome outcome) {
    print_progress.reset();
    print_cancel.reset();
    print_outcome = outcome;
}

void MainModel::print(engine::PrintJob job) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    print_progress = PrintProgress{.done = 0, .total = job.pages.size()};
    print_cancel = cancel;
    print_outcome = PrintOutcome{};
    const bool sent =
        sender_.send(engine::EngineRequest::Print{.job = std::move(job), .cancel = std::move(cancel), .document = id_});
    // With the render thread gone no reply will ever end the job.
    if (!sent) end_print(PrintOutcome{.state = PrintOutcome::State::Failed, .error = engine::PrintError::Other});
}

void MainModel::receive_reply(engine::EngineReply reply) {
    apply_reply(std::move(reply));
    notify();
}

void MainModel::apply_reply(engine::EngineReply reply) {
    using R = engine::EngineReply;
    std::visit(
        [this](auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, R::Opened>) {
                auto& info = r.info;
                file_size = info.file_size;
                title = std::move(info.title);
                author = std::move(info.author);
                creation_date = std::move(info.creation_date);
                pdf_version = std::move(info.pdf_version);
                can_print = info.can_print;
                can_edit = info.can_edit;
                page_sizes = std::move(info.page_sizes);
                page_labels = std::move(info.page_labels);
                outline = std::move(info.outline);
                wanted_tiles.clear();
                visible_pages = engine::PageRange{.first = 0, .last = 0};
                thumbnail_pages = engine::PageRange::none();
            } else if constexpr (std::is_same_v<T, R::Tile>) {
                // No pages: the reply belongs to a file before the open under way.
                if (!page_sizes.empty() && r.params.matches(params) && wanted(wanted_tiles, r.key)) {
                    auto& slot = tiles[r.key];
                    release(std::exchange(slot, std::move(r.image)));
                } else {
                    release(std::move(r.image));
                }
            } else if constexpr (std::is_same_v<T, R::Thumbnail>) {
                if (!page_sizes.empty() && r.params.rotation == params.rotation &&
                    r.params.invert_strength == params.invert_strength &&
                    (visible_pages.contains(r.page) || thumbnail_pages.contains(r.page))) {
                    std::optional<Rgb> colour = r.image ? paper_colour(*r.image) : std::nullopt;
                    if (colour)
                        page_colours.insert_or_assign(r.page, *colour);
                    else
                        page_colours.erase(r.page);
                    auto& slot = thumbnails[r.page];
                    release(std::exchange(slot, std::move(r.image)));
                } else {
                    release(std::move(r.image));
                }
            } else if constexpr (std::is_same_v<T, R::OpenFailed>) {
                if (path && util::to_fs_path(*path) == util::to_fs_path(r.path)) {
                    file_name.reset();
                    path.reset();
                }
                open_failure = OpenFailure{.path = std::move(r.path), .kind = r.kind};
            } else if constexpr (std::is_same_v<T, R::PageText>) {
                if (!page_sizes.empty() && visible_pages.contains(r.page)) {
                    page_texts.insert_or_assign(r.page, std::move(r.text));
                    page_links.insert_or_assign(r.page, std::move(r.links));
                }
            } else if constexpr (std::is_same_v<T, R::TextBatch>) {
                if (r.generation == text_generation) {
                    for (auto& [page, text] : r.pages) all_text.insert_or_assign(page, std::move(text));
                    all_text_complete = r.done;
                }
            } else if constexpr (std::is_same_v<T, R::PageLabels>) {
                // Without pages these are the previous file's; their done
                // flag must not mark the new file's labels complete.
                if (page_sizes.empty()) return;
                for (auto& [page, label] : r.labels)
                    if (page < page_labels.size()) page_labels[page] = std::move(label);
                labels_complete = r.done;
            } else if constexpr (std::is_same_v<T, R::SearchHits>) {
                if (r.generation == search_generation) {
                    auto& batch = r.hits;
                    for (std::size_t start = 0; start < batch.size();) {
                        std::size_t end = start + 1;
                        while (end < batch.size() && batch[end].page == batch[start].page) ++end;
                        const std::uint64_t page = batch[start].page;
                        auto at = std::find_if(hits.begin(), hits.end(), [&](const auto& h) { return h.page >= page; });
                        hits.insert(at, std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(start)),
                                    std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(end)));
                        start = end;
                    }
                    search_done = r.done;
                }
            } else if constexpr (std::is_same_v<T, R::SourceLoaded>) {
                source_results.insert_or_assign(r.source_id, std::move(r.result));
            } else if constexpr (std::is_same_v<T, R::EditorThumbnail>) {
                const EditorKey key{r.source_id, r.page};
                auto it = wanted_editor_thumbnails.find(key);
                if (it != wanted_editor_thumbnails.end() && it->second == ImageSize{r.width, r.height}) {
                    auto& slot = editor_images[key];
                    release(std::exchange(slot.image, std::move(r.image)));
                    slot.width = r.width;
                    slot.height = r.height;
                } else {
                    release(std::move(r.image));
                }
            } else if constexpr (std::is_same_v<T, R::Saved>) {
                save_outcome = std::move(r.outcome);
            } else if constexpr (std::is_same_v<T, R::PreviewPage>) {
                auto it = wanted_previews.find(r.page);
                if (it != wanted_previews.end() && it->second == ImageSize{r.width, r.height} &&
                    preview_params && r.params.matches(*preview_params)) {
                    auto& slot = preview_images[r.page];
                    release(std::exchange(slot.image, std::move(r.image)));
                    slot.width = r.width;
                    slot.height = r.height;
                } else {
                    release(std::move(r.image));
                }
            } else if constexpr (std::is_same_v<T, R::PrintProgress>) {
                if (print_progress) print_progress = PrintProgress{.done = r.done, .total = r.total};
            } else if constexpr (std::is_same_v<T, R::PrintFinished>) {
                end_print(r.result ? PrintOutcome{.state = PrintOutcome::State::Succeeded}
                                   : PrintOutcome{.state = PrintOutcome::State::Failed, .error = r.result.error()});
            } else {
                static_assert(engine::always_false<T>, "a reply kind the model does not apply");
            }
        },
        reply.kind);
    prune_caches();
}

}  // namespace model

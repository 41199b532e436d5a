// Saving the editor's pages: the range texts, the replace routine with
// failures injected at each step, and whole saves through the render thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/engine/pdfium_api.h"
#include "core/engine/save_files.h"
#include "pdf_builder.h"
#include "service_test.h"
#include "test_support.h"

using namespace engine;
using namespace engine_test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

// The system's calls, with one step made to fail on its n-th use.
class FailingOps : public FileOps {
public:
    enum class Step { WriteNew, Link, Read, Replace, Remove };
    // Each step fails on the given use (1 the first).
    explicit FailingOps(std::map<Step, int> fail_at) : fail_at_(std::move(fail_at)) {}

    Result write_new(const std::string& path, std::string_view bytes) override {
        if (fails(Step::WriteNew)) return error(path);
        return system_file_ops().write_new(path, bytes);
    }
    Result link(const std::string& from, const std::string& to) override {
        if (fails(Step::Link)) return error(to);
        return system_file_ops().link(from, to);
    }
    std::expected<std::string, platform::FileError> read(const std::string& path) override {
        if (fails(Step::Read)) return std::unexpected(platform::FileError{"read", path, 5});
        return system_file_ops().read(path);
    }
    Result replace(const std::string& from, const std::string& to) override {
        if (fails(Step::Replace)) return error(to);
        return system_file_ops().replace(from, to);
    }
    // Counted with the plain renames: the n-th rename of a save fails.
    Result replace_keeping(const std::string& from, const std::string& to) override {
        if (fails(Step::Replace)) return error(to);
        return system_file_ops().replace_keeping(from, to);
    }
    Result take_access(const std::string& like, const std::string& file) override {
        return system_file_ops().take_access(like, file);
    }
    Result remove(const std::string& path) override {
        if (fails(Step::Remove)) return error(path);
        return system_file_ops().remove(path);
    }

private:
    bool fails(Step step) {
        auto it = fail_at_.find(step);
        return it != fail_at_.end() && ++counts_[step] == it->second;
    }
    static Result error(const std::string& path) { return std::unexpected(platform::FileError{"x", path, 5}); }
    std::map<Step, int> fail_at_;
    std::map<Step, int> counts_;
};

class ReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::per_test_dir("tarvok-replace-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        doc_ = (dir_ / "doc.pdf").string();
        std::ofstream(doc_) << "original";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string doc_;
};

}  // namespace

TEST(SaveRanges, RangeTexts) {
    EXPECT_EQ(page_range_text({0, 1, 2, 5, 3}), "1-3,6,4");
    EXPECT_EQ(page_range_text({5, 4}), "6,5");
    EXPECT_EQ(page_range_text({2, 2}), "3,3");
    EXPECT_EQ(page_range_text({3, 4, 5}), "4-6");
    EXPECT_EQ(page_range_text({}), "");
}

TEST_F(ReplaceTest, TemporariesAreFreshAndExclusive) {
    const std::string a = temporary_name_for(doc_);
    const std::string b = temporary_name_for(doc_);
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).parent_path(), dir_);
    auto temp = write_temporary(system_file_ops(), doc_, "new");
    ASSERT_TRUE(temp);
    EXPECT_EQ(slurp(*temp), "new");
    EXPECT_EQ(slurp(doc_), "original");

    FailingOps failing({{FailingOps::Step::WriteNew, 1}});
    fs::remove(*temp);
    EXPECT_FALSE(write_temporary(failing, doc_, "new"));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"doc.pdf"}));
}

TEST_F(ReplaceTest, BranchesWithInjectedFailures) {
    using S = FailingOps::Step;
    struct Case {
        const char* name;
        bool backup;
        std::map<S, int> fail_at;
        bool ok;
        const char* document;           // its content afterwards
        const char* backup_content;     // nullptr: no backup file
    };
    const Case cases[] = {
        {"no backup", false, {}, true, "new", nullptr},
        {"backup over an old one", true, {}, true, "new", "original"},
        {"link fails: a copy", true, {{S::Link, 1}}, true, "new", "original"},
        {"link and read fail", true, {{S::Link, 1}, {S::Read, 1}}, false, "original", "old backup"},
        {"copy fails", true, {{S::Link, 1}, {S::WriteNew, 1}}, false, "original", "old backup"},
        {"backup rename fails", true, {{S::Replace, 1}}, false, "original", "old backup"},
        {"final rename fails", true, {{S::Replace, 2}}, false, "original", "original"},
        {"final rename fails, no backup", false, {{S::Replace, 1}}, false, "original", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        std::ofstream(doc_) << "original";
        const std::string backup = (dir_ / "doc.bak.pdf").string();
        if (c.backup) std::ofstream(backup) << "old backup";
        auto temp = write_temporary(system_file_ops(), doc_, "new");
        ASSERT_TRUE(temp);
        FailingOps ops(c.fail_at);
        const auto result = replace_document(ops, *temp, doc_, c.backup ? std::optional(backup) : std::nullopt);
        EXPECT_EQ(result.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error(), EditError::ReplaceFailed);
        }
        EXPECT_EQ(slurp(doc_), c.document);
        if (c.backup_content) EXPECT_EQ(slurp(backup), c.backup_content);
        else EXPECT_FALSE(fs::exists(backup));
        std::set<std::string> expected{"doc.pdf"};
        if (c.backup_content) expected.insert("doc.bak.pdf");
        EXPECT_EQ(names_in(dir_), expected) << "no temporary is left";
    }
}

namespace {

class SaveTest : public fixtures::ServiceTest {
protected:
    SaveTest() : ServiceTest("tarvok-save-") {}

    void SetUp() override {
        ServiceTest::SetUp();
        fixtures::DocSpec doc;
        for (int k = 1; k <= 10; ++k) doc.pages.push_back(fixtures::PageSpec{.lines = {"Page " + std::to_string(k)}});
        doc_ = write("ten.pdf", doc);
        m_ = service_->new_model<RecordingModel>();
        m_->send(EngineRequest::Open{.path = doc_, .document = m_->id});
        ASSERT_TRUE(executor_.run_until([&] { return !m_->of<EngineReply::Opened>().empty(); }));
    }

    const EngineReply::Saved* save(EngineRequest::SaveEdited request) {
        const std::size_t before = m_->of<EngineReply::Saved>().size();
        request.document = m_->id;
        m_->send(std::move(request));
        if (!executor_.run_until([&] { return m_->of<EngineReply::Saved>().size() > before; })) return nullptr;
        return m_->of<EngineReply::Saved>().back();
    }

    static std::vector<PageRef> own(std::initializer_list<std::uint64_t> pages) {
        std::vector<PageRef> out;
        for (auto p : pages) out.push_back({0, p});
        return out;
    }

    // "Page k" numbers in reading order.
    static std::string page_texts(const std::string& file) {
        std::string text = capture("pdftotext -layout '" + file + "' - 2>/dev/null");
        std::string out;
        for (std::size_t at = text.find("Page "); at != std::string::npos; at = text.find("Page ", at + 5)) {
            std::size_t end = at + 5;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
            if (!out.empty()) out += ',';
            out += text.substr(at + 5, end - at - 5);
        }
        return out;
    }

    std::string doc_;
    std::shared_ptr<RecordingModel> m_;
};

}  // namespace

TEST_F(SaveTest, NewFilesKeepThePageOrder) {
    const std::string out = path("picked.pdf");
    std::ofstream(out) << "an older file of that name";
    const auto* saved = save({.outputs = {{.path = out, .pages = own({6, 1, 3})}}, .request = 41});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->request, 41u);
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Written>(saved->outcome.outcome));
    EXPECT_EQ(page_texts(out), "7,2,4");
    EXPECT_EQ(page_texts(doc_), "1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "picked.pdf"}));

    // Failures leave nothing behind and touch no file.
    const auto* empty = save({.outputs = {{.path = path("empty.pdf"), .pages = {}}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(empty->outcome.outcome).kind, EditError::ImportFailed);
    const auto* unknown = save({.outputs = {{.path = out, .pages = {{3, 0}}}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(unknown->outcome.outcome).kind, EditError::ImportFailed);
    const auto* beyond = save({.outputs = {{.path = out, .pages = own({10})}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(beyond->outcome.outcome).kind, EditError::ImportFailed);
    const auto* no_folder = save({.outputs = {{.path = path("none/x.pdf"), .pages = own({0})}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(no_folder->outcome.outcome).kind, EditError::WriteFailed);
    EXPECT_EQ(page_texts(out), "7,2,4");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "picked.pdf"}));
}

TEST_F(SaveTest, OverwriteWithAndWithoutBackup) {
    const std::string original = slurp(doc_);
    const std::string backup = path("ten.bak.pdf");
    const auto* saved = save({.outputs = {{.path = doc_, .pages = own({0, 3, 4, 5, 6, 7, 8})}},
                              .overwrite = Overwrite{.path = doc_, .backup_path = backup}});
    ASSERT_TRUE(saved);
    const auto* with_backup = std::get_if<SaveOutcome::OverwrittenWithBackup>(&saved->outcome.outcome);
    ASSERT_TRUE(with_backup);
    EXPECT_EQ(with_backup->backup_path, backup);
    EXPECT_EQ(slurp(backup), original);
    EXPECT_EQ(page_texts(doc_), "1,4,5,6,7,8,9");
    EXPECT_NE(capture("pdfinfo '" + doc_ + "'").find("Pages:           7"), std::string::npos);
    EXPECT_EQ(std::system(("qpdf --check '" + doc_ + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "ten.bak.pdf"}));

    // The document was let go: a further save finds it closed.
    const auto* closed = save({.outputs = {{.path = path("x.pdf"), .pages = own({0})}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(closed->outcome.outcome).kind, EditError::NotOpen);

    m_->send(EngineRequest::Open{.path = doc_, .document = m_->id});
    ASSERT_TRUE(executor_.run_until([&] { return m_->of<EngineReply::Opened>().size() == 2; }));
    saved = save({.outputs = {{.path = doc_, .pages = own({6, 0})}}, .overwrite = Overwrite{.path = doc_}});
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Overwritten>(saved->outcome.outcome));
    EXPECT_EQ(page_texts(doc_), "9,1");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "ten.bak.pdf"}));
}

TEST_F(SaveTest, OverwriteWithoutOutputsKeepsTheDocumentOpen) {
    const std::string original = slurp(doc_);
    const auto* saved = save({.overwrite = Overwrite{.path = doc_}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(saved->outcome.outcome).kind, EditError::WriteFailed);
    EXPECT_EQ(slurp(doc_), original);
    const auto* again = save({.outputs = {{.path = path("x.pdf"), .pages = own({0})}}});
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Written>(again->outcome.outcome));
}

TEST_F(SaveTest, ASaveDroppedByALaterOpenIsStillAnswered) {
    auto staller = service_->new_model<RecordingModel>();
    {
        // The thread stalls inside the other open, so both requests land in one batch.
        std::unique_lock lock(pdfium::engine_mutex());
        staller->send(EngineRequest::Open{.path = doc_, .document = staller->id});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_->send(EngineRequest::SaveEdited{
            .outputs = {{.path = path("x.pdf"), .pages = own({0})}}, .document = m_->id, .request = 5});
        m_->send(EngineRequest::Open{.path = doc_, .document = m_->id});
    }
    ASSERT_TRUE(executor_.run_until([&] { return !m_->of<EngineReply::Saved>().empty(); }));
    const auto* saved = m_->of<EngineReply::Saved>().back();
    EXPECT_EQ(saved->request, 5u);
    EXPECT_EQ(std::get<SaveOutcome::Failed>(saved->outcome.outcome).kind, EditError::NotOpen);
}

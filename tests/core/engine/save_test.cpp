// Saving the editor's pages: the range texts, the replace routine with
// failures injected at each step, and whole saves through the render thread.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <functional>
#include <thread>
#include <variant>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/editor/page_editor_state.h"
#include "core/engine/engine_document.h"
#include "core/engine/page_content.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/save_files.h"
#include "pdf_builder.h"
#include "platform/posix/file_locks.h"
#include "service_test.h"
#include "test_support.h"

using namespace engine;
using namespace engine_test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so this alone does not tell a missing
// file from an empty one.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Hidden names are listed too, so a temporary that was left behind makes a comparison with the
// expected set fail.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Runs the command through the shell and returns what it prints. The exit status is dropped: a
// tool that is not installed just gives no output, and the expectation on the text then fails.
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
    // The steps that can be made to fail. Both kinds of rename count as Replace, and taking over
    // access rights is not among them.
    enum class Step { WriteNew, Link, Read, Replace, Remove, Close };
    // Each step fails on the given use (1 the first).
    explicit FailingOps(std::map<Step, int> fail_at) : fail_at_(std::move(fail_at)) {}

    // The failure comes before the system is asked, so nothing has been written when the caller
    // hears of it. The link, the read, the renames and the removal work the same way; only the
    // close does its work first.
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
    Renamed replace(const std::string& from, const std::string& to) override {
        if (fails(Step::Replace)) return std::unexpected(error(to).error());
        return system_file_ops().replace(from, to);
    }
    // Counted with the plain renames: the n-th rename of a save fails.
    Renamed replace_keeping(const std::string& from, const std::string& to) override {
        if (fails(Step::Replace)) return std::unexpected(error(to).error());
        return system_file_ops().replace_keeping(from, to);
    }
    // Always passed on, so no row of the tests can blame the access rights for a failure.
    Result take_access(const std::string& like, const std::string& file) override {
        return system_file_ops().take_access(like, file);
    }
    Result remove(const std::string& path) override {
        if (fails(Step::Remove)) return error(path);
        return system_file_ops().remove(path);
    }
    // A failed close has closed the file all the same.
    Result close(const std::string& path) override {
        // The real close comes first, so the file is let go even when a failure is reported. The
        // caller has to cope with a file that is closed but perhaps not whole.
        auto closed = system_file_ops().close(path);
        if (fails(Step::Close)) return error(path);
        return closed;
    }

private:
    // Counts a use only for steps that are in the map, and fails on exactly the chosen one. With
    // Replace set to 2 the first rename passes, the second fails, and a third would pass again, so
    // clean-up after the failure meets a working system.
    bool fails(Step step) {
        auto it = fail_at_.find(step);
        return it != fail_at_.end() && ++counts_[step] == it->second;
    }
    static Result error(const std::string& path) { return std::unexpected(platform::FileError{"x", path, 5}); }
    std::map<Step, int> fail_at_;
    std::map<Step, int> counts_;
};

// The system's files, whose close after the write fails as NFS or FUSE may
// fail it after a good flush: the file is closed all the same.
class CloseFails final : public platform::HeldFile {
public:
    // Takes over the held file, so whatever the holding keeps in force lasts until let_go() or the
    // end of this object.
    explicit CloseFails(std::unique_ptr<platform::HeldFile> file) : file_(std::move(file)) {}
    // The first call lets the real file go, ignores how that went and reports an input/output
    // error. Since the file is dropped there, a second call finds nothing to close and succeeds.
    std::expected<void, platform::FileError> let_go() override {
        if (!file_) return {};
        (void)file_->let_go();
        file_.reset();
        return std::unexpected(platform::FileError{"close", "", EIO});
    }

private:
    std::unique_ptr<platform::HeldFile> file_;
};

// Files are really written, under their real names and with their real content, and only the close
// is made to fail. A failure to write is passed on as it is, so that it cannot be mistaken for a
// failed close.
std::unique_ptr<FileOps> ops_whose_close_fails() {
    return file_ops_writing_with([](const std::string& path, std::string_view bytes)
                                     -> std::expected<std::unique_ptr<platform::HeldFile>, platform::FileError> {
        auto held = platform::write_new_file_held(path, bytes);
        if (!held) return std::unexpected(held.error());
        return std::make_unique<CloseFails>(std::move(*held));
    });
}

class ReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, which keeps the tests of this suite apart.
        dir_ = fixtures::per_test_dir("tarvok-replace-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        doc_ = (dir_ / "doc.pdf").string();
        // The stream is a temporary that ends with this statement, so the content is on disk
        // before the test body begins. The same form is used throughout for files that are read
        // right afterwards.
        std::ofstream(doc_) << "original";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string doc_;
};

}  // namespace

TEST(SaveRanges, RangeTexts) {
    // Pages are counted from 0 inside and from 1 in the text. Only runs that rise by one are
    // joined: 0, 1, 2 becomes 1-3, while the falling pair 5, 4 stays 6,5, and a page given twice
    // is written twice. The order given is the order of the pages in the new file, so nothing may
    // be sorted or merged.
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
    // The temporary has to be in the document's own folder, because a rename replaces a file in
    // one step only within a single file system.
    EXPECT_EQ(fs::path(a).parent_path(), dir_);
    auto temp = write_temporary(system_file_ops(), doc_, "new");
    ASSERT_TRUE(temp);
    EXPECT_EQ(slurp(*temp), "new");
    EXPECT_EQ(slurp(doc_), "original");

    FailingOps failing({{FailingOps::Step::WriteNew, 1}});
    // The first temporary is taken away here, so that the listing below shows only what the failed
    // write left, which must be nothing.
    ASSERT_TRUE(system_file_ops().remove(*temp));
    EXPECT_FALSE(write_temporary(failing, doc_, "new"));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"doc.pdf"}));
}

TEST_F(ReplaceTest, BranchesWithInjectedFailures) {
    using S = FailingOps::Step;
    // The content of both files after the call matters as much as the result: a failure must leave
    // a whole document, and must not cost the old backup unless a new one has already taken its
    // place.
    struct Case {
        const char* name;
        bool backup;
        std::map<S, int> fail_at;
        bool ok;
        const char* document;           // its content afterwards
        const char* backup_content;     // nullptr: no backup file
    };
    // Where a link cannot be made, the backup is a copy: a read, a write of a new file and its
    // close, each with its own failing row. The first rename puts the backup in place and the
    // second the document, so without a backup the first rename is already the final one. When the
    // second fails, the backup has been renewed and holds the same original as the document.
    const Case cases[] = {
        {"no backup", false, {}, true, "new", nullptr},
        {"backup over an old one", true, {}, true, "new", "original"},
        {"link fails: a copy", true, {{S::Link, 1}}, true, "new", "original"},
        {"link and read fail", true, {{S::Link, 1}, {S::Read, 1}}, false, "original", "old backup"},
        {"copy fails", true, {{S::Link, 1}, {S::WriteNew, 1}}, false, "original", "old backup"},
        {"copy fails to close", true, {{S::Link, 1}, {S::Close, 1}}, false, "original", "old backup"},
        {"backup rename fails", true, {{S::Replace, 1}}, false, "original", "old backup"},
        {"final rename fails", true, {{S::Replace, 2}}, false, "original", "original"},
        {"final rename fails, no backup", false, {{S::Replace, 1}}, false, "original", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share the folder, so the files of the row before are cleared first.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        std::ofstream(doc_) << "original";
        const std::string backup = (dir_ / "doc.bak.pdf").string();
        if (c.backup) std::ofstream(backup) << "old backup";
        // Written with the system's own calls, so it does not count as a use in the failing set.
        // The first WriteNew that counts is thus the copy made for the backup.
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
        // After success and after failure alike the folder holds the document and perhaps its
        // backup. The temporary has either become the document or been removed.
        std::set<std::string> expected{"doc.pdf"};
        if (c.backup_content) expected.insert("doc.bak.pdf");
        EXPECT_EQ(names_in(dir_), expected) << "no temporary is left";
    }
}

namespace {

class SaveTest : public fixtures::ServiceTest {
protected:
    SaveTest() : ServiceTest("tarvok-save-") {}

    // Ten pages that each carry their own number, so the text of a saved file tells which pages it
    // took and in what order. The wait for the open makes sure that each test starts with a
    // document that can be saved.
    void SetUp() override {
        ServiceTest::SetUp();
        fixtures::DocSpec doc;
        for (int k = 1; k <= 10; ++k) doc.pages.push_back(fixtures::PageSpec{.lines = {"Page " + std::to_string(k)}});
        doc_ = write("ten.pdf", doc);
        m_ = service_->new_model<RecordingModel>();
        m_->send(EngineRequest::Open{.path = doc_, .document = m_->id});
        ASSERT_TRUE(executor_.run_until([&] { return !m_->of<EngineReply::Opened>().empty(); }));
    }

    // Sends the request for this test's document and waits for its answer. A null pointer means
    // that none came, which is why the tests assert the result before they look into it.
    const EngineReply::Saved* save(EngineRequest::SaveEdited request) {
        // Counted before the request goes out, so that an answer from an earlier save cannot be
        // taken for this one.
        const std::size_t before = m_->of<EngineReply::Saved>().size();
        request.document = m_->id;
        m_->send(std::move(request));
        if (!executor_.run_until([&] { return m_->of<EngineReply::Saved>().size() > before; })) return nullptr;
        return m_->of<EngineReply::Saved>().back();
    }

    // Source 0 is the opened document itself, and page numbers count from 0: own({6, 1, 3}) asks
    // for the pages that read Page 7, Page 2 and Page 4.
    static std::vector<PageRef> own(std::initializer_list<std::uint64_t> pages) {
        std::vector<PageRef> out;
        for (auto p : pages) out.push_back({0, p});
        return out;
    }

    // "Page k" numbers in reading order.
    static std::string page_texts(const std::string& file) {
        std::string text = capture("pdftotext -layout '" + file + "' - 2>/dev/null");
        std::string out;
        // Each find starts behind the last "Page ", five characters on, and collects the digits
        // that follow. A file whose pages read Page 7 and Page 2 gives "7,2". No output from the
        // tool gives an empty string, which matches none of the expected lists.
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
    // A file of that name already exists, so the save has to replace it and not merely create one.
    std::ofstream(out) << "an older file of that name";
    const auto* saved = save({.outputs = {{.path = out, .pages = own({6, 1, 3})}}, .request = 41});
    ASSERT_TRUE(saved);
    // The caller's number comes back unchanged, which lets it match answers to requests.
    EXPECT_EQ(saved->request, 41u);
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Written>(saved->outcome.outcome));
    EXPECT_EQ(page_texts(out), "7,2,4");
    EXPECT_EQ(page_texts(doc_), "1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "picked.pdf"}));

    // Failures leave nothing behind and touch no file.
    const auto* empty = save({.outputs = {{.path = path("empty.pdf"), .pages = {}}}});
    // An output without pages is refused when the pages are put together, before any file is
    // written.
    EXPECT_EQ(std::get<SaveOutcome::Failed>(empty->outcome.outcome).kind, EditError::ImportFailed);
    // No source with number 3 was ever loaded. Like the missing page below it, it is aimed at a
    // file that exists, so the check further down can show that this file was not touched.
    const auto* unknown = save({.outputs = {{.path = out, .pages = {{3, 0}}}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(unknown->outcome.outcome).kind, EditError::ImportFailed);
    // The pages run from 0 to 9, so 10 is the first one past the end.
    const auto* beyond = save({.outputs = {{.path = out, .pages = own({10})}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(beyond->outcome.outcome).kind, EditError::ImportFailed);
    // Here the page is valid and the folder is missing, so the save gets as far as writing and
    // fails with a different kind of error.
    const auto* no_folder = save({.outputs = {{.path = path("none/x.pdf"), .pages = own({0})}}});
    EXPECT_EQ(std::get<SaveOutcome::Failed>(no_folder->outcome.outcome).kind, EditError::WriteFailed);
    EXPECT_EQ(page_texts(out), "7,2,4");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "picked.pdf"}));
}

TEST_F(SaveTest, OverwriteWithAndWithoutBackup) {
    // Read before the save, to compare the backup byte for byte with what the document was.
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
    // Two other programs look at the result: one must count seven pages, and the other must find
    // the file's structure sound. This keeps the engine from being the sole judge of its own
    // output.
    EXPECT_NE(capture("pdfinfo '" + doc_ + "'").find("Pages:           7"), std::string::npos);
    EXPECT_EQ(std::system(("qpdf --check '" + doc_ + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "ten.bak.pdf"}));

    // The document was let go: a further save finds it closed.
    const auto* closed = save({.outputs = {{.path = path("x.pdf"), .pages = own({0})}}});
    // An overwrite closes the document, since its pages belong to a file that has been replaced.
    // The viewer has to open the new file before it can save again.
    EXPECT_EQ(std::get<SaveOutcome::Failed>(closed->outcome.outcome).kind, EditError::NotOpen);

    m_->send(EngineRequest::Open{.path = doc_, .document = m_->id});
    ASSERT_TRUE(executor_.run_until([&] { return m_->of<EngineReply::Opened>().size() == 2; }));
    // The numbers now refer to the rewritten file, which reads 1,4,5,6,7,8,9: its page 6 is the
    // one that says 9 and its page 0 the one that says 1. The backup listed below is still the one
    // from the first save.
    saved = save({.outputs = {{.path = doc_, .pages = own({6, 0})}}, .overwrite = Overwrite{.path = doc_}});
    ASSERT_TRUE(std::holds_alternative<SaveOutcome::Overwritten>(saved->outcome.outcome));
    EXPECT_EQ(page_texts(doc_), "9,1");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"ten.pdf", "ten.bak.pdf"}));
}

TEST_F(SaveTest, OverwriteWithoutOutputsKeepsTheDocumentOpen) {
    const std::string original = slurp(doc_);
    // There is nothing to put in the document's place, so the request must fail before the
    // document is closed. The next save proves that it is still open.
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
        // The lock is held here, so the render thread waits inside this open and leaves later
        // requests in the queue.
        staller->send(EngineRequest::Open{.path = doc_, .document = staller->id});
        // Gives the render thread time to take the first request on its own. Without the pause all
        // three could be picked up together and the stall would test nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_->send(EngineRequest::SaveEdited{
            .outputs = {{.path = path("x.pdf"), .pages = own({0})}}, .document = m_->id, .request = 5});
        // A later open for the same document makes the queued save pointless. It may be dropped,
        // but not silently: whoever sent it is waiting for an answer. The lock is released at the
        // end of this block, and only then does the queue move.
        m_->send(EngineRequest::Open{.path = doc_, .document = m_->id});
    }
    ASSERT_TRUE(executor_.run_until([&] { return !m_->of<EngineReply::Saved>().empty(); }));
    const auto* saved = m_->of<EngineReply::Saved>().back();
    EXPECT_EQ(saved->request, 5u);
    // The answer carries the number of the dropped request, and a failure rather than a success,
    // since no file was written.
    EXPECT_EQ(std::get<SaveOutcome::Failed>(saved->outcome.outcome).kind, EditError::NotOpen);
}

// The roads on which a save used to lose, damage or expose a document, each
// through the real engine and the editor's own save plans, on real files:
// what is on disk afterwards is read back with the PDF library and the file
// system.
namespace {

// What a name must turn out to be once a road is finished. The default in Expect is Absent, so a
// row that lists only a name demands that nothing is there.
enum class Seen { Absent, Pages, OriginalBytes, SameBytes, Folder, LinkToDoc };

struct Expect {
    std::string name;      // relative to the row's folder
    Seen seen = Seen::Absent;
    std::string pages;     // Pages: the text of each page, joined by "|"
    std::string bytes;     // SameBytes: the content it must hold
    int mode = -1;         // -1: not checked
};

// Page texts through the engine, joined by "|"; "-" when it does not open.
std::string pages_of(const std::string& file) {
    // Opened separately from the service, so the result is what the disk holds and not what the
    // service remembers.
    auto doc = EngineDocument::open_file(file, std::nullopt);
    if (!doc) return "-";
    std::string out;
    const int count = pdfium::FPDF_GetPageCount((*doc)->handle());
    for (int page = 0; page < count; ++page) {
        // The separator goes in front of every page but the first, and a page whose text cannot be
        // read leaves its place empty. The number of pages therefore shows even then: two
        // unreadable pages give "|".
        if (page > 0) out += '|';
        const auto text = extract_page_text(**doc, static_cast<std::uint64_t>(page));
        if (!text) continue;
        for (const CharBox& c : text->chars)
            if (c.character >= 0x20 && c.character < 0x7F) out += static_cast<char>(c.character);
    }
    return out;
}

// The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process: a file made by another thread in between would get wider rights, so this is
// called before a service is started.
int umask_now() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<int>(mask);
}

// The four pages every road starts from.
std::string original_bytes() {
    // Built from the same description as the file each road writes. The row that changes only the
    // last byte relies on the two being equal.
    fixtures::DocSpec four;
    for (int k = 1; k <= 4; ++k) four.pages.push_back(fixtures::PageSpec{.lines = {"Page " + std::to_string(k)}});
    return fixtures::build_pdf(four);
}

// Other bytes of the same length.
std::string same_size_rewrite(std::string bytes) {
    // One byte changes, and always to something else: a final newline becomes a space, anything
    // else a newline. The bytes must not be empty.
    bytes.back() = bytes.back() == '\n' ? ' ' : '\n';
    return bytes;
}

// The time of the last change to the file's status, in nanoseconds, or 0 when the file cannot be
// examined. Programs cannot set it as they can the time of the last write, so it still moves when
// that one is put back.
std::uint64_t status_time(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
}

// What another program may do: the same number of bytes written in place
// and the last-write time set back (touch -r). The status time moves at the
// clock's own steps, so the write is repeated until it has.
void rewrite_keeping_size_and_time(const std::string& doc) {
    // Read once before the loop, so every repetition writes the same bytes. Were they derived from
    // the file each time, the last byte would flip back and forth.
    const std::string bytes = same_size_rewrite(slurp(doc));
    const auto time = fs::last_write_time(doc);
    const std::uint64_t before = status_time(doc);
    // Bounded, so that a file system that does not keep this time ends in the failed expectation
    // below and not in an endless loop.
    for (int i = 0; i < 100000 && status_time(doc) == before; ++i) {
        std::ofstream(doc, std::ios::binary | std::ios::trunc) << bytes;
        fs::last_write_time(doc, time);
    }
    EXPECT_NE(status_time(doc), before);
    EXPECT_EQ(fs::last_write_time(doc), time);
}

class SaveRoads : public ::testing::Test {
protected:
    // Starts a service anew with the options a road needs. The old one is given up first, and the
    // new model begins without replies, so counts from an earlier service cannot mix in. A
    // whole_file_limit of 0 makes every file be read lazily.
    void start(bool sole_instance, std::shared_ptr<FileOps> file_ops = {},
               std::uint64_t whole_file_limit = kWholeFileLimit) {
        service_.reset();
        engine::RenderThreadOptions options;
        options.library_dir = TARVOK_BIN_DIR;
        options.sole_instance = sole_instance;
        options.file_ops = std::move(file_ops);
        options.whole_file_limit = whole_file_limit;
        auto started = PdfiumService::start(executor_.poster(), std::move(options));
        ASSERT_FALSE(started.error) << started.error->detail;
        service_ = std::move(started.service);
        model_ = service_->new_model<RecordingModel>();
    }
    void TearDown() override { service_.reset(); }

    // True only once a further Opened reply has come. A failed open sends a different reply, so it
    // ends in false when the wait runs out.
    bool open(const std::string& path) {
        const std::size_t before = model_->of<EngineReply::Opened>().size();
        model_->send(EngineRequest::Open{.path = path, .document = model_->id});
        return executor_.run_until([&] { return model_->of<EngineReply::Opened>().size() > before; });
    }
    // Three results are kept apart: no answer at all gives an empty optional, and an answer holds
    // either the sizes of the inserted file's pages or the reason it was refused.
    std::optional<std::variant<std::vector<PageSize>, EditError>> load_source(std::uint64_t id, const std::string& bytes) {
        const std::size_t before = model_->of<EngineReply::SourceLoaded>().size();
        model_->send(EngineRequest::LoadSource{
            .bytes = std::vector<std::uint8_t>(bytes.begin(), bytes.end()), .document = model_->id, .source_id = id});
        if (!executor_.run_until([&] { return model_->of<EngineReply::SourceLoaded>().size() > before; }))
            return std::nullopt;
        return model_->of<EngineReply::SourceLoaded>().back()->result;
    }
    // Turns the editor's plan into a request as the program would. An overwrite goes along only if
    // the plan names a file to replace; a plan for a new file leaves it out.
    std::optional<SaveOutcome> send(const editor::SavePlan& plan) {
        const std::size_t before = model_->of<EngineReply::Saved>().size();
        std::optional<Overwrite> overwrite;
        if (plan.replace_path) overwrite = Overwrite{.path = *plan.replace_path, .backup_path = plan.backup_path};
        model_->send(EngineRequest::SaveEdited{.outputs = plan.outputs, .overwrite = overwrite, .document = model_->id});
        if (!executor_.run_until([&] { return model_->of<EngineReply::Saved>().size() > before; })) return std::nullopt;
        return model_->of<EngineReply::Saved>().back()->outcome;
    }

    ManualExecutor executor_;
    std::shared_ptr<PdfiumService> service_;
    std::shared_ptr<RecordingModel> model_;
};

}  // namespace

TEST_F(SaveRoads, EachRoadKeepsTheDocumentWholeAndPrivate) {
    using Outcome = std::size_t;  // the SaveOutcome alternative expected
    // Outcomes are compared by their place in the variant, which keeps the table short. The check
    // below pins the place of Failed, so that reordering the alternatives does not quietly change
    // what those rows mean.
    constexpr Outcome kWritten = 0, kOverwritten = 1, kWithBackup = 2, kFailed = 3;
    static_assert(std::is_same_v<std::variant_alternative_t<kFailed, decltype(SaveOutcome::outcome)>,
                                 SaveOutcome::Failed>);
    // One save of a road. The default is an overwrite that succeeds without a backup, so rows name
    // only what differs.
    struct Save {
        bool overwrite = true;        // else a Save As of the list to `as`
        std::string as;
        Outcome outcome = kOverwritten;
        EditError error = EditError::DocumentChanged;  // with kFailed
        bool reload_after = false;    // the viewer reopens its file, as after a failed replace
    };
    // A road prepares the file, opens it, lets something happen to it and then runs its saves in
    // order. The expectations in after are checked once, when all saves are done.
    struct Road {
        const char* name;
        int mode = 0644;
        bool through_link = false;    // the tab opened doc.pdf, a link to real/doc.pdf
        bool sole_instance = false;
        bool with_source = false;     // the list holds a page of an inserted file
        bool lazy = false;            // the file is read lazily, not whole at the open
        std::function<void(const fs::path& dir, const std::string& doc)> meanwhile;
        std::vector<Save> saves;
        std::vector<Expect> after;
    };
    const std::string rewritten = fixtures::build_pdf({fixtures::PageSpec{.lines = {"Other"}}});
    const std::string edited = "Page 1|Page 3|Page 4";
    const std::string with_extra = "Page 1|Extra 1|Page 4";
    // What an ordinary new file gets: with a mask of 022 this is 0644. It is worked out before any
    // service runs, because reading the mask changes it for a moment.
    const int new_file_mode = 0666 & ~umask_now();
    // The edited list leaves out the second page, or with a source replaces it and the third by
    // one page of the inserted file. The overwrites ask for a backup, so an outcome without one,
    // as after the file was removed, shows that there was nothing to keep. An expected doc.bak.pdf
    // without a kind means that a refused save must not have made a backup either.
    const Road roads[] = {
        // Read whole, the document gives its pages from the bytes of the
        // open: a new file is made of them, the rewritten file is not
        // overwritten.
        {.name = "file rewritten in place under the editor",
         .meanwhile = [&](const fs::path&, const std::string& doc) {
             // Truncating keeps the file itself and changes its content, unlike a rename over it.
             // An engine that holds the file open therefore sees the new bytes.
             std::ofstream(doc, std::ios::binary | std::ios::trunc) << rewritten;  // same inode
         },
         .saves = {{.outcome = kFailed}, {.overwrite = false, .as = "copy.pdf", .outcome = kWritten}},
         .after = {{"doc.pdf", Seen::SameBytes, "", rewritten}, {"doc.bak.pdf"}, {"copy.pdf", Seen::Pages, edited}}},
        {.name = "file rewritten in place with its size and time put back",
         .meanwhile = [&](const fs::path&, const std::string& doc) { rewrite_keeping_size_and_time(doc); },
         .saves = {{.outcome = kFailed}, {.overwrite = false, .as = "copy.pdf", .outcome = kWritten}},
         .after = {{"doc.pdf", Seen::SameBytes, "", same_size_rewrite(original_bytes())}, {"doc.bak.pdf"},
                   {"copy.pdf", Seen::Pages, edited}}},
        {.name = "file read lazily, rewritten in place under the editor",
         .lazy = true,
         .meanwhile = [&](const fs::path&, const std::string& doc) {
             // Nothing but the file backs the pages here, so a copy could mix two documents. Save
             // As must fail too and leave no copy.pdf.
             std::ofstream(doc, std::ios::binary | std::ios::trunc) << rewritten;
         },
         .saves = {{.outcome = kFailed}, {.overwrite = false, .as = "copy.pdf", .outcome = kFailed}},
         .after = {{"doc.pdf", Seen::SameBytes, "", rewritten}, {"doc.bak.pdf"}, {"copy.pdf"}}},
        {.name = "private file removed under the editor, saved with a backup",
         .mode = 0600,
         .meanwhile = [](const fs::path&, const std::string& doc) { fs::remove(doc); },
         .saves = {{.outcome = kOverwritten}},
         .after = {{"doc.pdf", Seen::Pages, edited, "", 0600}, {"doc.bak.pdf"}}},
        {.name = "folder where the backup goes, then Save As of the same list",
         .with_source = true,
         .meanwhile = [](const fs::path& dir, const std::string&) { fs::create_directory(dir / "doc.bak.pdf"); },
         .saves = {{.outcome = kFailed, .error = EditError::ReplaceFailed, .reload_after = true},
                   {.overwrite = false, .as = "copy.pdf", .outcome = kWritten}},
         .after = {{"doc.pdf", Seen::OriginalBytes}, {"doc.bak.pdf", Seen::Folder}, {"copy.pdf", Seen::Pages, with_extra}}},
        {.name = "private document",
         .mode = 0600,
         .meanwhile = [](const fs::path& dir, const std::string& doc) {
             // An existing private file is the target of a Save As: it must stay private after
             // being replaced, while fresh.pdf, which did not exist, gets the ordinary rights.
             fs::copy_file(doc, dir / "mine.pdf");
             fs::permissions(dir / "mine.pdf", static_cast<fs::perms>(0600));
         },
         .saves = {{.outcome = kWithBackup},
                   {.overwrite = false, .as = "mine.pdf", .outcome = kWritten},
                   {.overwrite = false, .as = "fresh.pdf", .outcome = kWritten}},
         .after = {{"doc.pdf", Seen::Pages, edited, "", 0600},
                   {"doc.bak.pdf", Seen::OriginalBytes, "", "", 0600},
                   {"mine.pdf", Seen::Pages, edited, "", 0600},
                   {"fresh.pdf", Seen::Pages, edited, "", new_file_mode}}},
        {.name = "document opened through a link",
         .through_link = true,
         .sole_instance = true,
         .saves = {{.outcome = kWithBackup}},
         .after = {{"doc.pdf", Seen::LinkToDoc}, {"real/doc.pdf", Seen::Pages, edited},
                   {"real/doc.bak.pdf", Seen::OriginalBytes}, {"doc.bak.pdf"}}},
        {.name = "temporaries left by killed saves, the only instance",
         .sole_instance = true,
         .meanwhile = [](const fs::path& dir, const std::string&) {
             // It has the shape of a temporary but belongs to a text file, and the other one ends
             // in .tmp without that shape. Clearing away leftovers must spare both.
             std::ofstream(dir / ".keep.txt.0123456789abcdef.tmp") << "not ours to judge";
             std::ofstream(dir / "notes.tmp") << "someone else's";
         },
         .saves = {},
         .after = {{"doc.pdf", Seen::OriginalBytes},
                   {".keep.txt.0123456789abcdef.tmp", Seen::SameBytes, "", "not ours to judge"},
                   {"notes.tmp", Seen::SameBytes, "", "someone else's"}}},
    };
    fixtures::DocSpec four;
    for (int k = 1; k <= 4; ++k) four.pages.push_back(fixtures::PageSpec{.lines = {"Page " + std::to_string(k)}});
    const std::string original = fixtures::build_pdf(four);
    const std::string extra =
        fixtures::build_pdf({fixtures::PageSpec{.lines = {"Extra 1"}}, fixtures::PageSpec{.lines = {"Extra 2"}}});

    // A row that fails stops only itself.
    auto run = [&](const Road& road, const fs::path& dir) {
        fs::create_directories(dir / "real");
        // With a link, the document itself is one folder down, so its backup and its temporaries
        // belong there and not beside the link.
        const fs::path real = road.through_link ? dir / "real" / "doc.pdf" : dir / "doc.pdf";
        ASSERT_TRUE(fixtures::write_bytes(real.string(), original));
        // Set after writing, so that the mask of the process has no say in it.
        fs::permissions(real, static_cast<fs::perms>(road.mode));
        // The target is relative, and the check at the end compares it as it was written: a save
        // must not replace the link by a file or point it elsewhere.
        if (road.through_link) fs::create_symlink(fs::path("real") / "doc.pdf", dir / "doc.pdf");
        const std::string doc = (dir / "doc.pdf").string();
        // What killed saves left: temporaries of this document, of its
        // backup and of another PDF beside it (and beside the file a link
        // names).
        const char* leftovers[] = {".doc.pdf.00000000000000aa.tmp", ".doc.bak.pdf.00000000000000bb.tmp",
                                   ".other.PDF.00000000000000cc.tmp"};
        // The first service is told that others may be running. Opening the document must then
        // leave all leftovers alone. Only the second start, as the sole instance, may clear them,
        // and the loop at the end of the road shows that it did.
        if (road.sole_instance) {
            start(false);
            for (const fs::path& folder : {dir, real.parent_path()}) {
                for (const char* name : leftovers) std::ofstream(folder / name) << "partial";
            }
            ASSERT_TRUE(open(doc));
            for (const char* name : leftovers)
                EXPECT_TRUE(fs::exists(real.parent_path() / name)) << name << ": another instance may be writing it";
        }
        start(road.sole_instance, {}, road.lazy ? 0 : kWholeFileLimit);
        ASSERT_TRUE(open(doc));

        // Pairs of source and page: the document's first, third and fourth page.
        editor::PageList list{{0, 0}, {0, 2}, {0, 3}};
        if (road.with_source) {
            const auto loaded = load_source(1, extra);
            ASSERT_TRUE(loaded && std::holds_alternative<std::vector<PageSize>>(*loaded));
            // Source 1 is the file loaded just above, so its first page goes between the
            // document's first and last.
            list = {{0, 0}, {1, 0}, {0, 3}};
        }
        // Runs after the open and before the first save, the stretch in which another program's
        // change has to be noticed.
        if (road.meanwhile) road.meanwhile(dir, doc);

        editor::PageEditorState editor(4, 0, doc);
        for (const Save& step : road.saves) {
            SCOPED_TRACE(step.overwrite ? "overwrite" : "save as " + step.as);
            auto plan = step.overwrite ? editor.overwrite(list, true)
                                       : editor.save_new((dir / step.as).string(), list, true);
            ASSERT_TRUE(plan);
            // Taken after the plan is made and before the outcome is known, to compare the list
            // once the save has failed.
            const editor::PageList before = editor.pages();
            const auto outcome = send(*plan);
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->outcome.index(), step.outcome);
            // The second condition repeats what was just expected, because reading the error from
            // any other outcome would throw and end the whole test.
            if (step.outcome == kFailed && outcome->outcome.index() == kFailed) {
                EXPECT_EQ(std::get<SaveOutcome::Failed>(outcome->outcome).kind, step.error);
            }
            ASSERT_TRUE(editor.finish_save(*outcome));
            if (step.outcome == kFailed) {
                EXPECT_TRUE(editor::same_pages(editor.pages(), before)) << "the editor keeps its list";
            }
            if (step.reload_after) {
                // The inserted source must survive this reopening: the Save As that follows uses
                // the same list and expects the page Extra 1 in its copy.
                ASSERT_TRUE(open(doc));
            }
            if (step.outcome == kOverwritten || step.outcome == kWithBackup) {
                // The viewer reloads the rewritten file; the editor starts afresh on it.
                ASSERT_TRUE(open(doc));
                // The rewritten file has three pages, so the old numbers 2 and 3 no longer fit.
                // The same pages are now 0, 1 and 2.
                list = {{0, 0}, {0, 1}, {0, 2}};
            }
        }

        for (const Expect& e : road.after) {
            SCOPED_TRACE(e.name);
            const fs::path p = dir / e.name;
            // The link itself is examined, not its target; otherwise a link replaced by a plain
            // copy would go unnoticed.
            const auto status = fs::symlink_status(p);
            switch (e.seen) {
                case Seen::Absent: EXPECT_FALSE(fs::exists(status)); break;
                case Seen::Pages:
                    EXPECT_TRUE(fs::is_regular_file(status));
                    EXPECT_EQ(pages_of(p.string()), e.pages);
                    break;
                case Seen::OriginalBytes:
                    EXPECT_TRUE(fs::is_regular_file(status));
                    EXPECT_TRUE(slurp(p) == original) << "not the original byte for byte";
                    break;
                case Seen::SameBytes: EXPECT_TRUE(slurp(p) == e.bytes) << "changed"; break;
                case Seen::Folder: EXPECT_TRUE(fs::is_directory(status)); break;
                case Seen::LinkToDoc:
                    EXPECT_TRUE(fs::is_symlink(status));
                    if (fs::is_symlink(status)) EXPECT_EQ(fs::read_symlink(p), fs::path("real") / "doc.pdf");
                    break;
            }
            if (e.mode >= 0 && fs::exists(p)) {
                // The rights are masked to the nine ordinary bits and printed in octal when they
                // differ. Here a link would be followed to its target.
                EXPECT_EQ(static_cast<int>(fs::status(p).permissions()) & 0777, e.mode) << std::oct << e.mode;
            }
        }
        // Whatever the outcome was, no hidden temporary may remain, either beside the link or
        // beside the real file. The one exception is the file a row put there to be spared.
        for (const fs::path folder : {dir, dir / "real"}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name == ".keep.txt.0123456789abcdef.tmp") continue;  // not a name the program makes
                EXPECT_FALSE(name.starts_with('.') && name.ends_with(".tmp")) << "temporary left: " << name;
            }
        }
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const fs::path dir = fixtures::per_test_dir("tarvok-roads-", road.name);
        run(road, dir);
        // Done out here and not in the road itself, because an assertion can leave the road early.
        // The service is stopped before its folder disappears.
        service_.reset();
        fs::remove_all(dir);
    }
}

// A close that fails after each rename (NFS, FUSE): every save is done, the
// editor hears so and starts afresh on the rewritten file, so its next
// overwrite takes the new file's pages.
TEST_F(SaveRoads, ACloseThatFailsAfterTheRenameIsASavedFile) {
    const fs::path dir = fixtures::per_test_dir("tarvok-close-", "fails");
    const std::string doc = (dir / "doc.pdf").string();
    const std::string original = original_bytes();
    ASSERT_TRUE(fixtures::write_bytes(doc, original));
    // The service writes through the calls whose close fails, so each save below meets the failure
    // after its file is in place.
    start(true, ops_whose_close_fails());
    ASSERT_TRUE(open(doc));
    editor::PageEditorState editor(4, 0, doc);

    auto plan = editor.overwrite({{0, 0}, {0, 2}, {0, 3}}, true);
    ASSERT_TRUE(plan);
    auto outcome = send(*plan);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::OverwrittenWithBackup>(outcome->outcome));
    // The failed close travels beside the outcome as a warning and does not turn it into a
    // failure. The user can be told that the disk complained, while the editor still goes on from
    // the new file.
    EXPECT_TRUE(outcome->close_failed);
    auto finish = editor.finish_save(*outcome);
    // Treating the save as failed would leave the editor with the old numbers, which no longer fit
    // the file on disk.
    ASSERT_TRUE(finish && finish->reload_with_last_page);
    ASSERT_TRUE(editor.notice());
    EXPECT_EQ(editor.notice()->kind, editor::EditNotice::Kind::OverwrittenWithBackup);
    EXPECT_TRUE(editor.notice()->close_failed);
    EXPECT_EQ(pages_of(doc), "Page 1|Page 3|Page 4");
    EXPECT_TRUE(slurp(dir / "doc.bak.pdf") == original);

    // The viewer reloads; the editor's list is the new file's.
    ASSERT_TRUE(open(doc));
    // The list is taken from the editor and not written out, which shows that it now counts the
    // three pages of the new file. Reversed, they read Page 4, Page 3 and Page 1.
    editor::PageList reversed(editor.pages().rbegin(), editor.pages().rend());
    plan = editor.overwrite(reversed, false);
    ASSERT_TRUE(plan);
    outcome = send(*plan);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Overwritten>(outcome->outcome));
    EXPECT_EQ(pages_of(doc), "Page 4|Page 3|Page 1");
    ASSERT_TRUE(editor.finish_save(*outcome));
    ASSERT_TRUE(open(doc));

    // Page 1 of the file as it is now, 4|3|1, is the one that says Page 3. The original's
    // numbering would have given Page 2.
    plan = editor.save_new((dir / "copy.pdf").string(), {{0, 1}}, false);
    ASSERT_TRUE(plan);
    outcome = send(*plan);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Written>(outcome->outcome));
    EXPECT_TRUE(outcome->close_failed);
    ASSERT_TRUE(editor.finish_save(*outcome));
    EXPECT_EQ(editor.notice()->kind, editor::EditNotice::Kind::Saved);
    EXPECT_TRUE(editor.notice()->close_failed);
    EXPECT_EQ(editor.notice()->saved_path, std::optional((dir / "copy.pdf").string()));
    EXPECT_EQ(pages_of((dir / "copy.pdf").string()), "Page 3");
    // The backup is the one from the first overwrite, since the second asked for none, and none of
    // the three failed closes has left a temporary.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"doc.pdf", "doc.bak.pdf", "copy.pdf"}));
    service_.reset();
    fs::remove_all(dir);
}

// A reload that met the file broken keeps the document. Read whole, its
// pages come from the bytes of the open: Save As and Extract write them;
// an overwrite of the file that is no longer the one opened stays refused.
// Read lazily, nothing of it can be trusted and every save is refused.
TEST_F(SaveRoads, AKeptDocumentReadWholeIsSavedElsewhereButNotOverwritten) {
    // It begins like a PDF and has none of the rest, so that the reload fails while the path still
    // leads to a readable file.
    const std::string broken = "%PDF-1.7\n% cut short while it was written\n";
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "read whole" : "read lazily");
        const fs::path dir = fixtures::per_test_dir("tarvok-kept-", whole ? "whole" : "lazy");
        const std::string doc = (dir / "doc.pdf").string();
        ASSERT_TRUE(fixtures::write_bytes(doc, original_bytes()));
        start(false, {}, whole ? kWholeFileLimit : 0);
        ASSERT_TRUE(open(doc));
        ASSERT_TRUE(fixtures::write_bytes(doc, broken));
        // Without keep_on_failure this would be a plain open; with it, the document that is
        // already open stays in use when the file cannot be loaded. The reply says so in kept, and
        // the saves below make sense only then.
        model_->send(EngineRequest::Open{.path = doc, .document = model_->id, .keep_on_failure = true});
        ASSERT_TRUE(executor_.run_until([&] { return !model_->of<EngineReply::OpenFailed>().empty(); }));
        ASSERT_TRUE(model_->of<EngineReply::OpenFailed>().back()->kept);

        editor::PageEditorState editor(4, 0, doc);
        // The order is turned as well, so the copy must read Page 4, then Page 1, and cannot be
        // mistaken for a plain copy of the file.
        const editor::PageList list{{0, 3}, {0, 0}};
        auto plan = editor.save_new((dir / "copy.pdf").string(), list, true);
        ASSERT_TRUE(plan);
        auto outcome = send(*plan);
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(editor.finish_save(*outcome));
        plan = editor.save_new((dir / "extract.pdf").string(), {{0, 2}}, false);
        ASSERT_TRUE(plan);
        auto extracted = send(*plan);
        ASSERT_TRUE(extracted);
        ASSERT_TRUE(editor.finish_save(*extracted));
        // Sent in both ways of reading, after the two new files. The outcomes are judged together
        // below, since only this one is the same for both.
        plan = editor.overwrite(list, true);
        ASSERT_TRUE(plan);
        auto overwritten = send(*plan);
        ASSERT_TRUE(overwritten);
        if (whole) {
            EXPECT_TRUE(std::holds_alternative<SaveOutcome::Written>(outcome->outcome));
            EXPECT_TRUE(std::holds_alternative<SaveOutcome::Written>(extracted->outcome));
            EXPECT_EQ(pages_of((dir / "copy.pdf").string()), "Page 4|Page 1");
            EXPECT_EQ(pages_of((dir / "extract.pdf").string()), "Page 3");
        } else {
            // The refusal must name the change to the file as its reason, not a failure to import
            // or write pages, which would send the user looking in the wrong place.
            for (const auto& refused : {*outcome, *extracted}) {
                ASSERT_TRUE(std::holds_alternative<SaveOutcome::Failed>(refused.outcome));
                EXPECT_EQ(std::get<SaveOutcome::Failed>(refused.outcome).kind, EditError::DocumentChanged);
            }
        }
        ASSERT_TRUE(std::holds_alternative<SaveOutcome::Failed>(overwritten->outcome));
        EXPECT_EQ(std::get<SaveOutcome::Failed>(overwritten->outcome).kind, EditError::DocumentChanged);
        EXPECT_TRUE(slurp(doc) == broken) << "the file on disk is not the one opened: it stays";
        // A refused save leaves no file at all: neither the target, nor a backup, nor a temporary.
        EXPECT_EQ(names_in(dir), whole ? (std::set<std::string>{"doc.pdf", "copy.pdf", "extract.pdf"})
                                       : (std::set<std::string>{"doc.pdf"}));
        service_.reset();
        fs::remove_all(dir);
    }
}

// Names as long as the system takes: the temporaries and the backup beside
// them are shortened to fit, so the save goes through like any other.
TEST_F(SaveRoads, NamesAtTheSystemsLimitAreSavedAndOverwritten) {
    const std::string original = original_bytes();
    const std::string edited = "Page 1|Page 3|Page 4";
    const fs::path root = fixtures::per_test_dir("tarvok-long-", "names");
    // A folder whose path leaves 60 bytes of the system's 4095 for the name.
    fs::path deep = root;
    while (deep.string().size() + 200 + 60 + 20 < 4095) deep /= std::string(199, 'd');
    // The last folder name fills the path up to 4035 bytes. The loop stops between 3815 and 4014,
    // which leaves 20 to 219 bytes for this name, within the 255 a single name may have. A slash
    // and a file name of 59 bytes then make exactly 4095.
    deep /= std::string(4095 - 60 - deep.string().size() - 1, 'e');
    // Two separate limits are met: the length of one name, 251 + 4 = 255 bytes in a short path,
    // and the length of the whole path, where the name itself is only 55 + 4 = 59 bytes. A
    // temporary adds to the name, so in either case it would be too long without shortening.
    struct Case {
        const char* name;
        fs::path dir;
        std::string doc_name;
        std::string copy_name;
    } cases[] = {
        {"names of 255 bytes", root / "short", std::string(251, 'n') + ".pdf", std::string(251, 'c') + ".pdf"},
        {"a path of 4095 bytes", deep, std::string(59 - 4, 'n') + ".pdf", std::string(59 - 4, 'c') + ".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::create_directories(c.dir));
        const std::string doc = (c.dir / c.doc_name).string();
        ASSERT_TRUE(fixtures::write_bytes(doc, original));
        start(true);
        ASSERT_TRUE(open(doc));
        editor::PageEditorState editor(4, 0, doc);
        const editor::PageList list{{0, 0}, {0, 2}, {0, 3}};

        // Here the target's name is at the limit and does not exist yet, so the temporary has to
        // be fitted for the new file and not for the document.
        auto plan = editor.save_new((c.dir / c.copy_name).string(), list, true);
        ASSERT_TRUE(plan);
        auto outcome = send(*plan);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(std::holds_alternative<SaveOutcome::Written>(outcome->outcome));
        ASSERT_TRUE(editor.finish_save(*outcome));
        EXPECT_EQ(pages_of((c.dir / c.copy_name).string()), edited);

        plan = editor.overwrite(list, true);
        ASSERT_TRUE(plan && plan->backup_path);
        const fs::path backup = *plan->backup_path;
        // Shortening may cut the stem but must keep the folder and the ending, so that the backup
        // can still be found beside the document and opened as a PDF.
        EXPECT_EQ(backup.parent_path(), c.dir);
        EXPECT_TRUE(backup.filename().string().ends_with(".bak.pdf"));
        outcome = send(*plan);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(std::holds_alternative<SaveOutcome::OverwrittenWithBackup>(outcome->outcome));
        EXPECT_EQ(pages_of(doc), edited);
        EXPECT_TRUE(slurp(backup) == original) << "the backup holds the original";
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(c.dir)) names.insert(e.path().filename().string());
        // The two documents keep their full names. Only the backup's name is taken from the plan,
        // since its shortened form is not fixed here.
        EXPECT_EQ(names, (std::set<std::string>{c.doc_name, c.copy_name, backup.filename().string()}));
        service_.reset();
    }
    fs::remove_all(root);
}

// A close that fails once the file is renamed into place cannot undo the
// rename: the save is done and says so, and nothing is removed or put back.
TEST_F(ReplaceTest, ACloseThatFailsAfterTheRenameLeavesTheFileSaved) {
    auto ops = ops_whose_close_fails();
    const std::string copy = (dir_ / "copy.pdf").string();
    const std::string backup = (dir_ / "doc.bak.pdf").string();

    auto temporary = write_temporary(*ops, copy, "copied");
    ASSERT_TRUE(temporary);
    // The name does not exist yet, so this is the simple case: one rename and a close that fails
    // after it.
    const auto placed = place_new_file(*ops, *temporary, copy);
    ASSERT_TRUE(placed) << "the new file is in place";
    EXPECT_TRUE(placed->close_failed);
    EXPECT_EQ(slurp(copy), "copied");

    for (const bool with_backup : {true, false}) {
        SCOPED_TRACE(with_backup ? "overwrite with a backup" : "overwrite");
        std::ofstream(doc_) << "original";
        // The backup of the round before is removed, so that the round without one can expect that
        // none appears.
        fs::remove(backup);
        temporary = write_temporary(*ops, doc_, "new");
        ASSERT_TRUE(temporary);
        const auto replaced =
            replace_document(*ops, *temporary, doc_, with_backup ? std::optional(backup) : std::nullopt);
        ASSERT_TRUE(replaced) << "the document is replaced";
        // The result is a success that carries the warning. Reported as an error, it would claim
        // that the document was left as it was, which the next line shows to be untrue.
        EXPECT_TRUE(replaced->close_failed);
        EXPECT_EQ(slurp(doc_), "new");
        if (with_backup) EXPECT_EQ(slurp(backup), "original");
        EXPECT_EQ(names_in(dir_), with_backup ? (std::set<std::string>{"doc.pdf", "doc.bak.pdf", "copy.pdf"})
                                              : (std::set<std::string>{"doc.pdf", "copy.pdf"}));
    }
    // The backup as a copy (where links fail) whose close fails may not be
    // whole: the overwrite stops there, the document and the old backup as
    // they were, and only the final rename's close is a warning.
    class NoLinks final : public FileOps {
    public:
        // Passes everything on to the calls it is given except the link, which fails as it does
        // between two file systems. It only refers to them, so they have to outlive it.
        explicit NoLinks(FileOps& inner) : inner_(inner) {}
        Result write_new(const std::string& p, std::string_view b) override { return inner_.write_new(p, b); }
        Result link(const std::string&, const std::string& to) override {
            return std::unexpected(platform::FileError{"link", to, EXDEV});
        }
        std::expected<std::string, platform::FileError> read(const std::string& p) override { return inner_.read(p); }
        Renamed replace(const std::string& f, const std::string& t) override { return inner_.replace(f, t); }
        Renamed replace_keeping(const std::string& f, const std::string& t) override {
            return inner_.replace_keeping(f, t);
        }
        Result take_access(const std::string& l, const std::string& f) override { return inner_.take_access(l, f); }
        Result remove(const std::string& p) override { return inner_.remove(p); }
        Result close(const std::string& p) override { return inner_.close(p); }

    private:
        FileOps& inner_;
    } copies(*ops);
    std::ofstream(doc_) << "original";
    std::ofstream(backup) << "old backup";
    // Named like any temporary of this document but written by the test itself, so the set of
    // calls holds no open file for it. The first close that fails is then the one of the backup's
    // copy.
    const std::string written = temporary_name_for(doc_);
    std::ofstream(written) << "newer";
    const auto replaced = replace_document(copies, written, doc_, backup);
    ASSERT_FALSE(replaced);
    // Same failing close, opposite verdict: before the final rename the document can still be kept
    // as it is, so stopping loses nothing.
    EXPECT_EQ(replaced.error(), EditError::ReplaceFailed);
    EXPECT_EQ(slurp(doc_), "original");
    EXPECT_EQ(slurp(backup), "old backup");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"doc.pdf", "doc.bak.pdf", "copy.pdf"})) << "no temporary is left";
}

// Another instance (here a child process) is still writing its temporary
// when this one cleans the folder: only what no process holds goes.
TEST_F(ReplaceTest, TemporariesAnotherProcessHoldsStay) {
    // Two pipes, one for each direction: the child reports the name of its temporary, then waits
    // until it is told to go on. This fixes the order without relying on time.
    int to_parent[2];
    int to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit. Returning would run the fixture's clean-up, which
    // deletes the folder, and carry on with the remaining tests in a second process.
    if (child == 0) {
        const auto temp = write_temporary(system_file_ops(), doc_, "being written");
        // If the temporary could not be written, an empty name is sent, so that the parent fails
        // its check instead of waiting. The ending zero byte marks the end of the name.
        const std::string said = temp.value_or("");
        (void)!::write(to_parent[1], said.c_str(), said.size() + 1);
        char go = 0;
        (void)!::read(to_child[0], &go, 1);  // until the parent has looked
        ::_exit(0);
    }
    std::string held;
    // Read a byte at a time up to the zero byte, so the name arrives whole however the pipe splits
    // it. By then the child has written its file and is holding it.
    for (char ch = 0; ::read(to_parent[0], &ch, 1) == 1 && ch != '\0';) held += ch;
    ASSERT_FALSE(held.empty());
    // What a save cut short left: nobody holds it.
    const std::string left = (dir_ / ".doc.pdf.00000000000000aa.tmp").string();
    std::ofstream(left) << "partial";

    // Both files have the form of this document's temporaries, so the name cannot tell them apart;
    // what differs is that a living process holds one of them.
    remove_leftover_temporaries(doc_);
    EXPECT_TRUE(fs::exists(held)) << "held by a running save";
    EXPECT_EQ(slurp(held), "being written");
    EXPECT_FALSE(fs::exists(left));

    (void)!::write(to_child[1], "x", 1);
    int status = 0;
    // Waits for the child to be gone, because the system releases what a process holds when it
    // ends. Looking any earlier could still find the file held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The process ended without putting it in place: now it is a leftover.
    remove_leftover_temporaries(doc_);
    // The same file that was spared before is now removed, which shows that it was the holding and
    // not the name that protected it.
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"doc.pdf"}));
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

// A file system whose locks fail for a reason of its own (an NFS mount whose
// lock manager does not answer) still takes the save, and keeps no
// temporary of it.
TEST_F(ReplaceTest, WhereLocksFailTheSaveGoesThroughAndLeavesNoTemporary) {
    // Reports the system's error for a lock that cannot be had, and does so for every file. That
    // is different from a lock that another process holds, which would be a reason to wait or stay
    // away.
    class NoLockManager final : public platform::FileLocks {
    public:
        int lock_exclusive(int) override { return ENOLCK; }
    } locks;
    // The writer refers to the locks declared above, so they have to last as long as these calls
    // do.
    auto ops = file_ops_writing_with(
        [&](const std::string& path, std::string_view bytes) { return platform::write_new_file_held(path, bytes, locks); });
    const std::string copy = (dir_ / "copy.pdf").string();
    const std::string backup = (dir_ / "doc.bak.pdf").string();

    auto temporary = write_temporary(*ops, copy, "copied");
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(place_new_file(*ops, *temporary, copy));
    temporary = write_temporary(*ops, doc_, "new");
    ASSERT_TRUE(temporary);
    // This takes the longer way, with a backup and two renames, so each step that might insist on
    // a lock is passed once.
    EXPECT_TRUE(replace_document(*ops, *temporary, doc_, backup));

    EXPECT_EQ(slurp(copy), "copied");
    EXPECT_EQ(slurp(doc_), "new");
    EXPECT_EQ(slurp(backup), "original");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"doc.pdf", "doc.bak.pdf", "copy.pdf"}));
}

// The cleaner takes a temporary for its document's only when it carries the
// document's name as that document's temporaries carry it: a shorter name
// that begins alike is another document's, and so is a long name cut to the
// same first characters.
TEST_F(ReplaceTest, TheCleanerLeavesAnotherDocumentsTemporariesAlone) {
    // With their endings the two long names have 246 and 247 bytes. A temporary adds a dot in
    // front and a number and .tmp behind, which goes beyond 255, so both have to be cut within the
    // 240 letters they share.
    const std::string shared(240, 'n');
    const struct {
        const char* name;
        std::string own;
        std::string other;
    } cases[] = {
        {"a name that begins the document's", "report", "rep"},
        {"a stem that begins the document's", "report.ps", "rep.ps"},
        {"long names cut to the same start", shared + "-first", shared + "-second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty folder, so what is found at the end stems from that row
        // alone.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        const std::string own = (dir_ / c.own).string();
        const std::string other = (dir_ / c.other).string();
        // What killed saves of each left.
        const std::string own_left = temporary_name_for(own);
        const std::string other_left = temporary_name_for(other);
        // The precondition for the long names: even when cut, the two must stay distinct, or one
        // file would stand for both and the checks below would contradict each other.
        ASSERT_NE(fs::path(own_left).filename(), fs::path(other_left).filename());
        std::ofstream(own_left) << "partial";
        std::ofstream(other_left) << "partial";
        // Only the files are created, by plain streams that are closed again, so no process holds
        // either. The name alone decides which one goes.
        remove_leftover_temporaries(own);
        EXPECT_FALSE(fs::exists(own_left));
        EXPECT_TRUE(fs::exists(other_left)) << fs::path(other_left).filename();
        // Cleaning for the other document then removes its file. This shows that it was spared
        // because it belongs elsewhere, not because it was not recognised as a temporary.
        remove_leftover_temporaries(other);
        EXPECT_FALSE(fs::exists(other_left));
    }
}

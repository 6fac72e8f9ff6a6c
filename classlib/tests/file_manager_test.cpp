/*
 * Tests FileManager over a Halvorne data file in a scoped working folder. The Row buffer is bound
 * through a FileStructure whose layout has one key. Each test runs SetUp, Initialise and AddKey
 * first, and ShutDown at the end. Open only records the request, and the file is opened or created
 * on first use. Problems found then go to the FileErrorReporter with the layout's label, which
 * RecordingReporter logs. The last test routes them through FileErrorManager to ErrorManager
 * boxes, where fatal messages end the process.
 */
#include "classlib/file_manager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "classlib/file_error_manager.h"
#include "classlib/relation_manager.h"
#include "runtime/data/hvn_file.h"
#include "runtime/halt.h"
#include "runtime/message_box.h"
#include "testsupport/scoped_folders.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;
using runtime::data::DriverKind;
using runtime::data::FieldSpec;
using runtime::data::FieldType;
using runtime::data::FileLayout;
using runtime::data::FileStructure;

struct Recorded {
    FileMessage message;
    std::string file;
    // The defaulted == lets whole vectors of reports be compared in one EXPECT_EQ.
    bool operator==(const Recorded&) const = default;
};

class RecordingReporter : public FileErrorReporter {
  public:
    void Report(FileMessage message, const std::string& fileName,
                const runtime::data::DriverError& error) override {
        seen.push_back({message, fileName});
        // The driver's text is kept apart so that tests can look for a part of it.
        errorTexts.push_back(error.text);
    }
    std::vector<Recorded> seen;
    std::vector<std::string> errorTexts;
};

struct Row {
    // The layout places a 2-byte code at offset 0 and a 10-character name at offset 2. Char arrays
    // need no padding, so sizeof(Row) is 12.
    char code[2];
    char name[10];
};

FileLayout RowLayout(const std::string& label) {
    FileLayout layout{label,
                      sizeof(Row),
                      {{"R:Code", 0, FieldType::Short, 2}, {"R:Name", 2, FieldType::String, 10}},
                      {}};
    // The key is built from layout.fields[1] after the fields exist, so it uses the name field as
    // stored in the layout.
    layout.keys = {{"R:ByName", layout.fields[1]}};
    return layout;
}

class FileManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The buffer is cleared before the manager is set up and initialised over this structure
        // and reporter. The key added afterwards must match the name in RowLayout.
        structure_.ClearBuffer();
        manager_.SetUp();
        manager_.Initialise(&structure_, &errors_);
        manager_.AddKey("R:ByName", "by name", false);
    }
    void TearDown() override { manager_.ShutDown(); }
    void SetName(const char* name) {
        structure_.ClearBuffer();
        // Only the name's characters are copied, with no terminating zero; the rest of `name` is
        // whatever ClearBuffer left.
        std::memcpy(row_.name, name, std::strlen(name));
    }

    // Members are built in declaration order. The working folder exists before the manager, and
    // row_ exists before structure_ takes its address. In reverse, the manager is destroyed before
    // the folder.
    testsupport::ScopedWorkingFolder folder_{"fm_test"};
    Row row_{};
    FileStructure structure_{RowLayout("Rows"), "ROWS", DriverKind::Halvorne, {}, &row_};
    RecordingReporter errors_;
    FileManager manager_;
};

TEST_F(FileManagerTest, OpensLazilyAndCreatesTheMissingFileOnFirstUse) {
    // Open succeeds without touching the disk; the file appears only when the first Insert needs
    // it.
    ASSERT_EQ(manager_.Open(), Outcome::Ok);
    EXPECT_FALSE(manager_.IsPhysicallyOpen());
    EXPECT_FALSE(fs::exists("ROWS.hvn"));
    SetName("Alpha");
    ASSERT_EQ(manager_.Insert(), Outcome::Ok);
    EXPECT_TRUE(fs::exists("ROWS.hvn"));
    EXPECT_TRUE(errors_.seen.empty());
    // ForFile finds the manager from its structure.
    EXPECT_EQ(FileManager::ForFile(structure_), &manager_);
    manager_.Close();
    EXPECT_FALSE(manager_.IsPhysicallyOpen());
}

TEST_F(FileManagerTest, OpeningProblemsGiveTheirMessagesWithTheFileName) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        FileMessage message;
        const char* errorText;  // part of the driver's text, for %ErrorText
    } cases[] = {
        {"text file named like the data file", [] { std::ofstream("ROWS.hvn") << "hello\n"; },
         FileMessage::InvalidFile, "not a database"},
        {"data file of another key set",
         [] {
             // The file is made from the same layout without its key, so its key set does not
             // match.
             FileLayout bare = RowLayout("Rows");
             bare.keys.clear();
             runtime::data::HvnFile file(bare, {});
             ASSERT_EQ(file.Open("ROWS.hvn", {}), runtime::data::FileStatus::Ok);
         },
         FileMessage::InvalidFile, "not those of Rows"},
        {"key index dropped",
         [] {
             // A correct file is made first, then its key index is dropped with SQLite directly,
             // so only the key check can find the fault.
             runtime::data::HvnFile file(RowLayout("Rows"), {});
             ASSERT_EQ(file.Open("ROWS.hvn", {}), runtime::data::FileStatus::Ok);
             file.Close();
             sqlite3* db = nullptr;
             sqlite3_open("ROWS.hvn", &db);
             sqlite3_exec(db, "DROP INDEX records_k1", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         FileMessage::KeyNotBuilt, "key R:ByName is missing"},
        {"a folder holds the file's name", [] { fs::create_directory("ROWS.hvn"); },
         FileMessage::CreationError, "unable to open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all also clears the folder left by the last case.
        fs::remove_all("ROWS.hvn");
        c.prepare();
        errors_.seen.clear();
        // Open still returns Ok when the file is unusable. The problem is reported once under the
        // label "Rows" (not the file name "ROWS"), and Driver() stays null.
        ASSERT_EQ(manager_.Open(), Outcome::Ok);
        EXPECT_EQ(manager_.Driver(), nullptr);
        EXPECT_EQ(errors_.seen, (std::vector<Recorded>{{c.message, "Rows"}}));
        ASSERT_EQ(errors_.errorTexts.size(), 1u);
        EXPECT_NE(errors_.errorTexts[0].find(c.errorText), std::string::npos)
            << errors_.errorTexts[0];
        errors_.errorTexts.clear();
        manager_.Close();
    }
}

TEST_F(FileManagerTest, UseBeforeOpenAndUnknownKeysAreReported) {
    // Insert before Open fails and reports FileUsage. The unknown key gives order 0 and an
    // InvalidKey report, and so does adding an unknown key.
    EXPECT_EQ(manager_.Insert(), Outcome::Failed);
    EXPECT_EQ(manager_.LastError().text, "the file was used before it was opened");
    EXPECT_EQ(manager_.KeyOrder("R:ByCode"), 0);
    manager_.AddKey("R:Nothing", "", false);
    EXPECT_EQ(errors_.seen, (std::vector<Recorded>{{FileMessage::FileUsage, "Rows"},
                                                   {FileMessage::InvalidKey, "Rows"},
                                                   {FileMessage::InvalidKey, "Rows"}}));
    // None of these calls creates the file.
    EXPECT_FALSE(fs::exists("ROWS.hvn"));
}

TEST_F(FileManagerTest, ReadOnlyOpenIsANoticeThenReadsWorkAndWritesFail) {
    ASSERT_EQ(manager_.Open(), Outcome::Ok);
    SetName("Alpha");
    ASSERT_EQ(manager_.Insert(), Outcome::Ok);
    manager_.Close();
    manager_.openMode = kOpenReadOnly | kOpenDenyNone;
    ASSERT_EQ(manager_.Open(), Outcome::Ok);
    SetName("alpha");
    // The lower-case "alpha" finds the stored "Alpha", so the key lookup ignores case here.
    EXPECT_EQ(manager_.TryFetch("R:ByName"), Outcome::Ok);
    EXPECT_EQ(std::string(row_.name, 5), "Alpha");
    EXPECT_EQ(manager_.Update(), Outcome::Failed);
    // LastError holds the driver's own text for the failed write.
    EXPECT_EQ(manager_.LastError().text, "attempt to write a readonly database");
    // The cause belongs to the failed operation only.
    EXPECT_EQ(manager_.TryFetch("R:ByName"), Outcome::Ok);
    EXPECT_TRUE(manager_.LastError().text.empty());
    EXPECT_TRUE(manager_.IsReadOnly());
    EXPECT_TRUE(errors_.seen.empty());  // asked for read-only: no notice
    manager_.Close();
}

TEST_F(FileManagerTest, RelationChangesRollBackWhenTheChangeFails) {
    RelationManager relation;
    // The relation is initialised over this manager; its writes go through it.
    relation.Initialise(&manager_, true);
    ASSERT_EQ(relation.Open(), Outcome::Ok);
    SetName("Alpha");
    ASSERT_EQ(relation.Insert(), Outcome::Ok);
    ASSERT_EQ(relation.Delete(), Outcome::Ok);
    // A second delete of the same record gives NotFound.
    EXPECT_EQ(relation.Delete(), Outcome::NotFound);
    runtime::data::FileDriver* driver = manager_.Driver();
    ASSERT_NE(driver, nullptr);
    std::int64_t count = -1;
    // Counting directly through the driver shows the table is really empty.
    ASSERT_EQ(driver->Count({0, {}}, &count), runtime::data::FileStatus::Ok);
    EXPECT_EQ(count, 0);
    // The failed delete's transaction was rolled back: another write goes through at once.
    ASSERT_EQ(relation.Insert(), Outcome::Ok);
    relation.Close();
}

TEST_F(FileManagerTest, ThroughTheErrorManagerNoticesGoOnAndFatalMessagesEndTheProgram) {
    ErrorManager errorManager;
    errorManager.Initialise();
    FileErrorManager reporter(errorManager);
    // From here, reports become ErrorManager messages shown through the box backend.
    manager_.SetErrorManager(&reporter);
    {
        runtime::ScopedMessageBoxScript boxes;
        // The AccessDenied notice shows a box and goes on; the following Insert before Open shows
        // the File Usage box and fails.
        reporter.Report(FileMessage::AccessDenied, "Rows", {});
        EXPECT_EQ(manager_.Insert(), Outcome::Failed);
        const auto shown = boxes.Shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].request.caption, "Access Denied");
        EXPECT_EQ(shown[0].request.text, "Could not get write access to Rows so trying read-only.");
        EXPECT_EQ(shown[1].request.caption, "File Usage Error");
        EXPECT_EQ(shown[1].request.text, "Attempt to use file (Rows) before it was opened");
    }
    // A text file under the data file's name is found invalid only on the Insert, since Open does
    // not read it. The invalid-file message is fatal, so the child process exits with
    // kFatalExitCode.
    std::ofstream("ROWS.hvn") << "not ours\n";
    ASSERT_EQ(manager_.Open(), Outcome::Ok);
    EXPECT_EXIT(
        {
            runtime::ScopedMessageBoxScript boxes;
            manager_.Insert();
        },
        ::testing::ExitedWithCode(runtime::kFatalExitCode), "");
    manager_.Close();
}

}  // namespace
}  // namespace classlib

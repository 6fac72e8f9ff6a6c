/*
 * Tests the error messages end to end. SubstituteErrorFields fills the placeholder fields of a
 * message text. ErrorManager looks up messages by ErrorId in its table, shows them through the
 * message-box backend, and turns the level and the user's answer into an ErrorReply. Procedure
 * names are kept on a stack per thread, and the file name comes from the thread's last ThrowFile.
 * Most tests answer boxes with a ScopedMessageBoxScript, which queues answers in order and records
 * each request. One test closes boxes from another thread through the headless backend, and death
 * tests check that fatal levels end the process.
 */
#include "classlib/error_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/halt.h"
#include "runtime/headless_backend.h"
#include "runtime/message_box.h"

namespace classlib {
namespace {

using runtime::MessageButton;
using runtime::MessageIcon;
using runtime::ScopedMessageBoxScript;

// Only %File, %Procedure, %ErrorCode and %ErrorText are replaced, with case counting. Unknown
// names and a lone "%" stay as written. "%%File" gives "%DOL" because the first "%" is kept and
// the second starts %File.
TEST(ErrorFields, SubstitutedInOnePass) {
    ErrorStatus status;
    status.SetFile("DOL");
    status.PushProcedure("BrowseDol");
    status.SetError(5, "Access denied");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Could not open %File.", "Could not open DOL."},
        {"%Procedure:%File", "BrowseDol:DOL"},
        {"error %ErrorCode: %ErrorText", "error 5: Access denied"},
        {"%File%File", "DOLDOL"},
        {"100% sure, %Foo and %", "100% sure, %Foo and %"},
        {"%%File", "%DOL"},
        {"%file is not %File", "%file is not DOL"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SubstituteErrorFields(c.text, status), c.expected);
    }
}

TEST(ErrorFields, ValuesAreNotScannedAgainAndMissingOnesAreEmpty) {
    ErrorStatus status;
    // The values themselves contain placeholder names. Seeing them unchanged in the output shows
    // that substituted text is never scanned again.
    status.SetFile("%Procedure%ErrorText");
    status.SetError(-1, "%File");
    // No procedure was pushed, so %Procedure becomes empty. The code -1 does not appear because
    // the text has no %ErrorCode.
    EXPECT_EQ(SubstituteErrorFields("[%File] [%ErrorText] [%Procedure]", status),
              "[%Procedure%ErrorText] [%File] []");
}

class ErrorManagerTest : public testing::Test {
  protected:
    // Initialise loads DefaultErrorMessages; without it every Throw is a program error (see
    // ErrorManagerTable).
    void SetUp() override { errors.Initialise(); }
    // Pops every name the test pushed on this thread, so the next test starts with an empty
    // procedure stack.
    void TearDown() override {
        while (!errors.ProcedureName().empty()) errors.RemoveProcedureName();
    }

    ErrorManager errors;
};

// The reply follows the level and the answer. Warnings give GoOn after Ok, and a program error
// gives Failed. A question gives GoOn on Yes and Cancel on No.
TEST_F(ErrorManagerTest, MessagesShowTheirTitleTextAndButtonsAndAnswerByLevel) {
    struct Case {
        ErrorId id;
        MessageButton answer;
        const char* caption;
        const char* text;
        MessageIcon icon;
        runtime::MessageButtons buttons;
        ErrorReply reply;
    } cases[] = {
        {ErrorId::AccessDenied, MessageButton::Ok, "Access Denied",
         "Could not get write access to DOL so trying read-only.", MessageIcon::Warning,
         MessageButton::Ok, ErrorReply::GoOn},
        {ErrorId::FileNotOpen, MessageButton::Ok, "File Usage Error",
         "Attempt to use file (DOL) before it was opened", MessageIcon::Error, MessageButton::Ok,
         ErrorReply::Failed},
        {ErrorId::InvalidKey, MessageButton::Ok, "Invalid Key",
         "A key of DOL is not valid (error 33: Bad key).", MessageIcon::Warning, MessageButton::Ok,
         ErrorReply::GoOn},
        {ErrorId::ConfirmDelete, MessageButton::Yes, "Confirm Delete",
         "Delete this record from DOL?", MessageIcon::Question,
         MessageButton::Yes | MessageButton::No, ErrorReply::GoOn},
        {ErrorId::ConfirmDelete, MessageButton::No, "Confirm Delete",
         "Delete this record from DOL?", MessageIcon::Question,
         MessageButton::Yes | MessageButton::No, ErrorReply::Cancel},
        {ErrorId::UpdateError, MessageButton::Yes, "Record Update Error",
         "Could not save the changes to DOL (error 33: Bad key). Try again?", MessageIcon::Question,
         MessageButton::Yes | MessageButton::No, ErrorReply::GoOn},
        {ErrorId::InsertError, MessageButton::Ok, "Record Insert Error",
         "Could not add the record to DOL (error 33: Bad key).", MessageIcon::Warning,
         MessageButton::Ok, ErrorReply::GoOn},
        {ErrorId::ChangesLost, MessageButton::No, "Changes will be lost!",
         "The changes made to this record will be lost. Close the form anyway?",
         MessageIcon::Question, MessageButton::Yes | MessageButton::No, ErrorReply::Cancel},
        {ErrorId::NoRecords, MessageButton::Ok, "No Records", "There are no records for Doljnosti.",
         MessageIcon::Warning, MessageButton::Ok, ErrorReply::GoOn},
    };
    errors.SetProcedureName("Doljnosti", 0);
    // These values fill the "(error 33: Bad key)" part of the texts, while the procedure name
    // fills the "No Records" text.
    errors.SetErrors(33, "Bad key");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A new script per case holds exactly one answer, so any extra box fails the size check
        // and nothing carries over to the next case.
        ScopedMessageBoxScript script({c.answer});
        EXPECT_EQ(errors.ThrowFile(c.id, "DOL"), c.reply);
        const auto shown = script.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].request.caption, c.caption);
        EXPECT_EQ(shown[0].request.text, c.text);
        EXPECT_EQ(shown[0].request.icon, c.icon);
        EXPECT_EQ(shown[0].request.buttons, c.buttons);
    }
}

// Every question of the table ("Confirm Delete", "Changes will be lost!", "Record Changed",
// "Save Record", "Record Update Error" ...) closed by its close box or Escape goes on with nothing:
// the box answers No, and the caller hears Cancel.
TEST_F(ErrorManagerTest, EveryQuestionClosedWithoutAButtonCancels) {
    // The headless backend is used instead of a script because only it can close a box without
    // pressing a button.
    runtime::ScopedHeadlessBackend ui;
    int questions = 0;
    for (const ErrorMessage& message : DefaultErrorMessages()) {
        if (message.level != ErrorLevel::Question && message.level != ErrorLevel::CancelQuestion) {
            continue;
        }
        SCOPED_TRACE(message.title);
        ++questions;
        ErrorReply reply = ErrorReply::GoOn;
        // ThrowFile blocks until its box is answered, so it runs on a second thread while this
        // thread waits for the box and closes it.
        std::thread asker([&] { reply = errors.ThrowFile(message.id, "DOL"); });
        const std::optional<runtime::MessageBoxRequest> box = ui->WaitForMessageBox();
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->caption, message.title);
        EXPECT_TRUE(ui->CloseMessageBox());
        // The thread is joined before `reply` is read, so the write made on the other thread is
        // seen.
        asker.join();
        EXPECT_EQ(reply, ErrorReply::Cancel);
    }
    // Requiring at least five questions keeps the loop from passing on a table where the level
    // filter matched nothing.
    EXPECT_GE(questions, 5);
}

TEST_F(ErrorManagerTest, ThrowUsesTheFileOfTheThreadsLastThrowFile) {
    ScopedMessageBoxScript script({MessageButton::No, MessageButton::No});
    EXPECT_EQ(errors.ThrowFile(ErrorId::ConfirmDelete, "FIO"), ErrorReply::Cancel);
    // Throw names no file, so "FIO" from the thread's last ThrowFile is used. Both boxes are
    // answered No, and both replies are Cancel.
    EXPECT_EQ(errors.Throw(ErrorId::SaveRecord), ErrorReply::Cancel);
    EXPECT_EQ(script.Shown().at(1).request.text, "Save the changes to FIO?");
}

TEST_F(ErrorManagerTest, NameStackAfterANestedCallEndsWithTheCallersName) {
    errors.SetProcedureName("Main", 0);
    errors.SetProcedureName("BrowseDol", 0);
    errors.SetProcedureName("UpdateDol", 0);
    {
        ScopedMessageBoxScript script;
        errors.Throw(ErrorId::NoRecords);
        EXPECT_EQ(script.Shown().at(0).request.text, "There are no records for UpdateDol.");
    }
    // An empty name with 1 drops the top name ("UpdateDol") instead of pushing a new one.
    errors.SetProcedureName("", 1);
    EXPECT_EQ(errors.ProcedureName(), "BrowseDol");
    EXPECT_EQ(errors.Status().Procedures(), (std::vector<std::string>{"Main", "BrowseDol"}));
    errors.RemoveProcedureName();
    errors.RemoveProcedureName();
    errors.RemoveProcedureName();  // one too many: the stack stays empty
    EXPECT_EQ(errors.ProcedureName(), "");
}

TEST_F(ErrorManagerTest, EachThreadNamesItsOwnProcedure) {
    errors.SetProcedureName("Main", 0);
    ScopedMessageBoxScript script;
    std::vector<std::thread> threads;
    const std::vector<std::string> names = {"BrowseDol", "BrowseFIO", "SudovajRol", "BrowseSuda"};
    for (const std::string& name : names) {
        // Each thread must start with an empty stack even though the main thread pushed "Main".
        // Per round, the thread pushes two names and pops one, so Throw names the thread's own
        // name, then pops the last.
        threads.emplace_back([&, name] {
            EXPECT_EQ(errors.ProcedureName(), "");
            for (int round = 0; round < 20; ++round) {
                errors.SetProcedureName(name, 0);
                errors.SetProcedureName("Update" + name, 0);
                errors.RemoveProcedureName();
                errors.Throw(ErrorId::NoRecords);
                errors.RemoveProcedureName();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Four threads times 20 rounds make 80 boxes. The main thread's stack is untouched and still
    // ends with "Main".
    EXPECT_EQ(errors.ProcedureName(), "Main");
    std::multiset<std::string> texts;
    for (const auto& box : script.Shown()) texts.insert(box.request.text);
    for (const std::string& name : names) {
        EXPECT_EQ(texts.count("There are no records for " + name + "."), 20u) << name;
    }
    EXPECT_EQ(texts.size(), 80u);
}

ErrorStatus& ProgramStatusOfThread() {
    // The program supplies its own status, one per thread. Initialise takes this function and
    // calls it to find the calling thread's status.
    thread_local ErrorStatus status;
    return status;
}

TEST(ErrorManagerStatus, TheProgramsPerThreadStatusIsTheOneUsed) {
    ErrorManager errors;
    errors.Initialise(&ProgramStatusOfThread);
    errors.SetProcedureName("BrowsePortu", 0);
    EXPECT_EQ(ProgramStatusOfThread().CurrentProcedure(), "BrowsePortu");
    // The file is set on the status directly, not through the manager, and Throw still uses it.
    ProgramStatusOfThread().SetFile("PORTU");
    ScopedMessageBoxScript script;
    errors.Throw(ErrorId::AccessDenied);
    EXPECT_EQ(script.Shown().at(0).request.text,
              "Could not get write access to PORTU so trying read-only.");
    errors.RemoveProcedureName();
}

TEST_F(ErrorManagerTest, SetFatalityChangesTheLevelUntilTheNextInitialise) {
    ScopedMessageBoxScript script;
    // Silent shows nothing and gives GoOn. ProgramError overrides a warning and gives Failed.
    // CancelQuestion turns a notice into a Yes/No question.
    errors.SetFatality(ErrorId::ConfirmDelete, ErrorLevel::Silent);
    EXPECT_EQ(errors.ThrowFile(ErrorId::ConfirmDelete, "DOL"), ErrorReply::GoOn);
    EXPECT_TRUE(script.Shown().empty());
    errors.SetFatality(ErrorId::AccessDenied, ErrorLevel::ProgramError);
    EXPECT_EQ(errors.ThrowFile(ErrorId::AccessDenied, "DOL"), ErrorReply::Failed);
    errors.SetFatality(ErrorId::NoRecords, ErrorLevel::CancelQuestion);
    script.QueueAnswer(MessageButton::No);
    EXPECT_EQ(errors.Throw(ErrorId::NoRecords), ErrorReply::Cancel);
    EXPECT_EQ(script.Shown().back().request.buttons, MessageButton::Yes | MessageButton::No);
    // Initialise reloads the table and undoes the overrides, so ConfirmDelete asks again.
    errors.Initialise();
    script.QueueAnswer(MessageButton::No);
    EXPECT_EQ(errors.ThrowFile(ErrorId::ConfirmDelete, "DOL"), ErrorReply::Cancel);
    // The three boxes come from ProgramError, CancelQuestion and the restored ConfirmDelete; the
    // silent one showed nothing.
    EXPECT_EQ(script.Shown().size(), 3u);
}

TEST(ErrorManagerTable, AMessageNotInTheTableIsAProgramError) {
    ErrorManager notInitialised;
    ScopedMessageBoxScript script;
    // The manager was never initialised, so it has no table and even a known id is a program
    // error. The text shows ConfirmDelete's number, 60.
    EXPECT_EQ(notInitialised.Throw(ErrorId::ConfirmDelete), ErrorReply::Failed);
    ErrorManager errors;
    errors.Initialise();
    EXPECT_EQ(errors.Throw(static_cast<ErrorId>(999)), ErrorReply::Failed);
    const auto shown = script.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].request.caption, "Unknown Error");
    EXPECT_EQ(shown[0].request.text, "Message 60 is not in the message table.");
    EXPECT_EQ(shown[1].request.text, "Message 999 is not in the message table.");
}

TEST(ErrorManagerTable, EveryMessageHasATitleAndATextAndAUniqueNumber) {
    std::set<int> ids;
    for (const ErrorMessage& message : DefaultErrorMessages()) {
        SCOPED_TRACE(static_cast<int>(message.id));
        EXPECT_FALSE(message.title.empty());
        EXPECT_FALSE(message.text.empty());
        // set::insert returns false for a number already seen, which marks a duplicate id.
        EXPECT_TRUE(ids.insert(static_cast<int>(message.id)).second);
    }
}

// Shows the box on standard error, so that a dying process still tells what it showed.
class BoxToStandardError final : public runtime::MessageBoxBackend {
  public:
    MessageButton Answer(const runtime::MessageBoxRequest& request) override {
        // The caption is written to standard error before Ok is returned, so the death test can
        // match it in the dying child's output.
        std::fprintf(stderr, "box <%s>\n", request.caption.c_str());
        return MessageButton::Ok;
    }
};

TEST(ErrorManagerDeathTest, AFatalMessageEndsTheProgramAfterOk) {
    // The "threadsafe" style runs the death test in a freshly started copy of the test program,
    // which matters here because earlier tests have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ErrorManager errors;
    errors.Initialise();
    runtime::SetMessageBoxBackend(std::make_shared<BoxToStandardError>());
    struct Case {
        ErrorId id;
        const char* caption;
    } cases[] = {{ErrorId::CreateError, "File Creation Error"},
                 {ErrorId::InvalidFile, "Invalid File"},
                 {ErrorId::KeyNotBuilt, "Key was not built"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // The child must show the box, then report "Fatal error:" with the same caption, and exit
        // with kFatalExitCode.
        EXPECT_EXIT(errors.ThrowFile(c.id, "BAZAFIO"),
                    testing::ExitedWithCode(runtime::kFatalExitCode),
                    std::string("box <") + c.caption + ">\n.*Fatal error: " + c.caption);
    }
    // A message that is normally a notice also ends the program once it is set to Fatal.
    errors.SetFatality(ErrorId::NoRecords, ErrorLevel::Fatal);
    EXPECT_EXIT(errors.Throw(ErrorId::NoRecords), testing::ExitedWithCode(runtime::kFatalExitCode),
                "box <No Records>");
    // The backend is reset so that later tests do not answer boxes through standard error.
    runtime::SetMessageBoxBackend(nullptr);
}

}  // namespace
}  // namespace classlib

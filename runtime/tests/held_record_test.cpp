/*
 * Tests HeldRecord, which keeps one window thread's record in a file's shared record buffer. While
 * the holding thread runs it keeps the buffer lock. While it waits for an event or a box answer,
 * or inside LetGoHeldRecords, other threads may take the lock and write the buffer, and afterwards
 * the held record is back. Holds on one thread nest: the newest covers the older until it ends,
 * then the older's record returns. The fixture binds a FileStructure to an 8-byte buffer and
 * intrudes from other threads with try_lock, so a failed intrusion shows the lock was held.
 */
#include "runtime/data/held_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/message_box.h"
#include "runtime/threads.h"

namespace runtime::data {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSize = 8;

class HeldRecordTest : public ::testing::Test {
  protected:
    // One string field filling the whole 8-byte buffer_.
    FileStructure file_{FileLayout{"FIO", kSize, {{"FIO:FIO", 0, FieldType::String, kSize}}, {}},
                        "FIO",
                        DriverKind::Halvorne,
                        {},
                        buffer_};

    // Reads under the buffer lock, so the read cannot overlap another thread's write.
    [[nodiscard]] std::string Buffer() {
        std::lock_guard guard(file_.BufferLock());
        return {buffer_, kSize};
    }
    // Another window's thread puts its record into the buffer, as soon as it can get the
    // buffer within `attempts` tries 10 ms apart; answers whether it could.
    bool Intrude(const char* record, int attempts = 500) {
        bool done = false;
        std::thread other([&] {
            // try_lock never blocks, so a holder that keeps the lock makes every try fail. With 10
            // attempts the call gives up after about 100 ms.
            for (int attempt = 0; attempt < attempts && !done; ++attempt) {
                if (file_.BufferLock().try_lock()) {
                    std::memcpy(buffer_, record, kSize);
                    file_.BufferLock().unlock();
                    done = true;
                } else {
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
        other.join();
        return done;
    }

    // Starting contents; a hold given its own record replaces them.
    char buffer_[kSize] = {'E', 'M', 'P', 'T', 'Y', ' ', ' ', ' '};
};

// Answers every box after letting another window's thread at the buffer.
class IntrudingBoxes final : public MessageBoxBackend {
  public:
    explicit IntrudingBoxes(std::function<void()> intrude) : intrude_(std::move(intrude)) {}
    // Intrudes from inside the answer, the point where the holder is waiting for the user.
    MessageButton Answer(const MessageBoxRequest&) override {
        intrude_();
        return MessageButton::Ok;
    }

  private:
    std::function<void()> intrude_;
};

TEST_F(HeldRecordTest, OthersGetTheBufferOnlyWhileTheHolderWaitsAndNeverChangeItsRecord) {
    bool intruded = false;
    const int thread = StartThread(
        [&] {
            WindowEvents window;
            HeldRecord held(file_, "IVANOV  ");
            // All ten tries fail while the holder runs, since it keeps the buffer lock.
            EXPECT_FALSE(Intrude("RUNNING ", 10)) << "the buffer is the holder's while it runs";
            buffer_[0] = 'X';  // the form's own change, typed between its waits
            // The backend is swapped only for this box and then restored, so later boxes answer as
            // before.
            const std::shared_ptr<MessageBoxBackend> previous = SetMessageBoxBackend(
                std::make_shared<IntrudingBoxes>([&] { intruded = Intrude("PETROV  "); }));
            (void)MESSAGE("a box", "caption");
            SetMessageBoxBackend(previous);
            EXPECT_TRUE(intruded) << "let go while the user answers a box";
            // After the answer the holder's record, with its own change, is back in the buffer
            // despite the intruder's write.
            EXPECT_EQ(std::string(buffer_, kSize), "XVANOV  ");
            // Posted to this thread itself, so the first wait returns at once with the buffer
            // still held. The second wait blocks until the poster has intruded and posted.
            PostEvent(event::kGainFocus, 0, 0);
            std::thread poster([&] {
                intruded = Intrude("SIDOROV ");
                PostEvent(event::kGainFocus, 0, thread);
            });
            (void)WaitForEvent();  // the one posted at once
            (void)WaitForEvent();  // the one posted after the intrusion
            poster.join();
            EXPECT_TRUE(intruded) << "let go while the thread waits for an event";
            EXPECT_EQ(std::string(buffer_, kSize), "XVANOV  ");
            // Record gives the held record, not what an intruder left in the buffer.
            EXPECT_EQ(held.Record(), "XVANOV  ");
        },
        50000);
    WaitForThreadEnd(thread);
    // After the thread ends, the buffer keeps the holder's last record instead of its starting
    // contents.
    EXPECT_EQ(Buffer(), "XVANOV  ") << "the record stays in the buffer when the hold ends";
}

TEST_F(HeldRecordTest, ANewerHoldOfTheFileOnTheThreadCoversTheOlderUntilItEnds) {
    std::thread([&] {
        HeldRecord outer(file_, "IVANOV  ");
        {
            // A hold given no record takes the buffer as it stands, here the outer hold's record.
            HeldRecord inner(file_);  // takes what stands in the buffer
            EXPECT_EQ(inner.Record(), "IVANOV  ");
            // The inner hold's own change to the buffer.
            std::memcpy(buffer_, "PETROV  ", kSize);
            {
                // Opens the buffer to other threads for this scope, as a wait does; on leaving it,
                // the newest hold's record is back.
                const LetGoHeldRecords waiting;
                EXPECT_TRUE(Intrude("SIDOROV "));
            }
            // The outer hold keeps its own record while the buffer shows the inner one's.
            EXPECT_EQ(std::string(buffer_, kSize), "PETROV  ");
            EXPECT_EQ(outer.Record(), "IVANOV  ");
        }
        // Ending the inner hold puts the outer's record back in the buffer.
        EXPECT_EQ(std::string(buffer_, kSize), "IVANOV  ");
        // Other threads are shut out again, as the older hold keeps the buffer lock while its
        // thread runs.
        EXPECT_FALSE(Intrude("RUNNING ", 10)) << "the older hold has the buffer again";
    }).join();
    EXPECT_EQ(Buffer(), "IVANOV  ");
}

}  // namespace
}  // namespace runtime::data

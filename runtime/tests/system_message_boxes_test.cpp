/*
 * Checks that, while a ScopedSystemMessageBoxRoute lives, oslayer::MessageBoxA is answered by the
 * runtime's message-box service. Its type flags become the offered buttons and icon, each request
 * is recorded in the script, and the scripted button comes back as the matching dialog ID.
 */
#include "runtime/system_message_boxes.h"

#include <gtest/gtest.h>

#include "runtime/message_box.h"

namespace runtime {
namespace {

TEST(SystemMessageBoxRoute, BoxesBelowTheRuntimeReachItsService) {
    struct Case {
        unsigned type;
        MessageButton answer;
        MessageButtons offered;
        MessageIcon icon;
        // The value MessageBoxA must return once the script answers with the answer field.
        int expectedId;
    } cases[] = {
        {oslayer::MB_OK | oslayer::MB_ICONINFORMATION, MessageButton::Ok, MessageButton::Ok,
         MessageIcon::Information, oslayer::IDOK},
        {oslayer::MB_OKCANCEL, MessageButton::Cancel, MessageButton::Ok | MessageButton::Cancel,
         MessageIcon::None, oslayer::IDCANCEL},
        {oslayer::MB_ABORTRETRYIGNORE | oslayer::MB_ICONWARNING, MessageButton::Retry,
         MessageButton::Abort | MessageButton::Retry | MessageButton::Ignore, MessageIcon::Warning,
         oslayer::IDRETRY},
    };
    // One route serves all the cases, while each case opens its own script, so Shown holds just
    // that case's box.
    ScopedSystemMessageBoxRoute route;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScopedMessageBoxScript script({c.answer});
        EXPECT_EQ(oslayer::MessageBoxA(nullptr, "text", "caption", c.type), c.expectedId);
        ASSERT_EQ(script.Shown().size(), 1u);
        EXPECT_EQ(script.Shown()[0].request.caption, "caption");
        EXPECT_EQ(script.Shown()[0].request.buttons, c.offered);
        EXPECT_EQ(script.Shown()[0].request.icon, c.icon);
    }
}

TEST(SystemMessageBoxRoute, UnansweredBoxGetsTheSafeChoice) {
    ScopedSystemMessageBoxRoute route;
    ScopedMessageBoxScript script;  // no answers queued: the default button
    // With nothing queued, Abort/Retry/Ignore returns IDIGNORE and OK/Cancel returns IDCANCEL.
    EXPECT_EQ(oslayer::MessageBoxA(nullptr, "assert", "Assertion", oslayer::MB_ABORTRETRYIGNORE),
              oslayer::IDIGNORE);
    EXPECT_EQ(oslayer::MessageBoxA(nullptr, "q", "c", oslayer::MB_OKCANCEL), oslayer::IDCANCEL);
}

}  // namespace
}  // namespace runtime

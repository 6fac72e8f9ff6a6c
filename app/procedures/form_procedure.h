// The shape every update form shares: a dialog over one record of its primary file with a sheet
// of one or two tabs ("Лист 1", "Лист 2" at control 25), a prompt before each entry, look-up
// buttons "..." where a form has them, and "OK" and "Отменить". The form writes nothing itself:
// UpdateFormManager completes its request through the primary relation manager; the form adds
// its caption by request, its history copy (one per thread), and the refresh text that it sends
// after every completion and every request finished without its window.
//
// A form states its facts in a FormDefinition and calls RunForm. Runs nested on the calling
// (browse's) thread; request in ThreadRequest, response in ThreadResponse.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/dictionary/files.h"
#include "classlib/update_form_manager.h"

namespace app::procedures {

struct EntryDef {
    int control;
    const char* field;  // "DOL:KodDol"
    const char* picture;
    const char* prompt;  // UTF-8
};

struct LookupDef {
    int button;
    // Runs the look-up and copies what the user chose; the form resets and redisplays after it.
    std::function<void()> run;
};

struct FormDefinition {
    const char* procedure;
    const char* module;
    const char* caption;  // the structure's
    int width;
    int height;
    dictionary::FileId primary;
    std::vector<dictionary::FileId> files;  // opened in this order
    int ok;
    int cancel;
    const char* viewCaption;
    const char* insertCaption;
    const char* changeCaption;
    const char* refreshText;
    std::vector<EntryDef> entries;
    std::vector<LookupDef> lookups;
    bool twoTabs = false;    // "Лист 1" and "Лист 2" (control 25)
    bool showsName = false;  // UpdateFIO: the Text gets "  (New)" or "  (" + FIO:FIO + ")"
};

void RunForm(const FormDefinition& definition);

// The caption variable of the forms holds 39 characters: a longer caption is cut there.
[[nodiscard]] std::string FormCaption(const char* utf8);

}  // namespace app::procedures

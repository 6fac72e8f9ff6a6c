// Steps and locators of a browse's sort orders.
//
// A step places the list's scroll thumb in proportion to where the current row's key value lies
// between the first and the last key value of the order: TextStep for text keys (by their sort
// keys), NumericStep for codes. A locator turns what the user types into the list into a text to
// position the list on: StepLocator on each typed character alone, EntryLocator on everything
// typed since the list last moved otherwise (Backspace takes a character back). Both ignore case
// the way the order's key does (a no-case key compares by its collation), and need no locator
// control: the keys come to the list itself.
//
// Not the positioning: the browse (browse_manager.h) reads the page. Objects of one browse, on
// its window's thread.
#pragma once

#include <optional>
#include <string>

#include "runtime/data/file_driver.h"

namespace classlib {

class BrowseManager;

class Step {
  public:
    virtual ~Step() = default;
    // Which scroll controls the step drives (kept for the class library's callers).
    void SetControls(int controls) { controls_ = controls; }
    [[nodiscard]] int Controls() const { return controls_; }
    // The first and last key values of the order.
    void SetLimits(runtime::data::KeyValue low, runtime::data::KeyValue high);
    // The thumb position, 0 to 100, of a row with key value `key`.
    [[nodiscard]] int Thumb(const runtime::data::KeyValue& key) const;

  protected:
    // Where `key` lies as a number comparable with the limits'; nothing when it is no key.
    [[nodiscard]] virtual std::optional<double> Measure(
        const runtime::data::KeyValue& key) const = 0;

  private:
    int controls_ = 0;
    runtime::data::KeyValue low_;
    runtime::data::KeyValue high_;
};

class TextStep final : public Step {
  public:
    // The look-up mode is the class library's; every mode places the thumb the same way here.
    void Initialise(int controls, int /*lookupMode*/) { SetControls(controls); }

  protected:
    [[nodiscard]] std::optional<double> Measure(const runtime::data::KeyValue& key) const override;
};

class NumericStep final : public Step {
  protected:
    [[nodiscard]] std::optional<double> Measure(const runtime::data::KeyValue& key) const override;
};

class Locator {
  public:
    virtual ~Locator() = default;
    // `keyField` is the field the order's key is on. This runtime has no locator controls
    // (`control` is always 0) and the order's key decides the case; the browse passes itself.
    void Initialise(int control, std::string keyField, bool noCase, BrowseManager* browse);
    [[nodiscard]] const std::string& KeyField() const { return keyField_; }
    // The text to position on after the key `code` (runtime/opened_window.h key codes); nothing
    // when the key is not one for the locator.
    [[nodiscard]] virtual std::optional<std::string> TakeKey(int code) = 0;
    // The list moved otherwise: what was typed is forgotten.
    virtual void Reset() {}

  private:
    std::string keyField_;
};

class StepLocator final : public Locator {
  public:
    [[nodiscard]] std::optional<std::string> TakeKey(int code) override;
};

class EntryLocator final : public Locator {
  public:
    [[nodiscard]] std::optional<std::string> TakeKey(int code) override;
    void Reset() override { typed_.clear(); }
    [[nodiscard]] const std::string& Typed() const { return typed_; }

  private:
    std::string typed_;
};

}  // namespace classlib

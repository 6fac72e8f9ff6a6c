// The outermost operation of the string class on a thread: the one that answers an exception.
//
// Every operation that builds texts on the heap catches what the standard library throws when
// memory runs out, so that nothing leaves the class. An operation called by another (directly,
// or on a temporary object) must not answer on its own, or its caller would go on with a
// "not found" or an empty text that only means "no memory" and could store half a result; it
// passes the exception on, and only the outermost operation records it and answers its failure
// with the value it started from. Each such operation opens an OperationScope first thing in its
// body; its handler runs after the scope has closed, so PassOnWhenNested() there sees whether an
// operation is still open further out.
// Internal to strings/; per thread.
#pragma once

namespace strings::detail {

class OperationScope {
  public:
    OperationScope() { ++Depth(); }
    ~OperationScope() { --Depth(); }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    // Inside an exception handler: rethrows the exception when an operation is open further out.
    static void PassOnWhenNested() {
        if (Depth() > 0) throw;
    }

  private:
    static int& Depth() {
        thread_local int depth = 0;
        return depth;
    }
};

}  // namespace strings::detail

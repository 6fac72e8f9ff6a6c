// SYSTEM properties: one small table under one mutex.
#include "runtime/system_properties.h"

#include <map>
#include <mutex>

namespace runtime {
namespace {

struct SystemProperties {
    std::mutex lock;
    std::map<SystemProperty, std::string> values;
};

// A function-local static, built on first use; C++ makes that initialisation thread-safe.
SystemProperties& TheProperties() {
    static SystemProperties properties;
    return properties;
}

}  // namespace

void SetPropertyFromStack(SystemTarget, SystemProperty property, std::string_view value) {
    SystemProperties& properties = TheProperties();
    std::lock_guard guard(properties.lock);
    // The target argument is ignored; a later set replaces the earlier value.
    properties.values[property] = std::string(value);
}

std::string GetProperty(SystemTarget, SystemProperty property) {
    SystemProperties& properties = TheProperties();
    std::lock_guard guard(properties.lock);
    auto it = properties.values.find(property);
    // Returns a copy made under the lock, so the caller's text stays whole while another thread
    // sets the property; "" when never set.
    return it == properties.values.end() ? std::string() : it->second;
}

}  // namespace runtime

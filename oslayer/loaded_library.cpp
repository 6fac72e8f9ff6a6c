// Opening a shared library by file name (see loaded_library.h).
#include "oslayer/loaded_library.h"

namespace oslayer {

void* OpenLibrary(const std::string& name) {
    return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace oslayer

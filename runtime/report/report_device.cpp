// The one installed report device.
#include "runtime/report/report_device.h"

#include <atomic>

namespace runtime::report {
namespace {
std::atomic<ReportDevice*> installed{nullptr};
}  // namespace

void InstallReportDevice(ReportDevice* device) {
    installed.store(device);
}
ReportDevice* InstalledReportDevice() {
    return installed.load();
}

}  // namespace runtime::report

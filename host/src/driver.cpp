#include "en4/host/driver.h"

namespace en4::host {

DriveResult drive(const Filter &, HostFile &, Sink &, const DriveOptions &) { return {}; }

}  // namespace en4::host

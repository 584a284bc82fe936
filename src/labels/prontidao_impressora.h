#pragma once

#include <QString>

namespace korva {

// Whether a label sent now to the station's printer port would print now: a GENERIC port's CUPS queue
// exists and neither stops nor refuses jobs; TSPRN or PRN, the current printer likewise; a file or device
// port can be written. Asks the scheduler once; never throws.
bool impressoraPronta(const QString& porta);

} // namespace korva

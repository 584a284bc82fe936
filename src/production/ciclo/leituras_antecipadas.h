#pragma once

#include "platform/variant.h"

namespace korva {

struct Ciclo;

// Sends a box's first reads in one round trip, in the box's transaction: the pre-label's lock and its
// read, and what the last box read for its order (the order search, the product's detail and the label's
// layout query), foreseen for this box. Each step then takes its result as if it had run it; a read foreseen
// wrongly is simply not taken. A box number is drawn with them when none is kept.
void anteciparLeituras(Ciclo& c, double numeroPreEtiqueta, const Variant& chavePreEtiqueta);

} // namespace korva

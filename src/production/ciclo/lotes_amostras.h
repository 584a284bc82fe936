#pragma once

#include "ciclo.h"

namespace korva {

// The lot step of a box whose destination separates lots: order control (ERROR_0021, ERROR_0022),
// the box joins the current lot or opens the day's next one, and first, last or random boxes are
// pulled as samples (ERROR_0020, or ERROR_0018 when only first and last are collected). The pre-label
// takes the lot, its sequence and its marks, also when the box is pulled. Runs only while cx.vERRO is
// empty; its writes belong to the turn's transaction.
void SepararLoteAmostras(Ciclo& c);

} // namespace korva

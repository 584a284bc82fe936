#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace korva {

// One placeholder key ("NUMERO_CAIXA", "UNICODE DESCRICAO") and the text it stands for.
using ValorCampoZpl = std::pair<QString, QString>;

// Fills a ZPL template's "<<KEY>>" placeholders in one pass, so an inserted value is never read as a
// placeholder again. A key is filled only when the template holds it in its exact case; then every
// occurrence, in any case, is filled (the first key of the list wins among equals).
//
// Values are label data and never printer commands: inside a field's data (after ^FD or ^FV) a value
// holding "^" or "~" is written with the field hex indicator: "^FH" goes before that field's ^FD when
// the field has none, and "^", "~" and the escape character become hex escapes ("_5E", "_7E",
// "_5F"); the template's own "_" in that field's data is escaped too. A field that already has ^FH keeps
// it and its escape character. Fields whose values need nothing keep their bytes. Values placed outside
// field data (command parameters) are the layout author's and go as they are.
QString PreencherModeloZpl(const QString& modelo, const std::vector<ValorCampoZpl>& valores);

} // namespace korva

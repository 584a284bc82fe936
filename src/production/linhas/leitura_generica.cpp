/*
 * Turns one scale text into a weight through the line's parser, leaving the number in Peso_Gravar
 * and returning it as text.
 */
#include "leitura_generica.h"

#include "production/ciclo/ciclo.h"
#include "leitura_linha.h"

#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/format.h"

#include <chrono>
#include <thread>

namespace korva {

QString LeituraGenerica(Ciclo& c, const QString& vString) {
    LeituraLinha& l = *c.leitura;
    if (!l.pesagemAtiva.load()) return {};
    // Cleared first, so a parser that throws leaves 0 here and not the previous reading's weight.
    c.cx.Peso_Gravar = 0;
    try {
        if (l.parametroPeriferico.TempoEspera > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(l.parametroPeriferico.TempoEspera));
        l.objBalanca.processarString(vString);
        c.cx.Peso_Gravar = l.objBalanca.Peso();
        return floatToStr(c.cx.Peso_Gravar);
    } catch (const std::exception& e) {
        const QString mensagem = messageOf(e);
        DialogRequest pedido;
        pedido.kind = QStringLiteral("messagebox");
        pedido.text = QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") + mensagem;
        pedido.icon = DialogIcon::Error;
        pedido.buttons = DialogButton::Ok;
        showDialog(pedido);
        // The empty text also replaces a weight JanelaPesagem already held; without a later
        // readable text the box ends with ERROR_0002.
        return {};
    }
}

} // namespace korva

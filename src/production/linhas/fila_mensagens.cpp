/*
 * Holds a device's messages between the code that receives them and the cycle: push shortens or
 * merely counts them as the queue fills, tomar hands out the oldest.
 */
#include "fila_mensagens.h"

#include "production/ciclo/texto_registro.h"

namespace korva {

void FilaMensagens::push(MensagemRecebida m) {
    if (m.chegada == Instante{}) m.chegada = std::chrono::steady_clock::now();
    if (tamanho() >= kMaximo) {
        // With 1024 entries held, the next message becomes entry 1025 with perdidas 1, and three
        // more only raise it to 4. An ordinary discarded burst keeps perdidas 0, so it is not
        // taken for the counter.
        MensagemRecebida& ultima = fila_.back();
        if (ultima.descartada && ultima.perdidas > 0) {
            ++ultima.perdidas;
            return;
        }
        MensagemRecebida excesso;
        excesso.chegada = m.chegada;
        excesso.conexao = m.conexao;
        excesso.descartada = true;
        excesso.perdidas = 1;
        excesso.texto = textoCortado(m.texto, kTextoExcedente);
        fila_.push_back(std::move(excesso));
        return;
    }
    if (tamanho() >= kInteiras) m.texto = textoCortado(m.texto, kTextoExcedente);
    fila_.push_back(std::move(m));
}

std::optional<MensagemRecebida> FilaMensagens::tomar() {
    if (fila_.empty()) return std::nullopt;
    MensagemRecebida m = std::move(fila_.front());
    fila_.pop_front();
    return m;
}

} // namespace korva

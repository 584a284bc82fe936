/*
 * Remembers process-wide, by printer port, which message texts were shown since a label last
 * printed there, so that the returned function shows each text once and then only counts and logs
 * it until impressoraVoltou erases the port's entry.
 */
#include "labels/aviso_impressora.h"

#include "dialogs/U_MensagemPadrao.h"
#include "platform/logging.h"

#include <map>
#include <mutex>
#include <set>

namespace korva {

namespace {

struct Falha {
    std::set<QString> mostrados;
    int retidos = 0;
};

std::mutex trava;
std::map<QString, Falha> falhas; // by printer port, while its labels fail

// Ports that differ only in case or outer spaces share one entry: "lpt1 " and "LPT1" are the same
// outage.
QString chave(const QString& porta) {
    return porta.trimmed().toUpper();
}

} // namespace

MostrarMensagemImpressora avisoUmaVezPorFalha(const QString& porta) {
    return [p = chave(porta)](const QString& texto, int tamanhoFonte, bool disparaSom) {
        {
            std::lock_guard lock(trava);
            Falha& f = falhas[p];
            if (!f.mostrados.insert(texto).second) {
                ++f.retidos;
                qCWarning(lcLabels) << "printer" << p << "still failing, message not shown again:" << texto;
                return;
            }
        }
        // Shown after the lock is released, because an open window would otherwise block the
        // messages of other ports.
        ExibirMensagemPadrao(texto, tamanhoFonte, disparaSom);
    };
}

void impressoraVoltou(const QString& porta) {
    std::lock_guard lock(trava);
    const auto f = falhas.find(chave(porta));
    if (f == falhas.end()) return;
    qCInfo(lcLabels) << "printer" << f->first << "prints again;" << f->second.retidos
                     << "messages were not repeated";
    falhas.erase(f);
}

int avisosRetidos(const QString& porta) {
    std::lock_guard lock(trava);
    const auto f = falhas.find(chave(porta));
    return f == falhas.end() ? 0 : f->second.retidos;
}

} // namespace korva

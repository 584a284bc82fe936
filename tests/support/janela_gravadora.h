#pragma once

#include "production/ciclo/janela_linha.h"

#include <QStringList>

#include <functional>
#include <mutex>

namespace korva::test {

// The window as a test sees it: records what the reading thread asks of it. Read the lists directly
// once the thread is done, or through copiaLog() while it runs.
class JanelaGravadora : public JanelaLinha {
public:
    void definirStatus(const QString& texto) override { guardar(status, texto); }
    void monitoragem(const QString& linha) override { guardar(log, linha); }
    void atualizarGrade() override {
        std::lock_guard l(m);
        ++atualizacoes;
    }
    void marcarErroThread(bool reinicia) override {
        std::lock_guard l(m);
        erroThread = true;
        reiniciaThread = reinicia;
    }
    bool impressaoErro(int qtd, double idioma, const QString& numeroCaixa, const Registro&) override {
        guardar(etiquetasErro, QStringLiteral("%1;%2;%3").arg(qtd).arg(idioma).arg(numeroCaixa));
        return true;
    }
    DadosRecebidos& dados() override { return dadosRecebidos; }

    // A device's text arriving, as the window's handlers store it.
    void receber(const std::function<void(DadosRecebidos::Campos&)>& f) { dadosRecebidos.receber(f); }
    QStringList copiaLog() {
        std::lock_guard l(m);
        return log;
    }

    std::mutex m;
    QStringList status, log, etiquetasErro;
    int atualizacoes = 0;
    bool erroThread = false, reiniciaThread = false;
    DadosRecebidos dadosRecebidos;

private:
    void guardar(QStringList& lista, const QString& texto) {
        std::lock_guard l(m);
        lista << texto;
    }
};

} // namespace korva::test

/*
 * Takes the place of the line's window in tests: calls made by the reading code become list
 * entries, counters and flags that a test can compare afterwards.
 */
#pragma once

#include "production/janela_linha.h"

#include <QStringList>

#include <mutex>

// The window as a test sees it: records what the reading thread asks of it.
class JanelaGravadora : public korva::JanelaLinha {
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
    // Reports success for each request, so the caller goes on as if the label had been printed.
    bool impressaoErro(int qtd, double idioma, const QString& numeroCaixa) override {
        guardar(etiquetasErro, QStringLiteral("%1;%2;%3").arg(qtd).arg(idioma).arg(numeroCaixa));
        return true;
    }
    korva::DadosRecebidos& dados() override { return dadosRecebidos; }

    // Guards the writes of the callbacks above. Tests read the fields directly, so they should do
    // so when no other thread is calling the window.
    std::mutex m;
    QStringList status, log, etiquetasErro;
    int atualizacoes = 0;
    bool erroThread = false, reiniciaThread = false;
    korva::DadosRecebidos dadosRecebidos;

private:
    void guardar(QStringList& lista, const QString& texto) {
        std::lock_guard l(m);
        lista << texto;
    }
};

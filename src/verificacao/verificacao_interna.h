#pragma once

#include "verificacao_estacao.h"

#include "production/ciclo/registro.h"
#include "weighing/parametrizacao_periferico.h"

#include "platform/dialog_service.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace korva {

// The check of one run: its rows go out as they are known; the operator messages the set-up routines
// raise meanwhile are recorded, never shown, and become the rows' texts.
class Verificacao {
public:
    Verificacao(const OpcoesVerificacao& opcoes, const std::function<void(const LinhaVerificacao&)>& saida);

    int executar();

    // The plant database: version, encoding, the installation's role, the views the library uses.
    void banco();
    // One line: its row, process, the station's parameters, its devices, printers and layouts.
    void linha(int idLinha);

    // Devices, by line kind (verificacao_dispositivos.cpp).
    void balancaLeitor(const QString& prefixo, const Registro& linha, int empresa);
    void controladorCliente(const QString& prefixo, const Registro& linha);
    void controladorServidor(const QString& prefixo, const Registro& linha);
    void plc(const QString& prefixo, int empresa);

    // Printers and layouts (verificacao_etiquetas.cpp).
    void impressora(const QString& prefixo, const QString& uso, const QString& porta);
    void filaPadrao(const QString& prefixo, const QString& uso);
    void layouts(const QString& prefixo, const Registro& linha);
    void layout(const QString& prefixo, const QString& uso, double idLayout, bool* modelo = nullptr);

    // The text in the language of the run.
    QString t(const char* pt, const char* es, const char* en) const;
    void ok(const QString& item, const QString& texto);
    // Ready, with a risk and what to do about it; no failure.
    void aviso(const QString& item, const QString& risco, const QString& acao);
    // A problem and what to do about it; the operator messages recorded since the last row are added.
    void falha(const QString& item, const QString& problema, const QString& acao);
    // The operator messages recorded since the last row, one text.
    QString mensagensRegistradas();

    const OpcoesVerificacao& opcoes() const { return opcoes_; }
    const QString& estacao() const { return estacao_; }

private:
    OpcoesVerificacao opcoes_;
    std::function<void(const LinhaVerificacao&)> saida_;
    DialogRecorder mensagens_;
    std::size_t lidas_ = 0;
    int falhas_ = 0;
    QString estacao_;
};

} // namespace korva

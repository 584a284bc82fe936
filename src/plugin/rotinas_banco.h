#pragma once

#include "platform/datetime.h"
#include "platform/variant.h"

#include <QImage>
#include <QString>

#include <optional>

namespace korva {

// Small questions to the plant database and the workstation. Each call runs its own short-lived query
// on the shared connection "Data_Base", so any thread may call them.

DateTime DataHoraServidor();
QString UsuarioBanco();
Variant EmpresaAtual();
QString NomeEmpresa(double empresa);
std::optional<QImage> LogotipoEmpresa();
double ProximoValorSequence(const QString& sequence);
void ApagarClausulaIn(int chave);
void InserirClausulaIn(int chave, const Variant& valor);
Variant LerConfiguracao(const QString& coluna);
// table, column and condition are constants of the calling code, never user input.
Variant BuscarValorCampo(const QString& tabela, const QString& campo, const QString& chave,
                         const Variant& valor, const QString& condicao = QString());
void SetarDataUtilizacaoLayout(const QString& connectionName, double idLayout);
QString NomeEstacao();
// The computer's part of the workstation name: a fully qualified host name up to its first dot, then
// at most 15 characters, upper case.
QString NomeComputador(const QByteArray& nomeHost);
QString HexParaTexto(const QString& hex);

} // namespace korva

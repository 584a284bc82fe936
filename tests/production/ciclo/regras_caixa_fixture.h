#pragma once

#include "banco_adotado.h"
#include "janela_gravadora.h"
#include "printers.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "production/ciclo/ciclo.h"
#include "test_plant.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>

// A cloned demo plant behind the library's connection "Data_Base", and one line's reading-thread state
// built from the plant's rows, so each box rule can be run alone.
class RegrasCaixa : public korva::test::BancoAdotado {
protected:
    void SetUp() override;
    void TearDown() override;

    // The reading thread of line `linha` (its window showing that line).
    void usarLinha(int linha);
    // A fresh box of the line: product code, pre-label, pieces text and gross weight (kg).
    void novaCaixa(const QString& produto, const QString& preEtiqueta, const QString& pecas,
                   double pesoBruto);
    // The steps of the box rules in the turn's order; returns the box's error message.
    QString regras(const QString& produto, const QString& preEtiqueta, const QString& pecas,
                   double pesoBruto);

    // One row of a statement on the library's connection (session-private tables are seen there).
    korva::Registro linhaDe(const QString& sql);
    std::string sql(const std::string& s) { return plant.scalar(s); }
    // The plant clock at a time of today (hh:mm), through the test clock offset.
    void relogioAs(int hora, int minuto);

    korva::ContextoLinha ctx;
    korva::TCaixa cx;
    korva::EstadoLinha estado;
    korva::test::JanelaGravadora janela;
    korva::Ciclo ciclo{ctx, cx, estado, janela};

    // Today on the plant clock, at midnight.
    korva::DateTime hoje();
};

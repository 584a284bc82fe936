#pragma once

// The label job's test fixture: a cloned demo plant, the rig's CUPS queue, and the job's messages
// and window steps recorded.

#include "banco_adotado.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/cups_printer.h"
#include "platform/db/database.h"
#include "print_capture.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace korva {

using namespace std::chrono_literals;
using test::PrintCapture;

struct Mensagem {
    QString texto;
    int tamanhoFonte;
};

// A cloned demo plant with a template layout (900) that prints the box number it is given, and the
// records the job's window steps and messages leave.
class GeraEtiqueta : public test::BancoAdotado {
protected:
    void SetUp() override {
        ASSERT_TRUE(PrintCapture::available()) << "the CUPS rig is not running (tests/rig/start-cups.sh)";
        cups::setCurrentPrinter(QString());
        definirPausaConfirmacao(0ms);
        qputenv("ClientName", "ESTACAO01");
        BancoAdotado::SetUp();
        pq::exec(handle.get(), "select pkg_korva.set_empresa(1)");
        plant.exec(R"(
            insert into korva_ven.layout_exp (id_layout_exp, descricao, ativo, novo_layout, sql, layout_etiqueta)
            values (900, 'Teste', 1, 1, $s$select cast(:NUMERO_CAIXA as text) numero_caixa
                                            where coalesce(cast(:QUANTIDADE as numeric), 0) >= 0$s$,
                    '<<NUMERO_CAIXA>>');
            select setval('korva_pcp.sq_numero_caixa', 1233);)");
    }
    void TearDown() override {
        BancoAdotado::TearDown();
        qunsetenv("ClientName");
        definirPausaConfirmacao(800ms);
    }

    TEtiqueta etiqueta() {
        TEtiqueta e;
        e.imprimeTesteira = true;
        e.qtdEtiquetas = 1;
        e.numeroCaixa = QStringLiteral("123");
        e.idLinhaProducao = 1;
        e.idLayoutImpressao = 900;
        e.portaImpressora = QStringLiteral("GENERIC");
        e.janela.MostrarMensagem = [this](const QString& texto, int tamanho, bool) {
            std::lock_guard lock(m);
            mensagens.push_back({texto, tamanho});
        };
        e.janela.BarraStatus = [this](const QString& texto, bool) {
            std::lock_guard lock(m);
            status.push_back(texto);
        };
        e.janela.BarraProgressaoIniciar = [this](int maximo) { maximoBarra = maximo; };
        return e;
    }
    static bool esperar(const std::shared_ptr<TGeraEtiquetaTesteira>& job, std::chrono::seconds limite = 60s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!job->processoTerminado()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // The labels the rig's queue received, in order.
    static QStringList etiquetas(PrintCapture& capture, int n) {
        QStringList l;
        for (int i = 0; i < n; ++i) {
            const auto job = capture.nextJob();
            l << (job ? QString::fromUtf8(*job) : QStringLiteral("<nenhuma>"));
        }
        return l;
    }

    std::mutex m;
    std::vector<Mensagem> mensagens;
    QStringList status;
    std::atomic<int> maximoBarra{-1}; // concurrent jobs without a window run their steps on their own threads
};

} // namespace korva

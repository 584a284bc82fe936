#pragma once

#include "production/ciclo/caixa.h"
#include "production/ciclo/contexto_linha.h"
#include "estatisticas_linha.h"
#include "trava_linha.h"
#include "production/ciclo/janela_linha.h"

#include "platform/db/query.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace korva {

class AlertaOperador;
class EditorData;
class GradeProducao;
class ModeloMainTable;
class ReimpressaoEtiquetas;
class PainelLigacoes;
class RotuloElidido;
class TThreadLeitura;

// The operator's console of the automated packing line: picks a line, shows the day's records and
// starts and stops the reading thread. It is the thread's JanelaLinha through queued calls.
class TF_ProducaoAutomatizada : public QDialog {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // Public fields shared with the reading thread.
    bool vErroThread = false;
    bool vReiniciaThread = false;
    DadosRecebidos& dados() { return dados_; }

    void Monitoragem(const QString& FMsg);

    // Lines the diagnostic log keeps; older ones are dropped.
    static constexpr int kLinhasLog = 2000;

    // The current reading thread (null when stopped), for scripts and tests.
    TThreadLeitura* threadAtual() const;
    // Reading threads started and not yet ended (a renewed thread's predecessor may still finish).
    int threadsAtivas() const;
    // Selects the line with that key in the line list; false when the user has no such line.
    bool selecionarLinha(int idLinha);
    // Renewal interval of Asuan lines' threads (default 25 minutes; KORVA_RENEWAL_MS overrides).
    void setIntervaloRenovacao(int ms);

    // Event handlers under their own names.
    void FormShow();
    void btnInicioClick();
    void btnatualizarClick();
    void btnTabelaErrosClick();
    void Q_EmpresaAfterScroll();
    void TimerThreadTimer();
    void ExecutarDepoisThread(TThreadLeitura* Sender);
    void ExecutaBotaoAtualizar(); // the refresh queued after every box: only the new records, shortly after
    // A grid read is under way (reads run off this thread; the grid changes when it ends).
    bool gradeLendo() const;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Lets the line go once no thread of this monitor runs it.
    void liberarLinhaSeParada();
    class Adaptador;
    void montarLayout();
    QFrame* montarCabecalho();
    QFrame* montarFaixaEstatisticas();
    QLayout* montarGrade();
    QFrame* montarLog();
    QFrame* montarLegenda();
    void criarTemporizadores();
    void ligarSinais();
    // Widths from the widest value each column shows, so no value is cut and rows keep one line.
    void ajustarColunasGrade();
    void mostrarEstatisticas();
    // The status text's size: the largest that shows the whole text, within its bounds.
    void ajustarFonteStatus();
    static constexpr int kLetrasMensagem = 28; // the message's room before the description grows
    static constexpr int kFonteStatusMaxima = 32, kFonteStatusMinima = 14, kMargemStatus = 6;
    // The opening failed: no start and no refresh; the window says to reopen it.
    void aberturaFalhou();
    // Running: the title bar keeps only the maximize button; stopped: the system menu and close too.
    void ajustarBotoesJanela(bool rodando);
    void AtualizarBotaoInicio();
    void ControlarProcesso(bool iniciar);
    void pararEsperarThreads();
    ContextoLinha contextoAtual();
    // Builds a reading thread for the current line (its set-up runs here); null when it failed.
    TThreadLeitura* construirThread();
    void iniciarSucessor(TThreadLeitura* anterior);
    void descartarSucessor();
    void atualizarGrade(bool soNovos);
    void atualizarGradeAposCaixa();
    void abrirParametrosDaEmpresa();

    // Controls (object names are the component names).
    QFrame* Panel1 = nullptr;
    QComboBox* DBLookupComboBox1 = nullptr;
    EditorData* cxDateEdit1 = nullptr;
    QLineEdit* edtestacao = nullptr;
    QLineEdit* edtprogresso = nullptr;
    QFrame* pnInicio = nullptr;
    QPushButton* btnInicio = nullptr;
    QPushButton* btnatualizar = nullptr;
    QPushButton* btnTabelaErros = nullptr;
    QTableView* cxGrid1DBTableView1 = nullptr;
    QCheckBox* cbMonitorar = nullptr;
    // The live figures band, fed by the cycle's end-of-box events; its clock ages the rate between boxes.
    QFrame* pnEstatisticas = nullptr;
    RotuloElidido *lbCaixasMinuto = nullptr, *lbAceitas = nullptr, *lbRejeitadas = nullptr,
                  *lbSemEtiqueta = nullptr, *lbUltimoLiquido = nullptr, *lbTempoProprio = nullptr;
    QTimer* relogioEstatisticas_ = nullptr;
    EstatisticasLinha estatisticas_;
    TravaLinha
        travaLinha_; // the line this monitor runs, held in the plant database until its last thread ends
    QCheckBox* cbReiniciaThread = nullptr;
    QFrame* pnlLog = nullptr;
    QPlainTextEdit* mmMonitorar = nullptr;
    QTimer* TimerThread = nullptr;
    static constexpr int kAtrasoAtualizacaoMs = 150;
    static constexpr qint64 kAtrasoMaximoAtualizacaoMs = 1000;
    QTimer* atualizacaoPendente_ = nullptr; // ExecutaBotaoAtualizar's refresh, coalesced
    QElapsedTimer atualizacaoPedida_;       // since the first box the pending refresh serves
    ModeloMainTable* modelo_ = nullptr;
    ReimpressaoEtiquetas* reimpressao_ = nullptr; // boxes in stock without their label
    GradeProducao* grade_ = nullptr; // the grid's reads, off this thread

    db::Query Q_Empresa, Q_ValidaTodasLinhasAplipack, Q_ValidaTodasLinhasTorfresma, Q_Parametros,
        Q_ParametrosProducao, Q_Processo, MainTable;

    DadosRecebidos dados_;
    std::atomic<bool> monitorando_{false}; // cbMonitorar, for the reading threads
    std::map<const TThreadLeitura*, std::unique_ptr<Adaptador>> adaptadores_;
    QPointer<TThreadLeitura> thread_;
    TThreadLeitura* sucessor_ = nullptr;  // a renewal's successor waiting for its predecessor
    TThreadLeitura* antecessor_ = nullptr;
    // A box a stopped run ended inside, by the line it belongs to: that line's next start takes it first.
    std::map<int, CaixaPendente> caixasPendentes_;
    QList<TThreadLeitura*> threads_;
    bool mostrada_ = false;
    bool construindo_ = false; // a set-up runs (it may process events while it waits)
    bool fechando_ = false;
    bool falhaAbertura_ = false;
    QString statusAtual_;
    PainelLigacoes* pnLigacoes = nullptr;    // the running line's links
    std::unique_ptr<AlertaOperador> alerta_; // the operator's call to the line

    void definirStatus(const QString& texto);
    void ligacaoMudou(const Ligacao& ligacao, EstadoLigacao estado);
};

// The library-wide reference to the window while it exists.
extern TF_ProducaoAutomatizada* F_ProducaoAutomatizada;

} // namespace korva

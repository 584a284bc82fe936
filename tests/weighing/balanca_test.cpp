/*
 * Checks how a scale's text becomes a weight, a stability flag and a processed flag. A table of
 * cases feeds readings to processarString() on one TBalanca per case, where what earlier readings
 * left behind changes what later ones give. Further tests feed chunks to geraStringLeitura(),
 * which cuts frames out of text kept between calls, and the last ones check number parsing and
 * digit filtering on their own.
 */
#include "platform/number_text.h"
#include "weighing/U_RotinaBalanca.h"
#include "weighing/texto_numerico.h"

#include <gtest/gtest.h>

#include <vector>

using korva::TBalanca;

namespace {

// The defaults fit kEstavel. Cases override fields with designated initialisers, which must follow
// the declaration order, so moving a field can break them.
struct Configuracao {
    // Counted from 1 in the raw text, line breaks included, whereas the weight's position ignores
    // them: in "\r\nST,001250kg" the mark is at 3 and the weight still at 4.
    int posicaoEstab = 1;
    QString marca = QStringLiteral("S");
    int posicaoPeso = 4;
    int tamanhoPeso = 6;
    int casas = 3;
    // With 1 the mark decides in place of repetition: ST is stable at once, and a repeated US
    // stays unstable.
    int utilizaEstab = 0;
    // Repetitions needed after the first reading of a weight: 3 makes the fourth equal reading
    // stable, 1 the second. With 0 the cases expect no stability unless prt1 is on.
    int verificacoes = 3;
    bool prt1 = false;
    // With 2 the expected weight stays 0 and unprocessed until the third equal frame, and a U
    // after the bracket marks it unstable. A malformed frame gives 0, where protocol 0 keeps the
    // previous weight.
    int protocolo = 0;
    // With 12, a reading of 11 characters is left unprocessed and 777 stays, while one of 14 is
    // cut to its first 12 and gives 1234.
    int tamanhoBuffer = 0;
    int formaEnvio = 0;
    // In the sequence case a new number such as 0001 gives 0 the first time and the weight when it
    // repeats; 00X2, which is not a number, gives its weight at once.
    int posicaoIndicador = 0;
    // The field 1.2.50 is expected as 12.5 with a point here and as 1250 with a comma.
    QChar separador = QLatin1Char(',');
};

TBalanca criar(const Configuracao& c) {
    TBalanca b(c.separador);
    b.setPosicaoCaracterEstabilizacao(c.posicaoEstab);
    b.setCaracterPesoEstavel(c.marca);
    b.setPosicaoInicioPeso(c.posicaoPeso);
    b.setTamanhoPeso(c.tamanhoPeso);
    b.setCasasDecimaisPeso(c.casas);
    b.setUtilizaEstabilizacaoBalanca(c.utilizaEstab);
    b.setQuantidadeVerificacoesPeso(c.verificacoes);
    b.setUtilizaProtocoloPrt1(c.prt1);
    b.setProtocoloCapturaPeso(c.protocolo);
    b.setTamanhoBuffer(c.tamanhoBuffer);
    b.setFormaEnvioPeso(c.formaEnvio);
    b.setPosicaoInicioIndicadorPesagem(c.posicaoIndicador);
    return b;
}

struct Leitura {
    QString texto;
    double peso;
    bool estavel;
    bool processada;
};

struct Caso {
    const char* nome;
    Configuracao configuracao;
    std::vector<Leitura> leituras;
};

// S is character 1 and the weight 001250 takes characters 4 to 9, which 3 decimal places make
// 1.25. It stands before kCasos, whose initialiser copies it.
const QString kEstavel = QStringLiteral("ST,001250kg");

// After each reading: (weight, stable, processed).
const std::vector<Caso> kCasos = {
    {"repeticao_estavel_na_quarta",
     {},
     {{kEstavel, 1.25, false, true},
      {kEstavel, 1.25, false, true},
      {kEstavel, 1.25, false, true},
      {kEstavel, 1.25, true, true}}},
    {"repeticao_quebrada_recomeca",
     {.verificacoes = 1},
     {{kEstavel, 1.25, false, true},
      {kEstavel, 1.25, true, true},
      {"ST,001300kg", 1.3, false, true},
      {"ST,001300kg", 1.3, true, true}}},
    {"repeticao_com_contagem_zero_nunca_estavel",
     {.verificacoes = 0},
     {{kEstavel, 1.25, false, true}, {kEstavel, 1.25, false, true}, {kEstavel, 1.25, false, true}}},
    {"prt1_sempre_estavel",
     {.verificacoes = 0, .prt1 = true},
     {{kEstavel, 1.25, true, true}, {"ST,002000kg", 2.0, true, true}}},
    {"marca_da_balanca",
     {.utilizaEstab = 1, .verificacoes = 1},
     {{kEstavel, 1.25, true, true},
      {"US,001250kg", 1.25, false, true},
      {"US,001250kg", 1.25, false, true},
      {kEstavel, 1.25, true, true}}},
    {"marca_conta_quebras_e_peso_nao",
     {.posicaoEstab = 3, .utilizaEstab = 1},
     {{"\r\nST,001250kg", 1.25, true, true}, {"\r\nUS,002000kg\r\n", 2.0, false, true}}},
    {"marca_fora_da_leitura", {.posicaoEstab = 40, .utilizaEstab = 1}, {{kEstavel, 1.25, false, true}}},
    // A rejected field returns the previous weight, which then counts as a repetition of itself.
    {"sinal_e_branco_no_meio_rejeitados",
     {.verificacoes = 2},
     {{kEstavel, 1.25, false, true},
      {"ST,-01250kg", 1.25, false, true},
      {"ST,01 250kg", 1.25, true, true},
      {"ST,0A1250kg", 1.25, true, true}}},
    {"brancos_a_esquerda_aceitos", {.casas = 0}, {{"ST,  1250kg", 1250, false, true}}},
    {"virgula_e_ponto_descartados",
     {.casas = 0},
     {{"ST,1.250,kg", 1250, false, true}, {"ST,1,2,50kg", 1250, false, true}}},
    {"dois_pontos_com_virgula_decimal",
     {.casas = 0},
     {{kEstavel, 1250, false, true}, {"ST,1.2.50kg", 1250, false, true}}},
    {"dois_pontos_com_ponto_decimal",
     {.casas = 0, .separador = QLatin1Char('.')},
     {{"ST,1.2.50kg", 12.5, false, true}}},
    {"campo_alem_do_fim", {.posicaoPeso = 9}, {{kEstavel, 0, false, true}}},
    {"tamanho_do_buffer",
     {.posicaoPeso = 1, .tamanhoPeso = 20, .casas = 0, .tamanhoBuffer = 12},
     {{"000000000777", 777, false, true},
      {"00000000123", 777, false, false},
      {"000000001234XY", 1234, false, true}}},
    {"nao_configurada_le_zero",
     {.posicaoEstab = 0, .marca = {}, .posicaoPeso = 0, .tamanhoPeso = 0, .casas = 0, .verificacoes = 0},
     {{kEstavel, 0, false, true}, {"qualquer coisa", 0, false, true}}},
    {"protocolo_instavel_tres_vezes",
     {.utilizaEstab = 1, .protocolo = 2},
     {{"[U 1.25]", 0, false, false}, {"[U 1.25]", 0, false, false}, {"[U 1.25]", 1.25, false, true}}},
    {"protocolo_estavel_e_rejeicoes",
     {.utilizaEstab = 1, .protocolo = 2},
     {{"[1.25]", 0, true, false},
      {"[1.25]", 0, true, false},
      {"[1.25]\r\n", 1.25, true, true},
      {"[[1.25]", 0, true, false},
      {"1.2.5", 0, true, false},
      {"[1U.25]", 0, true, false},
      {"[]", 0, true, false}}},
    {"protocolo_repeticao_derruba_estabilidade",
     {.verificacoes = 5, .protocolo = 2},
     {{"[-0.50]", 0, false, false}, {"[-0.50]", 0, false, false}, {"[-0.50]", -0.5, false, true}}},
    {"indicador_de_sequencia",
     {.tamanhoPeso = 6, .formaEnvio = 1, .posicaoIndicador = 1},
     {{"0001 001250", 0, true, true},
      {"0001 001250", 1.25, true, true},
      {"0002 001300", 0, true, true},
      {"0002 001300\r\n", 1.3, true, true},
      {"00X2 001400", 1.4, true, true}}},
};

class Leituras : public testing::TestWithParam<Caso> {};

TEST_P(Leituras, PesoEstabilidadeEProcessamento) {
    const Caso& caso = GetParam();
    TBalanca balanca = criar(caso.configuracao);
    int n = 0;
    for (const Leitura& l : caso.leituras) {
        balanca.processarString(l.texto);
        SCOPED_TRACE(testing::Message() << "leitura " << ++n << " '" << l.texto.toStdString() << "'");
        EXPECT_DOUBLE_EQ(balanca.Peso(), l.peso);
        EXPECT_EQ(balanca.PesoEstavel(), l.estavel);
        EXPECT_EQ(balanca.StringProcessada(), l.processada);
    }
}

// gtest takes nome as part of the test's name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(TBalanca, Leituras, testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

const QChar kStx(2);

QString repetir(char c, int n) {
    return QString(n, QLatin1Char(c));
}

// A frame is the 25 characters after the start character: "xx" is dropped, the run of A comes out,
// and the rest waits for more.
TEST(GeraStringLeitura, QuadroDepoisDoCaracterInicialEResto) {
    TBalanca b;
    b.setCaracterInicioString(2);
    QString leitura = QStringLiteral("anterior");
    b.geraStringLeitura(QStringLiteral("xx") + kStx + repetir('A', 25) + kStx + QLatin1Char('B'), leitura);
    EXPECT_EQ(leitura, repetir('A', 25));
    // The buffer kept STX + "B": 24 more characters complete the next frame.
    b.geraStringLeitura(repetir('C', 22), leitura);
    EXPECT_EQ(leitura, repetir('A', 25)) << "fewer than 25 buffered: the variable is left alone";
    b.geraStringLeitura(QStringLiteral("CC"), leitura);
    EXPECT_EQ(leitura, QLatin1Char('B') + repetir('C', 24));
}

TEST(GeraStringLeitura, PoucosCaracteresNaoMexemNoResultado) {
    TBalanca b;
    b.setCaracterInicioString(2);
    QString leitura = QStringLiteral("1,25");
    b.geraStringLeitura(kStx + repetir('1', 9), leitura);
    EXPECT_EQ(leitura, QStringLiteral("1,25"));
}

TEST(GeraStringLeitura, QuadroIncompletoEsvaziaEGuardaDoInicio) {
    TBalanca b;
    b.setCaracterInicioString(2);
    b.setTamanhoBuffer(12);
    QString leitura = QStringLiteral("1,25");
    // These 12 characters reach the buffer size set above, but 7 follow the start character, so
    // the result is emptied and not left alone. The next 5 complete the frame, "ST,001250kg" and a
    // space.
    b.geraStringLeitura(QStringLiteral("lixo") + kStx + QStringLiteral("ST,0012"), leitura);
    EXPECT_EQ(leitura, QString());
    b.geraStringLeitura(QStringLiteral("50kg ") + kStx, leitura);
    EXPECT_EQ(leitura, QStringLiteral("ST,001250kg "));
}

TEST(GeraStringLeitura, SemCaracterInicialEsvazia) {
    TBalanca b;
    b.setCaracterInicioString(2);
    QString leitura = QStringLiteral("1,25");
    b.geraStringLeitura(repetir('x', 250), leitura);
    EXPECT_EQ(leitura, QString());
    // The junk is dropped from the front, so a frame after it still comes out.
    leitura = QStringLiteral("1,25");
    b.geraStringLeitura(kStx + repetir('D', 25), leitura);
    EXPECT_EQ(leitura, repetir('D', 25));
}

TEST(GeraStringLeitura, TextoRepetidoSeguidamenteDaQuadros) {
    // The TCP path offers the same chunk on every turn until new data arrives; this scale sends the
    // start character at the end of each chunk.
    TBalanca b;
    b.setCaracterInicioString(2);
    // 11 characters and 14 spaces make the 25 of a frame. The first call finds the start character
    // at the very end with nothing after it; each later call joins that kept character to a new
    // copy of the text.
    const QString quadro = QStringLiteral("ST,001250kg") + repetir(' ', 14);
    QString leitura = QStringLiteral("anterior");
    b.geraStringLeitura(quadro + kStx, leitura);
    EXPECT_EQ(leitura, QString());
    for (int i = 0; i < 3; ++i) {
        // Cleared so that an untouched result cannot pass for a new frame.
        leitura.clear();
        b.geraStringLeitura(quadro + kStx, leitura);
        EXPECT_EQ(leitura, quadro);
    }
}

struct Conversao {
    const char* texto;
    QChar separador;
    std::optional<double> valor;
};

// Only the given separator counts, so 12.5 is refused with a comma. Spaces around the number are
// dropped but a tab is not, and 1e999 is refused instead of becoming infinity.
TEST(ConverterTextoNumero, ComoAEstacaoLe) {
    const QChar v(QLatin1Char(',')), p(QLatin1Char('.'));
    const std::vector<Conversao> casos = {
        {"1250", v, 1250}, {"  12,5 ", v, 12.5}, {"-0,5", v, -0.5},   {"+3", v, 3},      {",5", v, 0.5},
        {"5,", v, 5},      {"1e3", v, 1000},     {"1,5E-1", v, 0.15}, {"12.5", p, 12.5}, {"", v, {}},
        {"   ", v, {}},    {",", v, {}},         {"12.5", v, {}},     {"1 2", v, {}},    {"1e", v, {}},
        {"inf", v, {}},    {"nan", v, {}},       {"1e999", v, {}},    {"1,2,3", v, {}},  {"\t1", v, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // Compared exactly, so "1,5E-1" must give the same double as the literal 0.15.
        EXPECT_EQ(korva::parseNumber(QString::fromLatin1(c.texto), c.separador), c.valor);
    }
}

TEST(SomenteNumeros, SoDigitos) {
    EXPECT_EQ(korva::SomenteNumeros(u"a1-2,3.4 5é6"), QStringLiteral("123456"));
    // QString compares null and empty as equal, so either result passes.
    EXPECT_EQ(korva::SomenteNumeros(u""), QString());
}

} // namespace

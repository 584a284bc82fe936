/*
 * Maps a numeric error code to the operator's instructions and, separately, to its row in the
 * error table. The two lookups share no data, so a code may be known to one and not to the other.
 */
#include "orientacao_erros.h"

#include "relatorio_tabela_erros.h"

namespace korva {

QString orientacaoDoErro(int codigo) {
    // Both ends are inclusive; a single code has them equal.
    struct Orientacao {
        int de, ate;
        const char* texto;
    };
    // The operator at the line reads these; the plant's own procedures come after them.
    static const Orientacao orientacoes[] = {
        {0, 0, "Caixa aceita: nada a fazer."},
        {1, 1,
         "Confira se a pré-etiqueta está inteira, limpa e virada para o leitor e passe a caixa de novo."},
        {2, 2, "Confira a balança (ligada, zerada, nada apoiado nela) e passe a caixa de novo."},
        {3, 3, "Pese a caixa de novo; se repetir, chame o encarregado."},
        {4, 4,
         "A pré-etiqueta não está cadastrada: separe a caixa e confira com o encarregado de onde ela veio."},
        {5, 5,
         "Esta pré-etiqueta já tem caixa em estoque: não passe a caixa de novo. Se a etiqueta da caixa não "
         "saiu, peça a reimpressão; se a pré-etiqueta foi usada em outra caixa, separe-a e chame o "
         "encarregado."},
        {6, 6,
         "Não há ordem de produção aberta para este produto nesta linha: separe a caixa e avise o PCP."},
        {7, 7, "Confira o peso e as peças da caixa e passe de novo."},
        {8, 8, "Complete a caixa até o peso mínimo do produto e passe de novo."},
        {9, 9, "Retire produto até o peso máximo do produto e passe de novo."},
        {10, 10, "Informe a quantidade de peças no equipamento da linha e passe a caixa de novo."},
        {11, 11, "Complete a quantidade de peças da caixa e passe de novo."},
        {12, 12, "Retire peças até a quantidade máxima e passe a caixa de novo."},
        {13, 13, "A ordem de produção passou da quantidade programada: avise o PCP."},
        {14, 14,
         "A pré-etiqueta é de uma linha inativa ou que não é automática para este usuário: chame o "
         "encarregado."},
        {15, 15, "O peso está fora dos limites do peso padrão do produto: ajuste a caixa e passe de novo."},
        {16, 16, "O item da ordem de produção já foi concluído: separe a caixa e avise o PCP."},
        {17, 17,
         "Há mais peças do que a matéria-prima da produção permite: confira as peças e chame o encarregado."},
        {18, 18, "Registre a coleta da amostra desta pré-etiqueta antes de passar a caixa."},
        {19, 19, "O leitor leu um código de tamanho errado: confira a pré-etiqueta e passe a caixa de novo."},
        {20, 20, "Separe esta caixa para a coleta de amostra."},
        {21, 21, "A ordem de produção já atingiu o peso programado: separe a caixa e avise o PCP."},
        {22, 22, "Termine a ordem de produção indicada na mensagem antes de passar caixas desta."},
        {23, 25,
         "O leitor da linha não leu a pré-etiqueta: confira a pré-etiqueta e o leitor e passe a caixa de "
         "novo."},
        {26, 27,
         "A linha não recebeu o peso da balança: confira a balança e o cabo; se repetir, chame a "
         "manutenção."},
        {9992, 9992,
         "A caixa está em estoque sem etiqueta: confira a impressora (ligada, com etiquetas e fita) e "
         "reimprima a "
         "etiqueta da caixa."},
        {9993, 9998, "Falha de comunicação ou de configuração do CLP: chame a manutenção."},
    };
    // The first range holding the code wins. The ranges do not overlap now, so their order is
    // free; a wider one added above a narrower one would hide it. Code 24 falls in 23 to 25 and
    // gets the reader's text, while 9992 has its own entry beside 9993 to 9998.
    for (const Orientacao& o : orientacoes)
        if (codigo >= o.de && codigo <= o.ate) return QString::fromUtf8(o.texto);
    // Codes in the gaps end here, such as 28, 9991 or 9999, as do negative ones, so the caller
    // gets a sentence for any number.
    return QStringLiteral("Erro não previsto: anote a mensagem e chame o suporte.");
}

// The table is keyed by text, so the number is first rebuilt as its key and then searched row by
// row. The match is exact, case included.
const LinhaTabelaErros* linhaTabelaErros(int codigo) {
    // Pads to four digits with zeros: 5 gives ERROR_0005 and 9992 gives ERROR_9992. The width is a
    // minimum, so a longer number is not cut and 12345 gives ERROR_12345.
    const QString nome = QStringLiteral("ERROR_%1").arg(codigo, 4, 10, QLatin1Char('0'));
    // The result points at the table's own row, not at a copy, so it relies on linhasTabelaErros()
    // giving storage that outlives this call. Callers must not delete it, and must test for null
    // before reading it.
    for (const LinhaTabelaErros& l : linhasTabelaErros())
        if (nome == QLatin1String(l.codigo)) return &l;
    return nullptr;
}

} // namespace korva

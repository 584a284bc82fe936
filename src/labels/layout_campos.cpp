// Field layouts: items of registers turned into a generated statement whose row is the label file.

#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/cache_etiqueta.h"
#include "labels/saida_impressora.h"
#include "labels/valores_etiqueta.h"
#include "platform/cp1252.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/system_text.h"
#include "plugin/rotinas_banco.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

// Builds a label from a layout's items and sends it to the printer. The items become columns of
// one generated statement over the base statement; its rows are then joined into text, one line
// per register in a Windows-1252 file, or a single text sent straight to the printer when an item
// has type U. ImprimirCampos drives this, takes the generated statement from the run's cache, and
// turns failures while building or sending into a cancelled label. The column kind below decides
// how a variable item's value is formatted.
enum class TipoColuna { Numero, DataHora, Texto, Outro };

// Takes names as pg_typeof prints them; the prefixes cover longer forms such as timestamp without
// time zone and character varying. What falls to Outro, boolean for one, gets no expression in
// gerarCampos and so no place on the label.
TipoColuna tipoPg(const QString& nome) {
    static const QStringList numeros = {"smallint", "integer", "bigint", "numeric", "real", "double precision"};
    if (numeros.contains(nome)) return TipoColuna::Numero;
    if (nome == QLatin1String("date") || nome.startsWith(QLatin1String("timestamp"))) return TipoColuna::DataHora;
    if (nome == QLatin1String("text") || nome.startsWith(QLatin1String("character"))) return TipoColuna::Texto;
    return TipoColuna::Outro;
}

// Quotes a column name for the statement and doubles quotes inside it: a"b becomes "a""b", so the
// name cannot end the identifier early.
QString identificador(const QString& nome) {
    return QLatin1Char('"') + QString(nome).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A file name part made of what any file system takes.
QString nomeSeguro(const QString& texto) {
    // Different box numbers can end up alike, 12/3 and 12_3 both as 12_3; the exclusive creation
    // in criarArquivoEtiqueta copes with that. Accented letters are replaced as well.
    QString s;
    for (const QChar c : texto)
        s += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('.')
                 ? c
                 : QLatin1Char('_');
    return s;
}

// The user's own label folder (mode 0700), made when missing and refused when it is someone else's.
QString pastaEtiquetas() {
    const QString pasta = QDir::tempPath() + QStringLiteral("/KORVA-") + QString::number(::getuid());
    const QByteArray nome = QFile::encodeName(pasta);
    if (::mkdir(nome.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Não foi possível criar a pasta ") + pasta);
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails the directory test. Group and
    // other permissions must be absent: mode 0750 leaves 0050 after the mask and is refused.
    if (::lstat(nome.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0)
        throw Error(QStringLiteral("A pasta ") + pasta + QStringLiteral(" não é do usuário."));
    return pasta;
}

// The label file, created exclusively under another name on a clash; its descriptor, its name in arquivo.
int criarArquivoEtiqueta(const QString& numeroCaixa, QString& arquivo) {
    const QString base = pastaEtiquetas() + QStringLiteral("/etiqueta_") + nomeSeguro(numeroCaixa);
    const QString carimbo = QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_HH_mm_ss"));
    int fd = -1;
    for (int tentativa = 0; tentativa < 12 && fd < 0; ++tentativa) {
        // For box 123 the names run etiqueta_123, then the same with the time stamp added, then
        // that with _1 and so on up to _10 on the twelfth attempt.
        arquivo = tentativa == 0   ? base
                  : tentativa == 1 ? base + carimbo
                                   : base + carimbo + QLatin1Char('_') + QString::number(tentativa - 1);
        // O_EXCL makes an existing name fail with EEXIST instead of being opened, so the loop
        // moves on; another error ends it at once.
        fd = ::open(QFile::encodeName(arquivo).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) throw Error(systemErrorText(errno) + QStringLiteral(": ") + arquivo);
    }
    if (fd < 0) {
        // The last name tried belongs to an existing file, and ImprimirCampos deletes whatever
        // arquivo names; cleared, it deletes nothing.
        arquivo.clear();
        throw Error(QStringLiteral("Nenhum nome livre para o arquivo de impressão ") + base);
    }
    return fd;
}

// The type of a base column, asked of the server with the base statement's values; unknown (Outro, and
// known false) when the base finds no row.
TipoColuna tipoDaColuna(const QString& conexao, const db::Query& base, const QString& sqlBase,
                        const QString& coluna, bool& conhecido) {
    // A column the base does not have ends in Outro with conhecido untouched. The flag is shared
    // by the items of a layout and is only lowered here, so one undecided type marks the whole
    // result.
    for (int i = 0; i < base.fieldCount(); ++i) {
        if (base.field(i).name().compare(coluna, Qt::CaseInsensitive) != 0) continue;
        db::Query tipoQ(conexao);
        tipoQ.setSql(QStringLiteral("select pg_typeof(%1)::text from (%2) base limit 1")
                         .arg(identificador(coluna), sqlBase));
        for (const QString& p : base.paramNames()) tipoQ.setParam(p, base.paramValue(p));
        tipoQ.open();
        if (tipoQ.isEmpty()) conhecido = false;
        return tipoQ.isEmpty() ? TipoColuna::Outro : tipoPg(tipoQ.field(0).asString());
    }
    return TipoColuna::Outro;
}

// baseQ: the base statement with this box's values, opened.
CamposLayout gerarCampos(const QString& conexao, double idLayout, const db::Query& baseQ, const QString& sqlBase) {
    db::Query itens(conexao);
    // The sort order is relied on later: conteudoDaEtiqueta starts a line when the register name
    // changes between neighbouring columns, so a register's items must come together.
    itens.setSql(QStringLiteral(
        "/*PRG #8214*/ select r.ordem ordem_registro, l.ID_LAYOUT_EXP_CAMPO, l.ID_LAYOUT_EXP_REGISTRO, "
        "l.ORDEM, l.TIPO, l.FORMATO, l.TAMANHO, l.CONTEUDO, l.NOME, l.ELIMINA_ESPACO_VAZIO, r.FIXO "
        "from KORVA_VEN.LAYOUT_EXP_CAMPO l join KORVA_VEN.LAYOUT_EXP_REGISTRO r "
        "on r.id_layout_exp_registro = l.id_layout_exp_registro "
        "where r.id_layout_exp = :id_layout_exp order by r.ordem, l.ordem"));
    itens.setParam(QStringLiteral("id_layout_exp"), idLayout);
    itens.open();

    CamposLayout s;
    QStringList expressoes;
    for (; !itens.eof(); itens.next()) {
        const QString tipo = itens.fieldByName(QStringLiteral("TIPO")).asString();
        const QString conteudo = itens.fieldByName(QStringLiteral("CONTEUDO")).asString();
        const bool fixo = itens.fieldByName(QStringLiteral("FIXO")).asFloat() == 1;
        const bool elimina = itens.fieldByName(QStringLiteral("ELIMINA_ESPACO_VAZIO")).asFloat() == 1;
        const QString t = itens.fieldByName(QStringLiteral("TAMANHO")).asString();
        const QString registro = QStringLiteral("X") + itens.fieldByName(QStringLiteral("ordem_registro")).asString();
        const bool variavel = tipo == QLatin1String("V") || tipo == QLatin1String("U");
        if (tipo == QLatin1String("U")) s.unicode = true;
        const QString k = registro + (tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString());
        // The list grows by two per item, so the numbers go 0, 2, 4: the second item gets
        // korva_item_2 and korva_formato_2. Binding the content keeps quotes in a fixed text out
        // of the statement.
        const QString nParam = QStringLiteral("korva_item_%1").arg(s.valoresItens.size());
        const QString fParam = QStringLiteral("korva_formato_%1").arg(s.valoresItens.size());
        s.valoresItens.emplace_back(nParam, conteudo);
        s.valoresItens.emplace_back(fParam, itens.fieldByName(QStringLiteral("FORMATO")).asString());
        const QString literal = QLatin1Char(':') + nParam;
        const QString formato = QLatin1Char(':') + fParam;
        const QString n = QStringLiteral(", 'NLS_NUMERIC_CHARACTERS='',.'''");
        QString e;
        if (!variavel) {
            // In a fixed register the text AB with TAMANHO 5 becomes AB and three blanks, and
            // ABCDEF is cut to ABCDE; with elimina the outer blanks go instead. Outside fixed
            // registers the text stays as it is unless elimina asks for the trim.
            e = fixo ? (elimina ? QStringLiteral(" TRIM(%1)") : QStringLiteral(" RPAD(%1, %2)")).arg(literal, t)
                     : (elimina ? QStringLiteral(" TRIM(%1)").arg(literal) : literal);
        } else {
            const TipoColuna tc = tipoDaColuna(conexao, baseQ, sqlBase, conteudo, s.completo);
            const QString c = identificador(conteudo);
            QString v;
            if (tc == TipoColuna::Numero) v = QStringLiteral("TO_CHAR(%1, %2%3)").arg(c, formato, n);
            else if (tc == TipoColuna::DataHora) v = QStringLiteral("TO_CHAR(%1 , %2)").arg(c, formato);
            else if (tc == TipoColuna::Texto) v = c;
            if (!v.isEmpty()) {
                // TO_CHAR can put a blank for the sign before a positive number, so numbers are
                // trimmed before padding; otherwise 12,50 in a width of 8 would start one place to
                // the right.
                if (fixo && !elimina)
                    e = tc == TipoColuna::Numero ? QStringLiteral(" RPAD(TRIM(%1), %2)").arg(v, t)
                                                 : QStringLiteral(" RPAD(%1, %2)").arg(v, t);
                else if (elimina)
                    e = (fixo || tc == TipoColuna::Texto ? QStringLiteral(" TRIM(%1)") : QStringLiteral(" TRIM( %1)")).arg(v);
                else
                    e = QLatin1Char(' ') + v;
            }
        }
        // A variable item of kind Outro adds no column. registros and colunasUnicode skip it too
        // and so stay in step with the columns by position, but its two values remain in
        // valoresItens.
        if (e.trimmed().isEmpty()) continue;
        expressoes << e + QStringLiteral(" AS ") + k;
        s.registros.push_back(k);
        s.colunasUnicode.push_back(tipo == QLatin1String("U"));
    }
    s.sql = expressoes.isEmpty() ? QStringLiteral("SELECT NULL LINHA FROM (") + sqlBase + QStringLiteral(") BASE")
                                 : QStringLiteral("SELECT ") + expressoes.join(QStringLiteral(", \n")) +
                                       QStringLiteral("   FROM (") + sqlBase + QStringLiteral(") BASE");
    return s;
}

// The generated rows as the label: one line per register for the file (Windows-1252), or the whole
// text for the printer when an item is "U".
void conteudoDaEtiqueta(db::Query& g, const CamposLayout& s, QByteArray& arquivo, QString& textoUnicode) {
    // Columns X1 with AB, X1 with CD and X2 with EF give the lines ABCD and EF, each ended with CR
    // LF. For a U layout the values are joined without line ends or trimming.
    for (; !g.eof(); g.next()) {
        QString linha;
        QString registroAtual;
        for (int i = 0; i < g.fieldCount(); ++i) {
            const QString valor = g.field(i).asString();
            const QString reg = i < static_cast<int>(s.registros.size()) ? s.registros[i] : QString();
            if (s.unicode) {
                const bool u = i < static_cast<int>(s.colunasUnicode.size()) && s.colunasUnicode[i];
                textoUnicode += u ? HexParaTexto(cp1252::decode(cp1252::encode(valor))) : valor;
                continue;
            }
            if (i > 0 && reg != registroAtual) {
                arquivo += cp1252::encode(linha.trimmed() + QStringLiteral("\r\n"));
                linha.clear();
            }
            registroAtual = reg;
            linha += valor;
        }
        if (!s.unicode) arquivo += cp1252::encode(linha.trimmed() + QStringLiteral("\r\n"));
    }
}

} // namespace

// Returns true when the label was sent without a reported failure. The file is created, filled,
// closed, sent by name and deleted, in that order; an error while building goes to falhaGeracao
// and the layout's use is still recorded.
bool TGeraEtiquetaTesteira::ImprimirCampos(double idLayout, const QString& descricao, const QString& sql,
                                          const Variant& ativo) {
    QString arquivo;
    int fd = -1;
    bool gerada = false;
    bool impressa = false;
    bool unicode = false;
    QString textoUnicode;
    const auto falhaGeracao = [&](const QString& erro) {
        const QString texto = QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !") + quebra +
                              floatToStr(idLayout) + QStringLiteral(" - ") + descricao + QStringLiteral("!") +
                              quebra + quebra + erro;
        Mostrar(texto, 9);
        Falhou(texto);
        CancelarEtiqueta(QStringLiteral("03-") + texto);
    };
    try {
        // Created before the layout is checked and for U layouts too, where it stays empty; the
        // end of the method removes it in either case.
        fd = criarArquivoEtiqueta(etiqueta.numeroCaixa, arquivo);
        if (ativo.isEmptyOrNull() || ativo.toDouble() == 0) {
            Mostrar(QStringLiteral("O Layout Informado(") + floatToStr(idLayout) +
                        QStringLiteral(") encontra-se inativo! Por favor, verifique!"),
                    20);
            throw Error(QStringLiteral("O Layout Informado(") + floatToStr(idLayout) +
                        QStringLiteral(") encontra-se inativo! Por favor, verifique!"));
        }

        const bool fixa = !etiqueta.sqlFixaImpressao.trimmed().isEmpty();
        const QString sqlBase = fixa ? etiqueta.sqlFixaImpressao.trimmed() : sql;
        db::Query baseQ(dataBaseNameThread);
        baseQ.setSql(sqlBase);
        for (const ParametroEtiqueta& p : ParametrosEtiqueta(false)) {
            if (baseQ.hasParam(p.nome)) baseQ.setParam(p.nome, p.valor());
        }
        // The items and the base's column types are the run's: read for its first label only.
        const CamposLayout campos = cache_->campos(idLayout, sqlBase, [&] {
            // Opened here because generating the columns needs the base's column list. When the
            // cache already has the layout this does not run, yet the parameter values set on
            // baseQ are still copied below.
            baseQ.open();
            return gerarCampos(dataBaseNameThread, idLayout, baseQ, sqlBase);
        });
        unicode = campos.unicode;
        Impressaodll = unicode;
        db::Query g(dataBaseNameThread);
        g.setSql(campos.sql);
        for (const QString& p : baseQ.paramNames()) g.setParam(p, baseQ.paramValue(p));
        // Text columns do not use their format and dropped items use neither value, so names
        // missing from the statement are passed over.
        for (const auto& [nome, valor] : campos.valoresItens)
            if (g.hasParam(nome)) g.setParam(nome, valor);
        g.open();
        // An empty result is not an exception: gerada stays false, the sending step is skipped and
        // the copy is cancelled with 02-.
        if (g.isEmpty()) {
            const QString texto = MensagemSemLinha(idLayout, baseQ);
            Mostrar(texto, 20);
            Falhou(texto);
            CancelarEtiqueta(QStringLiteral("02-") + texto);
        } else {
            QByteArray conteudoArquivo;
            conteudoDaEtiqueta(g, campos, conteudoArquivo, textoUnicode);
            if (unicode) {
                EnviarTextoImpressora(textoUnicode, etiqueta.portaImpressora);
                impressa = true;
            } else {
                // A short write sets no errno: on a file it means the disk is full.
                const ssize_t escritos = ::write(fd, conteudoArquivo.constData(), conteudoArquivo.size());
                if (escritos != conteudoArquivo.size())
                    throw Error(systemErrorText(escritos < 0 ? errno : ENOSPC) + QStringLiteral(": ") +
                                arquivo);
            }
            gerada = true;
        }
    } catch (const Error& e) {
        falhaGeracao(e.message());
    } catch (const std::exception& e) {
        falhaGeracao(QString::fromUtf8(e.what()));
    }
    // Closed before sending, because the senders take the file by name.
    if (fd >= 0) ::close(fd);

    try {
        // Runs after a failed build as well. The file is already closed, so on an exception it
        // only has to be deleted and Impressaodll reset before the error is passed on.
        if (idLayout != 0) RegistrarUsoLayout(idLayout);
        if (etiqueta.setaImpressaoClassificacaoFinalRastreabilidade && !etiqueta.cracha.trimmed().isEmpty())
            MarcarClassificacaoFinal();
    } catch (...) {
        if (!arquivo.isEmpty()) QFile::remove(arquivo);
        Impressaodll = false;
        throw;
    }
    if (gerada && !unicode) {
        const MostrarMensagemEtiqueta mostrar = [this](const QString& texto, int tamanho, bool som) {
            mensagemSincronizada = texto;
            tamanhoFonteMsg = tamanho;
            disparaSomErro = som;
            Falhou(texto);
            MostrarMensagem();
        };
        // The two senders report in opposite ways: the spool routine returns 0 on success, the
        // port routine returns true on failure, hence the negation.
        impressa = etiqueta.usaSpoolImpressora ? EnviarArquivoSpool(arquivo, QString(), mostrar) == 0
                                               : !EnviarArquivoPorta(arquivo, etiqueta.portaImpressora, mostrar);
        if (!impressa) {
            Falhou(QStringLiteral("04-Falha na impressão"));
            CancelarEtiqueta(QStringLiteral("04-Falha na impressão"));
        }
    }
    if (!arquivo.isEmpty()) QFile::remove(arquivo);
    Impressaodll = false;
    return impressa;
}

} // namespace korva

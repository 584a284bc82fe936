#include "U_Erro.h"

#include "platform/db/query.h"
#include "platform/dialog_service.h"

namespace korva {

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
}

void TF_Erro::Translate(const QString& mensagem) {
    sMensagemTecnica = mensagem;
    db::Query q;
    q.setSql(QStringLiteral("select pkg_erro.mensagem_erro(:1) as mensagem from dual"));
    q.setParam(QStringLiteral("1"), mensagem);
    q.open();
    DialogRequest r;
    r.kind = QStringLiteral("erro");
    r.caption = windowTitle();
    r.text = q.fieldByName(QStringLiteral("MENSAGEM")).asString();
    r.icon = DialogIcon::Error;
    showDialog(r);
}

} // namespace korva

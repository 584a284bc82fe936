#pragma once

#include "banco_adotado.h"
#include "dialogs/janela_modal.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// A dialog service that records like the recorder and lets a test look at (or drive) the window
// being shown before answering.
class ServicoTeste : public korva::DialogService {
public:
    ServicoTeste() { anterior_ = korva::setDialogService(this); }
    ~ServicoTeste() override { korva::setDialogService(anterior_ == this ? nullptr : anterior_); }
    int show(const korva::DialogRequest& r) override {
        shown.push_back(r);
        ++profundidade;
        profundidadeMaxima = std::max(profundidadeMaxima, profundidade);
        struct Sair {
            int& p;
            ~Sair() { --p; }
        } sair{profundidade};
        if (aoMostrar) return aoMostrar(r);
        return korva::DialogButton::Ok;
    }
    std::vector<korva::DialogRequest> shown;
    std::function<int(const korva::DialogRequest&)> aoMostrar;
    int profundidade = 0;
    int profundidadeMaxima = 0;

private:
    korva::DialogService* anterior_ = nullptr;
};

// Waits, processing events, until the condition holds or the time is up.
inline bool esperar(const std::function<bool()>& condicao, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!condicao()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// A private plant with the library's connection "Data_Base" on it.
class PlantaDialogos : public korva::test::BancoAdotado {
protected:
    // A single value through the library's own connection (its session-private tables).
    QString valorBiblioteca(const QString& sql) {
        korva::db::Query q;
        q.setSql(sql);
        q.open();
        return q.field(0).asString();
    }
};

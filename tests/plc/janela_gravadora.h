/*
 * Records the status and log texts it is given in two lists guarded by one mutex, so a test can
 * read or clear the log while the reading thread still writes to it; the grid and thread-error
 * calls do nothing.
 */
#pragma once

#include "production/janela_linha.h"

#include <QStringList>

#include <mutex>

namespace korva::test {

// The window as the reading thread sees it, recording what it is asked.
class JanelaGravadora : public JanelaLinha {
public:
    void definirStatus(const QString& texto) override {
        std::lock_guard l(m_);
        status_ << texto;
    }
    void monitoragem(const QString& linha) override {
        std::lock_guard l(m_);
        log_ << linha;
    }
    void atualizarGrade() override {}
    void marcarErroThread(bool) override {}
    bool impressaoErro(int, double, const QString&) override { return true; }
    DadosRecebidos& dados() override { return dados_; }

    // Returns a copy made under the lock, so the caller can walk it while lines keep arriving.
    QStringList log() const {
        std::lock_guard l(m_);
        return log_;
    }
    void limparLog() {
        std::lock_guard l(m_);
        log_.clear();
    }

private:
    mutable std::mutex m_;
    QStringList status_, log_;
    DadosRecebidos dados_;
};

} // namespace korva::test

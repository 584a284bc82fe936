#include "turno.h"

#include "ciclo.h"
#include "thread_leitura.h"

namespace korva {

void executarTurno(TThreadLeitura& t, Ciclo& c) {
    t.LimparVariaveis();
    // Acquisition and the box's steps join here as they land.
    while (!c.parar()) QThread::msleep(10);
}

} // namespace korva

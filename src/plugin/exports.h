#pragma once

#include <libpq-fe.h>

// The library's whole contract with the host. The first and third arguments of DBSync and the first
// of Ex_F_ProducaoAutomatizada are the host's and are not read.
#define KORVA_EXPORT __attribute__((visibility("default")))

extern "C" {
KORVA_EXPORT void DBSync(void* reservado1, PGconn* hostHandle, void* reservado2);
KORVA_EXPORT void Ex_F_ProducaoAutomatizada(void* reservado, unsigned char modal);
KORVA_EXPORT void LibExit();
}
